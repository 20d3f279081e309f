#pragma once
// Where "now" comes from. Everything that asks for the current time goes through
// velk::GetClock(), so a test can put a clock of its own in place of the system's.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace velk {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock now (UTC based; the zone is applied by whoever formats it).
    virtual std::chrono::system_clock::time_point Now() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point Now() const override;
};

// A clock that stands still until the test moves it. Safe to read from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(time_t seconds = 0);
    std::chrono::system_clock::time_point Now() const override;
    void Set(time_t seconds);
    void Set(std::chrono::system_clock::time_point when);
    void Advance(std::chrono::system_clock::duration by);

private:
    std::atomic<int64_t> nanos_;
};

// The process-wide clock; the system clock unless one was set.
Clock& GetClock();
// Installs `clock` (not owned; must outlive its use); null restores the system clock.
void SetClock(Clock* clock);
// Seconds since 1970 from the process-wide clock.
time_t ClockNow();

// Installs a clock for the life of the object and restores the previous one after.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace velk
