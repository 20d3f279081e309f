/*
 * Keeps a date and time as one signed count of seconds from the zero date and converts it to and
 * from calendar fields, the OLE day value and time_t. Fields enter through SetDateTime, which
 * checks them before computing the count; the getters, Format and ToTimeT split the count into
 * fields again. The count itself knows no time zone: FromTimeT and ToTimeT apply the local one.
 * Status is held beside the count, and most readers test it first.
 */
#include "sync/QRTDate.h"

#include <cmath>

#include "platform/Clock.h"

namespace {

constexpr int64_t kDay = 86400;

// Days between 1970-01-01 and a civil date (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The 153/5 term gives the days before a month, counted from March. For 30 December the month
    // index is 9, (153*9+2)/5 is 275, and doy becomes 275 + 30 - 1 = 304.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil. Day 0 becomes 719468, which is era 4 and doe 135080; that gives yoe
// 369, doy 306 and mp 10, hence 1 January, and the year is 369 + 1600 + 1 = 1970.
void civilFromDays(int64_t z, int* y, int* m, int* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}

const int64_t kZeroDay = daysFromCivil(1899, 12, 30);

// The month must be 1 to 12, since it indexes the table; SetDateTime tests the month before it
// calls this.
int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[month - 1];
}

// Rounds down where C++ division rounds toward zero: floorDiv(-1, 86400) is -1, so the second
// before the zero date belongs to the previous day.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

QRTDate::QRTDate(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
}

QRTDate QRTDate::Invalid() {
    QRTDate d;
    d.status_ = invalid;
    return d;
}

QRTDate QRTDate::FromTimeT(time_t instant) {
    struct tm t {};
    if (!localtime_r(&instant, &t)) return Invalid();
    // SetDateTime refuses second 60, so a leap second is folded into 59 to keep the date valid.
    return QRTDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                   t.tm_sec > 59 ? 59 : t.tm_sec);
}

QRTDate QRTDate::GetCurrentTime() { return FromTimeT(velk::ClockNow()); }

int QRTDate::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        // The count is cleared as well, because the comparison operators read it without looking
        // at the status.
        seconds_ = 0;
        status_ = invalid;
        return 1;
    }
    const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kZeroDay;
    seconds_ = days * kDay + hour * 3600 + minute * 60 + second;
    status_ = valid;
    return 0;
}

double QRTDate::GetValue() const {
    if (status_ != valid) return 0.0;
    // 29 December 1899 18:00 is -21600 seconds: the day is -1, the fraction 0.75 and the result
    // -1.75.
    const int64_t days = floorDiv(seconds_, kDay);
    const double fraction = static_cast<double>(seconds_ - days * kDay) / kDay;
    // Before the zero date the whole days count down while the time still counts up.
    return days >= 0 ? days + fraction : days - fraction;
}

namespace {
struct Fields {
    int year, month, day, hour, minute, second;
};
Fields split(int64_t seconds) {
    Fields f{};
    const int64_t days = floorDiv(seconds, kDay);
    // Since the day was rounded down, the rest is 0 to 86399 even for dates before the zero date.
    const int64_t rest = seconds - days * kDay;
    civilFromDays(days + kZeroDay, &f.year, &f.month, &f.day);
    f.hour = static_cast<int>(rest / 3600);
    f.minute = static_cast<int>(rest / 60 % 60);
    f.second = static_cast<int>(rest % 60);
    return f;
}
}  // namespace

int QRTDate::GetYear() const { return IsValid() ? split(seconds_).year : -1; }
int QRTDate::GetMonth() const { return IsValid() ? split(seconds_).month : -1; }
int QRTDate::GetDay() const { return IsValid() ? split(seconds_).day : -1; }
int QRTDate::GetHour() const { return IsValid() ? split(seconds_).hour : -1; }
int QRTDate::GetMinute() const { return IsValid() ? split(seconds_).minute : -1; }
int QRTDate::GetSecond() const { return IsValid() ? split(seconds_).second : -1; }

int QRTDate::GetDayOfWeek() const {
    if (!IsValid()) return -1;
    // The zero date was a Saturday (7).
    const int64_t days = floorDiv(seconds_, kDay);
    // The second +7 and %7 lift a negative remainder. Day 0 gives 7, day 2 (1 January 1900) gives
    // 2, a Monday, and day -8 gives 6, a Friday.
    return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

std::string QRTDate::Format(const char* format) const {
    if (!IsValid() || !format) return std::string();
    const Fields f = split(seconds_);
    struct tm t {};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    t.tm_wday = GetDayOfWeek() - 1;
    t.tm_isdst = -1;
    char buf[512];
    // strftime returns 0 when the text does not fit into the buffer, and the result is then an
    // empty string.
    size_t n = strftime(buf, sizeof buf, format, &t);
    return std::string(buf, n);
}

time_t QRTDate::ToTimeT(int dst) const {
    if (!IsValid()) return static_cast<time_t>(-1);
    const Fields f = split(seconds_);
    struct tm t {};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    t.tm_isdst = dst;
    // mktime may adjust the fields, but it works on a local copy. It also returns -1 when it
    // cannot represent the time, the same answer as for an invalid date.
    return mktime(&t);
}

bool QRTDate::operator==(const QRTDate& other) const {
    return status_ == other.status_ && seconds_ == other.seconds_;
}
