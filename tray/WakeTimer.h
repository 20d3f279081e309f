#pragma once
// The scheduler's timer: armed once for an absolute wall-clock time, it wakes the machine
// from suspend where it can (timerfd on CLOCK_REALTIME_ALARM, which needs CAP_WAKE_ALARM and
// an RTC that can wake) and otherwise fires on CLOCK_REALTIME, late but right after a resume.
// A clock-driven variant follows velk::GetClock() for tests with a fake clock.
//
// Threads: arm, cancel and wait may be called from different threads; cancel() from another
// thread leaves a waiter waiting until the wake event or the stop flag ends its wait.
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "tray/TrayEvent.h"

class IVelkWakeTimer {
public:
    enum class WaitResult { Fired, Woken, Failed };
    virtual ~IVelkWakeTimer() = default;
    // Arms the timer once for `due` (seconds since 1970, UTC based). A time in the past fires at once.
    virtual bool arm(time_t due) = 0;
    virtual void cancel() = 0;
    // Waits until the timer fires, or the wake event is set after it showed `generation`,
    // or `stop` becomes true (whoever sets it sets the wake event after it, which the wait
    // sleeps on).
    virtual WaitResult wait(VelkEvent& wake, unsigned long generation,
                            const std::atomic<bool>& stop) = 0;
    // True when this timer can wake the machine from suspend.
    virtual bool wakesFromSuspend() const = 0;
};

using VelkWakeTimerFactory = std::function<std::unique_ptr<IVelkWakeTimer>()>;

// The real timer; null when no timerfd can be made at all. Logs once per process when it falls
// back to CLOCK_REALTIME.
std::unique_ptr<IVelkWakeTimer> VelkCreateSystemWakeTimer();
// A timer that fires when velk::ClockNow() reaches the due time (polled every few ms).
std::unique_ptr<IVelkWakeTimer> VelkCreateClockWakeTimer();

// Whether this machine and process can arm a waking timer, and if not, why (for the About box).
bool VelkWakeFromStandbyAvailable(std::string* reason = nullptr);
// The reasons it gives (English, as logged); the About box shows them in the user's language.
inline constexpr const char* kVelkWakeNoClock = "no real-time clock that can wake the machine";
inline constexpr const char* kVelkWakeNoRight = "the program lacks the right to wake the machine (cap_wake_alarm)";
inline constexpr const char* kVelkWakeTimersUnavailable = "alarm timers unavailable: ";
