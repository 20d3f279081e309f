// Dates and times on the screen follow the user-interface language, not the machine's locale,
// and read a time of "common.xml" back from its fixed format.
#include <QLocale>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/Strings.h"
#include "prefs/UiDateTime.h"
#include "sync/SyncRun.h"
#include "tests/support/ScopedTz.h"

namespace {

// Reads the fields as wall-clock time in the zone in force, so the zone has to be set before the
// call. The -1 leaves it to mktime() to find out whether summer time applies; a fixed 0 would
// shift summer dates by an hour.
time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

struct LanguageCase {
    const char* lang;
    const char* date;       // 4 January 2027
    const char* afternoon;  // 20:15
    // The seconds are missing from the expected texts on purpose: 12:53:20 is shown as 12:53.
    const char* dateTime;   // 4 January 2027, 12:53:20
};
// Found by googletest through the argument's namespace, so it has to stay beside LanguageCase.
// Without it a failing case is printed as raw bytes.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.lang; }

class UiDateTime : public ::testing::TestWithParam<LanguageCase> {
protected:
    void SetUp() override
    {
        VelkSetLanguage(GetParam().lang);
        // The machine's locale says something else in every case.
        QLocale::setDefault(QLocale(GetParam().lang == std::string("en") ? "de_DE" : "en_US"));
    }
    // Language and default locale belong to the whole process, so they are put back for the tests
    // that run afterwards in the same program.
    void TearDown() override
    {
        VelkSetLanguage("en");
        QLocale::setDefault(QLocale::c());
    }
    // A POSIX rule, in which -1 means one hour east of UTC. Summer time runs from the last Sunday
    // in March to the last Sunday in October.
    velktest::ScopedTz tz{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_P(UiDateTime, OneFormatPerLanguageForDatesTimesAndStoredTimes)
{
    const LanguageCase& c = GetParam();
    EXPECT_EQ(VelkDateText(QDate(2027, 1, 4)).toStdString(), c.date);
    EXPECT_EQ(VelkTimeText(QTime(20, 15)).toStdString(), c.afternoon);
    const time_t when = localTime(2027, 1, 4, 12, 53, 20);
    EXPECT_EQ(VelkDateTimeText(when).toStdString(), c.dateTime);
    // "common.xml" keeps its own format; the screen shows the language's.
    EXPECT_EQ(GuidexSyncTimeText(when), "12:53:20 04.01.2027");
    // Goes the full way round: time to stored text, then stored text to the language's format.
    EXPECT_EQ(VelkStoredTimeText(GuidexSyncTimeText(when)).toStdString(), c.dateTime);
}

INSTANTIATE_TEST_SUITE_P(Languages, UiDateTime,
                         ::testing::Values(LanguageCase{"en", "01/04/2027", "8:15 PM", "01/04/2027 12:53 PM"},
                                           LanguageCase{"de", "04.01.2027", "20:15", "04.01.2027 12:53"},
                                           LanguageCase{"fr", "04/01/2027", "20:15", "04/01/2027 12:53"},
                                           LanguageCase{"it", "04/01/2027", "20:15", "04/01/2027 12:53"}),
                         [](const auto& info) { return std::string(info.param.lang); });

TEST(UiDateTimeStored, ATextThatIsNoStoredTimeIsShownAsItStands)
{
    VelkSetLanguage("en");
    struct Case {
        const char* stored;
        const char* shown;
    };
    // Besides plain words, a valid time with something after it and one with hour 25 and minute 61
    // must come back unchanged, not corrected.
    const Case cases[] = {
        {"", ""},
        {"yesterday", "yesterday"},
        {"12:53:20 04.01.2027 x", "12:53:20 04.01.2027 x"},
        {"25:61:00 04.01.2027", "25:61:00 04.01.2027"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VelkStoredTimeText(c.stored).toStdString(), c.shown) << c.stored;
    time_t when = 0;
    EXPECT_FALSE(GuidexReadSyncTimeText("12:53 04.01.2027", &when));
    // 2028 is a leap year, so 29 February is a real date and has to survive reading and writing.
    ASSERT_TRUE(GuidexReadSyncTimeText("00:00:00 29.02.2028", &when));
    EXPECT_EQ(GuidexSyncTimeText(when), "00:00:00 29.02.2028");
}

}  // namespace
