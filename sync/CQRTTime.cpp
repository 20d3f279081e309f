#include "sync/CQRTTime.h"

#include <cstdlib>

#include "platform/Clock.h"
#include "sync/CStringParser.h"

namespace {

time_t fromLocalFields(int year, int month, int day, int hour, int minute, int second, int dst) {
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

CQRTTime CQRTTime::GetLocalTimeFromOther(int year, int month, int day, int hour, int minute,
                                         int second, int zone) {
    // Only the hours of the zone count, and local offsets count in whole hours too (that is
    // how our own files write them), so a local half-hour part is taken off again. Unlike
    // reading the fields as local time first, this stays right next to a summer-time change.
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

CQRTTime CQRTTime::operator+(long long seconds) const {
    CQRTTime r(*this);
    r.time_ += static_cast<time_t>(seconds);
    return r;
}

CQRTTime CQRTTime::operator-(long long seconds) const {
    CQRTTime r(*this);
    r.time_ -= static_cast<time_t>(seconds);
    return r;
}

CQRTTime& CQRTTime::operator+=(long long seconds) {
    time_ += static_cast<time_t>(seconds);
    return *this;
}

CQRTTime& CQRTTime::operator-=(long long seconds) {
    time_ -= static_cast<time_t>(seconds);
    return *this;
}

long long CQRTTime::operator-(const CQRTTime& other) const {
    return static_cast<long long>(time_) - static_cast<long long>(other.time_);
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
    for (int i = 0; i < 3; ++i) out[i] = std::atoi(parser.GetAt(i));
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
