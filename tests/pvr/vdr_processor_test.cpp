// The job processor against a real VDR ("pvrEngine" = "vdr"): a first sync programs the jobs,
// a second skips them, a job turned "delete" removes its timer, and a timer made by someone
// else is left alone when local recordings win. VDR keeps the real clock, so the jobs lie a
// day ahead of now.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <tinyxml.h>

#include "pvrapi/Vorlex.h"
#include "sync/Connectivity.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/pvr/PvrxWorld.h"
#include "tests/support/VdrServer.h"
#include "tests/support/VorlexTime.h"
#include "tray/pvr/PvrxJobDB.h"
#include "tray/pvr/PvrxProcessor.h"
#include "tray/pvr/PvrxPvrCalls.h"

using namespace pvrxtest;

namespace {

VorlexDateTime When(time_t t) { return velktest::VorlexLocalTime(t); }

// Gives a test its own VDR and a World whose install key points at it. A test adds its jobs, calls
// Start() and then syncs. The members are public because the captureless lambdas of the ExitCase
// table reach them from outside the class.
class VdrProcessorTest : public ::testing::Test {
public:
    void SetUp() override {
        std::string why;
        if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
        vdr_ = std::make_unique<velktest::VdrServer>();
        // VDR has to run before the key is written, since the port stored there is asked from the
        // running server.
        ASSERT_TRUE(vdr_->start(&why)) << why << "\n" << vdr_->logTail();
        QRTRegKey install;
        install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
        install.setValue("pvrEngine", std::string("vdr"));
        install.setValue("vdrHost", std::string("127.0.0.1"));
        install.setValue("vdrPort", std::to_string(vdr_->port()));
        install.close();
        w.AddServiceChannel("1", "Alpha");
        w.AddServiceChannel("2", "Beta");
    }
    // Maps service channels 1 and 2 to the PVR channels of the same number; a channel added by a
    // test stays unassigned. Taking the log at the end drops the lines of the set-up, so later
    // counts cover only the runs.
    void Start() {
        w.Start();
        w.Assign("1", 1);
        w.Assign("2", 2);
        w.inst.TakeLog();
    }
    // "channel HH:MM-HH:MM title" of the timers VDR holds, through the Vorlex session.
    std::vector<std::string> Timers() {
        std::vector<std::string> out;
        VorlexTimerRecording r;
        std::memset(&r, 0, sizeof r);
        // The memset cleared the version fields, and the nested start, end and channel records
        // carry their own, so they are filled in one by one before the first call.
        r.version = VORLEX_VERSION_TIMER;
        r.start.version = r.end.version = VORLEX_VERSION_DATETIME;
        r.channel.version = VORLEX_VERSION_CHANNEL;
        int32_t cursor = 0;
        // Any code other than 0 ends the loop, an error as well as the end of the list, so a
        // failed enumeration shows up as missing lines.
        for (int32_t rc = VorlexGetFirstTimerRecording(w.state.session, &cursor, &r); rc == 0;
             rc = VorlexGetNextTimerRecording(w.state.session, &cursor, &r)) {
            char line[400];
            // The line has no date. Timers a day apart on one channel can show the same clock
            // times, and only the title tells them apart.
            std::snprintf(line, sizeof line, "%u %02u:%02u-%02u:%02u %s", r.channel.chNumber, r.start.hour,
                          r.start.minute, r.end.hour, r.end.minute, r.title);
            out.push_back(line);
            // The call has written into r, so the channel version is set again before the loop
            // asks for the next timer.
            r.channel.version = VORLEX_VERSION_CHANNEL;
        }
        // Sorted as text, so the result does not depend on the order in which VDR lists its
        // timers. An expected list needs the same order.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Hm(time_t t) { return CQRTTime(t).Format("%H:%M"); }
    // Builds the text Timers() gives for one timer; the two formats must change together.
    std::string Line(int channel, time_t start, time_t end, const std::string& title) {
        return std::to_string(channel) + " " + Hm(start) + "-" + Hm(end) + " " + title;
    }
    static std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& part) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    // Replaces one value and leaves the others: with vdrPort set to "64l9", the expected error
    // line still names 127.0.0.1.
    void SetInstall(const std::string& name, const std::string& value) {
        QRTRegKey install;
        install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
        install.setValue(name, value);
    }

    // Must stay ahead of w, which is initialised from it: members are set up in the order of their
    // declaration.
    const time_t now = std::time(nullptr);
    // Rounds down to the hour and adds 26, so it lies more than 25 and at most 26 hours ahead.
    // With now = 7300 it is (2 + 26) * 3600 = 100800, which is 93500 seconds away.
    const time_t day = (now / 3600 + 26) * 3600;  // a whole hour a day ahead
    World w{now};
    std::unique_ptr<velktest::VdrServer> vdr_;
};

TEST_F(VdrProcessorTest, ProgramsSkipsAndDeletes) {
    w.AddJob("101", "1", day, day + 3600, "First");
    w.AddJob("102", "2", day + 7200, day + 9000, "Second");
    Start();
    w.SetRolls(300, 600);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    // The rolls widen both timers by 300 seconds before and 600 after. First ends at 3600 + 600 =
    // 4200, Second starts at 7200 - 300 = 6900, so they still do not overlap. If day is 10:00,
    // First runs 09:55-11:10.
    EXPECT_EQ(Timers(), (std::vector<std::string>{"1 " + Hm(day - 300) + "-" + Hm(day + 4200) + " First",
                                                  "2 " + Hm(day + 6900) + "-" + Hm(day + 9600) + " Second"}));
    EXPECT_EQ(w.inst.CountLogged("Record job added: "), 2);

    // Nothing changed at the service, so both jobs are recognised as done and VDR gets no second
    // timer for them.
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.inst.CountLogged("Job was alredy processed, skipping: "), 2);
    EXPECT_EQ(Timers().size(), 2u);

    // The job stays at the service with its action changed. The next sync brings that in, and the
    // run removes the timer of this job alone.
    ASSERT_TRUE(w.service.setJobAction(w.login, "101", "delete"));
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_TRUE(w.inst.Logged("Will delete job: First (101)!"));
    EXPECT_TRUE(w.inst.Logged("Delete job added: "));
    EXPECT_EQ(Timers(), std::vector<std::string>{"2 " + Hm(day + 6900) + "-" + Hm(day + 9600) + " Second"});
}

TEST_F(VdrProcessorTest, TimerMadeOnTheRecorderWinsByDefault) {
    w.AddJob("201", "1", day, day + 3600, "Web");
    Start();
    VorlexTimerRecording local;
    std::memset(&local, 0, sizeof local);
    local.version = VORLEX_VERSION_TIMER;
    // Overlaps the job's second half hour, day + 1800 to day + 3600, on another channel: the
    // conflict is one of time, not of channel.
    local.start = When(day + 1800);
    local.end = When(day + 5400);
    local.recordingMode = 2;
    local.recordingType = 8;
    local.mappedCode = local.reservedCode = VORLEX_NO_CODE;
    local.channel.version = VORLEX_VERSION_CHANNEL;
    local.channel.chNumber = local.channel.displayNumber = 3;
    // The memset above left the last byte zero, so a title cut at this length is still terminated.
    std::strncpy(local.title, "Own", sizeof local.title - 1);
    // Set straight through the session and not by the processor, so this timer belongs to no job.
    ASSERT_EQ(VorlexSetTimerRecording(w.state.session, &local), 0);

    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_TRUE(w.inst.Logged("Conflicting job's. "));
    EXPECT_EQ(Timers().size(), 1u);

    // The job that lost the conflict was not marked as done, so the next run takes it up again,
    // now removes the local timer and programs "Web".
    w.SetRemoteWins(true);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_TRUE(w.inst.Logged("Conflict: Will delete local: ["));
    EXPECT_EQ(Timers(), std::vector<std::string>{"1 " + Hm(day) + "-" + Hm(day + 3600) + " Web"});
}

// VDR killed and started again while a run sets its timers: it loses what it had not saved,
// though it had answered each NEWT. The next run sets exactly those again, and every job ends
// with one timer.
TEST_F(VdrProcessorTest, RestartInTheMiddleOfARunLeavesEveryJobOneTimer) {
    constexpr int kJobs = 40;
    std::vector<std::string> expected;
    for (int i = 0; i < kJobs; ++i) {
        // Starts are an hour apart and each job lasts half an hour, so none conflicts with the
        // next, and the only reason for a missing timer is the restart.
        const time_t start = day + i * 3600;
        const int channel = i % 2 ? 2 : 1;
        w.AddJob(std::to_string(1000 + i), std::to_string(channel), start, start + 1800, "Job " + std::to_string(i));
        expected.push_back(Line(channel, start, start + 1800, "Job " + std::to_string(i)));
    }
    std::sort(expected.begin(), expected.end());
    Start();
    ASSERT_EQ(w.Sync(), 0);

    // The run goes on in a thread of its own; VDR is restarted from this one, which started it
    // (its child ends with the thread that forked it).
    int rc = -1;
    std::thread run([&] { rc = w.Process(); });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ten of the forty timers have to be logged first, so that the restart falls inside the run.
    // The bound of 60 seconds keeps a run that gets stuck earlier from holding this loop forever.
    while (w.inst.CountLogged("Record job added: ") < 10 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    vdr_->stop(false);
    std::string why;
    const bool restarted = vdr_->start(&why);
    // The join comes before the assertions: an ASSERT that left the test with the thread still
    // joinable would end the whole program. It also makes rc valid to read.
    run.join();
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(restarted) << why;
    // How many timers survive depends on the moment of the restart, so the two numbers are printed
    // and not compared.
    const size_t kept = Timers().size();
    const int added = w.inst.CountLogged("Record job added: ");
    std::printf("first run: %d timers added, %zu of them on VDR after the restart; %s\n", added, kept,
                PvrxDescribeSummary(w.context.summary).c_str());

    // No new sync is needed, as the run works on the jobs already fetched. This run sets what VDR
    // lost; the one after it must find all 40 in place, which shows that nothing is set twice.
    ASSERT_EQ(w.Process(), 0);
    std::printf("second run: %s\n", PvrxDescribeSummary(w.context.summary).c_str());
    ASSERT_EQ(w.Process(), 0);
    EXPECT_EQ(Timers(), expected);
    EXPECT_EQ(w.context.summary.alreadyProgrammed, kJobs);
    EXPECT_TRUE(w.context.summary.complete());
}

// VDR writes timers.conf a moment after a change and not when it ends: a VDR killed right
// after a run has lost what the run did. What every run does about it, end to end.
class VdrReconcileTest : public VdrProcessorTest {
protected:
    static constexpr int kJobs = 5;
    void AddJobs(const std::string& title) {
        for (int i = 0; i < kJobs; ++i)
            w.AddJob(std::to_string(700000 + i), "1", day + i * 3600, day + i * 3600 + 1800,
                     title + " " + std::to_string(i));
    }
    // Waits (bounded) until VDR has saved `count` timers.
    bool SavedTimers(size_t count) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const std::string conf = vdr_->timersConf();
            if (static_cast<size_t>(std::count(conf.begin(), conf.end(), '\n')) == count) return true;
            if (std::chrono::steady_clock::now() > bound) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // VDR killed at once (no time to save) and started again.
    void KillAndStart() {
        vdr_->stop(false);
        std::string why;
        ASSERT_TRUE(vdr_->start(&why)) << why;
    }
    // Our clock moved on past the confirmation delay (VDR keeps its own).
    void LaterBy(long seconds) {
        clock_ += seconds;
        w.inst.clock().Set(clock_);
    }
    // jobId:jobAction:pvrConfirmed of every record-database entry.
    std::vector<std::string> Db() {
        std::vector<std::string> out;
        TiXmlDocument doc;
        if (!doc.LoadFile(PvrxRecordDbPath()) || !doc.FirstChildElement()) return out;
        for (TiXmlElement* e = doc.FirstChildElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const char* c = e->Attribute(kPvrxConfirmedAttribute);
            out.push_back(std::string(e->Attribute("jobId")) + ":" + e->Attribute("jobAction") + ":" + (c ? c : "-"));
        }
        return out;
    }
    static std::vector<std::string> Entries(const char* action, const char* confirmed) {
        std::vector<std::string> out;
        for (int i = 0; i < kJobs; ++i)
            out.push_back(std::to_string(700000 + i) + ":" + action + ":" + confirmed);
        return out;
    }
    time_t clock_ = now;
};

// Jobs turned "delete", run, VDR killed at once: the timers are back, and the next run deletes
// them again.
TEST_F(VdrReconcileTest, DeleteThatVdrLostIsDoneAgain) {
    AddJobs("Folge");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(Timers().size(), static_cast<size_t>(kJobs));
    ASSERT_TRUE(SavedTimers(kJobs)) << vdr_->timersConf();
    for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(w.service.setJobAction(w.login, std::to_string(700000 + i), "delete"));
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(w.context.summary.deleted, kJobs);
    ASSERT_TRUE(Timers().empty());
    KillAndStart();
    const size_t back = Timers().size();
    std::printf("after the kill: %zu of %d deleted timers back on VDR\n", back, kJobs);
    ASSERT_EQ(back, static_cast<size_t>(kJobs)) << "VDR saved the deletes before the kill";
    EXPECT_EQ(Db(), Entries("delete", "0"));
    w.inst.TakeLog();

    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_EQ(With(log, "Deleted job's timer is back on the KERU Zone API, deleting it again: ").size(),
              static_cast<size_t>(kJobs))
        << ::testing::PrintToString(log);
    EXPECT_TRUE(With(log, "Job was alredy processed, skipping: ").empty());
    EXPECT_TRUE(Timers().empty());
    EXPECT_EQ(w.context.summary.deletedAgain, kJobs);
    EXPECT_EQ(w.context.summary.deleted, 0);
    EXPECT_NE(PvrxDescribeSummary(w.context.summary).find(", 5 deleted again, "), std::string::npos);

    // Once VDR has saved that and a listing long after shows them gone, the deletes are done.
    ASSERT_TRUE(SavedTimers(0));
    LaterBy(PvrxConfirmDelay() + 1);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(Db(), Entries("delete", "1"));
    EXPECT_EQ(w.context.summary.alreadyProgrammed, kJobs);
}

// Two runs within VDR's save delay, then VDR killed: the second run's listing showed the
// timers, yet VDR lost them. They were not confirmed by it, so the next run sets them again;
// only a listing long after the set confirms a timer, and a confirmed one that the user
// removes stays removed.
TEST_F(VdrReconcileTest, TimerSeenBeforeVdrSavedItIsSetAgain) {
    AddJobs("Folge");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.context.summary.alreadyProgrammed, kJobs);
    EXPECT_EQ(Db(), Entries("rec", "0"));
    KillAndStart();
    const size_t kept = Timers().size();
    std::printf("after two quick runs and a kill: %zu of %d timers left on VDR\n", kept, kJobs);
    ASSERT_EQ(kept, 0u) << "VDR saved the timers before the kill";
    w.inst.TakeLog();

    ASSERT_EQ(w.SyncAndProcess(), 0);
    std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_EQ(With(log, "Record job is missing on the KERU Zone API, adding it again: ").size(),
              static_cast<size_t>(kJobs))
        << ::testing::PrintToString(log);
    EXPECT_EQ(Timers().size(), static_cast<size_t>(kJobs));
    EXPECT_EQ(w.context.summary.reAdded, kJobs);
    EXPECT_EQ(w.context.summary.alreadyProgrammed, 0);
    EXPECT_EQ(PvrxDescribeSummary(w.context.summary).rfind("PVRX: Run summary: 0 programmed, 0 already programmed, 5 re-added, 0 deleted, ", 0), 0u)
        << PvrxDescribeSummary(w.context.summary);

    // Saved by VDR, and listed long after the set: confirmed.
    ASSERT_TRUE(SavedTimers(kJobs));
    LaterBy(PvrxConfirmDelay() + 1);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(Db(), Entries("rec", "1"));
    KillAndStart();
    ASSERT_EQ(Timers().size(), static_cast<size_t>(kJobs));

    // The user deletes one on VDR: it is left alone from now on.
    std::vector<std::string> lines = Timers();
    VorlexTimerRecording r;
    std::memset(&r, 0, sizeof r);
    r.version = VORLEX_VERSION_TIMER;
    r.start.version = r.end.version = VORLEX_VERSION_DATETIME;
    r.channel.version = VORLEX_VERSION_CHANNEL;
    int32_t cursor = 0;
    ASSERT_EQ(VorlexGetFirstTimerRecording(w.state.session, &cursor, &r), 0);
    ASSERT_EQ(VorlexDeleteTimerRecording(w.state.session, r.id), 0);
    w.inst.TakeLog();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    log = w.inst.TakeLog();
    EXPECT_EQ(With(log, "Record job was removed on the KERU Zone API by hand, leaving it alone: ").size(), 1u)
        << ::testing::PrintToString(log);
    EXPECT_TRUE(With(log, "Record job added: ").empty());
    EXPECT_EQ(Timers().size(), static_cast<size_t>(kJobs - 1));
    EXPECT_EQ(w.context.summary.removedByHand, 1);
    EXPECT_EQ(w.context.summary.alreadyProgrammed, kJobs - 1);
}

// The service sends the same jobs with new titles: each job still knows its own timer by its
// identity on VDR, whoever wins collisions; it is neither a conflict with itself, nor deleted
// as a local one, nor missing.
class VdrTitleChange : public VdrReconcileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VdrTitleChange, JobKeepsItsOwnTimer) {
    AddJobs("Folge");
    Start();
    w.SetRolls(300, 600);
    w.SetRemoteWins(GetParam());
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> before = Timers();
    ASSERT_EQ(before.size(), static_cast<size_t>(kJobs));
    for (int i = 0; i < kJobs; ++i)
        ASSERT_TRUE(w.service.updateJob(w.login, std::to_string(700000 + i),
                                        [i](velksim::Job& j) { j.title = "Neu " + std::to_string(i); }));
    for (int run = 0; run < 2; ++run) {
        w.inst.TakeLog();
        ASSERT_EQ(run ? (LaterBy(PvrxConfirmDelay() + 1), w.SyncAndProcess()) : w.SyncAndProcess(), 0);
        const std::vector<std::string> log = w.inst.TakeLog();
        EXPECT_TRUE(With(log, "Conflicting job's.").empty()) << ::testing::PrintToString(log);
        EXPECT_TRUE(With(log, "Conflict: Will delete local").empty()) << ::testing::PrintToString(log);
        EXPECT_TRUE(With(log, "adding it again").empty()) << ::testing::PrintToString(log);
        EXPECT_EQ(With(log, "Job was alredy processed, skipping: ").size(), static_cast<size_t>(kJobs));
        EXPECT_EQ(Timers(), before);
        EXPECT_EQ(w.context.summary.alreadyProgrammed, kJobs);
        EXPECT_EQ(w.context.summary.skippedConflict, 0);
    }
    EXPECT_EQ(Db(), Entries("rec", "1"));
}

INSTANTIATE_TEST_SUITE_P(Priorities, VdrTitleChange, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "WebWins" : "LocalWins"); });

// Rounds of a run killed by a VDR restart in its middle, then two quick runs and VDR killed
// right after them: at the end every job has exactly one timer. Run by hand (it takes a
// minute): --gtest_also_run_disabled_tests --gtest_filter='*KillRounds*'.
class VdrKillRounds : public VdrProcessorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VdrKillRounds, DISABLED_LeaveEveryJobOneTimer) {
    constexpr int kJobs = 100, kRounds = 4;
    std::vector<std::string> expected;
    for (int i = 0; i < kJobs; ++i) {
        const time_t start = day + i * 1800;
        const int channel = i % 2 ? 2 : 1;
        w.AddJob(std::to_string(90000 + i), std::to_string(channel), start, start + 1500, "Runde " + std::to_string(i));
        expected.push_back(Line(channel, start, start + 1500, "Runde " + std::to_string(i)));
    }
    std::sort(expected.begin(), expected.end());
    Start();
    w.SetRemoteWins(GetParam());
    ASSERT_EQ(w.Sync(), 0);
    std::string why;
    for (int round = 0; round < kRounds; ++round) {
        int rc = -1;
        const int before = w.inst.CountLogged("Record job added: ");
        std::thread run([&] { rc = w.Process(); });
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (w.inst.CountLogged("Record job added: ") < before + 10 + round * 5 &&
               std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        vdr_->stop(false);
        ASSERT_TRUE(vdr_->start(&why)) << why;
        run.join();
        ASSERT_EQ(rc, 0);
        // A run that sets what VDR lost, a quick one that lists it, and VDR killed before it
        // saved.
        ASSERT_EQ(w.Process(), 0);
        ASSERT_EQ(w.Process(), 0);
        vdr_->stop(false);
        ASSERT_TRUE(vdr_->start(&why)) << why;
        std::printf("round %d: %zu timers on VDR after the kills; %s\n", round, Timers().size(),
                    PvrxDescribeSummary(w.context.summary).c_str());
    }
    // Runs until nothing changes any more, with VDR given time to save in between.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(w.Process(), 0);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        w.inst.clock().Set(std::time(nullptr) + 3600 * (i + 1));
    }
    const std::vector<std::string> timers = Timers();
    size_t lost = 0;
    for (const std::string& e : expected)
        if (!std::binary_search(timers.begin(), timers.end(), e)) ++lost;
    std::printf("after %d kill rounds (%s): %zu of %d jobs without a timer, %zu timers in all\n", kRounds,
                GetParam() ? "web wins" : "local wins", lost, kJobs, timers.size());
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(timers, expected);
}

INSTANTIATE_TEST_SUITE_P(Priorities, VdrKillRounds, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "WebWins" : "LocalWins"); });

// A VDR that accepts the connection and never answers (SIGSTOP): the first call runs out of
// its limit, and the run asks nothing more, with one error line and every job left open.
TEST_F(VdrProcessorTest, FrozenVdrEndsTheRunAfterOneCall) {
    for (int i = 0; i < 5; ++i)
        w.AddJob(std::to_string(2000 + i), "1", day + i * 3600, day + i * 3600 + 1800, "Frozen " + std::to_string(i));
    Start();
    ASSERT_EQ(w.Sync(), 0);
    // Past the engine's short-lived copy of the channel list, so the first call meets VDR.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    ASSERT_EQ(kill(vdr_->pid(), SIGSTOP), 0);
    // Call count and log both start from zero here, so the checks below see only the run against
    // the frozen VDR.
    PvrxResetPvrCallCount();
    w.inst.TakeLog();
    const int rc = w.Process();
    // Woken before the first assertion, so a failing check cannot leave VDR stopped.
    kill(vdr_->pid(), SIGCONT);
    ASSERT_EQ(rc, 0);
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_EQ(PvrxPvrCallCount(), 1u);
    ASSERT_EQ(With(log, "ERROR:").size(), 1u) << ::testing::PrintToString(log);
    EXPECT_NE(With(log, "ERROR:")[0].find("PVRX: VDR 127.0.0.1:" + std::to_string(vdr_->port()) +
                                          " is not available (no answer within "),
              std::string::npos)
        << With(log, "ERROR:")[0];
    // A VDR that gives no answer must not be taken for a missing channel assignment.
    EXPECT_TRUE(With(log, "was not asigned").empty());
    EXPECT_EQ(w.context.summary.notReached, 5);
    TiXmlDocument db;
    // Holds when the job database cannot be loaded and also when its root element is absent or has
    // no children.
    EXPECT_FALSE(db.LoadFile(PvrxRecordDbPath()) && db.FirstChildElement() &&
                 db.FirstChildElement()->FirstChildElement())
        << "no job entered";
}

// `velkforPC --sync-now` over a real VDR: its exit status and summary for each kind of run.
struct ExitCase {
    // Becomes part of the test name, so it may hold only letters and digits.
    const char* name;
    // Runs after Start() and before the program. A plain function pointer takes only lambdas
    // without captures, hence the two parameters.
    void (*before)(VdrProcessorTest&, World&);
    int status;
    const char* summary;  // start of the standard output
    const char* errorLine;  // part of the one error line of the run; empty: none; null: not looked at
};
// GoogleTest finds this by its name and the argument's type, and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class VdrSyncNow : public VdrProcessorTest, public ::testing::WithParamInterface<ExitCase> {
protected:
    void SetUp() override {
        VdrProcessorTest::SetUp();
        // A skip in the base SetUp() only returns from that function, so it has to be asked for
        // here.
        if (IsSkipped()) return;
        // Without a source of its own, the check looks at the machine's real interfaces, as the
        // program will. The fixed LAN table is put back before the skip, so it is in place again
        // on either path.
        QRTSetNetSnapshotSource(nullptr);
        const bool connected = QRTHasInternetConnect() != 0;
        QRTSetNetSnapshotSource([](velk::NetSnapshot* out) {
            *out = velktest::ScopedNetTable::Lan();
            return true;
        });
        if (!connected) GTEST_SKIP() << "this machine has no default route, so the program does not sync";
    }
};

TEST_P(VdrSyncNow, ExitStatusAndSummary) {
    const ExitCase& c = GetParam();
    w.AddServiceChannel("3", "Gamma");
    w.AddJob("301", "1", day, day + 1800, "One");
    w.AddJob("302", "2", day + 3600, day + 5400, "Two");
    Start();
    c.before(*this, w);
    const auto began = std::chrono::steady_clock::now();
    const SyncNowOutcome run = RunSyncNow(w.inst.root());
    // The figure for the record; limits are checked by the lines, not by the clock.
    std::printf("%s: the run took %.1f s\n", c.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    if (vdr_->running()) kill(vdr_->pid(), SIGCONT);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // Standard output shows the log's summary line without its tag.
    EXPECT_EQ(run.out.rfind(c.summary, 0), 0u) << run.out;
    const std::vector<std::string> errors = With(w.inst.LogLines(), "ERROR:");
    if (!c.errorLine) {
        // The sync's own error lines.
    } else if (*c.errorLine) {
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        EXPECT_NE(errors[0].find(c.errorLine), std::string::npos) << errors[0];
    } else {
        EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, VdrSyncNow,
    ::testing::Values(
        ExitCase{"AllProgrammed", [](VdrProcessorTest&, World&) {}, 0,
                 "Run summary: 2 programmed, 0 already programmed, 0 deleted, 0 skipped for a conflict, 0 "
                 "refused, 0 on an unassigned channel, 0 not reached\n",
                 ""},
        ExitCase{"UnassignedChannel",
                 [](VdrProcessorTest&, World& w) { w.AddJob("303", "3", w.now0 + 30 * 3600, w.now0 + 31 * 3600, "Three"); },
                 3, "Run summary: 2 programmed, 0 already programmed, 0 deleted, 0 skipped for a conflict, 0 "
                    "refused, 1 on an unassigned channel, 0 not reached\n",
                 ""},
        ExitCase{"VdrStopped", [](VdrProcessorTest& t, World&) { t.vdr_->stop(false); }, 3,
                 "Run summary: 0 programmed, 0 already programmed, 0 deleted, 0 skipped for a conflict, 0 "
                 "refused, 0 on an unassigned channel, 2 not reached (PVR not available: connection refused)\n",
                 "is not available (connection refused)"},
        ExitCase{"VdrFrozen",
                 [](VdrProcessorTest& t, World&) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(3200));
                     kill(t.vdr_->pid(), SIGSTOP);
                 },
                 3,
                 "Run summary: 0 programmed, 0 already programmed, 0 deleted, 0 skipped for a conflict, 0 "
                 "refused, 0 on an unassigned channel, 2 not reached (PVR not available: no answer within ",
                 "is not available (no answer within "},
        // A port that is no number is reported and the default port is used, where no VDR listens here.
        ExitCase{"PortNotANumber", [](VdrProcessorTest& t, World&) { t.SetInstall("vdrPort", "64l9"); }, 3,
                 "Run summary: 0 programmed, 0 already programmed, 0 deleted, 0 skipped for a conflict, 0 "
                 "refused, 0 on an unassigned channel, 2 not reached (PVR not available: ",
                 nullptr},
        ExitCase{"HostNotAName", [](VdrProcessorTest& t, World&) { t.SetInstall("vdrHost", "vdr box"); }, 3,
                 "Run summary: 0 programmed, 0 already programmed, 0 deleted, 0 skipped for a conflict, 0 "
                 "refused, 0 on an unassigned channel, 2 not reached (PVR not available: vdrHost \"vdr box\" "
                 "is not a host name",
                 "is not available (vdrHost \"vdr box\" is not a host name)"},
        ExitCase{"HostUnknown", [](VdrProcessorTest& t, World&) { t.SetInstall("vdrHost", "vdr.invalid"); }, 3,
                 "Run summary: 0 programmed, 0 already programmed, 0 deleted, 0 skipped for a conflict, 0 "
                 "refused, 0 on an unassigned channel, 2 not reached (PVR not available: ",
                 "PVRX: VDR vdr.invalid:"},
        ExitCase{"SyncFails", [](VdrProcessorTest&, World& w) { w.service.stop(); }, 1, "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
