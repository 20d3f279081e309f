#include "engine/vdr/VdrTimer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include <array>
#include <mutex>
#include <unordered_map>

#include "engine/TextCodec.h"

namespace engine::vdr {

namespace {

// What glibc looks at to decide whether the zone must be read again.
struct ZoneStamp {
    bool tzSet = false;
    std::string tz;
    bool fileSeen = false;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    off_t size = 0;

    static ZoneStamp Now() {
        ZoneStamp z;
        if (const char* tz = std::getenv("TZ")) {
            z.tzSet = true;
            z.tz = tz;
            return z;
        }
        struct stat st {};
        if (stat("/etc/localtime", &st) == 0) {
            z.fileSeen = true;
            z.dev = st.st_dev;
            z.ino = st.st_ino;
            z.mtime = st.st_mtim;
            z.size = st.st_size;
        }
        return z;
    }
    bool operator==(const ZoneStamp& o) const {
        return tzSet == o.tzSet && tz == o.tz && fileSeen == o.fileSeen && dev == o.dev &&
               ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               size == o.size;
    }
};

using MktimeKey = std::array<int, 6>;

struct MktimeKeyHash {
    size_t operator()(const MktimeKey& k) const {
        size_t h = 0;
        for (int v : k) h = h * 1000003u + static_cast<unsigned>(v);
        return h;
    }
};

// Every zone seen in the process, numbered by its place.
uint64_t ZoneNumber(const ZoneStamp& stamp) {
    static std::mutex mutex;
    static std::vector<ZoneStamp> seen;
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i] == stamp) return i;
    seen.push_back(stamp);
    return seen.size() - 1;
}

struct MktimeMemo {
    int scopes = 0;
    bool stamped = false;
    ZoneStamp zone;
    uint64_t number = 0;
    std::unordered_map<MktimeKey, std::pair<time_t, std::tm>, MktimeKeyHash> results;
};

thread_local MktimeMemo tMemo;

constexpr size_t kMemoLimit = 16384;

// mktime with tm_isdst -1, its result kept inside a LocalTimeScope.
time_t LocalMktime(std::tm* tm) {
    if (tMemo.scopes == 0 || tm->tm_isdst != -1) return mktime(tm);
    const MktimeKey key{tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec};
    auto found = tMemo.results.find(key);
    if (found != tMemo.results.end()) {
        *tm = found->second.second;
        return found->second.first;
    }
    const time_t t = mktime(tm);
    if (tMemo.results.size() >= kMemoLimit) tMemo.results.clear();
    tMemo.results.emplace(key, std::make_pair(t, *tm));
    return t;
}

bool ParseInt(const std::string& s, int* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < -1000000 || v > 1000000) return false;
    *out = static_cast<int>(v);
    return true;
}

bool ParseHhmm(const std::string& s, int* hour, int* minute) {
    if (s.size() != 4) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    *hour = (s[0] - '0') * 10 + (s[1] - '0');
    *minute = (s[2] - '0') * 10 + (s[3] - '0');
    // VDR itself takes 2500 without complaint; such a timer never runs as it looks.
    return *hour < 24 && *minute < 60;
}

bool ParseDate(const std::string& s, int* y, int* m, int* d) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    auto digits = [&](int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
        return v;
    };
    *y = digits(0, 4);
    *m = digits(5, 2);
    *d = digits(8, 2);
    return true;
}

// Week pattern: 7 characters Monday..Sunday, '-' is off; "@YYYY-MM-DD" names the first day.
bool ParseWeekPattern(const std::string& day, bool on[7], time_t* first) {
    std::string pattern = day.substr(0, day.find('@'));
    if (pattern.size() != 7) return false;
    bool any = false;
    for (int i = 0; i < 7; ++i) {
        on[i] = pattern[i] != '-';
        any = any || on[i];
    }
    *first = 0;
    auto at = day.find('@');
    if (at != std::string::npos) {
        int y, m, d;
        if (!ParseDate(day.substr(at + 1), &y, &m, &d)) return false;
        DateValue v{y, m, d, 0, 0, 0};
        if (!LocalToTime(v, first)) return false;
    }
    return any;
}

// The run that starts on the local day of `dayStart` (midnight).
bool RunOnDay(const DateValue& day, int sh, int sm, int eh, int em, time_t* start, time_t* end) {
    DateValue s = day;
    s.hour = sh;
    s.minute = sm;
    s.second = 0;
    DateValue e = day;
    e.hour = eh;
    e.minute = em;
    e.second = 0;
    if (!LocalToTime(s, start) || !LocalToTime(e, end)) return false;
    if (eh * 60 + em < sh * 60 + sm) {
        // Overnight: the stop is on the next day (added as a calendar day, not 24 hours).
        std::tm tm{};
        tm.tm_year = day.year - 1900;
        tm.tm_mon = day.month - 1;
        tm.tm_mday = day.day + 1;
        tm.tm_hour = eh;
        tm.tm_min = em;
        tm.tm_isdst = -1;
        *end = LocalMktime(&tm);
    }
    return true;
}

DateValue DayOf(time_t t) {
    DateValue v = TimeToLocal(t);
    v.hour = v.minute = v.second = 0;
    return v;
}

DateValue AddDays(const DateValue& day, int n) {
    std::tm tm{};
    tm.tm_year = day.year - 1900;
    tm.tm_mon = day.month - 1;
    tm.tm_mday = day.day + n;
    tm.tm_hour = 12;  // noon: no daylight change moves it to another day
    tm.tm_isdst = -1;
    time_t t = LocalMktime(&tm);
    return DayOf(t);
}

int MondayBasedWeekday(const DateValue& day) {
    std::tm tm{};
    tm.tm_year = day.year - 1900;
    tm.tm_mon = day.month - 1;
    tm.tm_mday = day.day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    LocalMktime(&tm);
    return (tm.tm_wday + 6) % 7;
}

}  // namespace

bool VdrTimer::repeating() const {
    int y, m, d;
    return !ParseDate(day, &y, &m, &d);
}

std::string VdrTimer::ToLine() const {
    return std::to_string(flags) + ":" + channel + ":" + day + ":" + start + ":" + stop + ":" +
           std::to_string(priority) + ":" + std::to_string(lifetime) + ":" + file + ":" + aux;
}

std::string VdrTimer::Identity() const {
    return channel + ":" + day + ":" + start + ":" + stop + ":" + file;
}

bool ParseTimerLine(const std::string& text, VdrTimer* timer) {
    auto blank = text.find(' ');
    if (blank == std::string::npos) return false;
    VdrTimer t;
    if (!ParseInt(text.substr(0, blank), &t.id) || t.id <= 0) return false;
    std::string rest = text.substr(blank + 1);
    std::vector<std::string> fields;
    size_t pos = 0;
    for (int i = 0; i < 8; ++i) {
        auto colon = rest.find(':', pos);
        if (colon == std::string::npos) return false;
        fields.push_back(rest.substr(pos, colon - pos));
        pos = colon + 1;
    }
    t.aux = rest.substr(pos);  // the rest of the line, ':' included
    int flags = 0;
    if (!ParseInt(fields[0], &flags) || flags < 0) return false;
    t.flags = static_cast<unsigned>(flags);
    t.channel = fields[1];
    t.day = fields[2];
    t.start = fields[3];
    t.stop = fields[4];
    if (!ParseInt(fields[5], &t.priority) || !ParseInt(fields[6], &t.lifetime)) return false;
    t.file = fields[7];
    if (t.channel.empty() || t.day.empty()) return false;
    *timer = t;
    return true;
}

bool LocalToTime(const DateValue& v, time_t* out) {
    if (v.year < 1970 || v.year > 9999 || v.month < 1 || v.month > 12 || v.day < 1 ||
        v.hour < 0 || v.hour > 23 || v.minute < 0 || v.minute > 59 || v.second < 0 ||
        v.second > 59)
        return false;
    std::tm tm{};
    tm.tm_year = v.year - 1900;
    tm.tm_mon = v.month - 1;
    tm.tm_mday = v.day;
    tm.tm_hour = v.hour;
    tm.tm_min = v.minute;
    tm.tm_sec = v.second;
    tm.tm_isdst = -1;
    time_t t = LocalMktime(&tm);
    if (t == static_cast<time_t>(-1)) return false;
    // mktime rolls 31 April into May; such a date is not real.
    if (tm.tm_mday != v.day || tm.tm_mon != v.month - 1) return false;
    *out = t;
    return true;
}

LocalTimeScope::LocalTimeScope() {
    if (tMemo.scopes++ > 0) return;
    ZoneStamp now = ZoneStamp::Now();
    if (!tMemo.stamped || !(now == tMemo.zone)) {
        // Another zone: what was kept is void, and localtime_r must see the new zone too.
        tMemo.results.clear();
        tMemo.number = ZoneNumber(now);
        tMemo.zone = std::move(now);
        tMemo.stamped = true;
        tzset();
    }
}

LocalTimeScope::~LocalTimeScope() { --tMemo.scopes; }

uint64_t LocalTimeScope::zone() const { return tMemo.number; }

DateValue TimeToLocal(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return DateValue{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool TimerWindow(const VdrTimer& timer, time_t now, time_t* start, time_t* end) {
    int sh, sm, eh, em;
    if (!ParseHhmm(timer.start, &sh, &sm) || !ParseHhmm(timer.stop, &eh, &em)) return false;
    int y, m, d;
    if (ParseDate(timer.day, &y, &m, &d)) return RunOnDay(DateValue{y, m, d, 0, 0, 0}, sh, sm, eh, em, start, end);
    auto runs = TimerRuns(timer, now - 86400, now + 8 * 86400);
    for (const auto& r : runs) {
        if (r.second > now) {
            *start = r.first;
            *end = r.second;
            return true;
        }
    }
    return false;
}

std::vector<std::pair<time_t, time_t>> TimerRuns(const VdrTimer& timer, time_t from, time_t to) {
    std::vector<std::pair<time_t, time_t>> runs;
    int sh, sm, eh, em;
    if (!ParseHhmm(timer.start, &sh, &sm) || !ParseHhmm(timer.stop, &eh, &em)) return runs;
    int y, m, d;
    time_t s, e;
    if (ParseDate(timer.day, &y, &m, &d)) {
        if (RunOnDay(DateValue{y, m, d, 0, 0, 0}, sh, sm, eh, em, &s, &e) && s < to && e > from)
            runs.emplace_back(s, e);
        return runs;
    }
    bool on[7];
    time_t first = 0;
    if (!ParseWeekPattern(timer.day, on, &first)) return runs;
    // A run may start the day before `from` and last into it.
    DateValue day = AddDays(DayOf(from), -1);
    for (int i = 0; i < 400; ++i, day = AddDays(day, 1)) {
        if (!RunOnDay(day, sh, sm, eh, em, &s, &e)) break;
        if (s >= to) break;
        if (!on[MondayBasedWeekday(day)]) continue;
        time_t midnight;
        if (first && LocalToTime(day, &midnight) && midnight < first) continue;
        if (e > from) runs.emplace_back(s, e);
    }
    return runs;
}

bool TimerFieldsFor(time_t start, time_t end, std::string* day, std::string* startField,
                    std::string* stopField) {
    if (end <= start) return false;
    DateValue s = TimeToLocal(start);
    DateValue e = TimeToLocal(end);
    // VDR puts a stop before the start on the next day; a stop at or after the start on the
    // next day would be read as the same day, so such runs (24 h and more) cannot be written.
    DateValue next = AddDays(DateValue{s.year, s.month, s.day, 0, 0, 0}, 1);
    bool sameDay = e.year == s.year && e.month == s.month && e.day == s.day;
    bool nextDay = e.year == next.year && e.month == next.month && e.day == next.day;
    int sMin = s.hour * 60 + s.minute, eMin = e.hour * 60 + e.minute;
    if (!(sameDay && eMin > sMin) && !(nextDay && eMin < sMin)) return false;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", s.year, s.month, s.day);
    *day = buf;
    std::snprintf(buf, sizeof buf, "%02d%02d", s.hour, s.minute);
    *startField = buf;
    std::snprintf(buf, sizeof buf, "%02d%02d", e.hour, e.minute);
    *stopField = buf;
    return true;
}

namespace {

std::string Defuse(std::string s, const char* word, const char* replacement) {
    const size_t n = std::strlen(word);
    for (size_t at = s.find(word); at != std::string::npos; at = s.find(word, at + n))
        s.replace(at, n, replacement);
    return s;
}

std::string Clean(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char c : in) {
        if (c == ':') {
            out += '|';
        } else if (c == '\r' || c == '\n' || c == '\t') {
            out += ' ';  // a line break between two words still separates them
        } else if (c < 0x20 || c == 0x7F) {
            // other control bytes go
        } else {
            out += static_cast<char>(c);
        }
    }
    // A leading '{' makes VDR take the file as a pattern; leading blanks VDR would drop.
    size_t lead = 0;
    while (lead < out.size() && (out[lead] == '{' || out[lead] == ' ')) ++lead;
    out.erase(0, lead);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // VDR replaces these two words (case as written) with the programme's title and episode.
    out = Defuse(out, "TITLE", "Title");
    out = Defuse(out, "EPISODE", "Episode");
    return out;
}

}  // namespace

std::string SafeTimerFile(const std::string& utf8Title, const std::string& fallback,
                          size_t maxBytes) {
    // Invalid UTF-8 would reach VDR's recording folder names; the round trip makes it '?'.
    std::string text = utf8Title;
    if (Latin1ToUtf8(Utf8ToLatin1(text)) != text) {
        // Only when the text has characters beyond Latin-1 or is malformed: keep what is valid.
        std::string kept;
        for (size_t i = 0; i < text.size();) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4 : 0;
            bool ok = len > 0 && i + len <= text.size();
            for (int k = 1; ok && k < len; ++k)
                ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (ok) {
                kept.append(text, i, len);
                i += len;
            } else {
                kept += '?';
                ++i;
            }
        }
        text = kept;
    }
    std::string out = Clean(Utf8Truncate(text, maxBytes));
    if (out.empty()) out = Clean(Utf8Truncate(fallback, maxBytes));
    // Defusing may have ended on a blank after the cut; the field must still not be empty.
    if (out.empty()) out = "Recording";
    return out;
}

std::string TitleFromFile(const std::string& file) {
    std::string out = file;
    for (auto& c : out)
        if (c == '|') c = ':';
    return out;
}

}  // namespace engine::vdr
