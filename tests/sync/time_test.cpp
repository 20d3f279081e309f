// Time values under fixed zones, across summer-time changes, and the date type.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <limits>
#include <ctime>
#include <string>

#include "platform/Clock.h"
#include "sync/CQRTTime.h"
#include "sync/QRTDate.h"
#include "tests/support/ScopedTz.h"

namespace {

using velktest::ScopedTz;

// The first renders the instant in UTC, the second in the process time zone, so the second means
// something only while the ScopedTz of the case is still alive.
std::string utc(const CQRTTime& t) { return t.FormatGmt("%Y-%m-%d %H:%M:%S"); }
std::string local(const CQRTTime& t) { return t.Format("%Y-%m-%d %H:%M:%S"); }

// Builds the expected instants without the class under test. timegm reads the fields as UTC
// whatever zone is set, so the result is the same inside and outside a ScopedTz. struct tm counts
// years from 1900 and months from 0, hence the two subtractions.
time_t utcInstant(int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
}

// One conversion: the fields, the zone they were written in, and the result. zone is the decimal
// reading of an hhmm offset, so 200 stands for +0200 and -500 for -0500. expectOffset is in whole
// hours and belongs to the local zone, not to the zone passed in. Rows are filled by position, so
// the field order matters.
struct OtherCase {
    const char* zoneName;
    int y, mo, d, h, mi, s, zone;
    const char* expectUtc;
    const char* expectLocal;
    long expectOffset;
};

// A row traced: 20:15 at -500 is 01:15 UTC on the next day, and Berlin in July adds two hours,
// giving 03:15. Where the local zone has a half hour the sum is done in whole hours: for Kolkata,
// 20:15 at 200 moves by 5 - 2 = 3 hours to 23:15 local, which under the real +5:30 is 17:45 UTC
// and not 18:15.
TEST(GetLocalTimeFromOther, ConvertsServiceTimesUnderFixedZones) {
    const OtherCase cases[] = {
        // Central European summer time: a +0200 time is the same local time.
        {"Europe/Berlin", 2005, 7, 1, 20, 15, 0, 200, "2005-07-01 18:15:00", "2005-07-01 20:15:00", 2},
        {"Europe/Berlin", 2005, 7, 1, 20, 15, 0, 0, "2005-07-01 20:15:00", "2005-07-01 22:15:00", 2},
        // Only the hours of the zone count: +0530 is read as +0500.
        {"Europe/Berlin", 2005, 7, 1, 20, 15, 0, 530, "2005-07-01 15:15:00", "2005-07-01 17:15:00", 2},
        {"Europe/Berlin", 2005, 7, 1, 20, 15, 0, -500, "2005-07-02 01:15:00", "2005-07-02 03:15:00", 2},
        {"Europe/Berlin", 2005, 1, 15, 12, 0, 0, 100, "2005-01-15 11:00:00", "2005-01-15 12:00:00", 1},
        // Right after the change to summer time (02:00 -> 03:00 on 27 March 2005).
        {"Europe/Berlin", 2005, 3, 27, 3, 30, 0, 200, "2005-03-27 01:30:00", "2005-03-27 03:30:00", 2},
        {"Europe/Berlin", 2005, 3, 27, 0, 30, 0, 100, "2005-03-26 23:30:00", "2005-03-27 00:30:00", 1},
        // The repeated hour at the end of summer time (03:00 -> 02:00 on 30 October 2005).
        {"Europe/Berlin", 2005, 10, 30, 2, 30, 0, 200, "2005-10-30 00:30:00", "2005-10-30 02:30:00", 2},
        {"Europe/Berlin", 2005, 10, 30, 2, 30, 0, 100, "2005-10-30 01:30:00", "2005-10-30 02:30:00", 1},
        {"America/New_York", 2005, 7, 1, 20, 15, 0, -400, "2005-07-02 00:15:00", "2005-07-01 20:15:00", -4},
        {"America/New_York", 2005, 7, 1, 20, 15, 0, 200, "2005-07-01 18:15:00", "2005-07-01 14:15:00", -4},
        {"America/New_York", 2005, 12, 1, 8, 0, 0, -500, "2005-12-01 13:00:00", "2005-12-01 08:00:00", -5},
        {"America/New_York", 2005, 4, 3, 3, 30, 0, -400, "2005-04-03 07:30:00", "2005-04-03 03:30:00", -4},
        {"UTC", 2005, 7, 1, 20, 15, 0, 200, "2005-07-01 18:15:00", "2005-07-01 18:15:00", 0},
        {"UTC", 2005, 7, 1, 20, 15, 0, 0, "2005-07-01 20:15:00", "2005-07-01 20:15:00", 0},
        // India writes its offset as +0500 in our own files (whole hours): read back the same.
        {"Asia/Kolkata", 2005, 7, 1, 20, 15, 0, 500, "2005-07-01 14:45:00", "2005-07-01 20:15:00", 5},
        {"Asia/Kolkata", 2005, 7, 1, 20, 15, 0, 530, "2005-07-01 14:45:00", "2005-07-01 20:15:00", 5},
        // Local offsets count in whole hours too, so a foreign zone is read half an hour off there.
        {"Asia/Kolkata", 2005, 7, 1, 20, 15, 0, 200, "2005-07-01 17:45:00", "2005-07-01 23:15:00", 5},
    };
    for (const auto& c : cases) {
        // The zone has to be set before the conversion, because the result depends on the local
        // offset, and has to stay set until the local text below has been made.
        ScopedTz zone(c.zoneName);
        CQRTTime t = CQRTTime::GetLocalTimeFromOther(c.y, c.mo, c.d, c.h, c.mi, c.s, c.zone);
        SCOPED_TRACE(std::string(c.zoneName) + " zone " + std::to_string(c.zone) + " " +
                     std::to_string(c.h) + ":" + std::to_string(c.mi));
        EXPECT_EQ(utc(t), c.expectUtc);
        EXPECT_EQ(local(t), c.expectLocal);
        // The stored offset is the local one at that instant: New York given a zone of 200 in July
        // stores -4, not 2. In the repeated Berlin hour the zone passed in tells the two 02:30s
        // apart, so one stores 2 and the other 1.
        EXPECT_EQ(t.GetStoredTimezoneOffset(), c.expectOffset);
    }
}

// Half-hour zones survive because writing and reading drop the same half hour. St John's in winter
// is -3:30, is written as -300 and is read against a local offset of -3, so the difference is 0
// and the fields stay as they were.
TEST(GetLocalTimeFromOther, RoundTripsWhatOurFilesWrite) {
    // A local time written as fields plus GetTimezoneDest reads back as the same instant.
    for (const char* zoneName : {"Europe/Berlin", "Asia/Kolkata", "America/New_York", "UTC",
                                 "America/St_Johns"}) {
        ScopedTz zone(zoneName);
        // Steps of 197 minutes share no factor with the 1440 minutes of a day, so the time of day
        // keeps shifting instead of repeating. That gives 2668 instants for each zone, over a
        // whole year and so on both sides of the summer-time changes.
        for (time_t at = utcInstant(2005, 1, 1, 0, 7, 0); at < utcInstant(2006, 1, 1, 0, 0, 0);
             at += 3 * 3600 + 17 * 60) {
            CQRTTime t(at);
            // The offset is asked of the same instant as the fields, since it changes within the
            // year: 100 for Berlin in January, 200 in July.
            CQRTTime back = CQRTTime::GetLocalTimeFromOther(t.GetYear(), t.GetMonth(), t.GetDay(),
                                                            t.GetHour(), t.GetMinute(), t.GetSecond(),
                                                            static_cast<int>(t.GetTimezoneDest()));
            ASSERT_EQ(back.GetTime(), at) << zoneName << " " << utc(t);
        }
    }
}

// Fields are checked, not normalised: month 13 does not roll over into the next January, as mktime
// would have it.
TEST(GetLocalTimeFromOther, RefusesFieldsOffTheCalendar) {
    ScopedTz zone("Europe/Berlin");
    // Each row has exactly one field out of range, so a row that converts points at the check that
    // failed. The rows just past the edge (month 0 and 13, hour 24, year 0 and 10000, zone 10000)
    // fix the limits, and the INT_MIN and INT_MAX rows would overflow if arithmetic came before
    // the checks.
    const struct {
        int y, mo, d, h, mi, s, zone;
    } cases[] = {
        {INT_MIN, 1, 1, 0, 0, 0, 0},     {INT_MAX, 1, 1, 0, 0, 0, 0},   {2005, INT_MIN, 1, 0, 0, 0, 0},
        {2005, INT_MAX, 1, 0, 0, 0, 0},  {2005, 13, 1, 0, 0, 0, 0},     {2005, 0, 1, 0, 0, 0, 0},
        {2005, 7, INT_MAX, 0, 0, 0, 0},  {2005, 7, 0, 0, 0, 0, 0},      {2005, 7, 1, INT_MIN, 0, 0, 0},
        {2005, 7, 1, 24, 0, 0, 0},       {2005, 7, 1, 0, INT_MAX, 0, 0}, {2005, 7, 1, 0, 0, -1, 0},
        {2005, 7, 1, 0, 0, 0, INT_MIN},  {2005, 7, 1, 0, 0, 0, 10000},  {0, 7, 1, 0, 0, 0, 0},
        {10000, 7, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" + std::to_string(c.d) + " " +
                     std::to_string(c.h) + ":" + std::to_string(c.mi) + ":" + std::to_string(c.s) + " " +
                     std::to_string(c.zone));
        const CQRTTime t = CQRTTime::GetLocalTimeFromOther(c.y, c.mo, c.d, c.h, c.mi, c.s, c.zone);
        // A refusal is time 0 without a stored offset, the same as a default-made time. The
        // constructor from fields reports failure differently, with -1.
        EXPECT_EQ(t.GetTime(), 0);
        EXPECT_EQ(t.GetStoredTimezoneOffset(), CQRTTime::kNoTimezone);
    }
    // The ends of the range still convert.
    EXPECT_EQ(utc(CQRTTime::GetLocalTimeFromOther(9999, 12, 31, 23, 59, 59, 100)), "9999-12-31 22:59:59");
    // Year 1 lies far before 1970, so its time is negative; anything but 0 shows that it was not
    // refused.
    EXPECT_NE(CQRTTime::GetLocalTimeFromOther(1, 1, 1, 0, 0, 0, 0).GetTime(), 0);
}

// Sums and differences past the ends of the range stop at the end, since signed overflow is
// undefined in C++. The expected values take time_t to be as wide as long long.
TEST(CQRTTimeTest, ArithmeticSaturatesInsteadOfWrapping) {
    const time_t top = std::numeric_limits<time_t>::max();
    const time_t bottom = std::numeric_limits<time_t>::min();
    EXPECT_EQ((CQRTTime(top) + 1).GetTime(), top);
    EXPECT_EQ((CQRTTime(bottom) - 1).GetTime(), bottom);
    EXPECT_EQ((CQRTTime(bottom) + LLONG_MIN).GetTime(), bottom);
    // LLONG_MIN has no positive counterpart, so subtraction cannot be done by negating and adding.
    // The true result, 2^63, is one past the top and is clamped to it.
    EXPECT_EQ((CQRTTime(0) - LLONG_MIN).GetTime(), top);
    CQRTTime t(top - 5);
    t += 100;
    EXPECT_EQ(t.GetTime(), top);
    t -= LLONG_MAX;
    // Clamping loses the excess: after top - 5 + 100 the value is top, and the subtraction starts
    // from there, giving 0 and not 95.
    EXPECT_EQ(t.GetTime(), top - LLONG_MAX);
    EXPECT_EQ(CQRTTime(top) - CQRTTime(bottom), LLONG_MAX);
    EXPECT_EQ(CQRTTime(bottom) - CQRTTime(top), LLONG_MIN);
    EXPECT_EQ(CQRTTime(100) - CQRTTime(40), 60);
    // Constructors from fields far off the calendar do not overflow.
    EXPECT_EQ(CQRTTime(INT_MIN, 1, 1, 0, 0, 0).GetTime(), -1);
    EXPECT_EQ(CQRTTime(2005, INT_MIN, 1, 0, 0, 0).GetTime(), -1);
}

// The half hour is cut toward zero. St John's is the row that shows it: -3:30 gives -3, where
// rounding down would give -4. Kolkata's 5:30 gives 5 either way.
TEST(CQRTTimeTest, TimezoneOffsetInWholeHours) {
    struct Case {
        const char* zone;
        time_t at;
        long offset;
    };
    const Case cases[] = {
        {"Europe/Berlin", utcInstant(2005, 1, 15, 12, 0, 0), 1},
        {"Europe/Berlin", utcInstant(2005, 7, 15, 12, 0, 0), 2},
        {"Asia/Kolkata", utcInstant(2005, 7, 15, 12, 0, 0), 5},
        {"America/New_York", utcInstant(2005, 1, 15, 12, 0, 0), -5},
        {"America/New_York", utcInstant(2005, 7, 15, 12, 0, 0), -4},
        {"America/St_Johns", utcInstant(2005, 1, 15, 12, 0, 0), -3},
        {"UTC", utcInstant(2005, 7, 15, 12, 0, 0), 0},
    };
    for (const auto& c : cases) {
        ScopedTz zone(c.zone);
        CQRTTime t(c.at);
        EXPECT_EQ(t.GetTimezoneOffset(), c.offset) << c.zone;
        EXPECT_EQ(t.GetTimezoneDest(), c.offset * 100) << c.zone;
        // Working out the offset does not store it. A time made from a plain instant keeps the
        // no-timezone mark even after both getters have run.
        EXPECT_EQ(t.GetStoredTimezoneOffset(), CQRTTime::kNoTimezone);
    }
}

TEST(CQRTTimeTest, ConstructorsFromLocalFields) {
    ScopedTz zone("Europe/Berlin");
    CQRTTime fields(2005, 7, 1, 20, 15, 0);
    EXPECT_EQ(utc(fields), "2005-07-01 18:15:00");
    EXPECT_EQ(fields.GetStoredTimezoneOffset(), CQRTTime::kNoTimezone);
    QRTSystemTime st;
    // Minutes and seconds are not set here, so the expected 11:00:00 also relies on a new
    // QRTSystemTime having them at zero.
    st.wYear = 2005;
    st.wMonth = 1;
    st.wDay = 15;
    st.wHour = 12;
    CQRTTime fromSystem(st, -1);
    EXPECT_EQ(utc(fromSystem), "2005-01-15 11:00:00");
    EXPECT_EQ(fromSystem.GetDayOfWeek(), 7);  // a Saturday
    EXPECT_EQ(CQRTTime().GetTime(), 0);

    CQRTTime copy = CQRTTime::GetLocalTimeFromOther(2005, 7, 1, 20, 15, 0, 200);
    CQRTTime assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetStoredTimezoneOffset(), 2) << "copies keep the stored offset";
    // The setter takes the number as given: 7 is not an offset Berlin ever has in this test.
    assigned.SetTimezoneOffset(7);
    EXPECT_EQ(assigned.GetStoredTimezoneOffset(), 7);
}

TEST(CQRTTimeTest, SecondArithmeticAndComparisons) {
    CQRTTime a(1000);
    CQRTTime b = a + 60;
    EXPECT_EQ(b - a, 60);
    EXPECT_EQ(a - b, -60);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b >= a);
    b -= 60;
    EXPECT_TRUE(a == b);
    // Subtracting a time gives a signed count of seconds, while subtracting a count gives another
    // time, hence the GetTime here.
    EXPECT_EQ((a - 1000LL).GetTime(), 0);
}

TEST(CQRTTimeTest, NowAndDaylightComeFromTheClock) {
    velk::ManualClock clock(utcInstant(2005, 7, 1, 12, 0, 0));
    // Declared after the clock it refers to, so it is destroyed first and never outlives it.
    velk::ScopedClock useIt(clock);
    {
        ScopedTz zone("Europe/Berlin");
        EXPECT_EQ(CQRTTime::GetTickCount().GetTime(), std::chrono::system_clock::to_time_t(clock.Now()));
        EXPECT_EQ(CQRTTime::GetTickCount().GetStoredTimezoneOffset(), CQRTTime::kNoTimezone);
        EXPECT_TRUE(isDaylight());
        clock.Set(utcInstant(2005, 1, 1, 12, 0, 0));
        EXPECT_FALSE(isDaylight());
    }
    {
        ScopedTz zone("America/New_York");
        clock.Set(utcInstant(2005, 7, 1, 12, 0, 0));
        EXPECT_TRUE(isDaylight());
    }
    // The clock still stands in July, so the false here comes from zones without summer time and
    // not from the season.
    for (const char* z : {"UTC", "Asia/Kolkata"}) {
        ScopedTz zone(z);
        EXPECT_FALSE(isDaylight()) << z;
    }
}

// Taking the time apart into local fields and putting it together again could land on the first
// 02:30, 3600 seconds earlier. Current time therefore has to come straight from the clock.
TEST(CQRTTimeTest, NowDuringTheRepeatedHourIsTheInstantItself) {
    ScopedTz zone("Europe/Berlin");
    // 02:30 CET, the second 02:30 of that night.
    const time_t second = utcInstant(2005, 10, 30, 1, 30, 0);
    velk::ManualClock clock(second);
    velk::ScopedClock useIt(clock);
    EXPECT_EQ(CQRTTime::GetTickCount().GetTime(), second);
}

struct ParseCase {
    const char* text;
    QRTDate expected;
};

// The text needs three parts: date, time and zone, with runs of spaces counting as one. A
// different number of parts gives the zero date, while three parts with impossible numbers give an
// invalid one. The zone must be there but does not shift the result: 20:15 at +0200 stays 20:15. A
// time without seconds is dropped, leaving midnight of that day.
TEST(QRTParseDateTimeTest, ReadsServiceTimeTexts) {
    const ParseCase cases[] = {
        {"2005-07-01 20:15:00 +0200", QRTDate(2005, 7, 1, 20, 15, 0)},
        {"2005-07-01  20:15:00   +0200", QRTDate(2005, 7, 1, 20, 15, 0)},
        {"2005-07-01 20:15:00 00000", QRTDate(2005, 7, 1, 20, 15, 0)},
        {"2005-07-01 20:15:00", QRTDate()},
        {"", QRTDate()},
        {"2005-07-01 20:15:00 +0200 extra", QRTDate()},
        {"2005-07-01 20:15 +0200", QRTDate(2005, 7, 1, 0, 0, 0)},
        {"2005-02-30 10:00:00 +0100", QRTDate::Invalid()},
        {"2005-07 20:15:00 +0200", QRTDate::Invalid()},
        {"2005-07-01 24:00:00 +0200", QRTDate::Invalid()},
        // Numbers beyond int are refused, not wrapped into a valid year (2^32 + 2000).
        {"4294969296-07-01 20:15:00 +0200", QRTDate::Invalid()},
        {"-2147483648-01-01 00:00:00 +0000", QRTDate::Invalid()},
        {"2005-4294967303-01 00:00:00 +0000", QRTDate::Invalid()},
        {"2005-07-01 99999999999999999999:00:00 +0000", QRTDate::Invalid()},
    };
    for (const auto& c : cases) {
        QRTDate got = QRTParseDateTime(c.text);
        // The status comes first because the zero date and an invalid date are different answers.
        // The texts are compared for valid dates only, as an invalid one formats as an empty
        // string.
        EXPECT_EQ(got.GetStatus(), c.expected.GetStatus()) << c.text;
        if (c.expected.IsValid()) {
            EXPECT_EQ(got.Format("%Y-%m-%d %H:%M:%S"), c.expected.Format("%Y-%m-%d %H:%M:%S")) << c.text;
        }
        // For the refused texts this also requires two invalid dates to compare equal.
        EXPECT_TRUE(got == c.expected) << c.text;
    }
}

// The value counts days from 30 December 1899, with the time as a fraction of a day: 18:00 is
// 18/24, so .75. Before that date the fraction still counts forward from midnight while the number
// is negative, so -1.25 is 06:00 on the 29th and is later than -1.0. Plain numeric order does not
// hold there.
TEST(QRTDateTest, ZeroDateAndValues) {
    QRTDate zero;
    EXPECT_TRUE(zero.IsValid());
    EXPECT_EQ(zero.GetValue(), 0.0);
    EXPECT_EQ(zero.Format("%Y-%m-%d %H:%M:%S"), "1899-12-30 00:00:00");
    EXPECT_EQ(zero.GetDayOfWeek(), 7);
    EXPECT_EQ(QRTDate(2000, 1, 1, 0, 0, 0).GetValue(), 36526.0);
    EXPECT_EQ(QRTDate(2000, 1, 1, 18, 0, 0).GetValue(), 36526.75);
    EXPECT_EQ(QRTDate(1899, 12, 29, 6, 0, 0).GetValue(), -1.25) << "time counts up before the zero date";
    // 20:15:30 is 72930/86400 of a day, which has no exact binary form, unlike the quarter days
    // above. The fields must still come back to the exact second.
    QRTDate friday(2005, 7, 1, 20, 15, 30);
    EXPECT_EQ(friday.GetYear(), 2005);
    EXPECT_EQ(friday.GetMonth(), 7);
    EXPECT_EQ(friday.GetDay(), 1);
    EXPECT_EQ(friday.GetHour(), 20);
    EXPECT_EQ(friday.GetMinute(), 15);
    EXPECT_EQ(friday.GetSecond(), 30);
    EXPECT_EQ(friday.GetDayOfWeek(), 6);
}

TEST(QRTDateTest, ImpossibleValuesMakeItInvalid) {
    struct Case {
        int y, mo, d, h, mi, s;
        bool valid;
    };
    // Years run from 100 to 9999, so 99 and 10000 are refused. 1900 has no 29 February, being
    // divisible by 100 but not by 400, while 2000 has one.
    const Case cases[] = {
        {2004, 2, 29, 0, 0, 0, true},   {2005, 2, 29, 0, 0, 0, false}, {1900, 2, 29, 0, 0, 0, false},
        {2000, 2, 29, 0, 0, 0, true},   {9999, 12, 31, 23, 59, 59, true}, {10000, 1, 1, 0, 0, 0, false},
        {100, 1, 1, 0, 0, 0, true},     {99, 12, 31, 0, 0, 0, false},  {2005, 0, 1, 0, 0, 0, false},
        {2005, 13, 1, 0, 0, 0, false},  {2005, 4, 31, 0, 0, 0, false}, {2005, 1, 1, 0, 60, 0, false},
        {2005, 1, 1, 0, 0, 60, false},  {2005, 1, 1, -1, 0, 0, false}, {0, 0, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        QRTDate d;
        // The date starts out as the valid zero date, so a refused set must replace that value
        // with the invalid state and not leave it standing. The call returns 0 when it took the
        // fields and 1 when it refused them.
        EXPECT_EQ(d.SetDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.valid ? 0 : 1)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
        EXPECT_EQ(d.IsValid(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(d.GetYear(), -1);
            EXPECT_EQ(d.Format("%Y"), "");
            EXPECT_EQ(d.ToTimeT(), static_cast<time_t>(-1));
        }
    }
}

TEST(QRTDateTest, ComparesAndConvertsWithLocalTime) {
    ScopedTz zone("Europe/Berlin");
    QRTDate a(2005, 7, 1, 20, 15, 0);
    QRTDate b(2005, 7, 1, 20, 15, 1);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a != b);
    // The fields are read as local time in the zone set above: 20:15 in Berlin in July is 18:15
    // UTC. FromTimeT below goes the other way and has to arrive at the same date.
    EXPECT_EQ(a.ToTimeT(), utcInstant(2005, 7, 1, 18, 15, 0));
    QRTDate back = QRTDate::FromTimeT(utcInstant(2005, 7, 1, 18, 15, 0));
    EXPECT_TRUE(back == a);
    velk::ManualClock clock(utcInstant(2005, 1, 1, 0, 0, 0));
    velk::ScopedClock useIt(clock);
    EXPECT_EQ(QRTDate::GetCurrentTime().Format("%Y-%m-%d %H:%M:%S"), "2005-01-01 01:00:00");
    // Callers can so tell a text with impossible numbers from an empty one, which parses to the
    // zero date.
    EXPECT_FALSE(QRTDate::Invalid() == QRTDate()) << "an invalid date is not the zero date";
}

}  // namespace
