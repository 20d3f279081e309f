// The process-wide clock and the clock tests set.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace {

// The reading is bracketed by two calls of time(), so the test still holds when a second ticks
// over while it runs.
TEST(ClockTest, SystemClockByDefault) {
    const time_t before = time(nullptr);
    const time_t now = velk::ClockNow();
    const time_t after = time(nullptr);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(ClockTest, ManualClockStandsStillUntilMoved) {
    velk::ManualClock clock(1120241700);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(clock.Now()), 1120241700);
    clock.Advance(std::chrono::seconds(90));
    EXPECT_EQ(std::chrono::system_clock::to_time_t(clock.Now()), 1120241790);
    // Two half seconds have to add up to a whole one. A clock that kept whole seconds would drop
    // both halves and stay at 1120241790 instead of reaching 1120241791.
    clock.Advance(std::chrono::milliseconds(500));
    clock.Advance(std::chrono::milliseconds(500));
    EXPECT_EQ(std::chrono::system_clock::to_time_t(clock.Now()), 1120241791);
    // Set replaces the time outright and may move it backwards, unlike the steps above.
    clock.Set(5);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(clock.Now()), 5);
}

TEST(ClockTest, ScopedClocksNestAndRestore) {
    velk::ManualClock outer(1000), inner(2000);
    {
        velk::ScopedClock a(outer);
        EXPECT_EQ(velk::ClockNow(), 1000);
        {
            velk::ScopedClock b(inner);
            EXPECT_EQ(velk::ClockNow(), 2000);
            // Comparing addresses shows that GetClock hands out the installed object itself, not a
            // copy.
            EXPECT_EQ(&velk::GetClock(), &inner);
        }
        EXPECT_EQ(velk::ClockNow(), 1000);
    }
    EXPECT_NE(velk::ClockNow(), 1000);
    velk::SetClock(&outer);
    EXPECT_EQ(velk::ClockNow(), 1000);
    // nullptr brings the system clock back. SetClock was given the address of a local, so this has
    // to happen before outer is destroyed.
    velk::SetClock(nullptr);
    EXPECT_NE(velk::ClockNow(), 1000);
}

TEST(ClockTest, ManualClockIsSafeAcrossThreads) {
    velk::ManualClock clock(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Four threads times 1000 steps of one second give 4000; an update lost between
            // threads would leave the sum lower.
            for (int n = 0; n < 1000; ++n) clock.Advance(std::chrono::seconds(1));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::chrono::system_clock::to_time_t(clock.Now()), 4000);
}

}  // namespace
