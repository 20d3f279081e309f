#include "sync/CQRTTime.h"

#include <climits>
#include <cstdlib>
#include <limits>

#include "platform/Clock.h"
#include "sync/CStringParser.h"

namespace {

// tm counts years from 1900 and months from 0; fields beyond int after that shift are
// refused rather than overflowed.
bool shiftedFits(int year, int month) { return year >= INT_MIN + 1900 && month > INT_MIN; }

time_t saturatedAdd(time_t a, long long b) {
    time_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<time_t>::max() : std::numeric_limits<time_t>::min();
    return r;
}

time_t fromLocalFields(int year, int month, int day, int hour, int minute, int second, int dst) {
    if (!shiftedFits(year, month)) return static_cast<time_t>(-1);
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = dst;
    return mktime(&t);
}

std::string formatTm(const char* format, const struct tm& t) {
    if (!format) return std::string();
    char buf[512];
    size_t n = strftime(buf, sizeof buf, format, &t);
    return std::string(buf, n);
}

}  // namespace

CQRTTime::CQRTTime(time_t seconds) : time_(seconds) {}

CQRTTime::CQRTTime(const QRTSystemTime& f, int dst)
    : time_(fromLocalFields(f.wYear, f.wMonth, f.wDay, f.wHour, f.wMinute, f.wSecond, dst)) {}

CQRTTime::CQRTTime(int year, int month, int day, int hour, int minute, int second, int dst)
    : time_(fromLocalFields(year, month, day, hour, minute, second, dst)) {}

CQRTTime CQRTTime::GetTickCount() {
    // The instant itself: going through the local wall-clock fields would land an hour off
    // during the repeated hour at the end of summer time.
    return CQRTTime(velk::ClockNow());
}

bool CQRTTime::FieldsInRange(int year, int month, int day, int hour, int minute, int second) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

CQRTTime CQRTTime::GetLocalTimeFromOther(int year, int month, int day, int hour, int minute,
                                         int second, int zone) {
    // Only the hours of the zone count, and local offsets count in whole hours too (that is
    // how our own files write them), so a local half-hour part is taken off again. Unlike
    // reading the fields as local time first, this stays right next to a summer-time change.
    // Fields from a store or a reply: anything off the calendar is refused (time not set).
    if (!FieldsInRange(year, month, day, hour, minute, second) || zone < -9999 || zone > 9999) return CQRTTime();
    const long zoneSeconds = static_cast<long>(zone / 100) * 3600;
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const time_t g = timegm(&fields) - zoneSeconds;
    struct tm local {};
    long minutesPart = 0;
    if (localtime_r(&g, &local)) minutesPart = local.tm_gmtoff % 3600;
    CQRTTime result(g - minutesPart);
    result.timezoneOffset_ = result.GetTimezoneOffset();
    return result;
}

long CQRTTime::GetTimezoneOffset() const {
    struct tm t {};
    if (!localtime_r(&time_, &t)) return 0;
    return t.tm_gmtoff / 3600;
}

long CQRTTime::GetTimezoneDest() const { return GetTimezoneOffset() * 100; }

bool CQRTTime::GetLocalTm(struct tm* out) const { return out && localtime_r(&time_, out); }

int CQRTTime::GetYear() const {
    struct tm t {};
    return GetLocalTm(&t) ? t.tm_year + 1900 : 0;
}
int CQRTTime::GetMonth() const {
    struct tm t {};
    return GetLocalTm(&t) ? t.tm_mon + 1 : 0;
}
int CQRTTime::GetDay() const {
    struct tm t {};
    return GetLocalTm(&t) ? t.tm_mday : 0;
}
int CQRTTime::GetHour() const {
    struct tm t {};
    return GetLocalTm(&t) ? t.tm_hour : 0;
}
int CQRTTime::GetMinute() const {
    struct tm t {};
    return GetLocalTm(&t) ? t.tm_min : 0;
}
int CQRTTime::GetSecond() const {
    struct tm t {};
    return GetLocalTm(&t) ? t.tm_sec : 0;
}
int CQRTTime::GetDayOfWeek() const {
    struct tm t {};
    return GetLocalTm(&t) ? t.tm_wday + 1 : 0;
}

std::string CQRTTime::Format(const char* format) const {
    struct tm t {};
    if (!GetLocalTm(&t)) return std::string();
    return formatTm(format, t);
}

std::string CQRTTime::FormatGmt(const char* format) const {
    struct tm t {};
    if (!gmtime_r(&time_, &t)) return std::string();
    return formatTm(format, t);
}

// Sums and differences saturate at the ends of the range instead of wrapping.
CQRTTime CQRTTime::operator+(long long seconds) const {
    CQRTTime r(*this);
    r.time_ = saturatedAdd(time_, seconds);
    return r;
}

CQRTTime CQRTTime::operator-(long long seconds) const {
    CQRTTime r(*this);
    r.time_ = seconds == LLONG_MIN ? saturatedAdd(saturatedAdd(time_, LLONG_MAX), 1) : saturatedAdd(time_, -seconds);
    return r;
}

CQRTTime& CQRTTime::operator+=(long long seconds) {
    *this = *this + seconds;
    return *this;
}

CQRTTime& CQRTTime::operator-=(long long seconds) {
    *this = *this - seconds;
    return *this;
}

long long CQRTTime::operator-(const CQRTTime& other) const {
    long long r;
    if (__builtin_sub_overflow(static_cast<long long>(time_), static_cast<long long>(other.time_), &r))
        return time_ > other.time_ ? LLONG_MAX : LLONG_MIN;
    return r;
}

bool isDaylight() {
    const time_t now = velk::ClockNow();
    struct tm t {};
    return localtime_r(&now, &t) && t.tm_isdst > 0;
}

namespace {

// Three decimal fields split at `delimiter`, or three zeros.
void threeNumbers(const char* text, char delimiter, int out[3]) {
    out[0] = out[1] = out[2] = 0;
    const CParseOptions options(delimiter, '"', 0, true, true, false);
    CStringParser parser;
    if (parser.Parse(text, options) != 3) return;
    for (int i = 0; i < 3; ++i) {
        // Saturated at the ends of int: SetDateTime refuses such values, atoi would overflow.
        long v = std::strtol(parser.GetAt(i), nullptr, 10);
        out[i] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    }
}

}  // namespace

QRTDate QRTParseDateTime(const std::string& text) {
    CStringParser parts;
    if (parts.Parse(text.c_str(), kSpaceOptions) != 3) return QRTDate();
    int date[3];
    int time[3];
    threeNumbers(parts.GetAt(0), '-', date);
    threeNumbers(parts.GetAt(1), ':', time);
    QRTDate result;
    result.SetDateTime(date[0], date[1], date[2], time[0], time[1], time[2]);
    return result;
}
