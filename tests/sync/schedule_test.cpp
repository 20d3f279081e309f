// When the next scheduled sync is due, under a fixed zone, a fixed clock and a seeded
// generator for the random minutes.
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "sync/SyncRun.h"
#include "tests/sync/StoreTestUtil.h"

using namespace storetest;

namespace {

// Bit h of a day mask stands for hour h, from 0 up to 24. Hour 14 gives 0x4000. The shift is
// undefined from 32 on.
constexpr uint32_t bit(int h) { return 1u << h; }

// The constructor seeds the shared generator and the destructor resets it, so the fixed seed does
// not leak into later tests.
class ScheduleTest : public ::testing::Test {
protected:
    ScheduleTest() : tz_(kCentralEurope), scoped_(clock_) { GuidexSeedSyncRandom(kSeed); }
    ~ScheduleTest() override { GuidexResetSyncRandom(); }

    // Repeats the expected random offset in seconds: the first draw of a fresh mt19937 with the
    // same seed, modulo 16, so 0 to 900 s. This holds as long as a call under test starts again
    // from the seed, and it breaks if the code takes its minutes in another way.
    static long minutes() { return 60L * static_cast<long>(std::mt19937(kSeed)() % 16); }
    // Writes all three switches at once, so a test can call it repeatedly without a switch left
    // over from the previous call.
    void schedule(uint32_t autoSync, uint32_t fiveMin, uint32_t custom) {
        setMachineValue(kVelkScheduleKey, "isAutoSync", autoSync);
        setMachineValue(kVelkScheduleKey, "is5MinSync", fiveMin);
        setMachineValue(kVelkScheduleKey, "isCustomSchedule", custom);
    }
    void day(const char* subkey, const char* name, uint32_t mask) {
        setMachineValue(std::string(kVelkScheduleKey) + "\\" + subkey, name, mask);
    }

    static constexpr uint32_t kSeed = 4711;
    // Order matters: scoped_ is built on clock_, so clock_ must come first. Destruction runs in
    // reverse, which removes inst_ while the zone and the clock are still in place.
    ScopedTz tz_;
    velk::ManualClock clock_;
    velk::ScopedClock scoped_;
    Installation inst_;
};

}  // namespace

// Expected times leave out the random offset. A hit closer than 3000 s moves to one hour after
// now: at 13:55 the 14:00 hit is 300 s away, so 14:55 is expected. When the one set hour has
// already passed on Monday, the result is midnight seven days on, not 08:00 of that day.
TEST_F(ScheduleTest, NextHourOfTheDayMasks) {
    // 12 January 2026 is a Monday.
    struct Case {
        const char* what;
        time_t now;
        std::vector<std::pair<const char*, uint32_t>> masks;
        time_t expected;  // before the random minutes
    } cases[] = {
        {"later hour today", localTime(2026, 1, 12, 10, 20, 0), {{"Mon", bit(8) | bit(14)}},
         localTime(2026, 1, 12, 14, 0, 0)},
        {"hit within 3000 s", localTime(2026, 1, 12, 13, 55, 0), {{"Mon", bit(8) | bit(14)}},
         localTime(2026, 1, 12, 14, 55, 0)},
        {"no hit in seven days", localTime(2026, 1, 12, 10, 20, 0), {{"Mon", bit(8)}},
         localTime(2026, 1, 19, 0, 0, 0)},
        {"current hour is not due", localTime(2026, 1, 12, 14, 0, 0), {{"Mon", bit(14) | bit(20)}},
         localTime(2026, 1, 12, 20, 0, 0)},
        {"a later day from 1 o'clock", localTime(2026, 1, 12, 10, 20, 0), {{"Wed", bit(1) | bit(7)}},
         localTime(2026, 1, 14, 1, 0, 0)},
        {"bit 0 is never looked at", localTime(2026, 1, 12, 10, 20, 0), {{"Tue", bit(0)}, {"Thu", bit(0) | bit(3)}},
         localTime(2026, 1, 15, 3, 0, 0)},
        {"bit 24 is midnight", localTime(2026, 1, 12, 10, 20, 0), {{"Mon", bit(24)}},
         localTime(2026, 1, 13, 0, 0, 0)},
        {"week wraps to Sunday", localTime(2026, 1, 17, 23, 0, 0), {{"Sun", bit(9)}},
         localTime(2026, 1, 18, 9, 0, 0)},
        {"midnight within 3000 s", localTime(2026, 1, 18, 23, 30, 0), {{"Sun", bit(24)}},
         localTime(2026, 1, 19, 0, 30, 0)},
        // Days count 86400 s: across the change to summer time the hour shifts by one.
        {"no daylight-saving correction", localTime(2026, 3, 28, 10, 0, 0), {{"Sun", bit(10)}},
         localTime(2026, 3, 29, 11, 0, 0)},
    };
    schedule(1, 0, 0);
    for (const Case& c : cases) {
        // Values stay in the registry between cases, so all seven days are cleared before the
        // masks of this case are written.
        for (const char* name : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) day("Default", name, 0);
        for (const auto& m : c.masks) day("Default", m.first, m.second);
        clock_.Set(c.now);
        EXPECT_EQ(c.expected + minutes(), GetNextSyncTimeFromRegistry()) << c.what;
    }
}

// Both subkeys hold a usable hour. Reading the wrong one would give 12:00 instead of 16:00.
TEST_F(ScheduleTest, CustomScheduleIsReadFromItsOwnSubkey) {
    clock_.Set(localTime(2026, 1, 12, 10, 20, 0));
    schedule(1, 0, 1);
    day("Default", "Mon", bit(12));
    day("Custom", "Mon", bit(16));
    EXPECT_EQ(localTime(2026, 1, 12, 16, 0, 0) + minutes(), GetNextSyncTimeFromRegistry());
}

// The steps build on each other: the first check needs the key to be absent, and the "Custom"
// check must run while no such subkey exists. The results differ in meaning: -1 for a missing key,
// 0 for nothing to schedule.
TEST_F(ScheduleTest, SwitchesAndMissingKeys) {
    const time_t now = localTime(2026, 1, 12, 10, 20, 0);
    clock_.Set(now);
    EXPECT_EQ(-1, GetNextSyncTimeFromRegistry());  // no schedule key

    // With automatic sync off, the five-minute switch has no effect.
    schedule(0, 1, 0);
    EXPECT_EQ(0, GetNextSyncTimeFromRegistry());
    EXPECT_NE(std::string::npos, inst_.log().find("AutoSync is disabled!"));

    schedule(1, 1, 0);
    EXPECT_EQ(now + 300, GetNextSyncTimeFromRegistry());  // no random minutes
    EXPECT_NE(std::string::npos, inst_.log().find("CAUTION: 5 min sync activated!"));

    schedule(1, 0, 1);
    EXPECT_EQ(-1, GetNextSyncTimeFromRegistry());  // no "Custom" subkey

    schedule(1, 0, 0);
    day("Default", "Mon", 0);
    EXPECT_EQ(0, GetNextSyncTimeFromRegistry());  // every day mask 0: nothing scheduled
}

TEST_F(ScheduleTest, RandomMinutesSpreadOverAQuarterHour) {
    // Drops the fixed seed set by the constructor, which would otherwise give the same minute on
    // all 200 passes.
    GuidexResetSyncRandom();
    schedule(1, 0, 0);
    day("Default", "Mon", bit(14));
    const time_t target = localTime(2026, 1, 12, 14, 0, 0);
    std::set<long> seen;
    for (int i = 0; i < 200; ++i) {
        clock_.Set(localTime(2026, 1, 12, 10, 0, 0) + i);  // each call seeds from "now"
        long next = GetNextSyncTimeFromRegistry();
        ASSERT_GE(next, target);
        // The upper bound is inclusive, because the offset runs from 0 to 15 whole minutes.
        ASSERT_LE(next, target + 15 * 60);
        ASSERT_EQ(0, (next - target) % 60);
        seen.insert(next);
    }
    // Sixteen offsets are possible. Asking for more than 8 proves a spread without depending on
    // the exact draws.
    EXPECT_GT(seen.size(), 8u);
}
