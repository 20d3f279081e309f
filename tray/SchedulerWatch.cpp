/*
 * Calls back when the schedule in the machine hive really differs from the one seen last. Start
 * records the folder, the file name and a first signature, then run waits for folder events on its
 * own thread and compares signatures until Stop signals it.
 */
#include "tray/SchedulerWatch.h"

#include <pthread.h>

#include <vector>

#include "platform/Registry.h"
#include "tray/SchedulerState.h"

VelkScheduleWatch::~VelkScheduleWatch() { Stop(); }

bool VelkScheduleWatch::Start(std::function<void()> onChange) {
    Stop();
    const std::string hive = VelkRegHiveFile(HKEY_LOCAL_MACHINE);
    const std::string::size_type slash = hive.rfind('/');
    if (slash == std::string::npos) return false;
    if (!watch_.Open(hive.substr(0, slash))) return false;
    hiveName_ = hive.substr(slash + 1);
    // Read after the watch is open, so a later write still raises an event, and before the thread
    // starts, because run uses these fields without a lock.
    last_ = VelkScheduleSignature();
    onChange_ = std::move(onChange);
    thread_ = std::thread([this] { run(); });
    return true;
}

void VelkScheduleWatch::Stop() {
    if (!thread_.joinable()) return;
    stop_.Signal();
    // Joined before Close, since run still uses watch_.
    thread_.join();
    watch_.Close();
}

void VelkScheduleWatch::run() {
    ::pthread_setname_np(::pthread_self(), "velk-schedwatch");
    std::vector<velk::FileWatchEvent> events;
    for (;;) {
        events.clear();
        const velk::FileWatch::WaitResult r = watch_.Wait(-1, &stop_, &events);
        if (r != velk::FileWatch::WaitResult::Changed) return;  // stopped, or the folder is gone
        // No names: the queue overflowed, so the hive may have changed too.
        bool hiveChanged = events.empty();
        for (const velk::FileWatchEvent& e : events) hiveChanged = hiveChanged || e.name == hiveName_;
        if (!hiveChanged) continue;
        const std::string now = VelkScheduleSignature();
        if (now == last_) continue;
        last_ = now;
        if (onChange_) onChange_();
    }
}
