#pragma once
// Time values of the sync library: an instant (seconds since 1970) with the zone offset it
// was converted for, and the conversion of wall-clock fields read in a numeric zone (+0200)
// into local time. Local time follows the C library's zone rules (TZ); "now" comes from the
// process-wide clock (platform/Clock.h).
#include <cstdint>
#include <ctime>
#include <string>

#include "sync/QRTDate.h"

// The wall-clock fields of a moment (in place of SYSTEMTIME).
struct QRTSystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

class CQRTTime {
public:
    static constexpr long kNoTimezone = -9999;

    // Time not set (instant 0).
    CQRTTime() = default;
    // From seconds since 1970.
    explicit CQRTTime(time_t seconds);
    // Local fields; `dst` as mktime: -1 lets the zone rules decide, 0 standard, 1 summer.
    CQRTTime(const QRTSystemTime& fields, int dst);
    CQRTTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);
    CQRTTime(const CQRTTime&) = default;
    CQRTTime& operator=(const CQRTTime&) = default;

    // Local now from the process-wide clock.
    static CQRTTime GetTickCount();
    // The fields read in `zone` (±HHMM; only the hours count) as an instant; the stored
    // offset is the local one of that instant. Times written with our own GetTimezoneDest
    // read back exactly, also in half-hour zones and next to summer-time changes.
    // Fields off the calendar (years 1-9999, months 1-12, days 1-31, 0-23, 0-59, 0-60) or a
    // zone beyond ±9999 are refused: the result is the time not set.
    static CQRTTime GetLocalTimeFromOther(int year, int month, int day, int hour, int minute,
                                          int second, int zone);
    static bool FieldsInRange(int year, int month, int day, int hour, int minute, int second);

    // Whole hours local minus UTC of this instant (truncated): +1 in central European
    // winter, +2 in summer, +5 in India.
    long GetTimezoneOffset() const;
    // GetTimezoneOffset() * 100, the ±HHMM form.
    long GetTimezoneDest() const;
    void SetTimezoneOffset(long hours) { timezoneOffset_ = hours; }
    // The offset stored with the value (kNoTimezone when not set).
    long GetStoredTimezoneOffset() const { return timezoneOffset_; }

    time_t GetTime() const { return time_; }
    // Local fields of the instant.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday ... 7 = Saturday
    bool GetLocalTm(struct tm* out) const;
    // strftime of the local / UTC fields.
    std::string Format(const char* format) const;
    std::string FormatGmt(const char* format) const;

    // Whole-second arithmetic; a difference is a signed number of seconds. Results beyond
    // the range of time_t saturate.
    CQRTTime operator+(long long seconds) const;
    CQRTTime operator-(long long seconds) const;
    CQRTTime& operator+=(long long seconds);
    CQRTTime& operator-=(long long seconds);
    long long operator-(const CQRTTime& other) const;

    bool operator==(const CQRTTime& o) const { return time_ == o.time_; }
    bool operator!=(const CQRTTime& o) const { return time_ != o.time_; }
    bool operator<(const CQRTTime& o) const { return time_ < o.time_; }
    bool operator>(const CQRTTime& o) const { return time_ > o.time_; }
    bool operator<=(const CQRTTime& o) const { return time_ <= o.time_; }
    bool operator>=(const CQRTTime& o) const { return time_ >= o.time_; }

private:
    time_t time_ = 0;
    long timezoneOffset_ = kNoTimezone;
};

// True while the zone rules put local now (process-wide clock) in daylight-saving time.
bool isDaylight();

// The date and time of a service time text "YYYY-MM-DD hh:mm:ss +ZZZZ" (runs of blanks count
// as one; the zone field must be there but is not used). Anything but three fields gives the
// zero date; impossible values give an invalid date.
QRTDate QRTParseDateTime(const std::string& text);
