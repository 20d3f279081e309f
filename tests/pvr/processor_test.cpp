// The job processor end to end: jobs from the service simulator through a real sync into the
// job store, then PvrxProcessJobs against the simulated recorder through the Vorlex library.
#include <gtest/gtest.h>

#include <algorithm>

#include <tinyxml.h>

#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/pvr/PvrxWorld.h"
#include "tray/pvr/PvrxJobDB.h"
#include "tray/pvr/PvrxProcessor.h"

using namespace pvrxtest;

namespace {

// Day of the tests: Tuesday 10 March 2026, noon, central European winter time.
time_t At(int hour, int minute, int day = 11) { return Local(2026, 3, day, hour, minute); }

// Tests put jobs into the simulated service, call Start, choose the settings and then run
// SyncAndProcess. They judge a run by three results: the recorder's timers, the log lines and the
// entries of the record database.
class ProcessorTest : public ::testing::Test {
protected:
    // The world member below calls Local while the fixture is being constructed. GoogleTest calls
    // this function before it builds the first fixture of the suite, so the time zone is in place
    // by then.
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
    void SetUp() override {
        w.AddServiceChannel("1", "Das Erste");
        w.AddServiceChannel("2", "ZDF");
        w.AddServiceChannel("3", "arte", "de|fr", "culture");
        w.AddPvrChannel(1, "Erste HD");
        w.AddPvrChannel(2, "ZDF HD");
        w.AddPvrChannel(3, "arte HD");
    }
    // Starts the service, assigns service channels 1 and 2 (3 stays unassigned).
    void Start() {
        w.Start();
        w.Assign("1", 1);
        w.Assign("2", 2);
        // Drops what starting and assigning have logged, so that the first RunLog of a test shows
        // its own run.
        w.inst.TakeLog();
    }
    // Some tests call this only to throw away the lines of an earlier run before they start the
    // one they check.
    std::vector<std::string> RunLog() {
        std::vector<std::string> lines = w.inst.TakeLog();
        return lines;
    }
    // Lines of the run that start with `prefix` (error lines keep their "ERROR:").
    static std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& prefix) {
        // A search backwards from position 0 can match only at the very start, so a prefix that
        // appears later in a line does not count.
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    // Reads the database from disk and gives "uid:action" in file order. A file that can't be
    // loaded or has no root gives an empty list, just as a database without entries does.
    std::vector<std::string> DbUids() {
        std::vector<std::string> out;
        TiXmlDocument doc;
        if (!doc.LoadFile(PvrxRecordDbPath()) || !doc.FirstChildElement()) return out;
        for (TiXmlElement* e = doc.FirstChildElement()->FirstChildElement(); e; e = e->NextSiblingElement())
            out.push_back(std::string(e->Attribute("jobId")) + ":" + e->Attribute("jobAction"));
        return out;
    }

    // The clock starts at noon on the 10th while At defaults to the 11th, so jobs made with At lie
    // ahead unless a test names another day.
    World w{Local(2026, 3, 10, 12, 0)};
};

TEST_F(ProcessorTest, FirstSyncProgramsTheJobsTheSecondSkipsThem) {
    w.AddJob("101", "1", At(20, 15), At(21, 45), "Tatort");
    w.AddJob("102", "2", At(19, 0), At(19, 20), "heute");
    Start();
    // With 300 s before and 600 s after, 20:15-21:45 becomes 20:10-21:55 and 19:00-19:20 becomes
    // 18:55-19:30.
    w.SetRolls(300, 600);

    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.TimerLines(), (std::vector<std::string>{"1 20:10-21:55 Tatort", "2 18:55-19:30 heute"}));
    const std::vector<std::string> first = RunLog();
    EXPECT_EQ(With(first, "Record job added: "),
              (std::vector<std::string>{"Record job added: 20:15 11.03, [rec] \"Tatort\" (101)",
                                        "Record job added: 19:00 11.03, [rec] \"heute\" (102)"}));
    EXPECT_EQ(DbUids(), (std::vector<std::string>{"101:rec", "102:rec"}));

    // Both jobs now stand in the record database with the action they still have, so this run only
    // logs that it skips them and adds no timers.
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.Timers().size(), 2u);
    const std::vector<std::string> second = RunLog();
    EXPECT_EQ(With(second, "Job was alredy processed, skipping: "),
              (std::vector<std::string>{"Job was alredy processed, skipping: 20:15 11.03, [rec] \"Tatort\" (101)",
                                        "Job was alredy processed, skipping: 19:00 11.03, [rec] \"heute\" (102)"}));
    EXPECT_TRUE(With(second, "Record job added").empty());
}

TEST_F(ProcessorTest, JobTurnedDeleteRemovesItsTimer) {
    w.AddJob("201", "1", At(20, 15), At(21, 0), "Brisant");
    w.AddJob("202", "2", At(22, 0), At(22, 30), "Kept");
    Start();
    // Programmes 201 and 202 are recorded 20:13-21:05 and 21:58-22:35. Both rolls are set to zero
    // before the delete, so a search by the current rolls would look for a different window.
    w.SetRolls(120, 300);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(w.Timers().size(), 2u);
    RunLog();

    // The rolls changed meanwhile; the job still finds its timer through the stored rolls.
    w.SetRolls(0, 0);
    // The database holds 201 as "rec". The new action no longer matches that entry, so the job is
    // processed again instead of being skipped.
    ASSERT_TRUE(w.service.setJobAction(w.login, "201", "delete"));
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"2 21:58-22:35 Kept"});
    const std::vector<std::string> log = RunLog();
    EXPECT_EQ(With(log, "Will delete job: "), std::vector<std::string>{"Will delete job: Brisant (201)!"});
    EXPECT_EQ(With(log, "Delete job added: "),
              std::vector<std::string>{"Delete job added: 20:15 11.03, [delete] \"Brisant\" (201)"});
    // The old entry for 201 is gone and the new one stands at the end, so a uid does not appear
    // once for each action.
    EXPECT_EQ(DbUids(), (std::vector<std::string>{"202:rec", "201:delete"}));

    // The stored "delete" entry has the same effect as a "rec" entry: a finished delete is skipped
    // and not reported as deleted by hand.
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(With(RunLog(), "Job was alredy processed, skipping: 20:15 11.03, [delete]").size(), 1u);
}

TEST_F(ProcessorTest, DeleteWithoutTimerIsReportedAsDeletedByHand) {
    w.AddJob("301", "1", At(20, 15), At(21, 0), "Gone", "delete");
    w.AddLocalTimer(1, At(23, 0), At(23, 30), "Other");  // same channel, midpoint elsewhere
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    // The timer at 23:00 shares the channel but not the time of the job at 20:15, so it must
    // survive. The job still enters the database as done, since there is nothing left to delete.
    EXPECT_EQ(w.Timers().size(), 1u);
    EXPECT_EQ(With(RunLog(), "Job was deleted manually: "),
              std::vector<std::string>{"Job was deleted manually: 20:15 11.03, [delete] \"Gone\" (301)"});
    EXPECT_EQ(DbUids(), std::vector<std::string>{"301:delete"});
}

TEST_F(ProcessorTest, WebRecordingsWinOverLocalOnes) {
    w.AddJob("401", "1", At(20, 0), At(21, 0), "Web");
    w.AddLocalTimer(2, At(19, 30), At(20, 30), "Local one");
    w.AddLocalTimer(3, At(20, 45), At(22, 0), "Local two");
    w.AddLocalTimer(2, At(22, 0), At(23, 0), "Not in the way");
    Start();
    // No rolls are set here, so the web job needs exactly 20:00-21:00. The timers 19:30-20:30 and
    // 20:45-22:00 cut into that and go, although they are on other channels. The one from 22:00
    // stays.
    w.SetRemoteWins(true);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    // TimerLines keeps the recorder's order rather than sorting by time, so the older local timer
    // comes before the web job that was just added.
    EXPECT_EQ(w.TimerLines(), (std::vector<std::string>{"2 22:00-23:00 Not in the way", "1 20:00-21:00 Web"}));
    const std::vector<std::string> log = RunLog();
    EXPECT_EQ(With(log, "Conflict: Will delete local: "),
              (std::vector<std::string>{"Conflict: Will delete local: [ZDF HD] Local one",
                                        "Conflict: Will delete local: [arte HD] Local two"}));
    EXPECT_EQ(DbUids(), std::vector<std::string>{"401:rec"});
}

TEST_F(ProcessorTest, LocalRecordingsWinAndTheWebJobWaits) {
    w.AddJob("501", "1", At(20, 0), At(21, 0), "Web");
    w.AddLocalTimer(2, At(20, 30), At(21, 30), "Local");
    Start();
    // SetRemoteWins is not called, and the local timer wins. The web job 20:00-21:00 overlaps it
    // from 20:30 and is left out of the recorder.
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"2 20:30-21:30 Local"});
    const std::string skipped =
        "Conflicting job's. 20:00 11.03, [rec] \"Web\" (501) [SKIPPED] -> 20:30 [ZDF HD] Local [REC]";
    EXPECT_EQ(With(RunLog(), "Conflicting job's."), std::vector<std::string>{skipped});
    EXPECT_TRUE(DbUids().empty()) << "tried again next time";
    // The waiting job has no database entry, so the second run meets the same conflict and logs
    // the same line again. If it had been entered, it would be skipped even after the local timer
    // was gone.
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(With(RunLog(), "Conflicting job's."), std::vector<std::string>{skipped});
}

TEST_F(ProcessorTest, BackToBackJobsOfOneRunSplitTheirRolls) {
    // First would run to 21:10 and Second would start at 21:00, so each roll reaches into the
    // other programme. After the split both windows meet at 21:03:20, which timers and log show as
    // 21:03.
    w.AddJob("601", "1", At(20, 0), At(21, 0), "First");
    w.AddJob("602", "2", At(21, 5), At(22, 0), "Second");
    Start();
    w.SetRolls(300, 600);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    // Gap 300 s split 600:300 -> post-roll 200 s, pre-roll 100 s.
    EXPECT_EQ(w.TimerLines(), (std::vector<std::string>{"1 19:55-21:03 First", "2 21:03-22:10 Second"}));
    const std::vector<std::string> log = RunLog();
    EXPECT_EQ(With(log, "Postroll conflict"),
              std::vector<std::string>{
                  "Postroll conflict (time adjusted): 20:00 11.03, [rec] \"First\" (601) | end time 21:10 -> 21:03"});
    EXPECT_EQ(With(log, "Preroll conflict"),
              std::vector<std::string>{
                  "Preroll conflict (time adjusted): 21:05 11.03, [rec] \"Second\" (602) | start time 21:00 -> 21:03"});
}

// One earlier job and one later job, each synced by a run of its own, so the second run finds the
// first job already in the recorder.
struct LaterRunCase {
    const char* name;
    bool remoteWins;
    bool newJobFirst;  // the new job's programme comes before the one programmed earlier
    // In seconds, used for both runs.
    int pre, post;
    // Expected in sorted order. The lines begin with the channel number, so "Old" on channel 1
    // comes before "New" on channel 2.
    std::vector<std::string> timers;
    // Names the old timer by its start before the change. Empty when the old timer can stay as it
    // is.
    std::vector<std::string> updated;
};

// WithParamInterface adds the parameter to the existing fixture, so these tests share its world
// and helpers.
class BackToBackAcrossRuns : public ProcessorTest, public ::testing::WithParamInterface<LaterRunCase> {};

TEST_P(BackToBackAcrossRuns, OldJobIsReprogrammedAndTheNewOneAdded) {
    const LaterRunCase& c = GetParam();
    // The two programmes are always 20:00-21:00 and 21:05-22:00. The flag only decides which of
    // them is programmed in the first run.
    const time_t oldStart = c.newJobFirst ? At(21, 5) : At(20, 0);
    const time_t oldEnd = c.newJobFirst ? At(22, 0) : At(21, 0);
    w.AddJob("701", "1", oldStart, oldEnd, "Old");
    Start();
    w.SetRolls(c.pre, c.post);
    w.SetRemoteWins(c.remoteWins);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    RunLog();

    const time_t newStart = c.newJobFirst ? At(20, 0) : At(21, 5);
    const time_t newEnd = c.newJobFirst ? At(21, 0) : At(22, 0);
    w.AddJob("702", "2", newStart, newEnd, "New");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    std::vector<std::string> timers = w.TimerLines();
    // Re-programming can move the old timer to another place in the recorder's list, so the order
    // is made fixed before comparing.
    std::sort(timers.begin(), timers.end());
    EXPECT_EQ(timers, c.timers) << c.name;
    const std::vector<std::string> log = RunLog();
    EXPECT_EQ(With(log, "Record job updated: "), c.updated) << c.name;
    // The old timer came from a web job, so it must be re-programmed as one. Even when the web
    // wins, it must not be thrown out as a local timer.
    EXPECT_TRUE(With(log, "Conflict: Will delete local").empty()) << c.name;
    // Only the new job counts as added. The old one, though set again, is logged as updated.
    EXPECT_EQ(With(log, "Record job added: ").size(), 1u) << c.name;
}

// The 21:04 of the first two cases, against 21:03 within a single run, fits two splits in a row.
// The job list gives 200 s and 100 s. The recorder's full 600 s against those 100 s then gives
// about 257 s and 43 s, meeting at 21:04:17. In the last case the 300 s pre-roll starts at 21:00,
// just where the old timer ends. Touching windows don't collide, so nothing is updated.
INSTANTIATE_TEST_SUITE_P(
    Rolls, BackToBackAcrossRuns,
    ::testing::Values(
        // Old 20:00-21:00 recorded to 21:10; new 21:05: both rolls give way.
        LaterRunCase{"new job after, local wins", false, false, 300, 600,
                     {"1 19:55-21:04 Old", "2 21:04-22:10 New"}, {"Record job updated: 19:55 [Erste HD] Old"}},
        LaterRunCase{"new job after, web wins", true, false, 300, 600,
                     {"1 19:55-21:04 Old", "2 21:04-22:10 New"}, {"Record job updated: 19:55 [Erste HD] Old"}},
        // Old 21:05-22:00 recorded from 21:00; new 20:00-21:00 gets post-roll 200 s in the list,
        // after which only the old job's pre-roll is in the way: it starts where the new ends.
        LaterRunCase{"new job before, local wins", false, true, 300, 600,
                     {"1 21:03-22:10 Old", "2 19:55-21:03 New"}, {"Record job updated: 21:00 [Erste HD] Old"}},
        LaterRunCase{"new job before, web wins", true, true, 300, 600,
                     {"1 21:03-22:10 Old", "2 19:55-21:03 New"}, {"Record job updated: 21:00 [Erste HD] Old"}},
        // Old recording ends before the new programme: only the new pre-roll shrinks.
        LaterRunCase{"old ends first, local wins", false, false, 300, 0,
                     {"1 19:55-21:00 Old", "2 21:00-22:00 New"}, {}}),
    [](const ::testing::TestParamInfo<LaterRunCase>& info) {
        // GoogleTest wants test names of letters, digits and underscores, while the case names
        // hold spaces and commas. They must still differ after the replacement. The cast matters
        // because isalnum is undefined for negative char values.
        std::string n = info.param.name;
        std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

TEST_F(ProcessorTest, OutdatedJobsAreEnteredAndSkipped) {
    // Running programmes: the sync keeps them (their end lies ahead).
    w.AddJob("801", "1", Local(2026, 3, 10, 11, 59), Local(2026, 3, 10, 13, 0), "Begun a minute ago");
    // Now is 12:00:00, so this job began 59 s ago and the one before exactly 60 s ago. That one
    // second decides between trying a job and passing it over as outdated.
    w.AddJob("802", "2", Local(2026, 3, 10, 11, 59, 1), Local(2026, 3, 10, 13, 0), "Begun 59 s ago");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = RunLog();
    EXPECT_EQ(With(log, "Job is outdated will be skipped. "),
              std::vector<std::string>{
                  "Job is outdated will be skipped. 11:59 10.03, [rec] \"Begun a minute ago\" (801)"});
    // The other one is tried; the recorder decides (its start has passed).
    EXPECT_EQ(With(log, "ERROR:Adding failed got error (806 - Scheduled recording start time is too close.) "
                        "from KERU Zone API! Job: 11:59 10.03, [rec] \"Begun 59 s ago\" (802)")
                  .size(),
              1u);
    // The outdated job is entered although nothing was recorded, so later runs don't come back to
    // it. The refused one stays out and remains open.
    EXPECT_EQ(DbUids(), std::vector<std::string>{"801:rec"});
    EXPECT_TRUE(w.Timers().empty());
}

struct DialogCase {
    const char* name;
    FakeAssigner::Answer answer;
    // Whether the answer leads to an assignment, and so to timers.
    bool assigned;
};

class UnassignedChannel : public ProcessorTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(UnassignedChannel, AsksOnceAndProgramsOnlyWhenAssigned) {
    const DialogCase& c = GetParam();
    // Two jobs on the same unassigned channel show whether one answer serves the whole run.
    w.AddJob("901", "3", At(20, 15), At(21, 0), "Le Mépris");
    w.AddJob("902", "3", At(22, 0), At(23, 0), "Tracks");
    Start();
    w.assigner.answer = c.answer;
    w.assigner.assignTo = 3;
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = RunLog();
    // The flag has to be up while the question is on screen and down again afterwards. A run
    // started meanwhile relies on it to avoid asking a second time, and a flag left set would
    // silence later runs.
    EXPECT_TRUE(w.assigner.flagWasSet);
    EXPECT_FALSE(w.state.channelDialogOpen);
    const auto notAssigned = With(log, "VELK Channel (arte [3]) was not asigned to a KERU Zone Channel!");
    if (c.assigned) {
        EXPECT_EQ(w.assigner.asked, 1) << "the second job finds the new assignment";
        EXPECT_TRUE(notAssigned.empty());
        EXPECT_EQ(w.TimerLines(), (std::vector<std::string>{"3 20:15-21:00 Le M\xC3\xA9pris", "3 22:00-23:00 Tracks"}));
    } else {
        EXPECT_EQ(w.assigner.asked, 1) << "the answer holds for the rest of the run";
        // The question came once, but each job passed over gets its own line.
        EXPECT_EQ(notAssigned.size(), 2u);
        EXPECT_TRUE(w.Timers().empty());
        EXPECT_TRUE(DbUids().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, UnassignedChannel,
                         ::testing::Values(DialogCase{"Ok", FakeAssigner::Answer::Ok, true},
                                           DialogCase{"Cancel", FakeAssigner::Answer::Cancel, false},
                                           DialogCase{"TimeOut", FakeAssigner::Answer::TimeOut, false}),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

TEST_F(ProcessorTest, RunInsideAnOpenDialogPassesUnassignedChannelsOverSilently) {
    w.AddJob("911", "3", At(20, 15), At(21, 0), "Inner");
    w.AddJob("912", "1", At(22, 0), At(23, 0), "Assigned");
    Start();
    // Sync and Process are called apart so the flag can be set between them, as if an outer run
    // were waiting in its dialog.
    ASSERT_EQ(w.Sync(), 0);
    w.state.channelDialogOpen = true;
    ASSERT_EQ(w.Process(), 0);
    EXPECT_EQ(w.assigner.asked, 0);
    EXPECT_TRUE(With(RunLog(), "VELK Channel").empty());
    // Only the job on the unassigned channel is passed over. The run goes on and programs the
    // other one.
    EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"1 22:00-23:00 Assigned"});
}

TEST_F(ProcessorTest, RefusedAssignmentEndsAsNotAssigned) {
    w.AddServiceChannel("4", "Incomplete", "de", "");
    w.AddJob("921", "4", At(20, 15), At(21, 0), "Nowhere");
    Start();
    // The answer Ok is not enough by itself. When the assignment is not accepted, the job must end
    // with the same line as after Cancel.
    w.assigner.answer = FakeAssigner::Answer::Ok;
    w.assigner.assignTo = 3;
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(With(RunLog(), "VELK Channel (Incomplete [4]) was not asigned").size(), 1u);
}

TEST_F(ProcessorTest, DiskFullTwiceInOneRunShowsOneNotice) {
    w.AddJob("1001", "1", At(20, 0), At(21, 0), "One");
    w.AddJob("1002", "2", At(22, 0), At(23, 0), "Two");
    Start();
    std::string error;
    // The recorder now answers with status 820, so both jobs fail in the same run.
    w.SetEngineFault("forceStatus", "820");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = RunLog();
    EXPECT_EQ(With(log, "ERROR:Adding failed got error (820 - Not enough capacity.) from KERU Zone API!").size(), 2u);
    // The notice can outlast the run that raised it, and its flag falls only when it ends. Waiting
    // for this first makes the count below final.
    ASSERT_TRUE(velktest::waitFor([&] { return !w.state.diskFullNoticeShown; }));
    EXPECT_EQ(w.notice.shown, 1);
    EXPECT_TRUE(DbUids().empty());
}

TEST_F(ProcessorTest, NoSecondNoticeWhileOneIsOnScreen) {
    w.AddJob("1011", "1", At(20, 0), At(21, 0), "One");
    Start();
    w.SetEngineFault("forceStatus", "820");
    // Keeps the notice on screen until Release, so the next run surely meets it.
    w.notice.hold = true;
    ASSERT_EQ(w.SyncAndProcess(), 0);
    // The run can return before the notice appears, so its count is waited for rather than read at
    // once.
    ASSERT_TRUE(velktest::waitFor([&] { return w.notice.shown == 1; }));
    EXPECT_TRUE(w.state.diskFullNoticeShown);
    // The job failed and has no database entry, so Process alone tries it again from the store and
    // meets the full disk once more.
    ASSERT_EQ(w.Process(), 0);
    EXPECT_EQ(w.notice.shown, 1) << "the first notice is still shown";
    w.notice.Release();
    // The next run must not start before the flag is down, or it would take the old notice as
    // still shown and raise none.
    ASSERT_TRUE(velktest::waitFor([&] { return !w.state.diskFullNoticeShown; }));
    w.notice.hold = false;
    ASSERT_EQ(w.Process(), 0);
    // Both conditions are needed: the count shows that a new notice came up, and the flag shows
    // that it has ended before the test tears down its world.
    ASSERT_TRUE(velktest::waitFor([&] { return w.notice.shown == 2 && !w.state.diskFullNoticeShown; }));
}

TEST_F(ProcessorTest, FailingEngineCallLeavesTheJobOutOfTheRecordDatabase) {
    w.AddJob("1101", "1", At(20, 0), At(21, 0), "Refused");
    Start();
    w.SetEngineFault("forceStatus", "821");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(With(RunLog(), "ERROR:Adding failed got error (821 - Schedule conflicted.) from KERU Zone API! "
                             "Job: 20:00 11.03, [rec] \"Refused\" (1101)")
                  .size(),
              1u);
    EXPECT_TRUE(DbUids().empty());

    // With the refusal lifted, the next run programs the job without any change on the service,
    // which works only because the failed try left no entry.
    w.SetEngineFault("forceStatus", "off");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(DbUids(), std::vector<std::string>{"1101:rec"});
    EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"1 20:00-21:00 Refused"});
}

// A delete refused by the recorder: each of the three places that delete a timer reports the
// refusal with its own line, and the job is tried again next time.
struct FailedDeleteCase {
    const char* name;
    bool remoteWins;
    // A plain function pointer is enough because the lambdas below capture nothing and get the
    // world as an argument.
    void (*next)(World&);  // what changes between the first and the second run
    std::string errorLine;
};

class FailedDelete : public ProcessorTest, public ::testing::WithParamInterface<FailedDeleteCase> {};

TEST_P(FailedDelete, IsReportedWithItsCodeAndLeavesTheJobOpen) {
    const FailedDeleteCase& c = GetParam();
    w.AddJob("1301", "1", At(20, 0), At(21, 0), "Old");  // recorded 19:55-21:10
    Start();
    w.SetRolls(300, 600);
    w.SetRemoteWins(c.remoteWins);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(DbUids(), std::vector<std::string>{"1301:rec"});
    RunLog();

    // A failed ASSERT inside this function returns only from the function itself, and the test
    // body would go on.
    c.next(w);
    // Set after the first run and the change, so the refusal meets the second run alone.
    w.SetEngineFault("forceStatus", "821");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    // The short prefix catches both wordings, "Deleting failed" and "Delete failed". Comparing the
    // whole list also proves that no second refusal was logged.
    EXPECT_EQ(With(RunLog(), "ERROR:Delet"), std::vector<std::string>{c.errorLine}) << c.name;
    // The old entry must stay "rec" even for the job turned delete. An entry "1301:delete" would
    // mark the refused delete as done and leave the timer for good.
    EXPECT_EQ(DbUids(), std::vector<std::string>{"1301:rec"}) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FailedDelete,
    ::testing::Values(
        FailedDeleteCase{"job turned delete", false,
                         [](World& w) { ASSERT_TRUE(w.service.setJobAction(w.login, "1301", "delete")); },
                         "ERROR:Deleting failed got error (821 - Schedule conflicted.) from KERU Zone API! "
                         "Job: 20:00 11.03, [delete] \"Old\" (1301)"},
        FailedDeleteCase{"local timer in the way, web wins", true,
                         [](World& w) {
                             // The local timer starts at 22:00, well after the old recording ends
                             // at 21:10, so the only timer in the way of the web job at 22:15 is
                             // this one.
                             w.AddLocalTimer(2, At(22, 0), At(23, 0), "Local");
                             w.AddJob("1302", "2", At(22, 15), At(22, 45), "Web");
                         },
                         "ERROR:Delete failed got error (821 - Schedule conflicted.) from KERU Zone API!"},
        FailedDeleteCase{"earlier web job re-programmed, local wins", false,
                         [](World& w) { w.AddJob("1302", "2", At(21, 5), At(22, 0), "New"); },
                         "ERROR:Deleting failed got error (821 - Schedule conflicted.) from KERU Zone API! "
                         "19:55 [Erste HD] Old"}),
    [](const ::testing::TestParamInfo<FailedDeleteCase>& info) {
        std::string n = info.param.name;
        std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

TEST_F(ProcessorTest, FailedUpdateSetsTheOldRecordingAgain) {
    w.AddJob("1201", "1", At(20, 0), At(20, 3), "Short old");  // recorded 19:55-20:13
    Start();
    w.SetRolls(300, 600);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    ASSERT_EQ(w.TimerLines(), std::vector<std::string>{"1 19:55-20:13 Short old"});
    RunLog();

    // The shortened window of the old job is below what the recorder now accepts.
    w.SetEngineRule("minDurationSeconds", "900");
    w.AddJob("1202", "2", At(20, 5), At(21, 0), "New");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    const std::vector<std::string> log = RunLog();
    EXPECT_EQ(With(log, "ERROR:Update failed got error (809 - Too short recording duration.) from KERU Zone API! "
                        "Job: 19:55 [Erste HD] Short old")
                  .size(),
              1u);
    EXPECT_EQ(With(log, "Record job restored: "),
              std::vector<std::string>{"Record job restored: 19:55 [Erste HD] Short old"});
    std::vector<std::string> timers = w.TimerLines();
    std::sort(timers.begin(), timers.end());
    // The restored timer has its full post-roll again, so both timers stand in the recorder
    // although they overlap from 20:04 to 20:13.
    EXPECT_EQ(timers, (std::vector<std::string>{"1 19:55-20:13 Short old", "2 20:04-21:10 New"}));
}

TEST_F(ProcessorTest, EmptyStoreAndMissingSettings) {
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0) << "no job: nothing to do";
    EXPECT_TRUE(w.Timers().empty());

    QRTRegKey key;
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true));
    key.setValue("login", std::string());
    // Without a login the run reports failure through its return value, unlike a refusal by the
    // recorder, which is only logged while the run returns 0.
    EXPECT_EQ(w.Process(), 1008);
}

}  // namespace
