// `velkforPC --sync-now` as a program: exit status and message, and a whole run that programs
// the jobs headless (an unassigned channel is logged, not asked).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/pvr/PvrxWorld.h"

using namespace pvrxtest;

namespace {

struct Outcome {
    int status = -1;
    std::string err;
};

Outcome SyncNow(const velktest::TempRoot& root) {
    const std::string program = velktest::binaryDir() + "/tray/velkforPC";
    const std::string errFile = root.file("sync-now.err");
    const std::string command = "'" + program + "' --sync-now 2>'" + errFile + "' </dev/null";
    Outcome run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

TEST(SyncNowCommand, MissingSettingsGiveStatusOneAndTheMeaning) {
    velktest::TempRoot root;
    const Outcome run = SyncNow(root);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "sync failed: 1004 (settings missing or incomplete)\n");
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

    const Outcome first = SyncNow(w.inst.root());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(w.TimerLines().size(), 1u);
    EXPECT_EQ(w.inst.CountLogged("Record job added: "), 1);
    EXPECT_TRUE(w.inst.Logged("VELK Channel (KiKA [2]) was not asigned to a KERU Zone Channel!"));

    const Outcome second = SyncNow(w.inst.root());
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(w.inst.CountLogged("Job was alredy processed, skipping: "), 1);
    EXPECT_EQ(w.TimerLines().size(), 1u);
}

TEST_F(SyncNowRun, UnreachableServiceFailsTheRun) {
    w.Start();
    w.service.stop();
    const Outcome run = SyncNow(w.inst.root());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("sync failed: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("1011"), std::string::npos) << run.err;
}

}  // namespace
