/*
 * Sleeps until the next sync time, then sends the sync message to the main loop. StartThread runs
 * StartWaitTimer on a new worker, which replaces the shared timer, arms it and waits once; another
 * wait takes another StartThread. mutex_ guards the timer, the factory and the hook, workersMutex_
 * the thread list, watchMutex_ the schedule watch. Shutdown and the destructor set stopping_
 * before they take these locks, and it is not cleared again.
 */
#include "tray/Scheduler.h"

#include <pthread.h>

#include <ctime>
#include <string>

#include "platform/MessageSink.h"
#include "platform/Strings.h"
#include "sync/GuidexLogger.h"
#include "sync/SyncRun.h"
#include "tray/SchedulerState.h"
#include "tray/SchedulerWatch.h"

// Leaves *out untouched on failure; a text too long for the buffer makes strftime return 0 and
// counts as one. With the fallback format, t = 0 as UTC gives "00:00:00 01.01.1970".
bool VelkFormatSyncTime(long t, bool utc, std::string* out) {
    const time_t value = static_cast<time_t>(t);
    std::tm fields{};
    if ((utc ? ::gmtime_r(&value, &fields) : ::localtime_r(&value, &fields)) == nullptr) return false;
    std::string format = VelkLoadString(110);
    if (format.empty()) format = "%H:%M:%S %d.%m.%Y";
    char buffer[256];
    const size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &fields);
    if (n == 0) return false;
    out->assign(buffer, n);
    return true;
}

CVELKScheduler::CVELKScheduler() : factory_(VelkCreateSystemWakeTimer) {}

CVELKScheduler::~CVELKScheduler() {
    // The flag comes first, so a watch callback that still calls StartThread is turned away.
    // StopTimer signals nothing when no timer is set, hence the separate set() before all workers
    // are joined.
    stopping_.store(true);
    stopWatch();
    StopTimer();
    hWakeEvent.set();
    reap(true);
}

bool CVELKScheduler::WatchScheduleChanges(std::function<void()> onChange) {
    std::lock_guard<std::mutex> g(watchMutex_);
    // Tested under the lock: Shutdown sets the flag before stopWatch takes watchMutex_, so a watch
    // is either refused here or found there.
    if (stopping_.load()) return false;
    auto watch = std::make_unique<VelkScheduleWatch>();
    if (!watch->Start(std::move(onChange))) return false;
    watch_ = std::move(watch);
    return true;
}

void CVELKScheduler::stopWatch() {
    std::unique_ptr<VelkScheduleWatch> watch;
    {
        std::lock_guard<std::mutex> g(watchMutex_);
        watch = std::move(watch_);
    }
    watch.reset();  // joins its thread, outside the lock its callback might want
}

void CVELKScheduler::SetWakeTimerFactory(VelkWakeTimerFactory factory) {
    std::lock_guard<std::mutex> g(mutex_);
    factory_ = factory ? std::move(factory) : VelkWakeTimerFactory(VelkCreateSystemWakeTimer);
}

void CVELKScheduler::SetNextSyncHook(std::function<void(long)> hook) {
    std::lock_guard<std::mutex> g(mutex_);
    nextSyncHook_ = std::move(hook);
}

void CVELKScheduler::reap(bool all) {
    // Workers leave the list under the lock but are joined outside it, so a long join does not
    // block workersMutex_.
    std::vector<Worker> finished;
    {
        std::lock_guard<std::mutex> g(workersMutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (all || it->done->load()) {
                finished.push_back(std::move(*it));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& w : finished) {
        if (w.thread.get_id() == std::this_thread::get_id())
            w.thread.detach();  // only possible when a scheduler thread itself shuts down
        else if (w.thread.joinable())
            w.thread.join();
    }
}

void CVELKScheduler::StartThread() {
    if (stopping_.load()) return;
    reap(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    started_.fetch_add(1);
    std::thread t([this, done] {
        ::pthread_setname_np(::pthread_self(), "velk-scheduler");  // named for ps/perf/top
        StartWaitTimer(nullptr);
        done->store(true);
    });
    std::lock_guard<std::mutex> g(workersMutex_);
    workers_.push_back(Worker{std::move(t), done});
}

// Cancels and swaps under one hold of mutex_. StartWaitTimer relies on this: once its timer is no
// longer hSyncTimer_, it must not arm it.
std::shared_ptr<IVelkWakeTimer> CVELKScheduler::replaceTimer(std::shared_ptr<IVelkWakeTimer> next, bool log) {
    std::lock_guard<std::mutex> g(mutex_);
    std::shared_ptr<IVelkWakeTimer> old = std::move(hSyncTimer_);
    if (old) {
        if (log) GuidexLog(GUIDEX_LOG_INFO, "Stopping last timer...");
        old->cancel();
    }
    hSyncTimer_ = std::move(next);
    return hSyncTimer_;
}

bool CVELKScheduler::StopTimer() {
    bool had;
    {
        std::lock_guard<std::mutex> g(mutex_);
        had = static_cast<bool>(hSyncTimer_);
    }
    if (!had) return false;
    replaceTimer(nullptr, true);
    hWakeEvent.set();
    return true;
}

bool CVELKScheduler::HasTimer() const {
    std::lock_guard<std::mutex> g(mutex_);
    return static_cast<bool>(hSyncTimer_);
}

uint32_t CVELKScheduler::StartWaitTimer(void* parameter) {
    // A thread still waiting leaves its wait.
    hWakeEvent.set();
    VelkWakeTimerFactory factory;
    std::function<void(long)> nextSyncHook;
    {
        // Copies, so that the factory and the hook run without mutex_, which is not recursive.
        std::lock_guard<std::mutex> g(mutex_);
        factory = factory_;
        nextSyncHook = nextSyncHook_;
    }
    // The old timer goes first, as in the original order, then the new one is made.
    replaceTimer(nullptr, true);
    std::shared_ptr<IVelkWakeTimer> timer(factory());
    if (!timer) return 0;
    replaceTimer(timer, false);
    GuidexLog(GUIDEX_LOG_INFO, "Starting Timer!");

    const long t = GetNextSyncTimeFromRegistry();
    if (nextSyncHook) nextSyncHook(t);
    if (t > 0) {
        scheduleProblemLogged_.store(false);
        std::string local, utc;
        if (!VelkFormatSyncTime(t, false, &local) || !VelkFormatSyncTime(t, true, &utc)) {
            GuidexLog(GUIDEX_LOG_ERROR, "StartWaitTimer: Time conversion failed!");
            return 0;
        }
        GuidexLog(GUIDEX_LOG_INFO, "Will sleep until date %s .", local.c_str());
        GuidexLog(GUIDEX_LOG_INFO, "-- SystemTime [UTC] %s --", utc.c_str());
        {
            // A restart or a newer thread dropped this timer meanwhile: armed now, nothing
            // could cancel it any more, and it would fire beside the newer one.
            std::lock_guard<std::mutex> g(mutex_);
            if (stopping_.load() || hSyncTimer_ != timer) return 0;
            timer->arm(static_cast<time_t>(t));
        }
        // The set() at the top of this routine was meant for an older waiter; left standing, it
        // could end this wait too. The generation is read after the reset so that it belongs to
        // this wait.
        hWakeEvent.reset();
        const unsigned long generation = hWakeEvent.generation();
        // Stays clear until WaitTimerApc has returned, so Shutdown's wait covers a sync in
        // progress as well as the sleep.
        hIdleEvent.reset();
        waits_.fetch_add(1);
        const IVelkWakeTimer::WaitResult r = timer->wait(hWakeEvent, generation, stopping_);
        if (r == IVelkWakeTimer::WaitResult::Fired && !stopping_.load()) WaitTimerApc(parameter);
        hIdleEvent.set();
        return 0;
    }
    // No time: switched off (logged as such by the computation), or no usable schedule. The
    // latter is said once; nothing is armed until a schedule change restarts the scheduler.
    const VelkScheduleState state = VelkReadScheduleState();
    // exchange tests and marks in one step, so of two threads only one logs. Off and Set stop the
    // test before it and leave the mark alone.
    if (state != VelkScheduleState::Off && state != VelkScheduleState::Set && !scheduleProblemLogged_.exchange(true))
        GuidexLog(GUIDEX_LOG_ERROR,
                  "Scheduler: no valid schedule (%s), waiting for a schedule change (velkforPC --set-schedule).",
                  VelkScheduleProblem(state).c_str());
    return 0;
}

void CVELKScheduler::WaitTimerApc(void*) { SendAppMessage(WM_TIMER_SYNC, 0, 0); }

bool CVELKScheduler::Shutdown(std::chrono::milliseconds bound) {
    stopping_.store(true);
    stopWatch();
    {
        // A thread about to arm its timer holds this mutex too: it has either armed already and is
        // cancelled here, or it sees stopping_ and gives up.
        std::lock_guard<std::mutex> g(mutex_);
        if (hSyncTimer_) hSyncTimer_->cancel();
    }
    hWakeEvent.set();
    const bool idle = hIdleEvent.wait(bound);
    // Joins finished workers only, so a sync that outlasts `bound` does not hold up the caller
    // here; the destructor waits for it.
    reap(false);
    return idle;
}
