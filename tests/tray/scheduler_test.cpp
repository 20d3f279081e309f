// The scheduler: its thread and timer, restarts and their coalescing, the resume guard, the
// timed sync with its network wait, and shut-down. Time runs on a clock the tests set, except
// where the real wake timer is the point.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "sync/SyncRun.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/QtMessageSink.h"
#include "tray/Scheduler.h"
#include "tray/commands/SetScheduleCommand.h"
#include "tray/SystemWatch.h"
#include "tray/TrayIds.h"
#include "tray/TrayTiming.h"
#include "tray/WakeTimer.h"

using namespace traytest;

namespace {

// Noon of a fixed day, local time.
time_t noonOf(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        UseFastTiming();
        GuidexSeedSyncRandom(7);
    }
    void TearDown() override {
        GuidexResetSyncRandom();
        VelkSetTiming(VelkTrayTiming());
    }
    velk::ManualClock clock{noonOf(2030, 6, 12)};
    velk::ScopedClock scoped{clock};
};

}  // namespace

TEST_F(SchedulerTest, WaitsForTheNextSyncTimeAndSyncsWhenItComes) {
    Installation inst;
    inst.ScheduleDaily({20});
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.IsWaiting(); }));
    EXPECT_TRUE(inst.Logged("Starting Timer!"));
    EXPECT_TRUE(inst.Logged("Will sleep until date "));
    EXPECT_TRUE(inst.Logged("-- SystemTime [UTC] "));
    EXPECT_EQ(inst.service.requestCount("getjobs"), 0u);

    // The evening comes: the timer fires, the sync runs and the next wait begins.
    clock.Advance(std::chrono::hours(9));
    ASSERT_TRUE(PumpUntil([&] { return inst.Logged("Got timer request for sync..."); }));
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.ThreadsStarted() == 2 && app.scheduler.WaitsBegun() == 2; }));
    EXPECT_EQ(inst.service.requestCount("getjobs"), 1u);
    EXPECT_EQ(inst.CountLogged("Connecting network failed!"), 0);
    EXPECT_FALSE(inst.Logged("Got timeout while waiting for network startup!"));
    // The syncing icon was shown and the idle one came back.
    ASSERT_GE(ui.trayIcons.size(), 3u);
    EXPECT_EQ(ui.trayIcons[ui.trayIcons.size() - 2], IDI_TRAY_SYNC);
    EXPECT_EQ(ui.trayIcons.back(), IDI_TRAY_IDLE);
    EXPECT_TRUE(app.interactionAllowed);
    app.ExitInstance();
}

struct SleepTimeCase {
    const char* name;
    bool autoSync;
    const char* line;       // expected in the log
    bool errorLine;
};
void PrintTo(const SleepTimeCase& c, std::ostream* os) { *os << c.name; }

class NoSyncTime : public SchedulerTest, public ::testing::WithParamInterface<SleepTimeCase> {};

TEST_P(NoSyncTime, ArmsNothingAndEnds) {
    const SleepTimeCase& c = GetParam();
    Installation inst;
    if (c.autoSync) {
        inst.ScheduleDaily({20});
        // A schedule without its day values cannot be read.
        velktest::SetMachineDword(kVelkScheduleKey, "isCustomSchedule", 1);
    }
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(PumpUntil([&] { return inst.Logged("Starting Timer!"); }));
    app.scheduler.StartThread();  // a second thread replaces the first one's timer
    ASSERT_TRUE(PumpUntil([&] { return inst.CountLogged("Starting Timer!") == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return inst.Logged("Stopping last timer..."); }));
    EXPECT_EQ(app.scheduler.WaitsBegun(), 0u);
    EXPECT_FALSE(inst.Logged("Will sleep until date"));
    EXPECT_TRUE(inst.Logged(c.line)) << inst.LogText();
    EXPECT_EQ(inst.LoggedError(c.line), c.errorLine);
    app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(Cases, NoSyncTime,
                         ::testing::Values(SleepTimeCase{"AutoSyncOff", false, "AutoSync is disabled!", false},
                                           SleepTimeCase{"UnreadableSchedule", true,
                                                         "Scheduler: no valid schedule (the schedule's day "
                                                         "settings are missing), waiting for a schedule change",
                                                         true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Automatic sync switched on without a schedule: said once, however often the scheduler
// starts, and a schedule written by another process (a terminal's --set-schedule) is taken
// up without a restart of the program.
TEST_F(SchedulerTest, MissingScheduleIsSaidOnceAndAScheduleWrittenLaterIsTakenUp) {
    Installation inst;
    velktest::SetMachineDword(kVelkScheduleKey, "isAutoSync", 1);
    FakeUi ui;
    VelkAppOptions options = TestOptions();
    options.watchSchedule = true;
    CVELKApp app(&ui, options);
    ASSERT_TRUE(app.InitInstance());
    const std::string line = "Scheduler: no valid schedule (the schedule's day settings are missing), waiting for a "
                             "schedule change (velkforPC --set-schedule).";
    ASSERT_TRUE(PumpUntil([&] { return inst.Logged(line); })) << inst.LogText();
    app.scheduler.StartThread();
    ASSERT_TRUE(PumpUntil([&] { return inst.CountLogged("Starting Timer!") == 2 && !app.scheduler.IsWaiting(); }));
    EXPECT_EQ(inst.CountLogged(line), 1);
    EXPECT_TRUE(inst.LoggedError(line));
    EXPECT_FALSE(inst.Logged("Got invalid sleep time"));
    EXPECT_EQ(app.scheduler.WaitsBegun(), 0u);

    // Another change of the hive is no schedule change.
    velktest::SetMachineDword(kVelkServiceKey, "doNotCheckUpdate", 1);
    std::ostringstream out, err;
    ASSERT_EQ(RunSetScheduleCommand({"2h", "6", "22"}, out, err), 0) << err.str();
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.IsWaiting(); })) << inst.LogText();
    EXPECT_TRUE(inst.Logged("Will sleep until date "));
    EXPECT_EQ(app.scheduler.WaitsBegun(), 1u);
    EXPECT_EQ(inst.CountLogged(line), 1);

    // Made unusable again, it is said again, once.
    velktest::SetMachineDword(kVelkScheduleKey, "isCustomSchedule", 0);
    ASSERT_TRUE(PumpUntil([&] { return inst.CountLogged(line) == 2; })) << inst.LogText();
    app.ExitInstance();
}

TEST_F(SchedulerTest, TwoRestartsWithinTheDelayStartOneThread) {
    Installation inst;
    inst.ScheduleDaily({20});
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.IsWaiting(); }));
    ASSERT_EQ(app.scheduler.ThreadsStarted(), 1u);

    // Both are handled before the (scaled) 3 s pass: the second restarts the delay.
    ASSERT_TRUE(PostAppMessage(WM_RESTART_SCHEDULER));
    ASSERT_TRUE(PostAppMessage(WM_RESTART_SCHEDULER));
    ASSERT_TRUE(PumpUntil([&] { return app.Sink()->timerStarts(IDT_RESTART_SCHEDULER) == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return app.pendingRestartScheduler == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.IsWaiting(); }));
    EXPECT_EQ(app.scheduler.ThreadsStarted(), 2u);
    EXPECT_FALSE(app.Sink()->timerPending(IDT_RESTART_SCHEDULER));
    app.ExitInstance();
}

TEST_F(SchedulerTest, RestartPostponesAPendingInitialSync) {
    Installation inst(false);
    FakeUi ui;
    ui.wizardResult = ID_WIZFINISH;
    // The wizard writes the account; here the fake does it before the start-up reads it again.
    CVELKApp app(&ui, TestOptions());
    ui.onTrayIcon = nullptr;
    VelkTrayTiming timing = VelkScaledTiming(0.01);
    timing.initialSync = std::chrono::milliseconds(400);
    VelkSetTiming(timing);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_EQ(app.pendingInitialSync, IDT_INITIAL_SYNC);
    EXPECT_EQ(app.Sink()->timerStarts(IDT_INITIAL_SYNC), 1u);

    app.RestartScheduler();
    // Set again, not cancelled: still pending, and the initial sync still comes.
    EXPECT_EQ(app.Sink()->timerStarts(IDT_INITIAL_SYNC), 2u);
    EXPECT_TRUE(app.Sink()->timerPending(IDT_INITIAL_SYNC));
    EXPECT_EQ(app.pendingInitialSync, IDT_INITIAL_SYNC);
    EXPECT_EQ(app.InitialSyncs(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return app.InitialSyncs() == 1 && !app.InitialSyncRunning(); }));
    EXPECT_EQ(app.pendingInitialSync, 0u);
    EXPECT_TRUE(inst.Logged("Will do initial sync."));
    app.ExitInstance();
}

TEST_F(SchedulerTest, RestartWithoutPendingInitialSyncLeavesItAlone) {
    Installation inst;
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    app.RestartScheduler();
    EXPECT_EQ(app.Sink()->timerStarts(IDT_INITIAL_SYNC), 0u);
    EXPECT_EQ(app.pendingRestartScheduler, IDT_RESTART_SCHEDULER);
    app.ExitInstance();
}

struct GuardCase {
    const char* name;
    bool powerFirst;
    bool restarts;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class ResumeGuard : public SchedulerTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(ResumeGuard, TimeChangeRestartsTheSchedulerOnlyOutsideTheGuard) {
    const GuardCase& c = GetParam();
    VelkTrayTiming timing = VelkScaledTiming(0.01);
    timing.resumeGuard = std::chrono::milliseconds(2000);
    VelkSetTiming(timing);
    Installation inst;
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    if (c.powerFirst) {
        ASSERT_TRUE(PostAppMessage(WM_POWERBROADCAST, 18));
    }
    ASSERT_TRUE(PostAppMessage(WM_TIMECHANGE));
    ASSERT_TRUE(PumpUntil([&] { return app.Sink()->timerStarts(IDT_RESUME_GUARD) == (c.powerFirst ? 1u : 0u) &&
                                       (c.restarts ? app.Sink()->timerStarts(IDT_RESTART_SCHEDULER) == 1 : true); }));
    EXPECT_EQ(app.Sink()->timerStarts(IDT_RESTART_SCHEDULER), c.restarts ? 1u : 0u);
    EXPECT_EQ(app.resumeGuard.load(), c.powerFirst);
    if (c.powerFirst) {
        // The guard ends by itself; a later time change restarts again.
        ASSERT_TRUE(PumpUntil([&] { return !app.resumeGuard.load(); }));
        EXPECT_EQ(app.pendingResumeGuard, 0u);
        ASSERT_TRUE(PostAppMessage(WM_TIMECHANGE));
        ASSERT_TRUE(PumpUntil([&] { return app.Sink()->timerStarts(IDT_RESTART_SCHEDULER) == 1; }));
    }
    app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumeGuard,
                         ::testing::Values(GuardCase{"InsideGuard", true, false}, GuardCase{"NoPowerEvent", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerTest, PowerEventsInARowKeepOneGuard) {
    Installation inst;
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    app.OnPowerBroadcast(4);
    app.OnPowerBroadcast(18);
    EXPECT_TRUE(app.resumeGuard);
    EXPECT_EQ(app.Sink()->timerStarts(IDT_RESUME_GUARD), 2u);
    EXPECT_EQ(app.pendingResumeGuard, IDT_RESUME_GUARD);
    app.ExitInstance();
}

TEST_F(SchedulerTest, NetworkWaitRetriesUntilTheServiceAnswersOnTheSixthAttempt) {
    Installation inst;
    inst.ScheduleDaily({20});
    velksim::Faults faults;
    faults.httpStatus = 503;
    faults.onlyAction = "/s.gif";
    faults.times = 5;
    inst.service.setFaults(faults);
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.IsWaiting(); }));
    // During the timed sync the menu stays closed.
    bool interactionDuringWait = true;
    ui.onTrayIcon = [&](uint32_t icon) {
        if (icon == IDI_TRAY_SYNC) interactionDuringWait = app.interactionAllowed;
    };
    clock.Advance(std::chrono::hours(9));
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.WaitsBegun() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(inst.CountLogged("Connecting network failed! Will try again..."), 5);
    EXPECT_TRUE(inst.LoggedError("Got timeout while waiting for network startup!")) << inst.LogText();
    EXPECT_EQ(inst.service.requestCount("/s.gif"), 6u);
    EXPECT_EQ(inst.service.requestCount("getjobs"), 1u);
    EXPECT_TRUE(interactionDuringWait);  // the icon changes before the flag is cleared
    EXPECT_TRUE(app.interactionAllowed);
    app.ExitInstance();
}

TEST_F(SchedulerTest, MenuIsRefusedDuringTheTimedSync) {
    Installation inst;
    inst.ScheduleDaily({20});
    FakeUi ui;
    ui.menuChoice = 0;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.IsWaiting(); }));
    // The connection test runs inside the timed sync on the main thread: a right click there.
    int clicksDuringSync = 0;
    QRTSetNetSnapshotSource([&](velk::NetSnapshot* out) {
        if (!app.interactionAllowed) {
            ++clicksDuringSync;
            app.OnTrayNotify(WM_RBUTTONDOWN);
        }
        *out = velktest::ScopedNetTable::Lan();
        return true;
    });
    clock.Advance(std::chrono::hours(9));
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.WaitsBegun() == 2; }));
    QRTSetNetSnapshotSource([](velk::NetSnapshot* out) {
        *out = velktest::ScopedNetTable::Lan();
        return true;
    });
    EXPECT_GT(clicksDuringSync, 0);
    EXPECT_EQ(ui.menuTracked, 0);
    EXPECT_EQ(ui.broughtToFront, clicksDuringSync);
    // Afterwards the menu opens again.
    app.OnTrayNotify(WM_RBUTTONDOWN);
    EXPECT_EQ(ui.menuTracked, 1);
    app.ExitInstance();
}

TEST_F(SchedulerTest, NextSyncTimeInThePastFiresAtOnceOnTheRealTimer) {
    // The process clock stands years back, so the computed time lies in the past for the
    // system's timer, which fires at once.
    clock.Set(noonOf(2001, 3, 5));
    Installation inst;
    inst.ScheduleDaily({20});
    FakeUi ui;
    VelkAppOptions options = TestOptions();
    options.wakeTimers = VelkCreateSystemWakeTimer;
    CVELKApp app(&ui, options);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(PumpUntil([&] { return inst.Logged("Got timer request for sync..."); }));
    // From now on the next time lies ahead again.
    clock.Set(std::time(nullptr));
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.IsWaiting() && app.scheduler.ThreadsStarted() >= 2; }));
    EXPECT_GE(inst.service.requestCount("getjobs"), 1u);
    app.ExitInstance();
}

TEST_F(SchedulerTest, ShutDownEndsTheWaitingThreadWithinItsWait) {
    Installation inst;
    inst.ScheduleDaily({20});
    FakeUi ui;
    VelkAppOptions options = TestOptions();
    options.wakeTimers = VelkCreateSystemWakeTimer;
    CVELKApp app(&ui, options);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(PumpUntil([&] { return app.scheduler.IsWaiting(); }));
    EXPECT_TRUE(app.scheduler.Shutdown(std::chrono::milliseconds(3000)));
    EXPECT_FALSE(app.scheduler.IsWaiting());
    // No thread starts after shut-down began.
    app.scheduler.StartThread();
    EXPECT_EQ(app.scheduler.ThreadsStarted(), 1u);
    app.ExitInstance();
    EXPECT_TRUE(inst.Logged("App is shutting down..."));
}

TEST(SchedulerTimeText, FollowsTheLanguage) {
    velktest::TempRoot root;
    const long t = static_cast<long>(noonOf(2030, 6, 12)) + 3600 * 8 + 5 * 60 + 9;  // 20:05:09
    std::string text;
    VelkSetLanguage("en");
    ASSERT_TRUE(VelkFormatSyncTime(t, false, &text));
    EXPECT_EQ(text, "08:05:09 PM 06/12/2030");
    VelkSetLanguage("de");
    ASSERT_TRUE(VelkFormatSyncTime(t, false, &text));
    EXPECT_EQ(text, "20:05:09 12.06.2030");
    VelkSetLanguage("en");
}

TEST_F(SchedulerTest, ReplacedZoneFileRestartsTheScheduler) {
    Installation inst;
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    const std::string etc = inst.root.file("etc");
    ASSERT_TRUE(VelkMakeDirs(etc));
    VelkSystemWatch watch(nullptr, etc.c_str());
    watch.Start();
    ASSERT_TRUE(watch.WatchesZone());
    // Another file of the folder means nothing.
    { std::ofstream(etc + "/hostname") << "box\n"; }
    QCoreApplication::processEvents();
    // The zone is replaced the way tools do it: a new file renamed over the old one.
    { std::ofstream(etc + "/localtime.new") << "TZif"; }
    ASSERT_EQ(std::rename((etc + "/localtime.new").c_str(), (etc + "/localtime").c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return app.Sink()->timerStarts(IDT_RESTART_SCHEDULER) >= 1; }));
    EXPECT_EQ(app.pendingRestartScheduler, IDT_RESTART_SCHEDULER);
    app.ExitInstance();
}

namespace {

// Counts what happens to the timers a scheduler makes.
struct TimerCounts {
    std::atomic<int> arms{0};
    std::atomic<int> gone{0};
};

class CountingTimer final : public IVelkWakeTimer {
public:
    explicit CountingTimer(std::shared_ptr<TimerCounts> counts)
        : inner_(VelkCreateClockWakeTimer()), counts_(std::move(counts)) {}
    ~CountingTimer() override { counts_->gone.fetch_add(1); }
    bool arm(time_t due) override {
        counts_->arms.fetch_add(1);
        return inner_->arm(due);
    }
    void cancel() override { inner_->cancel(); }
    WaitResult wait(VelkEvent& wake, unsigned long generation, const std::atomic<bool>& stop) override {
        return inner_->wait(wake, generation, stop);
    }
    bool wakesFromSuspend() const override { return false; }

private:
    std::unique_ptr<IVelkWakeTimer> inner_;
    std::shared_ptr<TimerCounts> counts_;
};

// A clock that stands still and holds the first other thread that reads it until the test
// lets it go on: the scheduler thread reads it after it made its timer and before arming it.
class HoldingClock final : public velk::Clock {
public:
    explicit HoldingClock(time_t now) : now_(std::chrono::system_clock::from_time_t(now)) {}
    std::chrono::system_clock::time_point Now() const override {
        if (std::this_thread::get_id() == owner_) return now_;
        std::unique_lock<std::mutex> l(mutex_);
        if (!held_) {
            held_ = true;
            cv_.notify_all();
            cv_.wait(l, [this] { return released_; });
        }
        return now_;
    }
    bool WaitHeld() {
        std::unique_lock<std::mutex> l(mutex_);
        return cv_.wait_for(l, std::chrono::seconds(20), [this] { return held_; });
    }
    void Release() {
        std::lock_guard<std::mutex> g(mutex_);
        released_ = true;
        cv_.notify_all();
    }

private:
    const std::chrono::system_clock::time_point now_;
    const std::thread::id owner_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    mutable bool held_ = false;
    bool released_ = false;
};

}  // namespace

TEST_F(SchedulerTest, TimerDroppedBeforeItIsArmedIsNeverArmed) {
    // A restart that drops the timer between its making and its arming: the thread must not
    // arm the dropped timer, which nothing could cancel any more and which would fire a second
    // sync beside the next thread's.
    Installation inst;
    inst.ScheduleDaily({20});
    HoldingClock held(noonOf(2030, 6, 12));
    velk::ScopedClock useHeld(held);
    auto counts = std::make_shared<TimerCounts>();
    {
        CVELKScheduler scheduler;
        scheduler.SetWakeTimerFactory([counts] { return std::make_unique<CountingTimer>(counts); });
        scheduler.StartThread();
        ASSERT_TRUE(held.WaitHeld());
        EXPECT_TRUE(scheduler.StopTimer());
        held.Release();
        // The thread gives its timer up instead of waiting on it.
        EXPECT_TRUE(velktest::waitFor([&] { return counts->gone.load() == 1; }, std::chrono::seconds(20)));
        EXPECT_EQ(counts->arms.load(), 0);
        EXPECT_EQ(scheduler.WaitsBegun(), 0u);
    }
}
