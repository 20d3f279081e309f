#include "tray/WakeTimer.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "sync/GuidexLogger.h"

namespace {

// Only where no eventfd of the waiter's own can be made: how often it looks at the stop flag
// and the wake generation besides poll's own wake-ups.
constexpr int kPollSliceMs = 50;

// Probes by creating a real alarm timerfd and closing it again, since a missing right shows only
// as EPERM from that call. The reason is written only on failure and may be null.
bool alarmClockUsable(std::string* reason) {
    timespec res{};
    if (::clock_getres(CLOCK_BOOTTIME_ALARM, &res) != 0) {
        if (reason) *reason = kVelkWakeNoClock;
        return false;
    }
    const int fd = ::timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) {
        if (reason)
            *reason = errno == EPERM ? std::string(kVelkWakeNoRight)
                                     : std::string(kVelkWakeTimersUnavailable) + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

class TimerfdWakeTimer final : public IVelkWakeTimer {
public:
    TimerfdWakeTimer(int fd, bool wakes) : fd_(fd), wakes_(wakes) {}
    ~TimerfdWakeTimer() override { ::close(fd_); }

    bool arm(time_t due) override {
        itimerspec when{};
        when.it_value.tv_sec = due > 0 ? due : 1;  // 0 would disarm; 1970 fires at once
        return ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
    }

    void cancel() override {
        // An all-zero time disarms the timerfd and drops an expiry not yet read.
        itimerspec when{};
        ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    WaitResult wait(VelkEvent& wake, unsigned long generation, const std::atomic<bool>& stop) override {
        // The event's every set() reaches this descriptor, so the wait sleeps until the timer
        // or the event says something: no time slice, no wake-ups while nothing is due.
        VelkEvent::Subscription woken(wake);
        const int wakeFd = woken.fd() >= 0 ? woken.fd() : wake.fd();
        const int slice = woken.fd() >= 0 ? -1 : kPollSliceMs;
        for (;;) {
            if (stop.load() || wake.generation() != generation) return WaitResult::Woken;
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int n = ::poll(fds, 2, slice);
            if (n < 0 && errno != EINTR) return WaitResult::Failed;
            if (stop.load() || wake.generation() != generation) return WaitResult::Woken;
            if (n > 0 && (fds[0].revents & POLLIN)) {
                uint64_t expirations = 0;
                if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations) return WaitResult::Fired;
            }
            if (n > 0 && (fds[1].revents & POLLIN)) {
                if (woken.fd() >= 0) {
                    // A set() of an event that was set already: nothing new for this wait.
                    woken.Drain();
                } else {
                    // Without a descriptor of our own the event's stays readable while it is
                    // set: sleep a slice rather than spin on it.
                    std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
                }
            }
        }
    }

    bool wakesFromSuspend() const override { return wakes_; }

private:
    int fd_;
    bool wakes_;
};

class ClockWakeTimer final : public IVelkWakeTimer {
public:
    bool arm(time_t due) override {
        // The due time is stored before the armed flag; the other way round, a waiter could see a
        // fresh timer as armed with the old due time, at first 0, and fire at once.
        due_.store(due);
        armed_.store(true);
        return true;
    }
    void cancel() override { armed_.store(false); }
    WaitResult wait(VelkEvent& wake, unsigned long generation, const std::atomic<bool>& stop) override {
        for (;;) {
            if (stop.load() || wake.generation() != generation) return WaitResult::Woken;
            if (armed_.load() && velk::ClockNow() >= due_.load()) {
                // Disarming first makes one arm give one Fired; otherwise the next wait would
                // return immediately.
                armed_.store(false);
                return WaitResult::Fired;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool wakesFromSuspend() const override { return false; }

private:
    std::atomic<time_t> due_{0};
    std::atomic<bool> armed_{false};
};

std::once_flag g_fallbackLogged;

}  // namespace

bool VelkWakeFromStandbyAvailable(std::string* reason) { return alarmClockUsable(reason); }

std::unique_ptr<IVelkWakeTimer> VelkCreateSystemWakeTimer() {
    std::string reason;
    if (alarmClockUsable(&reason)) {
        // Creation can still fail after the probe succeeded; the new error text then becomes the
        // logged reason and the plain clock is tried.
        const int fd = ::timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
        if (fd >= 0) return std::make_unique<TimerfdWakeTimer>(fd, true);
        reason = std::strerror(errno);
    }
    const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return nullptr;
    std::call_once(g_fallbackLogged, [&] {
        GuidexLog(GUIDEX_LOG_INFO, "Wake timer: %s, the timer cannot wake the machine from standby.",
                  reason.c_str());
    });
    return std::make_unique<TimerfdWakeTimer>(fd, false);
}

std::unique_ptr<IVelkWakeTimer> VelkCreateClockWakeTimer() { return std::make_unique<ClockWakeTimer>(); }
