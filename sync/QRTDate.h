#pragma once
// A calendar date and time of day without zone, in place of the OLE date: valid, invalid or
// null, counted from the zero date 30 December 1899 00:00:00 (value 0, valid).
#include <cstdint>
#include <ctime>
#include <string>

class QRTDate {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    // The zero date, valid.
    QRTDate() = default;
    // As SetDateTime.
    QRTDate(int year, int month, int day, int hour, int minute, int second);

    static QRTDate Invalid();
    // The local wall-clock fields of an instant.
    static QRTDate FromTimeT(time_t instant);
    // Local now from the process-wide clock (platform/Clock.h).
    static QRTDate GetCurrentTime();

    // Years 100 to 9999, months 1-12, a day of that month, 0-23, 0-59, 0-59; otherwise the
    // date becomes invalid. Returns 0 when valid, 1 when not.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);

    DateTimeStatus GetStatus() const { return status_; }
    void SetStatus(DateTimeStatus status) { status_ = status; }
    bool IsValid() const { return status_ == valid; }

    // Days since the zero date with the day's time as fraction (the OLE encoding, also
    // before 1899); 0 for an invalid date.
    double GetValue() const;
    // Seconds since the zero date.
    int64_t GetSeconds() const { return seconds_; }

    // The fields; -1 for an invalid or null date.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday ... 7 = Saturday

    // strftime of the fields; empty for an invalid date.
    std::string Format(const char* format) const;
    // The instant whose local wall clock shows these fields (dst flag as mktime: -1 decides
    // itself); -1 for an invalid date.
    time_t ToTimeT(int dst = -1) const;

    // Compares the values; invalid dates compare by their value 0 and are equal to each other
    // only by status.
    bool operator==(const QRTDate& other) const;
    bool operator!=(const QRTDate& other) const { return !(*this == other); }
    bool operator<(const QRTDate& other) const { return seconds_ < other.seconds_; }
    bool operator>(const QRTDate& other) const { return other < *this; }
    bool operator<=(const QRTDate& other) const { return !(other < *this); }
    bool operator>=(const QRTDate& other) const { return !(*this < other); }

private:
    int64_t seconds_ = 0;
    DateTimeStatus status_ = valid;
};
