// The instance lock: one lock per installation whoever runs the program, a reason for every
// lock that was not taken, and the holder's sweep of what killed writers left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "sync/Settings.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/InstanceLock.h"
#include "tray/TrayTiming.h"

using namespace traytest;

namespace {

constexpr gid_t kClientGid = 4242;  // stands in for the group "velkforpc"
constexpr uid_t kServiceUid = 65534;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        UseFastTiming();
    }
    void TearDown() override { VelkSetTiming(VelkTrayTiming()); }
};

// Runs body in a child as another user; its exit status comes back (-1: it did not exit).
int asUser(uid_t uid, bool inClientGroup, const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const gid_t groups[] = {kClientGid};
        if (::setgroups(inClientGroup ? 1 : 0, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The layout the package gives an installation: hive and data folder belong to the client's
// group, so its members meet there.
void shareWithClientGroup(const velktest::TempRoot& root) {
    ::chmod(root.path().c_str(), 0755);
    const std::string data = QRTGetDataFolder();
    VelkMakeDirs(VelkDirName(data));
    VelkMakeDataDir(data);
    for (const std::string& p : {VelkMachineHiveDir(), VelkMachineHiveFile(), data}) {
        ASSERT_EQ(::chown(p.c_str(), 0, kClientGid), 0) << p;
    }
    ::chmod(VelkMachineHiveDir().c_str(), 02750);
}

int outcomeCode(VelkLockOutcome o) { return static_cast<int>(o); }

}  // namespace

TEST_F(InstanceLockTest, LivesInTheDataFolderAndEveryUserOfTheInstallationMeetsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become the service's account";
    velktest::TempRoot root;
    ASSERT_TRUE(velktest::SetMachineDword(kVelkServiceKey, "isFirstRun", 0));
    shareWithClientGroup(root);
    EXPECT_EQ(VelkInstanceLockPath(), QRTGetDataFolder() + "/velkforPC.lock");

    // The service's account, whose runtime and temporary folders are its own, takes it...
    auto take = [] {
        ::setenv("XDG_RUNTIME_DIR", "/run/velkforPC", 1);
        ::setenv("TMPDIR", "/tmp/systemd-private-velkforPC", 1);
        VelkInstanceLock lock;
        return outcomeCode(lock.Take());
    };
    EXPECT_EQ(asUser(kServiceUid, true, take), outcomeCode(VelkLockOutcome::Acquired));
    // ... and finds it held while an administrator's copy runs.
    VelkInstanceLock admin;
    ASSERT_TRUE(admin.Acquire());
    EXPECT_EQ(asUser(kServiceUid, true, take), outcomeCode(VelkLockOutcome::AlreadyRunning));
}

TEST_F(InstanceLockTest, EveryFailureSaysWhatStandsInTheWay) {
    velktest::TempRoot root;
    const std::string lockFile = VelkInstanceLockPath();
    VelkMakeDirs(VelkDirName(lockFile));
    struct Case {
        const char* what;
        std::function<void()> plant;
        VelkLockOutcome outcome;
        const char* told;  // part of the message the user sees
    };
    const Case cases[] = {
        {"a symbolic link", [&] { ASSERT_EQ(::symlink(root.file("elsewhere").c_str(), lockFile.c_str()), 0); },
         VelkLockOutcome::NotAFile, "symbolic link"},
        {"a folder", [&] { ASSERT_EQ(::mkdir(lockFile.c_str(), 0700), 0); }, VelkLockOutcome::NotAFile,
         "symbolic link or not a plain file"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); }, VelkLockOutcome::NotAFile,
         "not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(lockFile);
        c.plant();
        VelkInstanceLock lock;
        EXPECT_EQ(lock.Take(), c.outcome);
        EXPECT_FALSE(lock.Held());
        EXPECT_NE(VelkInstanceLockMessage(lock, c.outcome).find(c.told), std::string::npos);
        EXPECT_NE(VelkInstanceLockMessage(lock, c.outcome).find(lockFile), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(root.file("elsewhere"))) << "the link was followed";

        // The program says so too, and not that another copy runs.
        FakeUi ui;
        {
            CVELKApp app(&ui, TestOptions());
            EXPECT_FALSE(app.InitInstance());
            app.ExitInstance();
        }
        ASSERT_EQ(ui.prompts.size(), 1u);
        EXPECT_EQ(ui.prompts[0].find("Already running!"), std::string::npos) << ui.prompts[0];
        EXPECT_NE(ui.prompts[0].find(c.told), std::string::npos) << ui.prompts[0];
    }
    std::filesystem::remove_all(lockFile);

    // A user who may not use the data folder is told so, with the way to get the rights.
    if (::geteuid() == 0) {
        ::chmod(root.path().c_str(), 0755);
        const int told = asUser(kServiceUid, false, [] {
            VelkInstanceLock lock;
            const VelkLockOutcome o = lock.Take();
            const std::string text = VelkInstanceLockMessage(lock, o);
            if (o != VelkLockOutcome::NoPermission) return 1;
            if (text.find("no permission") == std::string::npos) return 2;
            const struct passwd* pw = ::getpwuid(kServiceUid);
            if (!pw || text.find(std::string("sudo adduser ") + pw->pw_name + " velkforpc") == std::string::npos) return 3;
            return 0;
        });
        EXPECT_EQ(told, 0);
    }
    // A held lock stays "already running".
    VelkInstanceLock first;
    ASSERT_TRUE(first.Acquire());
    VelkInstanceLock second;
    EXPECT_EQ(second.Take(), VelkLockOutcome::AlreadyRunning);
}

TEST_F(InstanceLockTest, HolderRemovesWhatKilledWritersLeftAndNothingElse) {
    velktest::TempRoot root;
    ASSERT_TRUE(velktest::SetMachineDword(kVelkServiceKey, "isFirstRun", 0));
    const std::string data = QRTGetDataFolder();
    VelkMakeDirs(data);

    // A store writer killed before its rename...
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string name = data + "/seJobDB.xml_velktmpXXXXXX";
        const int fd = ::mkstemp(name.data());
        (void)!::write(fd, "<?xml", 5);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // ... and a settings writer killed the same way.
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        VelkRegSetBeforeRenameHook([](const std::string&) { ::raise(SIGKILL); });
        velktest::SetMachineDword(kVelkServiceKey, "isFirstRun", 1);
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto temps = [](const std::string& dir) {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (VelkIsOwnTempFileName(e.path().filename().string())) ++n;
        return n;
    };
    ASSERT_EQ(temps(data), 1);
    ASSERT_EQ(temps(VelkMachineHiveDir()), 1);
    // A writer at work keeps its file, however long it has been at it.
    std::string live;
    const int writer = VelkCreateTempFile(data, "channels.xml_velktmp", &live);
    ASSERT_GE(writer, 0);
    // The store writer died a while ago.
    for (const auto& e : std::filesystem::directory_iterator(data)) {
        const time_t old = ::time(nullptr) - 600;
        struct timespec t[2] = {{old, 0}, {old, 0}};
        ::utimensat(AT_FDCWD, e.path().c_str(), t, 0);
    }

    FakeUi ui;
    {
        CVELKApp app(&ui, TestOptions());
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(temps(data), 1);
        EXPECT_TRUE(std::filesystem::exists(live));
        EXPECT_EQ(temps(VelkMachineHiveDir()), 0);
        app.ExitInstance();
    }
    ::close(writer);
}
