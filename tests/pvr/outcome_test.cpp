// What a run does with every due job, and what it reports: timers the recorder lost are set
// again, the job's own timer is not taken for a collision, a recorder that does not answer
// ends the run's calls with one line, absurd rolls are clamped, and the closing summary
// counts each outcome. Against the simulated recorder through the Vorlex library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>
#include <unistd.h>

#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/pvr/PvrxWorld.h"
#include "platform/Files.h"
#include "tray/pvr/PvrxJobDB.h"
#include "tray/pvr/PvrxRecordDbOwner.h"
#include "tray/pvr/PvrxProcessor.h"
#include "tray/pvr/PvrxSettings.h"
#include "tests/support/VorlexTime.h"

using namespace pvrxtest;

namespace {

time_t At(int hour, int minute, int day = 11) { return Local(2026, 3, day, hour, minute); }

std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
}

class OutcomeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
    void SetUp() override {
        w.AddServiceChannel("1", "Das Erste");
        w.AddServiceChannel("2", "ZDF");
        w.AddServiceChannel("3", "arte", "de|fr", "culture");
        w.AddPvrChannel(1, "Erste HD");
        w.AddPvrChannel(2, "ZDF HD");
        w.AddPvrChannel(3, "arte HD");
    }
    void TearDown() override { ::unsetenv("VORLEX_TIME_SCALE"); }
    void Start() {
        w.Start();
        w.Assign("1", 1);
        w.Assign("2", 2);
        w.inst.TakeLog();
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
    const PvrxRunSummary& Summary() const { return w.context.summary; }
    // A run whose listing is taken long enough after the last changes to confirm them.
    int ConfirmingRun() {
        clock_ += PvrxConfirmDelay() + 1;
        w.SetClock(clock_);
        return w.SyncAndProcess();
    }

    time_t clock_ = Local(2026, 3, 10, 12, 0);
    World w{clock_};
};

// A timer is trusted only once a listing taken long enough after it was set has shown it:
// lost before that, it is set again; lost after that, the user removed it and it stays away.
struct LossCase {
    const char* name;
    int confirmingRuns;  // runs between programming and the loss
    bool setAgain;
    bool longAfter;      // those runs come long enough after the set to confirm it
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class LostTimers : public OutcomeTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LostTimers, UnconfirmedOnesAreSetAgainConfirmedOnesStayRemoved) {
    const LossCase& c = GetParam();
    w.AddJob("101", "1", At(20, 15), At(21, 45), "Tatort");
    w.AddJob("102", "2", At(19, 0), At(19, 20), "heute");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(w.Timers().size(), 2u);
    EXPECT_EQ(Db(), (std::vector<std::string>{"101:rec:0", "102:rec:0"}));
    for (int i = 0; i < c.confirmingRuns; ++i) ASSERT_EQ(c.longAfter ? ConfirmingRun() : w.SyncAndProcess(), 0);
    w.inst.TakeLog();

    w.LoseTimers();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = w.inst.TakeLog();
    if (c.setAgain) {
        EXPECT_EQ(With(log, "Record job is missing on the KERU Zone API, adding it again: ").size(), 2u);
        EXPECT_EQ(With(log, "Record job added: ").size(), 2u);
        EXPECT_EQ(w.TimerLines(), (std::vector<std::string>{"1 20:15-21:45 Tatort", "2 19:00-19:20 heute"}));
        EXPECT_EQ(Summary().reAdded, 2);
        EXPECT_EQ(Summary().programmed, 0);
    } else {
        EXPECT_EQ(With(log, "Record job was removed on the KERU Zone API by hand, leaving it alone: ").size(), 2u);
        EXPECT_TRUE(w.Timers().empty());
        EXPECT_EQ(Summary().removedByHand, 2);
        EXPECT_EQ(Summary().alreadyProgrammed, 0);
        EXPECT_NE(PvrxDescribeSummary(Summary()).find(", 2 removed on the PVR by hand, left alone, "),
                  std::string::npos);
    }

    // Whatever happened, a later run finds exactly one timer per job and confirms it.
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(ConfirmingRun(), 0);
    EXPECT_EQ(w.Timers().size(), c.setAgain ? 2u : 0u);
    EXPECT_EQ(Db(), (std::vector<std::string>{"101:rec:1", "102:rec:1"}));
    EXPECT_TRUE(With(w.inst.TakeLog(), "Record job added: ").empty());
}

INSTANTIATE_TEST_SUITE_P(Losses, LostTimers,
                         ::testing::Values(LossCase{"BeforeAnyLaterRunSawThem", 0, true, false},
                                           // Seen, but too soon after the set: the PVR may not
                                           // have saved them yet (a VDR saves 2 s after a change).
                                           LossCase{"SeenTooSoonAfterTheSet", 2, true, false},
                                           LossCase{"AfterALaterRunSawThem", 1, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The record database belongs to one PVR: after a change of PVR the jobs it holds as done
// are programmed on the new one (which has none of their timers), not taken as removed by hand.
struct PvrChangeCase {
    const char* name;
    const char* owner;  // what "seJobDB.pvr" says before the run; null: no such file
    bool programmedAnew;
};
void PrintTo(const PvrChangeCase& c, std::ostream* os) { *os << c.name; }

class RecordDbOfAnotherPvr : public OutcomeTest, public ::testing::WithParamInterface<PvrChangeCase> {};

TEST_P(RecordDbOfAnotherPvr, IsSetAsideAndTheJobsAreProgrammedAnew) {
    const PvrChangeCase& c = GetParam();
    w.AddJob("101", "1", At(20, 15), At(21, 45), "Tatort");
    w.AddJob("102", "2", At(19, 0), At(19, 20), "heute");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(ConfirmingRun(), 0);
    const std::string dir = PvrxRecordDbPath().substr(0, PvrxRecordDbPath().rfind('/') + 1);
    std::string text;
    ASSERT_TRUE(VelkReadWholeFile(dir + kPvrxRecordDbOwnerFile, &text));
    EXPECT_EQ(text, "sim\n");
    std::string before;
    ASSERT_TRUE(VelkReadWholeFile(PvrxRecordDbPath(), &before));

    // The recorder now in use holds none of the timers.
    w.LoseTimers();
    std::remove((dir + kPvrxRecordDbOwnerFile).c_str());
    if (c.owner) {
        ASSERT_TRUE(VelkWriteFileAtomic(dir + kPvrxRecordDbOwnerFile, c.owner, std::strlen(c.owner)));
    }
    w.inst.TakeLog();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = w.inst.TakeLog();
    ASSERT_TRUE(VelkReadWholeFile(dir + kPvrxRecordDbOwnerFile, &text));
    EXPECT_EQ(text, "sim\n");
    if (c.programmedAnew) {
        EXPECT_EQ(With(log, "PVRX JOB DB: The PVR changed from vdr box:6419 to sim: the record database of vdr box:6419 "
                            "is kept as seJobDB.previous.xml").size(), 1u);
        EXPECT_EQ(w.TimerLines(), (std::vector<std::string>{"1 20:15-21:45 Tatort", "2 19:00-19:20 heute"}));
        EXPECT_EQ(Summary().programmed, 2);
        EXPECT_EQ(Summary().removedByHand, 0);
        std::string kept;
        ASSERT_TRUE(VelkReadWholeFile(dir + kPvrxPreviousRecordDbFile, &kept));
        EXPECT_EQ(kept, before);
        ASSERT_TRUE(VelkReadWholeFile(dir + kPvrxPreviousRecordDbOwnerFile, &text));
        EXPECT_EQ(text, "vdr box:6419\n");
    } else {
        EXPECT_TRUE(With(log, "The PVR changed").empty());
        EXPECT_TRUE(w.Timers().empty());
        EXPECT_EQ(Summary().removedByHand, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, RecordDbOfAnotherPvr,
                         ::testing::Values(PvrChangeCase{"WrittenForAnotherPvr", "vdr box:6419\n", true},
                                           PvrChangeCase{"WrittenForThisPvr", "sim\n", false},
                                           // Files of older versions name no PVR: taken as this one's.
                                           PvrChangeCase{"NamingNoPvr", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Changing back to a PVR used before takes its own record database up again.
TEST_F(OutcomeTest, ChangingBackToAPvrTakesItsRecordDatabaseAgain) {
    w.AddJob("101", "1", At(20, 15), At(21, 45), "Tatort");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    std::string simDb, vdrDb;
    ASSERT_TRUE(VelkReadWholeFile(PvrxRecordDbPath(), &simDb));
    ASSERT_TRUE(PvrxTakeRecordDbFor("vdr box:6419"));
    EXPECT_NE(::access(PvrxRecordDbPath().c_str(), F_OK), 0);
    const std::string other = "<?xml version=\"1.0\" ?>\n<seJobDB />\n";
    ASSERT_TRUE(VelkWriteFileAtomic(PvrxRecordDbPath(), other.data(), other.size()));
    ASSERT_TRUE(PvrxTakeRecordDbFor("vdr box:6419"));  // the same PVR: nothing moves
    ASSERT_TRUE(VelkReadWholeFile(PvrxRecordDbPath(), &vdrDb));
    EXPECT_EQ(vdrDb, other);

    ASSERT_TRUE(PvrxTakeRecordDbFor("sim"));
    std::string now;
    ASSERT_TRUE(VelkReadWholeFile(PvrxRecordDbPath(), &now));
    EXPECT_EQ(now, simDb);
    const std::string dir = PvrxRecordDbPath().substr(0, PvrxRecordDbPath().rfind('/') + 1);
    ASSERT_TRUE(VelkReadWholeFile(dir + kPvrxPreviousRecordDbFile, &now));
    EXPECT_EQ(now, other);
    ASSERT_TRUE(VelkReadWholeFile(dir + kPvrxPreviousRecordDbOwnerFile, &now));
    EXPECT_EQ(now, "vdr box:6419\n");
    EXPECT_EQ(::access((dir + "seJobDB.swap.xml").c_str(), F_OK), -1);
}

// The simulated recorder keeps a timer's job identity with the reservation.
TEST_F(OutcomeTest, TimersCarryTheirJobsUid) {
    w.AddJob("401", "1", At(20, 15), At(21, 45), "Tatort");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    std::vector<std::string> ids;
    VorlexJobTimerRecording r;
    std::memset(&r, 0, sizeof r);
    r.recording.version = VORLEX_VERSION_JOB_TIMER;
    r.recording.start.version = r.recording.end.version = VORLEX_VERSION_DATETIME;
    r.recording.channel.version = VORLEX_VERSION_CHANNEL;
    int32_t cursor = 0;
    for (int32_t rc = VorlexGetFirstTimerRecording(w.state.session, &cursor, &r.recording); rc == 0;
         rc = VorlexGetNextTimerRecording(w.state.session, &cursor, &r.recording))
        ids.push_back(r.jobId);
    EXPECT_EQ(ids, std::vector<std::string>{"401"});
}

// A timer set before timers carried their job's uid is still the job's own by its channel,
// time and title: it is neither missing nor a collision.
class OlderTimer : public OutcomeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OlderTimer, IsFoundByTitleAndTime) {
    w.AddJob("501", "1", At(20, 15), At(21, 45), "Tatort");
    Start();
    w.SetRemoteWins(GetParam());
    ASSERT_EQ(w.SyncAndProcess(), 0);
    w.LoseTimers();
    w.AddLocalTimer(1, At(20, 15), At(21, 45), "Tatort");
    w.inst.TakeLog();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(ConfirmingRun(), 0);
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_EQ(With(log, "Job was alredy processed, skipping: ").size(), 2u) << ::testing::PrintToString(log);
    EXPECT_TRUE(With(log, "adding it again").empty());
    EXPECT_TRUE(With(log, "Conflict").empty());
    EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"1 20:15-21:45 Tatort"});
    EXPECT_EQ(Db(), std::vector<std::string>{"501:rec:1"});
}

INSTANTIATE_TEST_SUITE_P(Priorities, OlderTimer, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "WebWins" : "LocalWins"); });

// A "delete" job removes its own timer only: another web job's timer in its window, which
// names that job, stays.
TEST_F(OutcomeTest, DeleteJobLeavesAnotherJobsTimerAlone) {
    w.AddJob("601", "1", At(20, 0), At(21, 0), "Film");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    VorlexJobTimerRecording other;
    std::memset(&other, 0, sizeof other);
    VorlexTimerRecording& r = other.recording;
    r.version = VORLEX_VERSION_JOB_TIMER;
    r.start = velktest::VorlexLocalTime(At(20, 20));
    r.end = velktest::VorlexLocalTime(At(20, 40));
    r.recordingMode = 2;
    r.recordingType = 8;
    r.mappedCode = r.reservedCode = VORLEX_NO_CODE;
    r.channel.version = VORLEX_VERSION_CHANNEL;
    r.channel.chNumber = r.channel.displayNumber = 1;
    std::strcpy(r.title, "Kurz");
    std::strcpy(other.jobId, "602");
    ASSERT_EQ(VorlexSetTimerRecording(w.state.session, &r), 0);
    ASSERT_EQ(w.TimerLines().size(), 2u);

    ASSERT_TRUE(w.service.setJobAction(w.login, "601", "delete"));
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"1 20:20-20:40 Kurz"});
    EXPECT_EQ(Summary().deleted, 1);
}

// With web recordings winning, a job that takes another web job's timer away does so once:
// the other job's entry does not set it again (which would take this one's away in turn).
TEST_F(OutcomeTest, WebJobThatLostItsTimerToAnotherIsNotSetAgain) {
    w.AddJob("701", "1", At(20, 0), At(21, 0), "Erster");
    Start();
    w.SetRemoteWins(true);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    w.AddJob("702", "2", At(20, 30), At(21, 30), "Zweiter");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(w.TimerLines(), std::vector<std::string>{"2 20:30-21:30 Zweiter"});
    for (int run = 0; run < 3; ++run) {
        w.inst.TakeLog();
        ASSERT_EQ(run == 2 ? ConfirmingRun() : w.SyncAndProcess(), 0);
        const std::vector<std::string> log = w.inst.TakeLog();
        EXPECT_TRUE(With(log, "Record job added: ").empty()) << run << ::testing::PrintToString(log);
        EXPECT_TRUE(With(log, "Conflict: Will delete local").empty()) << run;
        EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"2 20:30-21:30 Zweiter"}) << run;
    }
}

// Web job K's timer is moved to make room for a new job, and the recorder refuses both the
// moved timer and K's old one back: K has no timer, so its record entry must not keep the
// next run from setting it, and the run counts K as refused, not as programmed.
struct MovedTimerCase {
    const char* name;
    int confirmingRuns;  // runs between programming K and the one that moves it
};
void PrintTo(const MovedTimerCase& c, std::ostream* os) { *os << c.name; }

class MovedTimerRefused : public OutcomeTest, public ::testing::WithParamInterface<MovedTimerCase> {};

TEST_P(MovedTimerRefused, IsCountedRefusedAndSetAgainByTheNextRun) {
    w.AddJob("1201", "1", At(20, 0), At(20, 3), "Short old");  // recorded 19:55-20:13
    Start();
    w.SetRolls(300, 600);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    for (int i = 0; i < GetParam().confirmingRuns; ++i) ASSERT_EQ(ConfirmingRun(), 0);
    ASSERT_EQ(w.TimerLines(), std::vector<std::string>{"1 19:55-20:13 Short old"});

    // Neither the shortened window nor the old one (18 minutes) is long enough any more.
    w.SetEngineRule("minDurationSeconds", "1100");
    w.AddJob("1202", "2", At(20, 5), At(21, 0), "New");
    w.inst.TakeLog();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    std::vector<std::string> log = w.inst.TakeLog();
    ASSERT_EQ(With(log, "ERROR:Restoring failed got error (809 ").size(), 1u);
    EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"2 20:04-21:10 New"});
    EXPECT_EQ(Summary().programmed, 1);
    EXPECT_EQ(Summary().alreadyProgrammed, 0);
    EXPECT_EQ(Summary().refused, 1);
    EXPECT_EQ(Summary().refusedCodes, (std::map<int, int>{{809, 1}}));
    EXPECT_FALSE(Summary().complete());
    EXPECT_EQ(Db(), (std::vector<std::string>{"1201:rec:0", "1202:rec:0"}));

    w.SetEngineRule("minDurationSeconds", "0");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    log = w.inst.TakeLog();
    EXPECT_EQ(With(log, "adding it again: ").size(), 1u);
    EXPECT_EQ(With(log, "Record job added: ").size(), 1u);
    std::vector<std::string> timers = w.TimerLines();
    ASSERT_EQ(timers.size(), 2u);
    std::sort(timers.begin(), timers.end());
    EXPECT_EQ(timers[0].rfind("1 19:55-", 0), 0u) << timers[0];
    EXPECT_EQ(Summary().reAdded, 1);
    EXPECT_TRUE(Summary().complete());
}

INSTANTIATE_TEST_SUITE_P(Confirmation, MovedTimerRefused,
                         ::testing::Values(MovedTimerCase{"SetByTheRunBefore", 0},
                                           MovedTimerCase{"SeenByALaterRun", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Web job K's timer, confirmed, is moved to make room for a new job: the moved timer is new to
// the recorder, so K's entry waits for its confirmation again, and a recorder that loses it
// gets it set again.
TEST_F(OutcomeTest, MovedTimerWaitsForItsConfirmationAgain) {
    w.AddJob("1301", "1", At(20, 0), At(20, 3), "Short old");  // recorded 19:55-20:13
    Start();
    w.SetRolls(300, 600);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(ConfirmingRun(), 0);
    ASSERT_EQ(Db(), std::vector<std::string>{"1301:rec:1"});
    w.AddJob("1302", "2", At(20, 5), At(21, 0), "New");
    w.inst.TakeLog();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(With(w.inst.TakeLog(), "Record job updated: ").size(), 1u);
    EXPECT_EQ(Db(), (std::vector<std::string>{"1301:rec:0", "1302:rec:0"}));

    w.LoseTimers();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(Summary().reAdded, 2);
    EXPECT_EQ(Summary().removedByHand, 0);
    EXPECT_EQ(w.TimerLines().size(), 2u);
}

// A timer set by an earlier run whose record was lost (a kill between setting it and writing
// the record database): it is the job's own, whoever wins collisions.
class OwnTimer : public OutcomeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OwnTimer, IsEnteredAsProgrammedNotTakenForACollision) {
    w.AddJob("201", "1", At(20, 15), At(21, 45), "Tatort");
    Start();
    w.SetRolls(300, 600);
    w.SetRemoteWins(GetParam());
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(w.TimerLines(), std::vector<std::string>{"1 20:10-21:55 Tatort"});
    ASSERT_EQ(std::remove(PvrxRecordDbPath().c_str()), 0);
    w.inst.TakeLog();

    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_TRUE(With(log, "Conflicting job's.").empty());
    EXPECT_TRUE(With(log, "Conflict: Will delete local").empty());
    EXPECT_EQ(With(log, "Record job found on the KERU Zone API: 20:15 11.03, [rec] \"Tatort\" (201)").size(), 1u);
    EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"1 20:10-21:55 Tatort"});
    // When it was set is not known: it waits for a listing long enough from now.
    EXPECT_EQ(Db(), std::vector<std::string>{"201:rec:0"});
    EXPECT_EQ(Summary().alreadyProgrammed, 1);
    EXPECT_TRUE(Summary().complete());
}

// The service sends the job again with a new title: its timer is still the job's own, neither
// a collision with itself nor missing, whoever wins collisions; the timer stays as it is.
TEST_P(OwnTimer, IsKnownByItsUidWhenTheTitleChanges) {
    w.AddJob("211", "1", At(20, 15), At(21, 45), "Folge 1");
    w.AddJob("212", "1", At(22, 0), At(23, 0), "Folge 2");
    Start();
    w.SetRolls(300, 600);
    w.SetRemoteWins(GetParam());
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> timers = w.TimerLines();
    ASSERT_EQ(timers.size(), 2u);
    for (const char* uid : {"211", "212"})
        ASSERT_TRUE(w.service.updateJob(w.login, uid, [](velksim::Job& j) { j.title = "Neu " + j.title; }));
    w.inst.TakeLog();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_TRUE(With(log, "Conflict").empty()) << ::testing::PrintToString(log);
    EXPECT_TRUE(With(log, "adding it again").empty());
    EXPECT_EQ(With(log, "Job was alredy processed, skipping: ").size(), 2u);
    EXPECT_EQ(w.TimerLines(), timers);
    EXPECT_EQ(Summary().alreadyProgrammed, 2);
}

INSTANTIATE_TEST_SUITE_P(Priorities, OwnTimer, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "WebWins" : "LocalWins"); });

// A recorder that does not answer, or fails every call: the first failed call ends the run's
// PVR calls with one error line, no job is taken for an unassigned channel, and every job not
// done stays out of the record database for the next run.
struct DownCase {
    const char* name;
    const char* fault;
    const char* value;
};
void PrintTo(const DownCase& c, std::ostream* os) { *os << c.name; }

class RecorderDown : public OutcomeTest, public ::testing::WithParamInterface<DownCase> {};

TEST_P(RecorderDown, EndsTheRunsCallsWithOneLineAndKeepsTheJobsOpen) {
    const DownCase& c = GetParam();
    for (int i = 0; i < 6; ++i)
        w.AddJob(std::to_string(301 + i), i % 2 ? "2" : "1", At(14 + i, 0), At(14 + i, 30), "Job " + std::to_string(i));
    w.AddJob("399", "3", At(23, 0), At(23, 30), "Unassigned");
    Start();
    ASSERT_EQ(w.Sync(), 0);
    // Every call of the library gives up after 150 ms.
    ::setenv("VORLEX_TIME_SCALE", "0.01", 1);
    w.SetEngineFault(c.fault, c.value);
    w.inst.TakeLog();
    ASSERT_EQ(w.Process(), 0);
    const std::vector<std::string> log = w.inst.TakeLog();

    EXPECT_EQ(With(log, "ERROR:").size(), 1u) << ::testing::PrintToString(log);
    EXPECT_EQ(With(log, "ERROR:PVRX: KERU Zone API is not available (").size(), 1u);
    EXPECT_TRUE(With(log, "was not asigned").empty());
    EXPECT_EQ(w.assigner.asked, 0);
    EXPECT_TRUE(Db().empty());
    EXPECT_EQ(Summary().notReached, 7);
    EXPECT_FALSE(Summary().pvrUnavailable.empty());
    EXPECT_FALSE(Summary().complete());
    EXPECT_EQ(With(log, "PVRX: Run summary: 0 programmed, ").size(), 1u);
    EXPECT_NE(log.back().find("7 not reached (PVR not available: "), std::string::npos) << log.back();

    // Back again: the next run does them all.
    ::unsetenv("VORLEX_TIME_SCALE");
    w.SetEngineFault(c.fault, c.name[0] == 'S' ? "0" : "false");
    ASSERT_EQ(w.Process(), 0);
    EXPECT_EQ(w.Timers().size(), 6u);
    EXPECT_EQ(Summary().programmed, 6);
    EXPECT_EQ(Summary().unassigned, 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, RecorderDown,
                         ::testing::Values(DownCase{"SlowerThanTheCallLimit", "slowMs", "400"},
                                           DownCase{"ListsFail", "failLists", "true"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutcomeTest, RefusalOfOneTimerIsNoReasonToStop) {
    w.AddJob("501", "1", At(20, 0), At(21, 0), "One");
    w.AddJob("502", "2", At(22, 0), At(23, 0), "Two");
    Start();
    w.SetEngineFault("forceStatus", "822");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_EQ(With(log, "ERROR:Adding failed got error (822 - ").size(), 2u);
    EXPECT_TRUE(With(log, "is not available").empty());
    EXPECT_EQ(Summary().refused, 2);
    EXPECT_EQ(Summary().refusedCodes, (std::map<int, int>{{822, 2}}));
    EXPECT_TRUE(Summary().pvrUnavailable.empty());
}

// Rolls from a hand-edited hive are held to what the PVR page offers (0 to 120 minutes).
struct RollCase {
    const char* name;
    uint32_t pre, post;
    const char* timer;
};
void PrintTo(const RollCase& c, std::ostream* os) { *os << c.name; }

class AbsurdRolls : public OutcomeTest, public ::testing::WithParamInterface<RollCase> {};

TEST_P(AbsurdRolls, AreClampedWithOneLine) {
    const RollCase& c = GetParam();
    w.AddJob("601", "1", At(18, 0), At(18, 30), "Early");
    w.AddJob("602", "2", At(22, 0), At(22, 30), "Late");
    Start();
    w.SetRolls(static_cast<int>(c.pre), static_cast<int>(c.post));
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_EQ(With(log, "PVRX: Rolls outside 0 to 7200 seconds are clamped").size(), 1u);
    const std::vector<std::string> timers = w.TimerLines();
    ASSERT_FALSE(timers.empty());
    EXPECT_EQ(timers[0], c.timer);
    EXPECT_EQ(Summary().programmed, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Hive, AbsurdRolls,
    ::testing::Values(RollCase{"NegativePostRoll", 0, 0xFFFFF1F0u, "1 18:00-18:30 Early"},
                      RollCase{"MostNegativePreRoll", 0x80000000u, 0, "1 18:00-18:30 Early"},
                      RollCase{"HugePreRoll", 100000, 60, "1 16:00-18:31 Early"}),
    [](const auto& info) { return std::string(info.param.name); });

// One run with every outcome: the closing line counts each kind once per due job.
TEST_F(OutcomeTest, SummaryCountsEveryDueJobOnce) {
    w.AddJob("701", "1", At(14, 0), At(15, 0), "Done before");
    w.AddJob("702", "1", At(16, 0), At(17, 0), "Turned delete");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(w.SyncAndProcess(), 0);  // confirms both

    ASSERT_TRUE(w.service.setJobAction(w.login, "702", "delete"));
    w.AddJob("703", "2", At(18, 0), At(19, 0), "New");
    w.AddLocalTimer(2, At(20, 0), At(21, 0), "Own recording");
    w.AddJob("704", "2", At(20, 15), At(20, 45), "Collides");
    w.AddJob("705", "3", At(22, 0), At(23, 0), "Unassigned");
    w.AddJob("706", "1", At(11, 0, 10), At(11, 30, 10), "Outdated");
    w.inst.TakeLog();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const PvrxRunSummary& s = Summary();
    EXPECT_TRUE(s.ran);
    EXPECT_EQ(s.programmed, 1);
    EXPECT_EQ(s.alreadyProgrammed, 1);
    EXPECT_EQ(s.deleted, 1);
    EXPECT_EQ(s.skippedConflict, 1);
    EXPECT_EQ(s.refused, 0);
    EXPECT_EQ(s.unassigned, 1);
    EXPECT_EQ(s.notReached, 0);
    EXPECT_FALSE(s.complete()) << "the unassigned job is not programmed";
    EXPECT_EQ(With(w.inst.TakeLog(), "PVRX: Run summary: "),
              std::vector<std::string>{"PVRX: Run summary: 1 programmed, 1 already programmed, 1 deleted, 1 skipped "
                                       "for a conflict, 0 refused, 1 on an unassigned channel, 0 not reached"});
}

// The channel question: once per service channel and run, about the job that raised it.
TEST_F(OutcomeTest, ChannelQuestionIsAskedOncePerChannelAndRun) {
    w.AddServiceChannel("4", "KiKA", "de", "children");
    w.AddJob("801", "3", At(20, 15), At(21, 0), "Le Mepris");
    w.AddJob("802", "4", At(21, 0), At(22, 0), "Sandmann");
    w.AddJob("803", "3", At(22, 0), At(23, 0), "Tracks");
    w.AddJob("804", "4", At(23, 0), At(23, 30), "Logo");
    Start();
    w.assigner.answer = FakeAssigner::Answer::Cancel;
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.assigner.askedFor, (std::vector<std::string>{"3", "4"}));
    ASSERT_EQ(w.assigner.questions.size(), 2u);
    EXPECT_EQ(w.assigner.questions[0].title, "Le Mepris");
    EXPECT_EQ(w.assigner.questions[0].start, At(20, 15));
    EXPECT_EQ(w.assigner.questions[1].title, "Sandmann");
    EXPECT_EQ(With(w.inst.TakeLog(), "was not asigned to a KERU Zone Channel!").size(), 4u);
    EXPECT_EQ(Summary().unassigned, 4);

    // The next run asks again, once per channel.
    ASSERT_EQ(w.Process(), 0);
    EXPECT_EQ(w.assigner.asked, 4);
}

// A sync that ends while the channel question waits starts a second run inside the first
// (the dialog's modal loop). What the inner run programs and enters is what the outer run
// finds afterwards: it reads the record database again, it does not set those jobs again.
class InnerRunAssigner : public IPvrxChannelAssigner {
public:
    explicit InnerRunAssigner(PvrxAppState& state) : state_(state) {}
    using IPvrxChannelAssigner::AskForChannel;
    int AskForChannel(uint32_t, const PvrxChannelQuestion&) override {
        PvrxContext inner;
        inner.state = &state_;
        result = PvrxProcessJobs(inner);
        summary = inner.summary;
        return kPvrxIdCancel;
    }
    int result = -1;
    PvrxRunSummary summary;

private:
    PvrxAppState& state_;
};

TEST_F(OutcomeTest, RunInsideTheChannelQuestionIsSeenByTheOuterRun) {
    w.AddJob("1001", "3", At(18, 0), At(19, 0), "Asks");
    w.AddJob("1002", "1", At(20, 0), At(21, 0), "Inner one");
    w.AddJob("1003", "2", At(21, 0), At(22, 0), "Inner two");
    Start();
    InnerRunAssigner inner(w.state);
    w.context.channelAssigner = &inner;
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(inner.result, 0);
    EXPECT_EQ(inner.summary.programmed, 2);
    EXPECT_EQ(inner.summary.unassigned, 1) << "passed over silently while the question waits";
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_EQ(With(log, "Record job added: ").size(), 2u);
    EXPECT_TRUE(With(log, "Record job found").empty());
    EXPECT_EQ(With(log, "Job was alredy processed, skipping: ").size(), 2u);
    EXPECT_EQ(w.Timers().size(), 2u);
    // The outer run's listing comes right after the inner run's sets: it confirms nothing.
    EXPECT_EQ(Db(), (std::vector<std::string>{"1002:rec:0", "1003:rec:0"}));
    EXPECT_EQ(Summary().alreadyProgrammed, 2);
    EXPECT_EQ(Summary().unassigned, 1);
}

}  // namespace
