/*
 * Gives the process one replaceable source of wall-clock time. GetClock reads a single atomic
 * pointer, and null there stands for the system clock, so nothing has to be installed at start.
 * ManualClock keeps its time as one atomic nanosecond count, so reads and moves need no lock.
 */
#include "platform/Clock.h"

namespace velk {

namespace {

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

std::atomic<Clock*> g_clock{nullptr};

int64_t toNanos(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

}  // namespace

std::chrono::system_clock::time_point SystemClock::Now() const {
    return std::chrono::system_clock::now();
}

ManualClock::ManualClock(time_t seconds) : nanos_(static_cast<int64_t>(seconds) * 1000000000LL) {}

std::chrono::system_clock::time_point ManualClock::Now() const {
    auto since = std::chrono::nanoseconds(nanos_.load());
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

void ManualClock::Set(time_t seconds) { nanos_.store(static_cast<int64_t>(seconds) * 1000000000LL); }

void ManualClock::Set(std::chrono::system_clock::time_point when) { nanos_.store(toNanos(when)); }

void ManualClock::Advance(std::chrono::system_clock::duration by) {
    nanos_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(by).count());
}

Clock& GetClock() {
    // Loaded once, so a SetClock(nullptr) from another thread cannot slip in between the test and
    // the use.
    Clock* clock = g_clock.load();
    return clock ? *clock : systemClock();
}

void SetClock(Clock* clock) { g_clock.store(clock); }

time_t ClockNow() { return std::chrono::system_clock::to_time_t(GetClock().Now()); }

// Nested scopes must end in reverse order: if the outer one ended first, the inner would later
// reinstall the outer's clock.
ScopedClock::ScopedClock(Clock& clock) : previous_(g_clock.exchange(&clock)) {}

ScopedClock::~ScopedClock() { g_clock.store(previous_); }

}  // namespace velk
