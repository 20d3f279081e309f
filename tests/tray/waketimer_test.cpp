// The system wake timer's wait: it sleeps without a time slice and still leaves its wait for
// every way the scheduler releases it (a restart's set, a set undone at once by the next
// thread's reset, shut-down's stop flag with an event that was set already).
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "tray/TrayEvent.h"
#include "tray/WakeTimer.h"

namespace {

using Result = IVelkWakeTimer::WaitResult;

// Voluntary context switches of one thread of this process: how often it slept and woke.
long Wakeups(long tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// A wait on a timer armed far ahead, on a thread of its own.
struct Waiter {
    std::unique_ptr<IVelkWakeTimer> timer = VelkCreateSystemWakeTimer();
    VelkEvent wake{false};
    std::atomic<bool> stop{false};
    std::atomic<long> tid{0};
    std::atomic<bool> waiting{false};
    std::future<Result> result;

    void Start(bool eventSetBefore) {
        ASSERT_TRUE(timer);
        ASSERT_TRUE(timer->arm(std::time(nullptr) + 3600));
        wake.reset();
        if (eventSetBefore) wake.set();
        const unsigned long generation = wake.generation();
        result = std::async(std::launch::async, [this, generation] {
            tid = static_cast<long>(::syscall(SYS_gettid));
            waiting = true;
            return timer->wait(wake, generation, stop);
        });
        while (!waiting) std::this_thread::yield();
        // Let it reach its poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bool Ended() { return result.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
};

TEST(SystemWakeTimer, LeavesItsWaitForEveryRelease) {
    struct Case {
        const char* name;
        bool eventSetBefore;
        std::function<void(Waiter&)> release;
    };
    const Case cases[] = {
        {"a restart sets the event", false, [](Waiter& w) { w.wake.set(); }},
        {"the next thread resets it at once", false, [](Waiter& w) { w.wake.set(); w.wake.reset(); }},
        {"shut-down with the event set already", true,
         [](Waiter& w) { w.stop = true; w.wake.set(); }},
    };
    for (const Case& c : cases) {
        Waiter w;
        w.Start(c.eventSetBefore);
        if (HasFatalFailure()) return;
        c.release(w);
        ASSERT_TRUE(w.Ended()) << c.name;
        EXPECT_EQ(w.result.get(), Result::Woken) << c.name;
    }
}

TEST(SystemWakeTimer, SleepsWithoutWakingUntilReleased) {
    for (bool eventSetBefore : {false, true}) {
        Waiter w;
        w.Start(eventSetBefore);
        if (HasFatalFailure()) return;
        const long before = Wakeups(w.tid);
        // A set() of an event that is set already changes nothing for the waiter: it wakes
        // once for it and goes back to sleep.
        if (eventSetBefore) w.wake.set();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const long after = Wakeups(w.tid);
        ASSERT_GE(before, 0);
        // A wait in time slices would have woken every few tens of milliseconds.
        EXPECT_LE(after - before, eventSetBefore ? 2 : 1) << "event set before: " << eventSetBefore;
        EXPECT_EQ(w.result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        w.stop = true;
        w.wake.set();
        ASSERT_TRUE(w.Ended());
        EXPECT_EQ(w.result.get(), Result::Woken);
    }
}

TEST(SystemWakeTimer, AnArmedTimeInThePastFiresAtOnce) {
    auto timer = VelkCreateSystemWakeTimer();
    ASSERT_TRUE(timer);
    VelkEvent wake(false);
    std::atomic<bool> stop{false};
    ASSERT_TRUE(timer->arm(std::time(nullptr) - 60));
    EXPECT_EQ(timer->wait(wake, wake.generation(), stop), Result::Fired);
}

}  // namespace
