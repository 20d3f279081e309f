// Scenario files: their JSON form, relative times, zones, Latin-1 text, the shipped files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/Version.h"
#include "tests/support/ScopedTz.h"
#include "tests/support/TempRoot.h"
#include "tests/tools/SimHttp.h"

namespace {

using velksim::Scenario;
using velktest::ScopedTz;

// Fills in only the zone and the instant, without going through JSON. The default instant is 12:00
// UTC on 2030-06-15; the zone decides what the clock shows at it.
Scenario fixedScenario(const std::string& zone, std::time_t now = simtest::referenceNow()) {
    Scenario s;
    s.zone = zone;
    s.now = now;
    return s;
}

// A bare offset such as "+90m" moves now by that span, while a clock time is placed on a day of
// the zone's calendar. "+1d 20:15" is one day after 13:00 plus 7 h 15 min, so now + 112500. "+0d
// 08:00" lies five hours back: a clock time already gone is not moved to the next day.
TEST(SimScenario, TimeTextsResolveAgainstNowInTheScenarioZone) {
    const Scenario s = fixedScenario("+0100");  // now: 2030-06-15 13:00 on the zone's clock
    const std::time_t now = simtest::referenceNow();
    struct Case {
        const char* text;
        std::time_t expected;
    } cases[] = {
        {"now", now},
        {"+90m", now + 5400},
        {"90m", now + 5400},
        {"now+90m", now + 5400},
        {"-1d", now - 86400},
        {"+1h30m", now + 5400},
        {"+45s", now + 45},
        {"+1d 20:15", now + 86400 + 7 * 3600 + 15 * 60},
        {"+0d 08:00", now - 5 * 3600},
        {"20:15:30", now + 7 * 3600 + 15 * 60 + 30},
        {"-2d 13:00", now - 2 * 86400},
        {"2030-07-01 08:00", now + 15 * 86400 + 19 * 3600},
        {"2030-06-15 13:00:00", now},
    };
    for (const auto& c : cases) {
        std::time_t t = 0;
        EXPECT_TRUE(s.parseTime(c.text, t)) << c.text;
        EXPECT_EQ(t, c.expected) << c.text;
    }
    // An empty text is an error and does not stand for now. A day offset may carry a clock time,
    // an hour offset may not, and the blank between them is required. Minute 61 or month 13 is
    // refused, not carried over.
    for (const char* bad : {"", "tomorrow", "+1x", "+1.5d", "25:00", "+1d 20:61", "+1h 20:15", "+", "2030-13-01 10:00",
                            "+1d20:15", "1d 10:00:00:00"}) {
        std::time_t t = 0;
        EXPECT_FALSE(s.parseTime(bad, t)) << bad;
    }
}

// The zone's clock shows 00:30 on 2030-06-16, so "+0d" must mean the 16th; a day taken from UTC
// would give the 15th. "+1d 00:05" is the 17th although it is only 23 h 35 min ahead.
TEST(SimScenario, DayOffsetsCountDaysOnTheZonesCalendar) {
    // 23:30 UTC is already the next day at +0100.
    const Scenario s = fixedScenario("+0100", simtest::referenceNow() + 11 * 3600 + 30 * 60);
    std::time_t t = 0;
    ASSERT_TRUE(s.parseTime("+0d 20:15", t));
    EXPECT_EQ(velksim::formatServiceTime(t, s.zone), "2030-06-16 20:15:00 +0100");
    ASSERT_TRUE(s.parseTime("+1d 00:05", t));
    EXPECT_EQ(velksim::formatServiceTime(t, s.zone), "2030-06-17 00:05:00 +0100");
}

TEST(SimScenario, ServiceTimesCarryTheNumericZone) {
    const std::time_t t = simtest::referenceNow();
    EXPECT_EQ(velksim::formatServiceTime(t, "+0100"), "2030-06-15 13:00:00 +0100");
    // The minutes of the offset take its sign too: 12:00 less 5 h 30 min is 06:30, where minus
    // five hours plus thirty minutes would give 07:30.
    EXPECT_EQ(velksim::formatServiceTime(t, "-0530"), "2030-06-15 06:30:00 -0530");
    EXPECT_EQ(velksim::formatServiceTime(t, "UTC"), "2030-06-15 12:00:00 +0000");
    ScopedTz berlin("Europe/Berlin");
    EXPECT_EQ(velksim::formatServiceTime(t, "local"), "2030-06-15 14:00:00 +0200");
    EXPECT_EQ(velksim::formatServiceTime(t - 180 * 86400, "local"), "2029-12-17 13:00:00 +0100");
    // Local wall-clock times follow daylight saving: 20:15 is 20:15 in summer and winter.
    Scenario s = fixedScenario("local", t);
    std::time_t summer = 0, winter = 0;
    ASSERT_TRUE(s.parseTime("+0d 20:15", summer));
    // The two results lie 180 days and one hour apart, since 20:15 is 18:15 UTC in June and 19:15
    // UTC in December. Adding 180 * 86400 seconds to the summer time would show 19:15.
    ASSERT_TRUE(s.parseTime("+180d 20:15", winter));
    EXPECT_EQ(velksim::formatServiceTime(summer, "local"), "2030-06-15 20:15:00 +0200");
    EXPECT_EQ(velksim::formatServiceTime(winter, "local"), "2030-12-12 20:15:00 +0100");
}

TEST(SimScenario, JsonFormWithDefaults) {
    Scenario s;
    std::string error;
    ASSERT_TRUE(Scenario::fromJson("{}", s, &error)) << error;
    EXPECT_EQ(s.products, std::vector<std::string>{"17"});
    EXPECT_TRUE(s.accounts.empty());
    EXPECT_EQ(s.version.update, -1);
    EXPECT_EQ(s.version.latest, VELK_VERSION);  // the client built beside it is up to date

    // Ids appear as numbers and as texts, and both must come out as texts. Keys with a leading
    // underscore and "comment" pass as notes, whereas a misspelt key fails the load. A bare number
    // as "start" counts minutes from now.
    const char* text = R"({
      "_note": "ignored", "comment": "ignored too",
      "now": "2030-06-15 13:00", "zone": "+0100", "products": [17, "23"],
      "webHosts": ["www.velk.example"],
      "version": {"latest": "2.0", "update": false},
      "targetsSerial": 4, "targets": [{"target": "KERU Zone", "country": "de"}],
      "accounts": [{"login": "anna", "password": "geheim", "product": 17, "jobLimit": 5,
        "channelSerial": 2, "jobsSerial": 9, "device": {"id": 17, "name": "Ruvo KERU"},
        "channels": [{"id": 1, "sname": "Das Erste", "country": "de"}],
        "jobs": [{"uid": 4711, "channelid": 1, "start": "+1d 20:15", "duration": 90, "title": "Tatort",
                  "deleteAfter": 2},
                 {"uid": "4712", "action": "delete", "channelid": "1", "start": 60, "end": "+2h",
                  "_why": "notes are fine"}]}]
    })";
    // The reference instant 1 is far from the file's own "now", so a load that kept it would show.
    // 13:00 is read at +0100, giving 12:00 UTC, although "zone" stands after "now" in the text.
    ASSERT_TRUE(Scenario::fromJson(text, s, &error, 1)) << error;
    EXPECT_EQ(s.now, simtest::referenceNow());  // "now" in the file wins over the reference
    EXPECT_EQ(s.products, (std::vector<std::string>{"17", "23"}));
    EXPECT_EQ(s.webHosts, std::vector<std::string>{"www.velk.example"});
    EXPECT_EQ(s.version.latest, "2.0");
    EXPECT_EQ(s.version.update, 0);
    EXPECT_EQ(s.targetsSerial, 4u);
    ASSERT_EQ(s.accounts.size(), 1u);
    const velksim::Account& a = s.accounts[0];
    EXPECT_EQ(a.product, "17");
    EXPECT_EQ(a.jobLimit, 5u);
    EXPECT_EQ(a.channelSerial, 2u);
    EXPECT_EQ(a.jobsSerial, 9u);
    EXPECT_EQ(a.device.id, "17");
    ASSERT_EQ(a.channels.size(), 1u);
    EXPECT_EQ(a.channels[0].id, "1");
    ASSERT_EQ(a.jobs.size(), 2u);
    EXPECT_EQ(a.jobs[0].uid, "4711");
    // The first job names no action, so this is the default.
    EXPECT_EQ(a.jobs[0].action, "rec");
    EXPECT_EQ(a.jobs[0].deleteAfter, 2);
    EXPECT_EQ(velksim::formatServiceTime(a.jobs[0].start, s.zone), "2030-06-16 20:15:00 +0100");
    EXPECT_EQ(a.jobs[0].end - a.jobs[0].start, 90 * 60);
    EXPECT_EQ(a.jobs[1].start, s.now + 3600);
    // "+2h" counts from now, not from the job's start, so this job runs one hour, from 60 to 120
    // minutes ahead.
    EXPECT_EQ(a.jobs[1].end, s.now + 7200);
    EXPECT_EQ(a.jobs[1].action, "delete");
}

TEST(SimScenario, ErrorsNameTheirPlace) {
    // Each expected text about a scenario's content starts with the path of keys, with list
    // indices from zero; a login used twice is reported at the second account, index 1. The limit
    // of 5270400 minutes is 3660 days of 1440 minutes.
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "scenario: expected an object"},
        {R"({"zone": "CET"})", "scenario.zone: expected"},
        {R"({"products": "17"})", "scenario.products: expected a list of texts"},
        {R"({"colour": 1})", "scenario: unknown key \"colour\""},
        {R"({"version": {"update": "yes"}})", "scenario.version.update: expected true, false or \"auto\""},
        {R"({"targets": [{"country": "de"}]})", "scenario.targets[0]: a target system needs a \"target\""},
        {R"({"accounts": [{"password": "x"}]})", "scenario.accounts[0]: an account needs a \"login\""},
        {R"({"accounts": [{"login": "a"}, {"login": "a"}]})", "scenario.accounts[1]: login \"a\" twice"},
        {R"({"accounts": [{"login": "a", "jobLimit": -1}]})", "scenario.accounts[0].jobLimit: expected a whole number"},
        {R"({"accounts": [{"login": "a", "channels": [{"sname": "x"}]}]})",
         "scenario.accounts[0].channels[0]: a channel needs an \"id\""},
        {R"({"accounts": [{"login": "a", "jobs": [{"uid": "1", "start": "+1h", "duration": 5},
                                                  {"uid": "2", "titel": "x"}]}]})",
         "scenario.accounts[0].jobs[1]: unknown key \"titel\""},
        {R"({"accounts": [{"login": "a", "jobs": [{"uid": "1", "duration": 5}]}]})",
         "scenario.accounts[0].jobs[0]: a job needs a \"start\""},
        {R"({"accounts": [{"login": "a", "jobs": [{"uid": "1", "start": "+1h"}]}]})",
         "scenario.accounts[0].jobs[0]: a job needs an \"end\" or a \"duration\""},
        {R"({"accounts": [{"login": "a", "jobs": [{"uid": "1", "start": "+1h", "end": "+2h", "duration": 5}]}]})",
         "scenario.accounts[0].jobs[0]: give \"end\" or \"duration\", not both"},
        {R"({"accounts": [{"login": "a", "jobs": [{"uid": "1", "start": "soon", "duration": 5}]}]})",
         "scenario.accounts[0].jobs[0].start: cannot read the time"},
        {R"({"accounts": [{"login": "a", "jobs": [{"uid": "123456789012345678901", "start": "+1h", "duration": 5}]}]})",
         "scenario.accounts[0].jobs[0].uid: at most 20 characters"},
        {R"({"accounts": [{"login": "a", "jobs": [{"start": "+1h", "duration": 5}]}]})",
         "scenario.accounts[0].jobs[0]: a job needs a \"uid\""},
        {R"({"accounts": [{"login": "a", "jobs": [{"uid": "1", "title": [1], "start": "+1h", "duration": 5}]}]})",
         "scenario.accounts[0].jobs[0].title: expected a text"},
        // Minutes that no time can carry were once multiplied into one.
        {R"({"accounts": [{"login": "a", "jobs": [{"uid": "1", "start": "+1h", "duration": 1e24}]}]})",
         "scenario.accounts[0].jobs[0].duration: at most 5270400 minutes"},
        {R"({"accounts": [{"login": "a", "jobs": [{"uid": "1", "start": -1e24, "duration": 5}]}]})",
         "scenario.accounts[0].jobs[0].start: at most 5270400 minutes (ten years) from now"},
    };
    for (const auto& c : cases) {
        Scenario s;
        // A value set beforehand shows whether a load that fails midway has already written to the
        // target.
        s.products = {"kept"};
        std::string error;
        EXPECT_FALSE(Scenario::fromJson(c.json, s, &error)) << c.json;
        // rfind from position 0 can match only at the very start, so this is a prefix test, and
        // the message may go on with details.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.json << "\n gave: " << error;
        EXPECT_EQ(s.products, std::vector<std::string>{"kept"}) << "a failed load leaves the target alone";
    }
    Scenario s;
    std::string error;
    EXPECT_FALSE(Scenario::fromFile("/nonexistent/scenario.json", s, &error));
    EXPECT_EQ(error, "cannot open /nonexistent/scenario.json");
}

TEST(SimScenario, Latin1Conversion) {
    // ü is U+00FC, two bytes in UTF-8 and the single byte fc in Latin-1. A character above U+00FF
    // becomes one question mark however many bytes it had. "\xc7" is a literal of its own because
    // the hex escape would otherwise take in the following a.
    struct Case {
        std::string utf8;
        std::string latin1;
    } cases[] = {
        {"Münster", "M\xfcnster"},
        {"Ça va, très bien", "\xc7" "a va, tr\xe8s bien"},
        {"10 €", "10 ?"},             // beyond Latin-1
        {"emoji 😀", "emoji ?"},
        {"M\xfcnster", "M\xfcnster"},  // already Latin-1: left as it is
        {"end \xc3", "end \xc3"},      // cut sequence
        {"\xc0\xaf", "\xc0\xaf"},      // overlong '/', not decoded
        {"ÿ", "\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(velksim::toLatin1(c.utf8), c.latin1) << c.utf8;
    EXPECT_EQ(velksim::fromLatin1("M\xfcnster \xff"), "Münster ÿ");
    // These bytes are not valid UTF-8 and would pass through toLatin1 unchanged, so the check
    // above shows that fromLatin1 encodes, and this one that the way back loses nothing.
    EXPECT_EQ(velksim::toLatin1(velksim::fromLatin1("\xe9\xe8\xe0")), "\xe9\xe8\xe0");
}

TEST(SimScenario, ShippedScenariosLoad) {
    for (const char* name : {"sample.json", "demo.json"}) {
        Scenario s;
        std::string error;
        EXPECT_TRUE(Scenario::fromFile(velktest::sourceDir() + "/tools/velk-service-sim/scenarios/" + name, s, &error))
            << error;
        // Needed beside the load check, because a scenario without accounts loads without error
        // too.
        EXPECT_FALSE(s.accounts.empty()) << name;
    }
}

TEST(SimScenario, DemoScenarioHoldsThePlantedCases) {
    // One clock reading serves the load and the count of past jobs below, so both judge by the
    // same instant.
    const std::time_t now = std::time(nullptr);
    Scenario s;
    std::string error;
    ASSERT_TRUE(Scenario::fromFile(velktest::sourceDir() + "/tools/velk-service-sim/scenarios/demo.json", s, &error,
                                   now))
        << error;
    ASSERT_EQ(s.accounts.size(), 1u);
    velksim::Account& a = s.accounts[0];
    EXPECT_EQ(a.channels.size(), 10u);
    EXPECT_EQ(a.jobs.size(), 20u);
    int outdated = 0, deletes = 0, webDeletes = 0;
    std::set<std::string> channelsUsed;
    for (const auto& j : a.jobs) {
        EXPECT_NE(a.channelById(j.channelId), nullptr) << j.uid;
        EXPECT_GT(j.end, j.start) << j.uid;
        // The cast is needed because isdigit is undefined for negative char values. An empty uid
        // fails as well, since index 0 of an empty string reads the terminating null.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(j.uid[0]))) << j.uid;
        channelsUsed.insert(j.channelId);
        outdated += j.end < now;
        deletes += j.action == "delete";
        webDeletes += j.deleteAfter > 0;
    }
    // Each job's channel was looked up above, so ten different ids among ten channels mean that no
    // channel is without a job.
    EXPECT_EQ(channelsUsed.size(), 10u);
    EXPECT_EQ(outdated, 1);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(webDeletes, 1);
    // The back-to-back pair: one ends where the other starts.
    const velksim::Job* first = a.jobByUid("300008");
    const velksim::Job* second = a.jobByUid("300009");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->end, second->start);
    // The pair for the local recording overlaps the window +2d 21:00-22:30.
    std::time_t from = 0, to = 0;
    ASSERT_TRUE(s.parseTime("+2d 21:00", from));
    ASSERT_TRUE(s.parseTime("+2d 22:30", to));
    for (const char* uid : {"300006", "300007"}) {
        const velksim::Job* j = a.jobByUid(uid);
        ASSERT_TRUE(j);
        // Two spans overlap when each starts before the other ends. The strict signs leave out
        // spans that only touch, so a job ending at 21:00 or starting at 22:30 would not count.
        EXPECT_TRUE(j->start < to && j->end > from) << uid;
    }
}

}  // namespace
