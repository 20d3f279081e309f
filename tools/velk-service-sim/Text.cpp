// Text helpers of the simulator: Latin-1 conversion, the access hash, service time stamps.
#include <openssl/evp.h>

#include <cstring>

#include "tools/velk-service-sim/Scenario.h"
#include "tools/velk-service-sim/Text.h"

namespace velksim {

// Converts text between UTF-8 and Latin-1, derives the access hash, and reads and writes times in
// a named zone and CSV fields. toLatin1() underlies both the hash and the CSV output, and it never
// fails: malformed bytes pass through and characters beyond Latin-1 turn into '?'. The time
// functions share parseZone(), which separates the machine's own zone from fixed offsets. Nothing
// here keeps state between calls.
std::string toLatin1(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Number of continuation bytes that the lead byte calls for; -1 for a byte that cannot
        // start a sequence.
        int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        bool valid = extra > 0;
        unsigned long cp = 0;
        if (valid) {
            // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
            // three continuation bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            cp = c & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k) {
                if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                cp = (cp << 6) | (s[i + k] & 0x3F);
            }
        }
        // Overlong forms would hide ASCII; treat them as raw bytes like any other bad input.
        if (valid && ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)))
            valid = false;
        // Moves on by one byte only, so what follows is examined afresh. In E9 2C the E9 is kept
        // and the comma is still seen as a comma.
        if (!valid) {
            out += static_cast<char>(c);  // already Latin-1
            ++i;
            continue;
        }
        // One '?' per character, not per byte: the euro sign, three bytes long, becomes a single
        // '?'.
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += extra + 1;
    }
    return out;
}

std::string fromLatin1(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Code points 0x80 to 0xFF need exactly two bytes in UTF-8: E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Hashes the Latin-1 form, so login and password give the same result whether they arrive as UTF-8
// or, for bytes that don't form valid UTF-8, already as Latin-1. An empty string reports a digest
// failure.
std::string accessHash(const std::string& login, const std::string& password) {
    const std::string text = "Hovrant" + toLatin1(login) + toLatin1(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1 || len != 16)
        return std::string();
    // 16 bytes encode to 24 characters, and EVP_EncodeBlock() adds a NUL, so 25 of the 32 bytes
    // are used.
    unsigned char b64[32] = {0};
    int written = EVP_EncodeBlock(b64, digest, 16);
    return std::string(reinterpret_cast<char*>(b64), written > 0 ? static_cast<std::size_t>(written) : 0);
}

namespace detail {

bool parseZone(const std::string& zone, bool& local, long& offsetSeconds) {
    if (zone.empty() || zone == "local") {
        local = true;
        // Only a placeholder: the local offset depends on the moment, through daylight saving, and
        // wallClock() fills it in.
        offsetSeconds = 0;
        return true;
    }
    local = false;
    if (zone == "UTC" || zone == "Z") {
        offsetSeconds = 0;
        return true;
    }
    if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-')) return false;
    for (std::size_t i = 1; i < 5; ++i)
        if (zone[i] < '0' || zone[i] > '9') return false;
    int hh = (zone[1] - '0') * 10 + (zone[2] - '0');
    int mm = (zone[3] - '0') * 10 + (zone[4] - '0');
    if (hh > 14 || mm > 59) return false;
    // The sign covers hours and minutes together: "-0330" is 12600 seconds, negated to -12600.
    offsetSeconds = (hh * 3600L + mm * 60L) * (zone[0] == '-' ? -1 : 1);
    return true;
}

bool wallClock(std::time_t t, const std::string& zone, std::tm& out, long& offsetSeconds) {
    bool local = true;
    if (!parseZone(zone, local, offsetSeconds)) return false;
    if (local) {
        if (!localtime_r(&t, &out)) return false;
        offsetSeconds = out.tm_gmtoff;
        return true;
    }
    // Shifts the time and breaks it down as UTC. out.tm_gmtoff therefore doesn't show the zone;
    // callers must use offsetSeconds.
    std::time_t shifted = t + offsetSeconds;
    return gmtime_r(&shifted, &out) != nullptr;
}

bool fromWallClock(std::tm fields, const std::string& zone, std::time_t& out) {
    bool local = true;
    long offset = 0;
    if (!parseZone(zone, local, offset)) return false;
    if (local) {
        // Lets mktime() decide whether daylight saving applies, whatever the caller left in the
        // field.
        fields.tm_isdst = -1;
        out = std::mktime(&fields);
        return out != static_cast<std::time_t>(-1);
    }
    // Reads the fields as UTC, then removes the offset: 12:00 in "+0200" is 10:00 UTC. fields is a
    // copy because timegm() normalises what it is given.
    out = timegm(&fields) - offset;
    return true;
}

void appendCsvField(std::string& out, const std::string& utf8) {
    // One pass decides the path. Testing the UTF-8 bytes is enough, since commas and quotes never
    // occur inside a multi-byte character.
    bool quote = false, ascii = true, breaks = false;
    for (char c : utf8) {
        quote |= c == ',' || c == '"';
        breaks |= c == '\r' || c == '\n';
        ascii &= static_cast<unsigned char>(c) < 0x80;
    }
    // The common case, plain ASCII without line breaks, is appended in blocks with no temporary
    // string.
    if (!breaks && ascii) {
        if (!quote) {
            out += utf8;
            return;
        }
        out += '"';
        for (std::size_t from = 0;;) {
            std::size_t q = utf8.find('"', from);
            if (q == std::string::npos) {
                out.append(utf8, from, std::string::npos);
                break;
            }
            // Copies up to and including the quote, then adds a second one: a"b is written as
            // "a""b".
            out.append(utf8, from, q + 1 - from);
            out += '"';
            from = q + 1;
        }
        out += '"';
        return;
    }
    const std::string converted = ascii ? std::string() : toLatin1(utf8);
    const std::string& text = ascii ? utf8 : converted;
    if (quote) out += '"';
    // Line breaks become spaces here, which is why they alone don't cause quoting.
    for (char c : text) {
        // A line break inside a field would end the line for the client.
        if (c == '\r' || c == '\n') c = ' ';
        if (quote && c == '"') out += '"';
        out += c;
    }
    if (quote) out += '"';
}

std::string csvField(const std::string& latin1) {
    std::string out;
    // Latin-1 bytes are not valid UTF-8 on their own, so they pass through unchanged.
    appendCsvField(out, latin1);
    return out;
}

}  // namespace detail

std::string formatServiceTime(std::time_t t, const std::string& zone) {
    std::tm tm{};
    long offset = 0;
    if (!detail::wallClock(t, zone, tm, offset)) return std::string();
    // Written by hand: job lists of a hundred thousand rows format two of these per row.
    char buf[26];
    auto put = [&buf](int at, long value, int digits) {
        // Fills from the right with leading zeros, so 7 in two digits gives "07". value must not
        // be negative, hence the separate sign of the offset.
        for (int i = digits - 1; i >= 0; --i, value /= 10) buf[at + i] = static_cast<char>('0' + value % 10);
    };
    const long mins = (offset < 0 ? -offset : offset) / 60;
    put(0, tm.tm_year + 1900L, 4);
    buf[4] = '-';
    put(5, tm.tm_mon + 1, 2);
    buf[7] = '-';
    put(8, tm.tm_mday, 2);
    buf[10] = ' ';
    put(11, tm.tm_hour, 2);
    buf[13] = ':';
    put(14, tm.tm_min, 2);
    buf[16] = ':';
    put(17, tm.tm_sec, 2);
    buf[19] = ' ';
    buf[20] = offset < 0 ? '-' : '+';
    // Turns minutes into hhmm: 19800 seconds are 330 minutes, 5 * 100 + 30 = 530, written "0530".
    put(21, (mins / 60) * 100 + mins % 60, 4);
    // The length is given because buf has no terminating NUL; positions 0 to 24 are all filled.
    return std::string(buf, 25);
}

}  // namespace velksim
