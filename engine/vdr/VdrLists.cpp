/*
 * Turns the text lines of VDR's channel, recording, recording info and disk replies into structs
 * and numbers, with no connection and no state kept between calls. The line parsers that return a
 * bool work on local values and copy them out only once the whole line has been accepted, so a
 * refused line leaves the caller's result as it was. ParseRecordingInfo instead passes over lines
 * it does not know and returns whatever it found. Positions in a line carry the meaning, so
 * separators are cut before any character in a name is translated back.
 */
#include "engine/vdr/VdrLists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/vdr/VdrTimer.h"

namespace engine::vdr {

namespace {

// Empty parts are kept, so there is one part more than there are separators: "a::b" gives three,
// an empty text gives one. ParseChannelLine needs this to address fields by position.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        auto at = s.find(sep, pos);
        out.push_back(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) return out;
        pos = at + 1;
    }
}

bool ToInt(const std::string& s, int* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // The whole text must be the number. On overflow strtol returns its largest value, which is
    // above this limit even where long has 32 bits, so too many digits are refused as well.
    if (*end != '\0' || v < 0 || v > 2000000000L) return false;
    *out = static_cast<int>(v);
    return true;
}

// VDR writes ':' in names as '|'.
std::string Unbar(std::string s) {
    for (auto& c : s)
        if (c == '|') c = ':';
    return s;
}

// A PID field such as "163=2", "163+8190=2", "5102=deu@3,5103=mis@3;5106=deu@106" or "0".
bool NonZeroPid(const std::string& field) {
    // strtol stops at the first character that is no digit, so "163+8190=2" reads as 163 and only
    // the first PID of a list decides.
    return std::strtol(field.c_str(), nullptr, 10) != 0;
}

}  // namespace

std::string VdrChannel::transponder() const {
    std::string pol;
    for (char c : parameters) {
        // Clearing bit 0x20 makes a lower-case letter upper-case, so 'h' and 'H' give the same
        // transponder. The first polarisation letter wins: 12187 with "HC34M2S0" on S19.2E becomes
        // "S19.2E/12187H".
        char u = static_cast<char>(c & ~0x20);
        if (u == 'H' || u == 'V' || u == 'L' || u == 'R') {
            pol = std::string(1, u);
            break;
        }
    }
    return source + "/" + frequency + pol;
}

std::string VdrChannelId(const std::string& source, const std::string& frequency, const std::string& parameters,
                         const std::string& sid, const std::string& nid, const std::string& tid,
                         const std::string& rid) {
    int f = 0, s = 0, n = 0, t = 0, r = 0;
    if (source.empty() || !ToInt(frequency, &f) || !ToInt(sid, &s) || !ToInt(nid, &n) || !ToInt(tid, &t) ||
        (!rid.empty() && !ToInt(rid, &r)))
        return std::string();
    // Only when both are 0 is a tid made up. A frequency in kHz or Hz is brought down by thousands
    // first: 12187000 becomes 12187, and 522000000 becomes 522.
    if (n == 0 && t == 0) {
        // VDR's transponder number.
        t = f;
        while (t > 20000) t /= 1000;
        // The polarisation is added for satellites only: 12187 with H gives 112187, so equal
        // frequencies of different polarisation keep different IDs.
        if (source[0] == 'S') {
            for (char c : parameters) {
                const char u = static_cast<char>(c & ~0x20);
                const int add = u == 'H' ? 100000 : u == 'V' ? 200000 : u == 'L' ? 300000 : u == 'R' ? 400000 : 0;
                if (add) {
                    t += add;
                    break;
                }
            }
        }
    }
    std::string id = source + "-" + std::to_string(n) + "-" + std::to_string(t) + "-" + std::to_string(s);
    if (r != 0) id += "-" + std::to_string(r);
    return id;
}

bool ParseChannelLine(const std::string& text, VdrChannel* channel) {
    // number, channel id, then the channels.conf line
    auto b1 = text.find(' ');
    if (b1 == std::string::npos) return false;
    auto b2 = text.find(' ', b1 + 1);
    if (b2 == std::string::npos) return false;
    VdrChannel c;
    if (!ToInt(text.substr(0, b1), &c.number) || c.number <= 0) return false;
    c.id = text.substr(b1 + 1, b2 - b1 - 1);
    // Split before Unbar runs: a ':' belonging to a name is still '|' here and cannot shift the
    // fields after it.
    auto fields = Split(text.substr(b2 + 1), ':');
    if (fields.size() < 13) return false;
    std::string names = fields[0];
    // The provider is cut off before the comma is looked for, so a comma in the provider's name
    // does not start a short name. "A,B;C" gives name A, short name B and provider C.
    auto semi = names.find(';');
    if (semi != std::string::npos) {
        c.provider = Unbar(names.substr(semi + 1));
        names.erase(semi);
    }
    auto comma = names.find(',');
    if (comma != std::string::npos) {
        c.shortName = Unbar(names.substr(comma + 1));
        names.erase(comma);
    }
    c.name = Unbar(names);
    c.frequency = fields[1];
    c.parameters = fields[2];
    c.source = fields[3];
    c.video = NonZeroPid(fields[5]);
    c.audio = NonZeroPid(fields[6]);
    // The '-' is part of the comparison, so a source that is merely the beginning of another one
    // does not pass. If no ID can be built either, the one from the line stays.
    if (c.id.compare(0, c.source.size() + 1, c.source + "-") != 0) {
        const std::string built =
            VdrChannelId(c.source, c.frequency, c.parameters, fields[9], fields[10], fields[11], fields[12]);
        if (!built.empty()) c.id = built;
    }
    *channel = c;
    return true;
}

// Longest length whose seconds still fit an int.
constexpr long long kMaxLengthMinutes = 2147483647LL / 60;

// "H:MM" (any number of hour digits, one or two of minutes, what follows is not looked at)
// as minutes; digits beyond any real length saturate instead of overflowing.
bool ReadLength(const std::string& word, long long* minutes) {
    size_t i = 0;
    long long hours = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
        // Held at one above the limit, the hours can grow no further, and times 60 they are still
        // beyond what the caller accepts. The longest length that passes is 596523:14, which is
        // 35791394 minutes.
        hours = std::min(hours * 10 + (word[i] - '0'), kMaxLengthMinutes + 1);
        ++i;
    }
    if (i == 0 || i >= word.size() || word[i] != ':') return false;
    ++i;
    int m = 0, digits = 0;
    while (digits < 2 && i < word.size() && word[i] >= '0' && word[i] <= '9') {
        m = m * 10 + (word[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0) return false;
    *minutes = hours * 60 + m;
    return true;
}

bool ParseRecordingLine(const std::string& text, VdrRecordingEntry* entry) {
    // "1 18.12.26 11:09 0:30* Name" ; the length and the '*' (new) may be missing.
    VdrRecordingEntry e;
    auto b1 = text.find(' ');
    if (b1 == std::string::npos || !ToInt(text.substr(0, b1), &e.id) || e.id <= 0) return false;
    int d, mo, y, h, mi;
    char tail[2];
    auto b2 = text.find(' ', b1 + 1);
    auto b3 = b2 == std::string::npos ? b2 : text.find(' ', b2 + 1);
    if (b3 == std::string::npos) return false;
    std::string date = text.substr(b1 + 1, b2 - b1 - 1);
    std::string time = text.substr(b2 + 1, b3 - b2 - 1);
    // The extra %1s catches text left after the year: a count of 4 means something followed, and
    // the line is refused. The time below is checked the same way with a count of 2.
    if (std::sscanf(date.c_str(), "%2d.%2d.%2d%1s", &d, &mo, &y, tail) != 3) return false;
    if (std::sscanf(time.c_str(), "%2d:%2d%1s", &h, &mi, tail) != 2) return false;
    time_t start;
    if (!LocalToTime(DateValue{2000 + y, mo, d, h, mi, 0}, &start)) return false;
    e.start = start;
    std::string rest = text.substr(b3 + 1);
    auto b4 = rest.find(' ');
    std::string word = rest.substr(0, b4);
    long long minutes = 0;
    // The first word is a length only if another word follows and it holds nothing but digits, ':'
    // and '*'. A '*' attached to it, as in "0:30*", goes away with the word.
    if (b4 != std::string::npos && word.find_first_not_of("0123456789:*") == std::string::npos &&
        ReadLength(word, &minutes)) {
        // A length whose seconds would not fit an int is no real one: shown as none.
        if (minutes <= kMaxLengthMinutes) e.lengthMinutes = static_cast<int>(minutes);
        rest = rest.substr(b4 + 1);
    } else if (!rest.empty() && rest[0] == '*') {
        // Without a length the '*' stands alone; it is dropped together with one space after it,
        // if there is one.
        rest = rest.substr(rest.size() > 1 && rest[1] == ' ' ? 2 : 1);
    }
    e.name = rest;
    *entry = e;
    return true;
}

VdrRecordingInfo ParseRecordingInfo(const std::vector<std::string>& lines) {
    VdrRecordingInfo info;
    for (const auto& line : lines) {
        // A usable line is one letter, a space and the value. Where a letter comes twice, the
        // later line replaces the earlier.
        if (line.size() < 2 || line[1] != ' ') continue;
        std::string value = line.substr(2);
        switch (line[0]) {
        // Only the first word is the ID; without a space find gives npos and substr takes the
        // whole value.
        case 'C': info.channelId = value.substr(0, value.find(' ')); break;
        case 'T': info.title = value; break;
        case 'S': info.shortText = value; break;
        case 'D':
            info.description = value;
            // VDR writes line breaks of a description as '|'.
            for (auto& c : info.description)
                if (c == '|') c = '\n';
            break;
        case 'E': {
            long long id, start, seconds;
            if (std::sscanf(value.c_str(), "%lld %lld %lld", &id, &start, &seconds) == 3) {
                info.eventStart = static_cast<time_t>(start);
                // A duration that is negative or does not fit an int becomes 0, while the start is
                // still kept.
                info.eventSeconds = seconds >= 0 && seconds <= 2147483647LL ? static_cast<int>(seconds) : 0;
            }
            break;
        }
        default: break;
        }
    }
    return info;
}

bool ParseDiskLine(const std::string& text, long long* totalMiB, long long* freeMiB) {
    long long total = 0, free = 0;
    int percent = 0;
    // The percentage is read only to make sure the line has the expected form.
    if (std::sscanf(text.c_str(), "%lldMB %lldMB %d%%", &total, &free, &percent) != 3) return false;
    if (total < 0 || free < 0) return false;
    *totalMiB = total;
    *freeMiB = free;
    return true;
}

}  // namespace engine::vdr
