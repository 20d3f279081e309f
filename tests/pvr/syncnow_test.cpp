// `velkforPC --sync-now` as a program: exit status and message, and a whole run that programs
// the jobs headless (an unassigned channel is logged, not asked).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>
#include <fstream>
#include <sstream>

#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"
#include "tests/pvr/PvrxWorld.h"
#include "tray/pvr/PvrxSettings.h"

using namespace pvrxtest;

namespace {

using Outcome = SyncNowOutcome;

Outcome SyncNow(const velktest::TempRoot& root) { return RunSyncNow(root); }

TEST(SyncNowCommand, MissingSettingsGiveStatusOneTheMeaningAndTheCommandThatMendsIt) {
    velktest::TempRoot root;
    const Outcome run = SyncNow(root);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "sync failed: 1004 (settings missing or incomplete)\n"
                       "No account is set up yet. Set it up with: velkforPC --set-account LOGIN\n");
}

class SyncNowRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
    void SetUp() override {
        // The program sees the machine's own interface table, not the test's fake one.
        QRTSetNetSnapshotSource(nullptr);
        const bool connected = QRTHasInternetConnect() != 0;
        QRTSetNetSnapshotSource([](velk::NetSnapshot* out) {
            *out = velktest::ScopedNetTable::Lan();
            return true;
        });
        if (!connected) GTEST_SKIP() << "this machine has no default route, so the program does not sync";
    }
    // The program runs on the real clock, and so does the recorder here.
    const time_t now = std::time(nullptr);
    World w{now};
};

TEST_F(SyncNowRun, ProgramsTheJobsAndLogsTheUnassignedChannel) {
    w.SetEngineRule("now", "off");
    w.AddServiceChannel("1", "Das Erste");
    w.AddServiceChannel("2", "KiKA", "de", "children");
    w.AddPvrChannel(1, "Erste HD");
    w.AddPvrChannel(2, "KiKA");
    const time_t start = (now / 3600 + 26) * 3600;
    w.AddJob("4711", "1", start, start + 5400, "Tatort");
    w.AddJob("4712", "2", start + 7200, start + 9000, "Sandmann");
    w.Start();
    w.Assign("1", 1);

    // The sync worked, but a due job is on a channel without a PVR channel: 3.
    const Outcome first = SyncNow(w.inst.root());
    EXPECT_EQ(first.status, 3) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, "Run summary: 1 programmed, 0 already programmed, 0 deleted, 0 skipped for a "
                         "conflict, 0 refused, 1 on an unassigned channel, 0 not reached\n");
    EXPECT_EQ(w.TimerLines().size(), 1u);
    EXPECT_EQ(w.inst.CountLogged("Record job added: "), 1);
    EXPECT_TRUE(w.inst.Logged("VELK Channel (KiKA [2]) was not asigned to a KERU Zone Channel!"));
    // The same line in the log, with the extension's tag.
    EXPECT_TRUE(w.inst.Logged("PVRX: " + first.out.substr(0, first.out.size() - 1)));

    const Outcome second = SyncNow(w.inst.root());
    EXPECT_EQ(second.status, 3) << second.err;
    EXPECT_EQ(w.inst.CountLogged("Job was alredy processed, skipping: "), 1);
    EXPECT_EQ(w.TimerLines().size(), 1u);

    // Every due job programmed or already there: 0.
    w.Assign("2", 2);
    const Outcome third = SyncNow(w.inst.root());
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(third.out, "Run summary: 1 programmed, 1 already programmed, 0 deleted, 0 skipped for a "
                         "conflict, 0 refused, 0 on an unassigned channel, 0 not reached\n");
    EXPECT_EQ(w.TimerLines().size(), 2u);
}

// The PVR software's own "set-up not finished" keeps the jobs away from the PVR, as in the
// tray program; without the value the PVR counts as set up.
struct TunerCase {
    const char* name;
    int value;  // -1: key without the value
    size_t timers;
};

class SyncNowTuner : public SyncNowRun, public ::testing::WithParamInterface<TunerCase> {};

TEST_P(SyncNowTuner, ExplicitZeroKeepsTheExtensionOff) {
    const TunerCase& c = GetParam();
    w.SetEngineRule("now", "off");
    w.AddServiceChannel("1", "Das Erste");
    w.AddPvrChannel(1, "Erste HD");
    const time_t start = (now / 3600 + 26) * 3600;
    w.AddJob("4711", "1", start, start + 5400, "Tatort");
    w.Start();
    w.Assign("1", 1);
    QRTRegKey key;
    ASSERT_TRUE(key.create(HKEY_LOCAL_MACHINE, kPvrxPvrSystemKey));
    if (c.value >= 0) key.setValue("TunerSettingsFinished", static_cast<uint32_t>(c.value));
    key.close();

    const Outcome run = SyncNow(w.inst.root());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(w.TimerLines().size(), c.timers);
    EXPECT_EQ(w.inst.Logged("PVRX: Run summary: "), c.timers > 0);
}

INSTANTIATE_TEST_SUITE_P(Values, SyncNowTuner,
                         ::testing::Values(TunerCase{"Zero", 0, 0}, TunerCase{"One", 1, 1},
                                           TunerCase{"Missing", -1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A job list that is no reply of the service fails the run: nothing reaches the job store or
// the recorder. A valid empty list is a good run.
struct GarbageCase {
    const char* name;
    void (*fault)(velksim::Faults&);
    int status;
    const char* err;
};
void PrintTo(const GarbageCase& c, std::ostream* os) { *os << c.name; }

class SyncNowGarbage : public SyncNowRun, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(SyncNowGarbage, RefusedReplyStoresNothing) {
    const GarbageCase& c = GetParam();
    w.SetEngineRule("now", "off");
    w.AddServiceChannel("1", "Das Erste");
    w.AddPvrChannel(1, "Erste HD");
    const time_t start = (now / 3600 + 26) * 3600;
    w.AddJob("4711", "1", start, start + 5400, "Tatort");
    w.Start();
    w.Assign("1", 1);
    ASSERT_EQ(SyncNow(w.inst.root()).status, 0);
    const std::string jobs = QRTGetAllUserDataPath() + "/velkforPC/jobs.xml";
    ASSERT_EQ(QRTGetVersionFromXMLFile(jobs.c_str()), "1");

    // A new job on the service that a refused reply must not bring.
    w.service.addJob(w.login, [&] {
        velksim::Job j;
        j.uid = "4712";
        j.channelId = "1";
        j.start = start + 7200;
        j.end = start + 9000;
        j.title = "Polizeiruf";
        return j;
    }());
    velksim::Faults f;
    c.fault(f);
    f.onlyAction = "getjobs";
    w.service.setFaults(f);
    const Outcome run = SyncNow(w.inst.root());
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(run.err, c.err);
    if (c.status == 1) {
        // The run's clean-up of outdated jobs saves the store again, in its own layout.
        const std::string after = ReadFile(jobs);
        EXPECT_NE(after.find("uid=\"4711\""), std::string::npos) << after;
        EXPECT_EQ(after.find("uid=\"4712\""), std::string::npos) << after;
        EXPECT_EQ(after.find("<epg_data_entry"), after.rfind("<epg_data_entry")) << after;
        EXPECT_EQ(QRTGetVersionFromXMLFile(jobs.c_str()), "1");
        EXPECT_EQ(w.TimerLines().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SyncNowGarbage,
    ::testing::Values(
        GarbageCase{"RandomBytes", [](velksim::Faults& f) { f.garbageBytes = 1 << 20; }, 1,
                    "sync failed: 2002 (invalid reply header line)\n"},
        GarbageCase{"HeaderThenRandomBytes",
                    [](velksim::Faults& f) {
                        f.garbageBytes = 1 << 20;
                        f.garbageAfterHeader = true;
                    },
                    1, "sync failed: 2003 (reply rows not in the format of its header line)\n"},
        // "0,0,csv,0": a list without jobs is a good reply.
        GarbageCase{"ValidEmptyList", [](velksim::Faults& f) { f.resultCode = 0; }, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncNowRun, UnreachableServiceFailsTheRun) {
    w.Start();
    w.service.stop();
    const Outcome run = SyncNow(w.inst.root());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("sync failed: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("1011"), std::string::npos) << run.err;
}

// A run killed at a moment when the recorder holds timers the record database does not know
// yet (its writes are coalesced): the next run finds each of them as its job's own, so every
// job ends with exactly one timer, none lost, none twice.
TEST_F(SyncNowRun, KilledRunLosesNoRecordingAndDuplicatesNone) {
    w.SetEngineRule("now", "off");
    // Verdicts take a while, so that the kill meets the run in the middle.
    w.SetEngineFault("verdictDelayMs", "10");
    w.AddServiceChannel("1", "Das Erste");
    w.AddPvrChannel(1, "Erste HD");
    const int kJobs = 300;
    const time_t base = (now / 3600 + 2) * 3600;
    for (int i = 0; i < kJobs; ++i)
        w.AddJob(std::to_string(9000 + i), "1", base + i * 600, base + i * 600 + 300, "Folge " + std::to_string(i));
    w.Start();
    w.Assign("1", 1);

    const std::string program = velktest::binaryDir() + "/tray/velkforPC";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(program.c_str(), program.c_str(), "--sync-now", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    size_t seen = 0;
    for (int i = 0; i < 6000 && seen < kJobs / 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = w.Timers().size();
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!WIFSIGNALED(status)) GTEST_SKIP() << "the run ended before the kill";
    const size_t atKill = w.Timers().size();
    ASSERT_GT(atKill, 0u);
    ASSERT_LT(atKill, static_cast<size_t>(kJobs));

    const Outcome again = SyncNow(w.inst.root());
    EXPECT_EQ(again.status, 0) << again.err;
    std::map<std::string, int> perTitle;
    for (const PvrTimer& t : w.Timers()) ++perTitle[t.title];
    EXPECT_EQ(perTitle.size(), static_cast<size_t>(kJobs)) << "every job has its timer";
    for (const auto& [title, count] : perTitle) EXPECT_EQ(count, 1) << title;
    // What the killed run had set but not written down, the next run found on the recorder.
    EXPECT_GE(w.inst.CountLogged("Record job found on the KERU Zone API: ") +
                  w.inst.CountLogged("Job was alredy processed, skipping: "),
              static_cast<int>(atKill));

    const Outcome third = SyncNow(w.inst.root());
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(w.Timers().size(), static_cast<size_t>(kJobs));
}

}  // namespace
