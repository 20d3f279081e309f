// `velkforPC --sync-now` while the service runs: handed to the running `--headless` over its
// socket, answered with the same summary and exit status as a sync of its own; refused for a
// peer that may not give orders, and a status of its own when nobody answers.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/Registry.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/tray/TerminalTestSupport.h"
#include "tray/InstanceLock.h"
#include "tray/InstanceSocket.h"

namespace {

class HandOff : public ::testing::Test {
protected:
    void SetUp() override {
        inst.WriteAccount();
        velktest::SetInstallSetting("pvrEngine", "sim");
        velktest::SetMachineDword(kVelkServiceKey, "doNotCheckUpdate", 1);
    }
    std::string Log() const { return readFile(inst.root.file("var/lib/velkforPC/velkforPC.log")); }
    EmptyInstallation inst;
};

constexpr const char* kSummary =
    "Run summary: 0 programmed, 0 already programmed, 0 deleted, 0 skipped for a conflict, 0 refused, "
    "3 on an unassigned channel, 0 not reached";

}  // namespace

TEST_F(HandOff, RunningServiceSyncsAndAnswersWithItsSummaryAndStatus) {
    RunningService service;
    ASSERT_TRUE(service.Ready()) << Log();
    // The socket is the data folder's: its group, read and write for owner and group only.
    struct stat st {};
    ASSERT_EQ(::stat(VelkInstanceSocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    const ProgramRun r = velkforPC({"--sync-now"});
    // No channel is assigned yet: the sync worked, the three jobs were not programmed.
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.out, std::string(kSummary) + "\n");
    EXPECT_TRUE(has(r.err, "velkforPC is already running; it syncs now")) << r.err;
    const std::string log = Log();
    EXPECT_TRUE(has(log, " Got command line sync.\r\n")) << log;
    // The same line in the log, with the extension's tag.
    EXPECT_TRUE(has(log, std::string(" PVRX: ") + kSummary + "\r\n")) << log;

    // A password the service does not know: a status of its own, and what mends it.
    traytest::WriteAccountValues(inst.login, "falsch", inst.service.hostPort());
    const ProgramRun refused = velkforPC({"--sync-now"});
    EXPECT_EQ(refused.status, 5) << refused.out << refused.err;
    EXPECT_TRUE(has(refused.err, "sync failed: 10 (invalid account)")) << refused.err;
    EXPECT_TRUE(has(refused.err, "velkforPC --set-account")) << refused.err;
    EXPECT_EQ(refused.out, "");
}

TEST_F(HandOff, PeerOutsideTheGroupIsRefusedAndNothingRuns) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the program as another user";
    if (::getgrnam("velkforpc")) GTEST_SKIP() << "the machine has the group velkforpc";
    RunningService service;
    ASSERT_TRUE(service.Ready()) << Log();
    // The layout of a package installation, with a group the peer has but that gives no rights.
    const gid_t group = 4242;
    const std::string data = inst.root.file("var/lib/velkforPC");
    for (const std::string& dir : {inst.root.path(), inst.root.file("var"), inst.root.file("var/lib")})
        ::chmod(dir.c_str(), 0755);
    for (const std::string& f : {data, data + "/velkforPC.lock", VelkInstanceSocketPath()})
        ASSERT_EQ(::chown(f.c_str(), 0, group), 0) << f;
    const std::string before = Log();

    const ProgramRun r =
        velkforPC({"--sync-now"}, "", {"setpriv", "--reuid=65534", "--regid=65534", "--groups=4242", "--"});
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "takes orders only from root")) << r.err;
    const std::string log = Log();
    EXPECT_FALSE(has(log.substr(before.size()), "Got command line sync.")) << log;
    EXPECT_TRUE(has(log, "Refused a sync order of user 65534")) << log;
}

TEST_F(HandOff, CopyThatHoldsTheLockButDoesNotAnswerIsNotASyncFailure) {
    // The lock held, no socket: "already running and not reachable", not "sync failed".
    VelkInstanceLock lock;
    ASSERT_EQ(lock.Take(), VelkLockOutcome::Acquired);
    const ProgramRun r = velkforPC({"--sync-now"});
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "could not be reached")) << r.err;
}

// Who may give orders, whatever the machine's groups.
TEST(OrderPeers, RootAndTheOwnUserOnlyWhereTheGroupIsMissing) {
    if (::getgrnam("velkforpc")) GTEST_SKIP() << "the machine has the group velkforpc";
    EXPECT_TRUE(VelkCredentialsMayOrder(0, 0, {}, 1000));
    EXPECT_TRUE(VelkCredentialsMayOrder(1000, 1000, {}, 1000));
    EXPECT_FALSE(VelkCredentialsMayOrder(65534, 65534, {4242}, 1000));
}
