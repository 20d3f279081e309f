#pragma once
// The sync scheduler: one thread at a time sleeps on the wake timer until the next sync time
// (GetNextSyncTimeFromRegistry), then sends WM_TIMER_SYNC to the main loop and waits there
// until the sync has run. hWakeEvent releases a waiting thread (restart, shut-down, a newer
// thread); hIdleEvent is clear while a thread waits. Without a usable schedule nothing is
// armed and the problem is logged once (until a usable schedule was seen); a schedule change
// restarts the scheduler, also one made by another process (WatchScheduleChanges).
//
// Threads: StartThread, StopTimer and Shutdown may be called from any thread (the main
// thread and the initial-sync thread do). The timer handle is guarded by a mutex; a waiting
// thread keeps its own reference, so replacing or dropping hSyncTimer never pulls the timer
// from under it. Every thread started here is joined, at the latest by Shutdown or the
// destructor.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tray/TrayEvent.h"
#include "tray/WakeTimer.h"

class VelkScheduleWatch;

class CVELKScheduler {
public:
    CVELKScheduler();
    ~CVELKScheduler();
    CVELKScheduler(const CVELKScheduler&) = delete;
    CVELKScheduler& operator=(const CVELKScheduler&) = delete;

    // The timers the threads create (default: the system's waking timer).
    void SetWakeTimerFactory(VelkWakeTimerFactory factory);
    // From now on a schedule changed in the machine hive (by any process) calls onChange on
    // the watch's thread; the tray program restarts the scheduler then. False when the hive
    // cannot be watched. Ends with Shutdown.
    bool WatchScheduleChanges(std::function<void()> onChange);

    // Told on the scheduler thread of every next sync time a thread computed (0: none
    // scheduled, negative: the schedule cannot be read).
    void SetNextSyncHook(std::function<void(long when)> hook);

    // Starts a scheduler thread running StartWaitTimer(nullptr).
    void StartThread();
    // The thread routine; returns 0.
    uint32_t StartWaitTimer(void* parameter);
    // The timer's completion routine: sends WM_TIMER_SYNC and returns once it was handled.
    void WaitTimerApc(void* parameter);

    // When a timer is set: logs "Stopping last timer...", cancels and drops it and signals
    // hWakeEvent. True when there was one.
    bool StopTimer();
    // Shut-down: cancel the timer, release the waiting thread, wait up to `bound` for
    // hIdleEvent; no new thread starts afterwards. True when the scheduler was idle in time.
    bool Shutdown(std::chrono::milliseconds bound);

    bool HasTimer() const;
    bool IsWaiting() const { return !hIdleEvent.isSet(); }
    // Threads started so far (tests count restarts with it).
    unsigned ThreadsStarted() const { return started_.load(); }
    // Times a thread armed a timer and began to wait.
    unsigned WaitsBegun() const { return waits_.load(); }

    VelkEvent hWakeEvent{true};
    VelkEvent hIdleEvent{true};

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::shared_ptr<IVelkWakeTimer> replaceTimer(std::shared_ptr<IVelkWakeTimer> next, bool log);
    void reap(bool all);
    void stopWatch();

    mutable std::mutex mutex_;
    std::shared_ptr<IVelkWakeTimer> hSyncTimer_;
    VelkWakeTimerFactory factory_;
    std::function<void(long)> nextSyncHook_;
    std::mutex workersMutex_;
    std::vector<Worker> workers_;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> started_{0};
    std::atomic<unsigned> waits_{0};
    // A missing or unusable schedule is logged once until a usable one was seen again.
    std::atomic<bool> scheduleProblemLogged_{false};
    std::mutex watchMutex_;
    std::unique_ptr<VelkScheduleWatch> watch_;
};

// Formats t (seconds since 1970) with string 110 as local time, or as UTC; false when the
// time cannot be converted.
bool VelkFormatSyncTime(long t, bool utc, std::string* out);
