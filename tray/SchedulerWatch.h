#pragma once
// Watches the machine hive for a changed schedule, so that a schedule written by another
// process (`velkforPC --set-schedule` beside a running headless copy) restarts the scheduler
// as the schedule page's own save does. The hive is replaced by a rename on every write, so
// the watch is on its folder; each new hive is read and compared with the schedule seen last.
//
// Threads: the watch runs a thread of its own; onChange is called on it. Stop (also from the
// destructor) ends and joins it.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/FileWatch.h"

class VelkScheduleWatch {
public:
    VelkScheduleWatch() = default;
    ~VelkScheduleWatch();
    VelkScheduleWatch(const VelkScheduleWatch&) = delete;
    VelkScheduleWatch& operator=(const VelkScheduleWatch&) = delete;

    // False when the hive's folder cannot be watched (nothing runs then).
    bool Start(std::function<void()> onChange);
    void Stop();

private:
    void run();

    velk::FileWatch watch_;
    velk::StopSignal stop_;
    std::thread thread_;
    std::string hiveName_;
    std::string last_;
    std::function<void()> onChange_;
};
