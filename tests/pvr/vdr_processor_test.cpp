// The job processor against a real VDR ("pvrEngine" = "vdr"): a first sync programs the jobs,
// a second skips them, a job turned "delete" removes its timer, and a timer made by someone
// else is left alone when local recordings win. VDR keeps the real clock, so the jobs lie a
// day ahead of now.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "pvrapi/Vorlex.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/pvr/PvrxWorld.h"
#include "tests/support/VdrServer.h"
#include "tests/support/VorlexTime.h"

using namespace pvrxtest;

namespace {

VorlexDateTime When(time_t t) { return velktest::VorlexLocalTime(t); }

class VdrProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
        vdr_ = std::make_unique<velktest::VdrServer>();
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
        r.version = VORLEX_VERSION_TIMER;
        r.start.version = r.end.version = VORLEX_VERSION_DATETIME;
        r.channel.version = VORLEX_VERSION_CHANNEL;
        int32_t cursor = 0;
        for (int32_t rc = VorlexGetFirstTimerRecording(w.state.session, &cursor, &r); rc == 0;
             rc = VorlexGetNextTimerRecording(w.state.session, &cursor, &r)) {
            char line[400];
            std::snprintf(line, sizeof line, "%u %02u:%02u-%02u:%02u %s", r.channel.chNumber, r.start.hour,
                          r.start.minute, r.end.hour, r.end.minute, r.title);
            out.push_back(line);
            r.channel.version = VORLEX_VERSION_CHANNEL;
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Hm(time_t t) { return CQRTTime(t).Format("%H:%M"); }

    const time_t now = std::time(nullptr);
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
    EXPECT_EQ(Timers(), (std::vector<std::string>{"1 " + Hm(day - 300) + "-" + Hm(day + 4200) + " First",
                                                  "2 " + Hm(day + 6900) + "-" + Hm(day + 9600) + " Second"}));
    EXPECT_EQ(w.inst.CountLogged("Record job added: "), 2);

    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.inst.CountLogged("Job was alredy processed, skipping: "), 2);
    EXPECT_EQ(Timers().size(), 2u);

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
    local.start = When(day + 1800);
    local.end = When(day + 5400);
    local.recordingMode = 2;
    local.recordingType = 8;
    local.mappedCode = local.reservedCode = VORLEX_NO_CODE;
    local.channel.version = VORLEX_VERSION_CHANNEL;
    local.channel.chNumber = local.channel.displayNumber = 3;
    std::strncpy(local.title, "Own", sizeof local.title - 1);
    ASSERT_EQ(VorlexSetTimerRecording(w.state.session, &local), 0);

    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_TRUE(w.inst.Logged("Conflicting job's. "));
    EXPECT_EQ(Timers().size(), 1u);

    w.SetRemoteWins(true);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_TRUE(w.inst.Logged("Conflict: Will delete local: ["));
    EXPECT_EQ(Timers(), std::vector<std::string>{"1 " + Hm(day) + "-" + Hm(day + 3600) + " Web"});
}

}  // namespace
