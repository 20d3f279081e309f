// The VDR engine's pure parts: our checks before NEWT at a fixed "now", timer times in VDR's
// local form, safe titles, and the parsers of VDR's listings.
#include <gtest/gtest.h>

#include "engine/PropertyIds.h"
#include "engine/vdr/VdrEngine.h"
#include "engine/vdr/VdrLists.h"
#include "engine/vdr/VdrRules.h"
#include "engine/vdr/VdrTimer.h"
#include "tests/support/ScopedTz.h"

using namespace engine;
using namespace engine::vdr;

namespace {

// The fields are read in the time zone set at the moment of the call, so a test that needs a
// certain zone must set it first. A date that can't be converted fails the test.
time_t At(int y, int mo, int d, int h, int mi) {
    time_t t = 0;
    EXPECT_TRUE(LocalToTime(DateValue{y, mo, d, h, mi, 0}, &t));
    return t;
}

// A line that doesn't parse fails the test and is printed, but the channel is still returned, so
// the caller runs on.
VdrChannel Channel(const std::string& line) {
    VdrChannel c;
    EXPECT_TRUE(ParseChannelLine(line, &c)) << line;
    return c;
}

VdrTimer Timer(const std::string& line) {
    VdrTimer t;
    EXPECT_TRUE(ParseTimerLine(line, &t)) << line;
    return t;
}

// The common starting point: noon on 10 June 2026, one tuner and ample disk space, so that a test
// changes just what it is about. Channels 1 and 5 share 12187 H, channel 2 is on 12544 H, 4 has no
// video PID, 6 has neither video nor audio, and number 3 is left out on purpose for the unknown
// channel case.
VdrState State() {
    VdrState s;
    s.now = At(2026, 6, 10, 12, 0);
    s.channels = {
        Channel("1 S19.2E-1-1089-12003 Alpha TV;Test:12187:HC34M2S0:S19.2E:27500:163=2:104=deu@3:105:0:12003:1:1089:0"),
        Channel("2 S19.2E-1-1107-17500 Beta TV,Beta;Test:12544:HC56M2S0:S19.2E:22000:255=2:256=deu@3:32:0:17500:1:1107:0"),
        Channel("4 S19.2E-1-1093-28400 Delta Radio;Test:12265:HC34M2S0:S19.2E:27500:0:28400=deu@3:0:0:28400:1:1093:0"),
        Channel("5 S19.2E-1-1089-12010 Epsilon;Test:12187:HC34M2S0:S19.2E:27500:167=2:112=deu@3:0:0:12010:1:1089:0"),
        Channel("6 S19.2E-1-1089-12099 Zeta Data;Test:12187:HC34M2S0:S19.2E:27500:0:0:0:0:12099:1:1089:0"),
    };
    s.freeMiB = 100000;
    s.devices = 1;
    return s;
}

NewTimerRequest Request(int channel, time_t start, time_t end, int32_t mode = 4) {
    NewTimerRequest r;
    // The request carries the channel number multiplied by kChannelIdFactor, so number 0 gives
    // identifier 0, the "no channel" case.
    r.engineChannel = channel * kChannelIdFactor;
    // Times go in as local date fields and not as time_t, which is why a test can also write in a
    // date that doesn't exist.
    r.start = TimeToLocal(start);
    r.end = TimeToLocal(end);
    r.engineMode = mode;
    return r;
}

TEST(VdrRules, StatusesInTheRecordersOrder) {
    const VdrState s = State();
    const time_t now = s.now;
    struct Case {
        const char* what;
        NewTimerRequest request;
        int32_t status;
    };
    NewTimerRequest noDate = Request(1, now + 3600, now + 7200);
    // 30 February can't come out of TimeToLocal, so it is set by hand. The end stays valid, which
    // leaves the start as the sole reason for the refusal.
    noDate.start = DateValue{2026, 2, 30, 20, 0, 0};
    NewTimerRequest renamed = Request(1, now + 3600, now + 7200);
    // Number 1 still exists, but in State it has the ID ending in 12003. A request that names
    // another ID must be refused, or it would record whatever has moved to that number.
    renamed.channelId = "S19.2E-1-1089-99999";
    NewTimerRequest oddId = Request(1, now + 3600, now + 7200);
    oddId.engineChannel = 150000;
    // Some rows break two rules and so fix the order. The end is judged before the start: a run
    // from two hours ago to one hour ago is "passed", and one that started an hour ago and ends in
    // 60 s is "end too close", although both starts are in the past too. The rows around a limit
    // come in pairs, such as 86340 s (23:59) accepted and 86400 s refused.
    const Case cases[] = {
        {"fine", Request(1, now + 3600, now + 7200), kStatusOk},
        {"no such date", noDate, kStatusBadTime},
        {"end before start", Request(1, now + 7200, now + 3600), kStatusBadTime},
        {"passed", Request(1, now - 7200, now - 3600), kStatusPassed},
        {"ends exactly now", Request(1, now - 3600, now), kStatusPassed},
        {"end in a minute", Request(1, now - 3600, now + 60), kStatusEndTooClose},
        {"already running", Request(1, now - 60, now + 3600), kStatusStartTooClose},
        {"starts in 30 s", Request(1, now + 30, now + 3600), kStatusStartTooClose},
        {"starts in 60 s", Request(1, now + 60, now + 3600), kStatusOk},
        {"31 days ahead", Request(1, now + 31 * 86400, now + 31 * 86400 + 600), kStatusOk},
        {"32 days ahead", Request(1, now + 32 * 86400, now + 32 * 86400 + 600), kStatusStartTooFar},
        {"23:59", Request(1, now + 3600, now + 3600 + 86340), kStatusOk},
        {"24 hours", Request(1, now + 3600, now + 3600 + 86400), kStatusTooLong},
        {"90 seconds", Request(1, now + 3600, now + 3690), kStatusTooShort},
        {"no channel", Request(0, now + 3600, now + 7200), kStatusBadChannel},
        {"identifier not a multiple", oddId, kStatusBadChannel},
        {"unknown number", Request(3, now + 3600, now + 7200), kStatusChannelNotAvailable},
        {"radio", Request(4, now + 3600, now + 7200), kStatusChannelNotAvailable},
        {"data", Request(6, now + 3600, now + 7200), kStatusChannelNotAvailable},
        {"channel renumbered", renamed, kStatusChannelNotAvailable},
        {"mode 0", Request(1, now + 3600, now + 7200, 0), kStatusUnknownMode},
        {"mode 3", Request(1, now + 3600, now + 7200, 3), kStatusUnknownMode},
        {"mode 1", Request(1, now + 3600, now + 7200, 1), kStatusOk},
    };
    for (const auto& c : cases) {
        std::string why;
        // The reason text is printed with a failing row, which tells which check answered instead
        // of the expected one.
        EXPECT_EQ(CheckNewTimer(c.request, s, &why), c.status) << c.what << ": " << why;
    }
}

TEST(VdrRules, DiskAtVdrsSdFigure) {
    VdrState s = State();
    // 100 minutes take 2575 MiB.
    s.freeMiB = 2575;
    // 6000 s are 100 minutes, and 100 times 25.75 MiB is exactly 2575 MiB, so a disk with just
    // enough room is accepted and one MiB less is refused below.
    EXPECT_EQ(CheckNewTimer(Request(1, s.now + 3600, s.now + 3600 + 6000), s), kStatusOk);
    s.freeMiB = 2574;
    EXPECT_EQ(CheckNewTimer(Request(1, s.now + 3600, s.now + 3600 + 6000), s), kStatusNoCapacity);
    // One hour is 60 times 25.75 = 1545 MiB, a whole number, so the conversion to an integer cuts
    // nothing off.
    EXPECT_EQ(RequiredBytes(3600), static_cast<uint64_t>(60 * 25.75 * 1048576));
    EXPECT_EQ(RequiredBytes(61), RequiredBytes(120));  // a started minute counts whole
}

// With a single tuner, overlapping runs are allowed only on one transponder. The listed timer runs
// from 20:00 to 21:00 on channel 1, and the requests are placed around it by seconds from t0.
TEST(VdrRules, ConflictsCountTransponders) {
    VdrState s = State();  // one tuner
    const time_t t0 = At(2026, 6, 10, 20, 0);
    s.timers = {Timer("1 1:1:2026-06-10:2000:2100:50:99:On TP A:")};
    // Channel 5 shares channel 1's transponder, channel 2 does not.
    EXPECT_EQ(CheckNewTimer(Request(5, t0 + 1800, t0 + 5400), s), kStatusOk);
    // The same 20:30 to 21:30 as the request before, now on channel 2 at 12544, which the one
    // tuner can't receive along with 12187.
    EXPECT_EQ(CheckNewTimer(Request(2, t0 + 1800, t0 + 5400), s), kStatusConflict);
    // The run starts at 21:00, the very moment the timer ends. The end doesn't belong to a run, so
    // touching runs don't overlap.
    EXPECT_EQ(CheckNewTimer(Request(2, t0 + 3600, t0 + 5400), s), kStatusOk);  // back to back
    // 19:30 to 20:01 shares just one minute with the timer, and that is enough.
    EXPECT_EQ(CheckNewTimer(Request(2, t0 - 1800, t0 + 60), s), kStatusConflict);
    s.devices = 2;
    EXPECT_EQ(CheckNewTimer(Request(2, t0 + 1800, t0 + 5400), s), kStatusOk);
    // Inactive timers take no tuner.
    s.devices = 1;
    // Flags of 0 clear the active bit, while the day and times still overlap the request.
    s.timers[0].flags = 0;
    EXPECT_EQ(CheckNewTimer(Request(2, t0 + 1800, t0 + 5400), s), kStatusOk);
}

TEST(VdrRules, WeekPatternAndOvernightTimersTakeTheirTuner) {
    VdrState s = State();
    // Every Wednesday (10 June 2026 is one) 23:00 to 01:00 on transponder A.
    s.timers = {Timer("3 1:1:--W----:2300:0100:50:99:Night Owl:")};
    // 00:30 on Thursday falls into the run that began on Wednesday at 23:00 and lasts until 01:00.
    // A look at the weekday of the new run alone would miss it.
    EXPECT_EQ(CheckNewTimer(Request(2, At(2026, 6, 11, 0, 30), At(2026, 6, 11, 1, 30)), s),
              kStatusConflict);
    EXPECT_EQ(CheckNewTimer(Request(2, At(2026, 6, 12, 0, 30), At(2026, 6, 12, 1, 30)), s),
              kStatusOk);  // Friday night: no run
    // 22:30 to 23:30 meets the run of 17 June in its first half hour, so the pattern has to be
    // followed beyond the current week.
    EXPECT_EQ(CheckNewTimer(Request(2, At(2026, 6, 17, 22, 30), At(2026, 6, 17, 23, 30)), s),
              kStatusConflict);  // next Wednesday
    // A first day after the new run: no conflict yet.
    s.timers[0].day = "--W----@2026-06-15";
    // The same request that conflicted above. With 15 June as first day, the run of 10 June drops
    // out and the first one is on 17 June.
    EXPECT_EQ(CheckNewTimer(Request(2, At(2026, 6, 11, 0, 30), At(2026, 6, 11, 1, 30)), s),
              kStatusOk);
}

TEST(VdrTimes, FieldsAndWindowsInLocalTime) {
    std::string day, start, stop;
    // The day field belongs to the start. The stop is only hours and minutes, without a date of
    // its own.
    ASSERT_TRUE(TimerFieldsFor(At(2026, 6, 10, 20, 15), At(2026, 6, 10, 21, 45), &day, &start, &stop));
    EXPECT_EQ(day, "2026-06-10");
    EXPECT_EQ(start, "2015");
    EXPECT_EQ(stop, "2145");
    // Overnight: the stop is earlier and belongs to the next day, also across a month end.
    ASSERT_TRUE(TimerFieldsFor(At(2026, 6, 30, 23, 30), At(2026, 7, 1, 0, 45), &day, &start, &stop));
    EXPECT_EQ(day, "2026-06-30");
    EXPECT_EQ(start, "2330");
    EXPECT_EQ(stop, "0045");
    // Not expressible: no time, 24 hours, more.
    EXPECT_FALSE(TimerFieldsFor(At(2026, 6, 10, 20, 0), At(2026, 6, 10, 20, 0), &day, &start, &stop));
    // After 24 hours the stop field would equal the start field, so the length could no longer be
    // read back.
    EXPECT_FALSE(TimerFieldsFor(At(2026, 6, 10, 20, 0), At(2026, 6, 11, 20, 0), &day, &start, &stop));
    // These 47 hours would be written as 2000 to 1900 and read back as 23 hours, so they must be
    // refused.
    EXPECT_FALSE(TimerFieldsFor(At(2026, 6, 10, 20, 0), At(2026, 6, 12, 19, 0), &day, &start, &stop));

    time_t s, e;
    // A dated timer has one fixed window, so a "now" of 0 makes no difference here. For week
    // patterns below it chooses the run.
    ASSERT_TRUE(TimerWindow(Timer("1 1:1:2026-06-30:2330:0045:50:99:x:"), 0, &s, &e));
    EXPECT_EQ(s, At(2026, 6, 30, 23, 30));
    EXPECT_EQ(e, At(2026, 7, 1, 0, 45));
    // A week pattern shows the run that has not ended yet.
    time_t wednesdayNoon = At(2026, 6, 10, 12, 0);
    // Wednesday's run from 10:00 to 11:00 is over at noon, so the window moves on to Monday the
    // 15th.
    ASSERT_TRUE(TimerWindow(Timer("2 1:1:M-W----:1000:1100:50:99:x:"), wednesdayNoon, &s, &e));
    EXPECT_EQ(s, At(2026, 6, 15, 10, 0));  // next Monday
    // From 11:30 to 12:30 the run is still going at noon, so it is today's window that counts,
    // though its start has passed.
    ASSERT_TRUE(TimerWindow(Timer("2 1:1:M-W----:1130:1230:50:99:x:"), wednesdayNoon, &s, &e));
    EXPECT_EQ(s, At(2026, 6, 10, 11, 30));  // running now
    // An hour of 25 is refused, not carried over into the next day.
    EXPECT_FALSE(TimerWindow(Timer("2 1:1:2026-06-10:2500:0100:50:99:x:"), 0, &s, &e));
}

TEST(VdrTimes, DaylightSavingChangeKeepsTheWallClock) {
    // VDR's fields are wall-clock times; a night with a clock change is an hour shorter.
    const char* old = getenv("TZ");
    // A copy is needed, since the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the new TZ value before the first conversion.
    tzset();
    time_t s = At(2026, 3, 29, 1, 30), e = At(2026, 3, 29, 3, 30);
    // The clock jumps from 02:00 to 03:00 that night, so 01:30 to 03:30 is one hour of real time.
    EXPECT_EQ(e - s, 3600);
    std::string day, start, stop;
    ASSERT_TRUE(TimerFieldsFor(s, e, &day, &start, &stop));
    // The fields show the two hours seen on the clock, not the one hour that passes.
    EXPECT_EQ(start + "-" + stop, "0130-0330");
    time_t ws, we;
    ASSERT_TRUE(TimerWindow(Timer("1 1:1:2026-03-28:2300:0330:50:99:x:"), 0, &ws, &we));
    // 23:00 to 03:30 is 4.5 hours on the clock, less the skipped one.
    EXPECT_EQ(we - ws, 3.5 * 3600);
    // Puts the zone back for the tests that follow; a TZ that wasn't set is removed again, which
    // isn't the same as an empty one.
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

// Dated timers on the days around a new run: only those whose run overlaps it take the tuner,
// however far their day is from the new run's, daylight saving changes included.
TEST(VdrRules, DatedTimersOnNearbyDaysCountOnlyWhenTheyOverlap) {
    // Must stand before the first At or State call, as both read local times in the current zone.
    // Berlin changes its clocks on 28 March and 31 October 2027, the dates used below.
    velktest::ScopedTz tz("Europe/Berlin");
    struct Case {
        const char* timer;
        // The start is given on the local clock, but the minutes are real time: they are added as
        // seconds, so over a clock change the end on the clock is not simply start plus minutes.
        int y, mo, d, h, mi, minutes;  // the new run on another transponder
        int32_t status;
    };
    const Case cases[] = {
        {"1 1:1:2027-01-14:2300:0130:50:99:Overnight:", 2027, 1, 15, 0, 30, 60, kStatusConflict},
        {"1 1:1:2027-01-13:2300:0130:50:99:Two days before:", 2027, 1, 15, 0, 30, 60, kStatusOk},
        {"1 1:1:2027-01-16:0010:0100:50:99:After midnight:", 2027, 1, 15, 23, 30, 60, kStatusConflict},
        {"1 1:1:2027-01-16:0100:0200:50:99:Later that night:", 2027, 1, 15, 23, 30, 60, kStatusOk},
        {"1 1:1:2027-01-17:0000:0100:50:99:A day after:", 2027, 1, 15, 23, 30, 60, kStatusOk},
        {"1 1:1:2027-03-27:2330:0330:50:99:Over the change:", 2027, 3, 28, 3, 0, 60, kStatusConflict},
        {"1 1:1:2027-03-26:2330:0330:50:99:Before the change:", 2027, 3, 28, 3, 0, 60, kStatusOk},
        {"1 1:1:2027-10-30:2330:0100:50:99:Into the long night:", 2027, 10, 31, 0, 30, 30, kStatusConflict},
        // One minute of overlap or none at either end, also where the clock changes in between
        // and over the end of a month.
        {"1 1:1:2027-01-15:2029:2100:50:99:Ends a minute in:", 2027, 1, 15, 20, 0, 30, kStatusConflict},
        {"1 1:1:2027-01-15:1930:2000:50:99:Ends at the start:", 2027, 1, 15, 20, 0, 30, kStatusOk},
        {"1 1:1:2027-01-15:2029:2030:50:99:Starts a minute before the end:", 2027, 1, 15, 20, 0, 30, kStatusConflict},
        {"1 1:1:2027-01-15:2030:2100:50:99:Starts at the end:", 2027, 1, 15, 20, 0, 30, kStatusOk},
        // 01:30 and 90 minutes: to 04:00 over the skipped hour, to the second 02:00 over the
        // repeated one (which mktime reads as the second 02:30).
        {"1 1:1:2027-03-28:0359:0430:50:99:A minute before the end, past the skip:", 2027, 3, 28, 1, 30, 90,
         kStatusConflict},
        {"1 1:1:2027-03-28:0400:0430:50:99:At the end, past the skip:", 2027, 3, 28, 1, 30, 90, kStatusOk},
        {"1 1:1:2027-10-31:0159:0230:50:99:Before the repeated hour:", 2027, 10, 31, 1, 30, 90, kStatusConflict},
        {"1 1:1:2027-10-31:0230:0300:50:99:In the repeated hour:", 2027, 10, 31, 1, 30, 90, kStatusOk},
        {"1 1:1:2027-10-31:0300:0330:50:99:After the repeated hour:", 2027, 10, 31, 1, 30, 90, kStatusOk},
        {"1 1:1:2027-01-31:2330:0015:50:99:Over the month's end:", 2027, 2, 1, 0, 10, 30, kStatusConflict},
        {"1 1:1:2027-01-31:2330:0010:50:99:Ends at the month's start:", 2027, 2, 1, 0, 10, 30, kStatusOk},
    };
    for (const auto& c : cases) {
        VdrState s = State();  // one tuner
        s.timers = {Timer(c.timer)};
        const time_t start = At(c.y, c.mo, c.d, c.h, c.mi);
        // Puts "now" one day before the run, so that the checks for passed, too close and too far
        // ahead stay quiet and the status depends on the overlap.
        s.now = start - 86400;
        EXPECT_EQ(CheckNewTimer(Request(2, start, start + c.minutes * 60), s), c.status) << c.timer;
    }
}

// Conversions kept inside a scope give what mktime gives, and never another zone's answer.
TEST(VdrTimes, KeptConversionsFollowTheZone) {
    struct Case {
        DateValue local;
        bool week;  // also a week pattern's runs over that day
    };
    const Case cases[] = {
        {{2027, 1, 15, 20, 15, 0}, true},   // winter
        {{2027, 7, 1, 23, 50, 0}, true},    // summer, overnight below
        {{2027, 3, 28, 2, 30, 0}, true},    // skipped hour in Berlin
        {{2027, 10, 31, 2, 30, 0}, true},   // repeated hour in Berlin
        {{2027, 4, 31, 12, 0, 0}, false},   // no such day
        {{2027, 2, 29, 12, 0, 0}, false},   // no leap day that year
    };
    // Collects all results as text, so that whole rounds compare with one check. A refused date
    // adds "-", which means a refusal has to be repeated as well, not just the times.
    auto convert = [&]() -> std::vector<std::string> {
        std::vector<std::string> out;
        for (const auto& c : cases) {
            time_t t = 0;
            const bool ok = LocalToTime(c.local, &t);
            out.push_back(ok ? std::to_string(t) : "-");
            if (!c.week) continue;
            VdrTimer timer;
            // Every day from 23:50 to 00:30, so each run crosses midnight and its two ends fall on
            // different dates.
            timer.day = "MTWTFSS";
            timer.start = "2350";
            timer.stop = "0030";
            time_t from = 0;
            // Noon is the anchor because clock changes happen at night. The range from one day
            // before to two days after then takes in the nights on both sides of the date.
            EXPECT_TRUE(LocalToTime(DateValue{c.local.year, c.local.month, c.local.day, 12, 0, 0}, &from));
            for (const auto& r : TimerRuns(timer, from - 86400, from + 2 * 86400))
                out.push_back(std::to_string(r.first) + "-" + std::to_string(r.second));
        }
        return out;
    };
    // Berlin comes back after two other zones, so a result kept from UTC would show up in the last
    // round.
    for (const char* zone : {"Europe/Berlin", "America/New_York", "UTC", "Europe/Berlin"}) {
        velktest::ScopedTz tz(zone);
        // The reference must be taken before the scope exists, otherwise kept values would be
        // compared with themselves.
        const std::vector<std::string> plain = convert();
        // Declared after tz and so ended before it in each round, which means nothing kept
        // outlives its zone.
        LocalTimeScope scope;
        EXPECT_EQ(convert(), plain) << zone;
        // The first call inside the scope can fill what is kept; this second one can be answered
        // from it.
        EXPECT_EQ(convert(), plain) << zone << ", again";
    }
}

TEST(VdrTitles, ATitleCanNeverSplitAddOrChangeAField) {
    struct Case {
        const char* title;
        const char* file;
    };
    // Colons become "|", and CR and LF one space each, hence the two spaces before NEWT. Other
    // control characters vanish, and each invalid UTF-8 byte becomes "?". Braces go only at the
    // front. VDR replaces TITLE and EPISODE in capitals, even inside a word, so these lose their
    // capitals. Some literals are split in two because a hex escape would otherwise swallow
    // following letters such as "be".
    const Case cases[] = {
        {"Plain Title", "Plain Title"},
        {"News: Evening", "News| Evening"},
        {"1:1:2026-01-01:0000:2359:99:99:evil:", "1|1|2026-01-01|0000|2359|99|99|evil|"},
        {"two\nlines", "two lines"},
        {"x\r\nNEWT 1:1:MTWTFSS:0000:2359:99:99:flood:", "x  NEWT 1|1|MTWTFSS|0000|2359|99|99|flood|"},
        {"\x01" "bell\x07 and \x7f" "del", "bell and del"},
        {"{pattern}Film", "pattern}Film"},
        {" \t{{ {Spaced", "Spaced"},
        {"TITLE - EPISODE", "Title - Episode"},
        {"SUBTITLES", "SUBTitleS"},
        {"Title and Episode stay", "Title and Episode stay"},
        {"Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac"},
        {"\xff\xfe" "bad", "??bad"},
        {"trailing   ", "trailing"},
        {"Folder~Film", "Folder~Film"},
    };
    for (const auto& c : cases) {
        std::string file = SafeTimerFile(c.title, "Alpha TV");
        EXPECT_EQ(file, c.file) << c.title;
        EXPECT_EQ(file.find_first_of(":\r\n"), std::string::npos) << c.title;
        // As a timer line it still has exactly the fields it was given.
        VdrTimer t;
        t.id = 1;
        t.flags = 1;
        t.channel = "1";
        t.day = "2026-06-10";
        t.start = "2000";
        t.stop = "2100";
        t.file = file;
        VdrTimer back;
        // ToLine gives the timer without its number, so one is put in front to get the form of a
        // listing line.
        ASSERT_TRUE(ParseTimerLine("1 " + t.ToLine(), &back)) << c.title;
        EXPECT_EQ(back.Identity(), t.Identity()) << c.title;
        // The text after the file field is read as aux, so a colon left in the title would push
        // its remainder in there.
        EXPECT_EQ(back.aux, "") << c.title;
    }
    EXPECT_EQ(SafeTimerFile("", "Alpha TV"), "Alpha TV");
    // Nothing is left of this title after cleaning, so it counts as empty. The channel name used
    // instead is cleaned in the same way.
    EXPECT_EQ(SafeTimerFile("{ \n", "Beta: TV"), "Beta| TV");
    EXPECT_EQ(SafeTimerFile("", ""), "Recording");
    // Cut in bytes on a character boundary.
    std::string umlauts;
    // Each of these characters takes two bytes, 400 in all. A limit of 241 would cut the 121st in
    // half, so the result ends at 240.
    for (int i = 0; i < 200; ++i) umlauts += "\xc3\xbc";
    std::string cut = SafeTimerFile(umlauts, "x", 241);
    EXPECT_EQ(cut.size(), 240u);
    EXPECT_EQ(TitleFromFile("News| Evening"), "News: Evening");
}

TEST(VdrListings, ChannelIdIsBuiltAsVdrBuildsIt) {
    struct Case {
        const char* source;
        const char* frequency;
        const char* parameters;
        const char* sid;
        const char* nid;
        const char* tid;
        const char* rid;
        const char* want;
    };
    // The rid is added only when it isn't 0. Without nid and tid the third part comes from the
    // frequency: 12544 with H gives 112544, 11034 with V gives 211034, while cable and terrestrial
    // values are reduced to MHz, 410000 and 506000000 to 410 and 506. A sid that is no number
    // gives no ID at all.
    const Case cases[] = {
        {"S19.2E", "12544", "HC56M2S0", "17500", "1", "1107", "0", "S19.2E-1-1107-17500"},
        {"S19.2E", "12544", "HC56M2S0", "17500", "1", "1107", "7", "S19.2E-1-1107-17500-7"},
        // Without nid and tid: the transponder, with the polarisation of a satellite.
        {"S19.2E", "12544", "HC56M2S0", "17500", "0", "0", "0", "S19.2E-0-112544-17500"},
        {"S13.0E", "11034", "vC56", "17500", "0", "0", "0", "S13.0E-0-211034-17500"},
        {"C", "410000", "M64", "101", "0", "0", "0", "C-0-410-101"},
        {"T", "506000000", "B8", "14", "0", "0", "", "T-0-506-14"},
        {"S19.2E", "12544", "H", "x", "1", "1107", "0", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VdrChannelId(c.source, c.frequency, c.parameters, c.sid, c.nid, c.tid, c.rid), c.want) << c.want;
    // VDR's own ID is taken as it is; a field that is none is built from the line.
    EXPECT_EQ(Channel("2 S19.2E-1-1107-17500 Beta TV:12544:HC56M2S0:S19.2E:22000:255=2:256=deu@3:32:0:17500:1:1107:0").id,
              "S19.2E-1-1107-17500");
    // The second field is "0", not an ID, so it is put together from source, nid, tid, sid and the
    // rid of 3.
    EXPECT_EQ(Channel("2 0 Beta TV:12544:HC56M2S0:S19.2E:22000:255=2:256=deu@3:32:0:17500:1:1107:3").id,
              "S19.2E-1-1107-17500-3");
}

TEST(VdrListings, ParsersTakeWhatVdrWrites) {
    VdrChannel c = Channel(
        "2 S19.2E-1-1107-17500 Beta TV,Beta;Pro|Sieben:12544:HC56M2S0:S19.2E:22000:255=2:256=deu@3:32:0:17500:1:1107:0");
    EXPECT_EQ(c.number, 2);
    EXPECT_EQ(c.id, "S19.2E-1-1107-17500");
    EXPECT_EQ(c.name, "Beta TV");
    EXPECT_EQ(c.shortName, "Beta");
    // VDR writes a colon inside a name as "|", since the colon separates the fields; the parser
    // turns it back.
    EXPECT_EQ(c.provider, "Pro:Sieben");
    EXPECT_TRUE(c.tv());
    EXPECT_EQ(c.transponder(), "S19.2E/12544H");
    EXPECT_FALSE(ParseChannelLine("Beta TV:12544", &c));

    // The first colon after the file name starts aux, and later colons belong to it, as in "x:y".
    VdrTimer t = Timer("12 9:3:2026-12-18:1109:1114:50:99:Now Rec:<epgsearch>x:y</epgsearch>");
    EXPECT_EQ(t.id, 12);
    EXPECT_EQ(t.flags, 9u);
    EXPECT_EQ(t.file, "Now Rec");
    EXPECT_EQ(t.aux, "<epgsearch>x:y</epgsearch>");
    EXPECT_FALSE(t.repeating());
    EXPECT_TRUE(Timer("1 1:1:MTWTF--:2300:0015:50:99:weekly:").repeating());
    EXPECT_TRUE(Timer("1 1:1:MTWT---:2300:0015:50:99:weekly:").repeating());
    VdrTimer bad;
    // VDR's answer when it has no timers must not turn into one.
    EXPECT_FALSE(ParseTimerLine("No timers defined", &bad));
    EXPECT_FALSE(ParseTimerLine("1 1:1:2026-12-18:1109", &bad));

    VdrRecordingEntry r;
    ASSERT_TRUE(ParseRecordingLine("7 04.03.26 20:15 1:35* Folder~Old Film", &r));
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.start, At(2026, 3, 4, 20, 15));
    // 1:35 is 95 minutes; the star after the length belongs to neither the length nor the name.
    EXPECT_EQ(r.lengthMinutes, 95);
    EXPECT_EQ(r.name, "Folder~Old Film");
    // The name itself begins like a time. Only the field in the length's place, 0:05, may be read
    // as one.
    ASSERT_TRUE(ParseRecordingLine("8 04.03.26 20:15 0:05 12:00 Uhr", &r));
    EXPECT_EQ(r.lengthMinutes, 5);
    EXPECT_EQ(r.name, "12:00 Uhr");
    // Lengths whose seconds pass an int are refused (no length) instead of overflowing.
    const struct {
        const char* line;
        int minutes;
    } lengths[] = {
        {"9 04.03.26 20:15 35791394:00* Long", -1},
        {"9 04.03.26 20:15 35791395:00* Long", -1},
        {"9 04.03.26 20:15 99999999999999999999:59 Long", -1},
        {"9 04.03.26 20:15 596523:14 Long", 35791394},
        {"9 04.03.26 20:15 596523:15 Long", -1},
    };
    // 596523:14 is 35791394 minutes or 2147483640 seconds, just within an int of 32 bits, and one
    // minute more passes it. The line still counts as a recording then, with -1 as length and its
    // name intact.
    for (const auto& c : lengths) {
        VdrRecordingEntry l;
        ASSERT_TRUE(ParseRecordingLine(c.line, &l)) << c.line;
        EXPECT_EQ(l.lengthMinutes, c.minutes) << c.line;
        EXPECT_EQ(l.name, "Long") << c.line;
    }

    // The first letter of each line says what it holds. The number after the start time in E is
    // the length in seconds, and "|" in D stands for a line break.
    auto info = ParseRecordingInfo({"C S19.2E-1-1089-12003 Alpha TV", "E 1 1772651700 5700 4E 1",
                                    "T Old Film", "D line one|line two", "F 25"});
    EXPECT_EQ(info.channelId, "S19.2E-1-1089-12003");
    EXPECT_EQ(info.title, "Old Film");
    EXPECT_EQ(info.description, "line one\nline two");
    EXPECT_EQ(info.eventSeconds, 5700);
    // A length too large for the field gives 0 instead of a wrapped number.
    EXPECT_EQ(ParseRecordingInfo({"E 1 1772651700 99999999999 4E 1"}).eventSeconds, 0);

    long long total = 0, free = 0;
    ASSERT_TRUE(ParseDiskLine("97985MB 81397MB 17%", &total, &free));
    EXPECT_EQ(free, 81397);
    EXPECT_FALSE(ParseDiskLine("550 nothing", &total, &free));
}

TEST(VdrKeys, TimerKeysRoundTripAndRejectTheRest) {
    std::string identity;
    int id = 0;
    // The identity has a "#" of its own, so the id must be split off at the last one.
    std::string key = TimerKey("1:2026-06-10:2000:2100:A #5 show", 42);
    ASSERT_TRUE(ParseTimerKey(key, &identity, &id));
    EXPECT_EQ(identity, "1:2026-06-10:2000:2100:A #5 show");
    EXPECT_EQ(id, 42);
    // The id must be a whole positive number that fits an int, with nothing after it, and the
    // prefix must match exactly.
    for (const char* bad : {"", "vdr-timer:", "vdr-timer:x#", "vdr-timer:x#0", "vdr-timer:x#-1",
                            "vdr-timer:x#12a", "vdr-recording#3", "timer:x#3", "vdr-timer:x#9999999999"})
        EXPECT_FALSE(ParseTimerKey(bad, &identity, &id)) << bad;
}

}  // namespace
