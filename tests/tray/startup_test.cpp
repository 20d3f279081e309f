// Start-up and shut-down of the application object: the single instance, the first run
// with and without administrator rights, the wizard's outcomes and the settings rules.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <fstream>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/Strings.h"
#include "sync/FileHelpers.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/HeadlessMain.h"
#include "tray/InstanceLock.h"
#include "tray/RunningCopy.h"
#include "tray/TrayIds.h"
#include "tray/TrayTiming.h"

using namespace traytest;

namespace {

// The timings are shared by the whole process, so each test sets the fast ones in SetUp and
// TearDown puts a default-built VelkTrayTiming back. A test that needs a CVELKApp belongs on this
// fixture, since the Qt application object must be there before it.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        UseFastTiming();
    }
    void TearDown() override { VelkSetTiming(VelkTrayTiming()); }
};

// True for whatever stat can reach, a directory as well as a file. Every failure of stat counts as
// "not there", including a path that this user may not look into.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The fallback comes back when the key cannot be opened and is handed on to the query of the
// value. Callers pass a number that no case expects, such as 7 or 9, so a missing value fails the
// comparison instead of passing for a 0 or 1.
uint32_t machineDword(const char* key, const char* name, uint32_t fallback) {
    QRTRegKey k;
    if (!k.open(HKEY_LOCAL_MACHINE, key)) return fallback;
    return k.queryDWORD(name, fallback);
}

}  // namespace

// Both holders live in this one process and the second is still refused: a flock belongs to the
// open file, not to the process, so no child process is needed here.
TEST_F(StartupTest, SecondInstanceIsRefusedBeforeAnythingIsTouched) {
    velktest::TempRoot root;
    VelkInstanceLock first;
    ASSERT_TRUE(first.Acquire());

    FakeUi ui;
    {
        // ExitInstance also runs after a refused InitInstance and must cope with an application
        // that never started. The inner scope then destroys the object, so the checks below also
        // show that neither step took the lock from its first holder.
        CVELKApp app(&ui, TestOptions());
        EXPECT_FALSE(app.InitInstance());
        app.ExitInstance();
    }
    // A box with a title, and where the running copy is: here this very process.
    ASSERT_EQ(ui.prompts.size(), 1u);
    EXPECT_EQ(ui.promptTitles[0], "velkforPC is already running");
    // The first holder is a bare lock with nothing behind it that could take a request for the
    // preferences, which is why the text is the "could not be asked" one.
    EXPECT_EQ(ui.prompts[0], "Already running!\nIt runs as process " + std::to_string(::getpid()) +
                                 " but could not be asked to open its preferences. From a terminal:\n    velkforPC --help");
    EXPECT_EQ(ui.promptKinds[0], MB_OK | MB_ICONINFORMATION);
    // Neither the settings nor the log were made.
    EXPECT_FALSE(exists(VelkMachineHiveFile()));
    EXPECT_FALSE(exists(root.file("var/lib/velkforPC/velkforPC.log")));
    // The first holder keeps its lock.
    EXPECT_TRUE(first.Held());
}

// The holder of the lock comes from the kernel's lock table: the flock on the file's device
// and inode, not a waiter's line, a POSIX lock or another file's.
TEST(RunningCopy, HolderIsTheProcessWithTheFlockOnTheLockFile) {
    // The lock table is handed in as text, so no lock is really taken. The file itself must exist,
    // because its device and inode are what the lines of the table are compared with.
    velktest::TempRoot root;
    const std::string file = root.file("velkforPC.lock");
    { std::ofstream(file.c_str()) << ""; }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    char dev[64];
    // This is the form of /proc/locks: major and minor device number in hexadecimal with at least
    // two digits, then the inode in decimal. Device 8:1 with inode 1234 gives "08:01:1234".
    std::snprintf(dev, sizeof dev, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    char otherDev[64];
    // Same inode and minor number on another major device. Inode numbers repeat between file
    // systems, so a search that looked at the inode alone would take this line for the lock
    // file's.
    std::snprintf(otherDev, sizeof otherDev, "%02x:%02x:%llu", ::major(st.st_dev) + 1, ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string self = std::to_string(::getpid());
    struct Case {
        const char* what;
        std::string table;
        pid_t pid;
    };
    // A pid of 0 stands for "no holder". In the second row the first line names the right file but
    // is a POSIX lock, the second is a flock on the other device, and only the third fits on both
    // counts, so the result is this process and neither 77 nor 78. The "->" marks a process that
    // still waits for the lock. The last row has lines with too few or unreadable fields, which
    // must be passed over.
    const Case cases[] = {
        {"the holder", "1: FLOCK  ADVISORY  WRITE " + self + " " + dev + " 0 EOF\n", ::getpid()},
        {"after other locks", "1: POSIX  ADVISORY  WRITE 77 " + std::string(dev) + " 0 EOF\n2: FLOCK  ADVISORY  WRITE 78 " +
                                  otherDev + " 0 EOF\n3: FLOCK  ADVISORY  WRITE " + self + " " + dev + " 0 EOF\n",
         ::getpid()},
        {"a waiter only", "1: -> FLOCK  ADVISORY  WRITE 79 " + std::string(dev) + " 0 EOF\n", 0},
        {"no lock", "", 0},
        {"garbage", "FLOCK FLOCK\n\n1: FLOCK ADVISORY WRITE x y\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VelkRunningCopy copy = VelkFindLockHolder(file, c.table);
        EXPECT_EQ(copy.pid, c.pid);
        // The details are checked only for a holder that was found. That holder is this test
        // process, so its user must be the effective one.
        if (c.pid) {
            EXPECT_EQ(copy.uid, ::geteuid());
            EXPECT_FALSE(copy.headless);
            EXPECT_FALSE(copy.user.empty());
        }
    }
}

// What a refused start says about the running copy.
TEST(RunningCopy, TextSaysWhereTheRunningCopyIs) {
    // The expected texts are English, so the language is set here and does not depend on the
    // environment the tests run in.
    VelkSetLanguage("en");
    struct Case {
        const char* what;
        VelkRunningCopy copy;
        const char* where;
    };
    // The rows fix which fact wins. Without a pid no process is named at all. A copy without a
    // desktop gets the terminal text whoever owns it: process 43 belongs to user 1002, yet its
    // user is not mentioned. Only for a copy with a desktop does the owner decide, as between 42
    // and 45.
    const Case cases[] = {
        {"not found", {0, 0, "", false}, "Its settings can also be made from a terminal:\n    velkforPC --help"},
        {"another user's", {42, 1001, "anna", false},
         "It runs as process 42 of the user anna; its preferences open only on that user's desktop. From a "
         "terminal:\n    velkforPC --help"},
        {"another user's service", {43, 1002, "velkforpc", true},
         "It runs as process 43 without a desktop; its settings are made from a terminal:\n    velkforPC --help"},
        {"own, without a desktop", {44, 500, "me", true},
         "It runs as process 44 without a desktop; its settings are made from a terminal:\n    velkforPC --help"},
        {"own, not answering", {45, 500, "me", false},
         "It runs as process 45 but could not be asked to open its preferences. From a terminal:\n"
         "    velkforPC --help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 500 is the user who tries the second start. Against it 1001 is somebody else, so anna is
        // named, while the rows with 500 are the user's own copy.
        EXPECT_EQ(VelkAlreadyRunningText(c.copy, 500), std::string("Already running!\n") + c.where);
    }
}

// Here the refusal crosses a process boundary: the lock is held by the test and the real program
// runs into it. The test only has to hold the lock and answers nothing, so a blocking wait for the
// child is enough.
TEST_F(StartupTest, SecondStartOfTheProgramSaysAlreadyRunning) {
    velktest::TempRoot root;
    VelkInstanceLock first;
    ASSERT_TRUE(first.Acquire());
    QProcess second;
    second.start(QString::fromStdString(velktest::binaryDir() + "/tray/velkforPC"), {"--headless"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("Already running!"));
    EXPECT_FALSE(exists(VelkMachineHiveFile()));
}

// A second start on the same desktop (the menu entry clicked again) shows the running copy's
// preferences and ends without a box of its own.
TEST_F(StartupTest, SecondStartOnTheSameDesktopOpensTheRunningCopysPreferences) {
    Installation inst;
    FakeUi ui;
    // The running copy has to listen before the second start can reach it, so both options are
    // switched on ahead of InitInstance.
    VelkAppOptions options = TestOptions();
    options.listenForOrders = true;
    options.listenForPreferences = true;
    CVELKApp app(&ui, options);
    ASSERT_TRUE(app.InitInstance());
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The second start runs without --headless and so as a desktop program; Qt's offscreen
    // platform lets it do that on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LANG", "C.UTF-8");
    second.setProcessEnvironment(env);
    second.start(QString::fromStdString(velktest::binaryDir() + "/tray/velkforPC"), QStringList());
    // The copy that must answer lives in this very process, so the wait keeps its events running.
    // A plain waitForFinished would block the thread while the child waits for an answer.
    const bool ended = PumpUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(30));
    // A child that hangs is killed and collected first, because the failing ASSERT_TRUE below
    // returns from the test at once.
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the second start waits (for a box of its own?)";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The child may end before this process has got round to opening the preferences, so the
    // events are pumped on until the count is 1.
    EXPECT_TRUE(PumpUntil([&] { return ui.preferencesRuns == 1; }));
    EXPECT_TRUE(ui.prompts.empty());
    app.ExitInstance();
}

// The lock must be taken for as long as the application runs, which the failed attempt in the
// middle shows, and free once it has shut down. Otherwise a restart within the same session would
// be refused.
TEST_F(StartupTest, LockIsFreeAgainAfterShutDown) {
    Installation inst;
    FakeUi ui;
    {
        CVELKApp app(&ui, TestOptions());
        ASSERT_TRUE(app.InitInstance());
        VelkInstanceLock other;
        EXPECT_FALSE(other.Acquire());
        app.ExitInstance();
    }
    VelkInstanceLock after;
    EXPECT_TRUE(after.Acquire());
}

TEST_F(StartupTest, NonAdministratorFirstRunIsToldAndQuitsWithoutDataFiles) {
    Installation inst(false);
    velktest::SetMachineDword(kVelkServiceKey, "isFirstRun", 1);
    FakeUi ui;
    CVELKApp app(&ui, TestOptions(false));
    // InitInstance succeeds even though the program is about to end. The wish to quit is reported
    // apart from it by QuitRequested, and the event loop is told later, hence the pumping below.
    EXPECT_TRUE(app.InitInstance());
    EXPECT_TRUE(ui.Prompted("For the first launch of this application you need administrative permissions!"));
    EXPECT_EQ(ui.PromptKind("For the first launch"), MB_OK);
    EXPECT_EQ(ui.wizardRuns, 0);
    EXPECT_TRUE(app.QuitRequested());
    EXPECT_TRUE(PumpUntil([&] { return ui.quitLoops > 0; }));
    app.ExitInstance();
    EXPECT_TRUE(inst.Logged("Wizard was canceled!"));
    // The log is written all the same; the data stores are not made.
    for (const char* name : kQRTDataFileNames) {
        // The log is one of the names in kQRTDataFileNames, but it is expected to exist, so it is
        // left out of the check.
        if (std::string(name) == "velkforPC.log") continue;
        EXPECT_FALSE(exists(inst.DataFolder() + "/" + name)) << name;
    }
    // The flag stays at 1, so the next start, perhaps by an administrator, is still treated as the
    // first run.
    EXPECT_EQ(machineDword(kVelkServiceKey, "isFirstRun", 7), 1u);
}

// One answer of the wizard and what must follow from it. The result is what the fake user
// interface returns in place of a real wizard.
struct WizardCase {
    const char* name;
    int result;
    const char* logLine;  // null: no such line
    bool quits;
    uint32_t isFirstRunAfter;
    bool toldNoConsent;  // said why the program ends
};
// GoogleTest finds this by its name and prints the case's name in a failure, not the raw bytes of
// the struct. It must stay in the namespace of the type to be found.
void PrintTo(const WizardCase& c, std::ostream* os) { *os << c.name; }

class WizardOutcome : public StartupTest, public ::testing::WithParamInterface<WizardCase> {};

TEST_P(WizardOutcome, DecidesBetweenInitialSyncAndQuitting) {
    const WizardCase& c = GetParam();
    Installation inst(false);
    velktest::SetMachineDword(kVelkServiceKey, "isFirstRun", 1);
    FakeUi ui;
    ui.wizardResult = c.result;
    CVELKApp app(&ui, TestOptions());
    EXPECT_TRUE(app.InitInstance());
    EXPECT_EQ(ui.wizardRuns, 1);
    EXPECT_EQ(app.QuitRequested(), c.quits);
    // An initial sync is pending exactly when the program stays; a program that quits must not
    // leave one behind.
    EXPECT_EQ(app.pendingInitialSync != 0, !c.quits);
    EXPECT_TRUE(app.interactionAllowed);
    if (c.logLine) {
        EXPECT_TRUE(inst.Logged(c.logLine)) << inst.LogText();
    }
    EXPECT_TRUE(inst.Logged("Starting wizard..."));
    EXPECT_EQ(machineDword(kVelkServiceKey, "isFirstRun", 7), c.isFirstRunAfter);
    if (c.toldNoConsent) {
        ASSERT_EQ(ui.prompts.size(), 1u);
        EXPECT_EQ(ui.promptTitles[0], "velkforPC Setup");
        EXPECT_EQ(ui.prompts[0], "velkforPC cannot work without your consent to send these data to velk, and ends "
                                 "now. Start it again to give your consent.");
    } else {
        EXPECT_TRUE(ui.prompts.empty());
    }
    // The first run as an administrator made the data files.
    EXPECT_TRUE(exists(inst.DataFolder() + "/jobs.xml"));
    if (!c.quits) {
        // The 5-second timer leads to the initial sync.
        EXPECT_TRUE(PumpUntil([&] { return app.InitialSyncs() == 1 && !app.InitialSyncRunning(); }));
        EXPECT_TRUE(inst.Logged("Will do initial sync."));
    } else {
        EXPECT_TRUE(PumpUntil([&] { return ui.quitLoops > 0; }));
    }
    app.ExitInstance();
}

// Only finishing the wizard clears the first-run flag and keeps the program going. The other three
// leave it at 1, so the wizard comes again at the next start. A result of 0 is handled like a
// cancel, and only the refusal, 1, brings the box about the missing consent.
INSTANTIATE_TEST_SUITE_P(Results, WizardOutcome,
                         ::testing::Values(WizardCase{"Finish", ID_WIZFINISH, nullptr, false, 0, false},
                                           WizardCase{"Deny", 1, "Wizard got deny!", true, 1, true},
                                           WizardCase{"Cancel", IDCANCEL, "Wizard was canceled!", true, 1, false},
                                           WizardCase{"NotMade", 0, "Wizard was canceled!", true, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, UserOutsideTheClientsGroupIsToldHowToJoinIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the program as another user";
    // The package's layout: a user who may read the settings and use the data folder but not
    // write the settings is no administrator, and the first start says how to become one.
    Installation inst(false);
    velktest::SetMachineDword(kVelkServiceKey, "isFirstRun", 1);
    // The number is arbitrary and needs no entry in the group file, but it must match the --groups
    // argument given to setpriv below.
    const gid_t group = 4242;
    ::chmod(inst.root.path().c_str(), 0755);
    // The folder has to exist before its owner and mode can be set.
    QRTCheckDirPath(inst.DataFolder().c_str(), true);
    // Root stays the owner and the group gets its rights from the modes below: 02750 lets it enter
    // and read the settings directory but not write there, 02770 lets it write in the data folder.
    // The leading 2 makes new files take over the directory's group.
    for (const std::string& p : {VelkMachineHiveDir(), VelkMachineHiveFile(), inst.DataFolder()})
        ASSERT_EQ(::chown(p.c_str(), 0, group), 0) << p;
    ::chmod(VelkMachineHiveDir().c_str(), 02750);
    ::chmod(inst.DataFolder().c_str(), 02770);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed; otherwise the English
    // texts looked for below could come out in another language.
    env.insert("LANG", "C");
    env.remove("LC_ALL");
    env.remove("LC_MESSAGES");
    program.setProcessEnvironment(env);
    // setpriv replaces itself with the program, so the exit code and the error output read below
    // are the program's own. The --groups list takes the place of root's groups, leaving 4242 as
    // the only extra one.
    program.start("setpriv", {"--reuid=65534", "--regid=65534", "--groups=4242", "--",
                              QString::fromStdString(velktest::binaryDir() + "/tray/velkforPC"), "--headless"});
    ASSERT_TRUE(program.waitForFinished(30000));
    const QByteArray err = program.readAllStandardError();
    EXPECT_TRUE(err.contains("For the first launch of this application you need administrative permissions!")) << err.constData();
    // The administrator types the command, so it names the user, not the shell's "$USER".
    const struct passwd* pw = ::getpwuid(65534);
    // The name of user 65534 differs between systems, so it is looked up and not written into the
    // expected text.
    ASSERT_NE(pw, nullptr);
    EXPECT_TRUE(err.contains(QByteArray("sudo adduser ") + pw->pw_name + " velkforpc")) << err.constData();
    EXPECT_FALSE(err.contains("$USER")) << err.constData();
    EXPECT_EQ(program.exitCode(), kVelkExitNotSetUp);
    EXPECT_FALSE(exists(inst.DataFolder() + "/jobs.xml")) << "no data files without the rights";
}

TEST_F(StartupTest, CompleteSettingsStartTheSchedulerAndLogTheStart) {
    Installation inst;
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.settingsComplete);
    EXPECT_EQ(ui.wizardRuns, 0);
    EXPECT_TRUE(PumpUntil([&] { return inst.Logged("Starting Timer!"); }));
    EXPECT_EQ(app.scheduler.ThreadsStarted(), 1u);
    // The idle icon is the one shown; the syncing entry exists but is not shown.
    ASSERT_FALSE(ui.trayIcons.empty());
    EXPECT_EQ(ui.trayIcons.front(), IDI_TRAY_IDLE);
    EXPECT_TRUE(app.trayIcon->HasEntry(IDI_TRAY_SYNC));
    EXPECT_EQ(app.trayIcon->ShownEntry(), IDI_TRAY_IDLE);
    app.ExitInstance();
    // The log is read only after ExitInstance, because the shut-down line is written on the way
    // out.
    const std::string log = inst.LogText();
    const size_t start = log.find("App is starting (" VELK_VERSION ")...");
    const size_t stop = log.find("App is shutting down...");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(stop, std::string::npos);
    EXPECT_LT(start, stop);
    EXPECT_EQ(inst.CountLogged("*********************************************\r\n"), 2);
}

// An empty proxyHost or proxyPort means that the value is not written at all, not that it is
// written empty.
struct SettingsCase {
    const char* name;
    uint32_t useProxy;
    const char* proxyHost;
    const char* proxyPort;
    bool withTarget;
    bool complete;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsRule : public StartupTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsRule, CountsTheValuesThatMustBeThere) {
    const SettingsCase& c = GetParam();
    Installation inst;
    velktest::SetMachineDword(kVelkServiceKey, "useProxy", c.useProxy);
    if (*c.proxyHost) velktest::SetMachineString(kVelkServiceKey, "proxyHost", c.proxyHost);
    if (*c.proxyPort) velktest::SetMachineString(kVelkServiceKey, "proxyPort", c.proxyPort);
    // A plain Installation already holds complete settings, so the case without a target has to
    // take that value away again.
    if (!c.withTarget) {
        QRTRegKey k;
        k.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true);
        k.deleteValue("targetSystem");
    }
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    // LoadSettings is called by itself, without InitInstance, so the rule is tested without a
    // wizard or scheduler starting.
    app.LoadSettings();
    EXPECT_EQ(app.settingsComplete, c.complete);
}

// Without a proxy four values are needed, and the proxy's host and port count only when it is in
// use. In the last row the missing target leaves three; host and port would raise a plain count to
// five, which must not pass for complete.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRule,
    ::testing::Values(SettingsCase{"NoProxy", 0, "", "", true, true},
                      SettingsCase{"NoProxyValuesIgnored", 0, "proxy", "", true, true},
                      SettingsCase{"ProxyComplete", 1, "proxy", "3128", true, true},
                      SettingsCase{"ProxyWithoutPort", 1, "proxy", "", true, false},
                      SettingsCase{"ProxyWithoutHost", 1, "", "3128", true, false},
                      SettingsCase{"NoTarget", 0, "", "", false, false},
                      // Five values without a proxy are not four.
                      SettingsCase{"ProxyValuesCountOnlyWithProxy", 0, "proxy", "3128", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The root is bare, with no Installation in it, so LoadSettings meets no keys. Opening the
// schedule key afterwards without asking for its creation shows that LoadSettings made it.
TEST_F(StartupTest, MissingKeysAreCreatedAndCountAsIncomplete) {
    velktest::TempRoot root;
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    app.LoadSettings();
    EXPECT_FALSE(app.settingsComplete);
    QRTRegKey k;
    EXPECT_TRUE(k.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey));
}

// The first two numbers are written before the check runs; the last three are what must be found
// after it.
struct ScheduleFlagsCase {
    const char* name;
    uint32_t enable5Min, is5Min;
    uint32_t customAfter, fiveAfter, autoAfter;
};
void PrintTo(const ScheduleFlagsCase& c, std::ostream* os) { *os << c.name; }

class ScheduleFlags : public StartupTest, public ::testing::WithParamInterface<ScheduleFlagsCase> {};

// The flags change only when the five-minute schedule is on and not permitted: 0 and 1 turn all
// three to 0. With permission they stay 1, 1, 1, and with the schedule off the custom and
// automatic flags keep their 1 although permission is missing.
TEST_P(ScheduleFlags, FiveMinuteScheduleWithoutPermissionSwitchesAutoSyncOff) {
    const ScheduleFlagsCase& c = GetParam();
    velktest::TempRoot root;
    velktest::SetMachineDword(kVelkScheduleKey, "enable5MinSync", c.enable5Min);
    velktest::SetMachineDword(kVelkScheduleKey, "is5MinSync", c.is5Min);
    velktest::SetMachineDword(kVelkScheduleKey, "isCustomSchedule", 1);
    velktest::SetMachineDword(kVelkScheduleKey, "isAutoSync", 1);
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    app.CheckScheduleFlags();
    EXPECT_EQ(machineDword(kVelkScheduleKey, "isCustomSchedule", 9), c.customAfter);
    EXPECT_EQ(machineDword(kVelkScheduleKey, "is5MinSync", 9), c.fiveAfter);
    EXPECT_EQ(machineDword(kVelkScheduleKey, "isAutoSync", 9), c.autoAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduleFlags,
                         ::testing::Values(ScheduleFlagsCase{"NotAllowed", 0, 1, 0, 0, 0},
                                           ScheduleFlagsCase{"Allowed", 1, 1, 1, 1, 1},
                                           ScheduleFlagsCase{"NoFiveMinutes", 0, 0, 1, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, WorkingDirectoryFollowsTheInstallationPath) {
    velktest::TempRoot root;
    const std::string dir = root.file("opt");
    ASSERT_TRUE(VelkMakeDirs(dir));
    // The working directory belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    char saved[1024];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    // getcwd reports a directory without a trailing slash, so the result is compared with dir and
    // not with the string that was stored.
    velktest::SetMachineString(kVelkAppPathsKey, "Path", dir + "/");
    app.SetWorkingDirectory();
    char now[1024];
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), dir);
    // Equal but for the trailing slash: left alone (the directory stays as it is).
    velktest::SetMachineString(kVelkAppPathsKey, "Path", dir);
    app.SetWorkingDirectory();
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), dir);
    ASSERT_EQ(::chdir(saved), 0);
}

TEST_F(StartupTest, HeadlessRunStartsTheSchedulerAndEndsOnTerm) {
    Installation inst;
    inst.ScheduleDaily({20});
    // This keeps the run from looking for updates, and the log line checked at the end shows that
    // the setting was obeyed.
    velktest::SetMachineDword(kVelkServiceKey, "doNotCheckUpdate", 1);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without either variable the program has no display to reach, as under a service manager.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // The fixture's fast timing reaches only this process; the child has to get its shorter waits
    // through the environment.
    env.insert("VELK_TRAY_TIME_SCALE", "0.01");
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(velktest::binaryDir() + "/tray/velkforPC"), {"--headless"});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The log is the test's view into the other process. Once this line is there, the scheduler
    // has worked out its next run and the signal below meets a program at rest.
    ASSERT_TRUE(velktest::waitFor([&] { return inst.Logged("Will sleep until date"); }, std::chrono::seconds(30)))
        << inst.LogText();
    // A second copy is refused meanwhile.
    QProcess second;
    second.start(QString::fromStdString(velktest::binaryDir() + "/tray/velkforPC"), {"--headless"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    program.terminate();  // SIGTERM, as systemd stops the unit
    ASSERT_TRUE(program.waitForFinished(30000));
    // NormalExit shows that the program handled the signal and left by itself. Had SIGTERM ended
    // it by default, Qt would report a crash exit.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(inst.Logged("App is shutting down..."));
    EXPECT_TRUE(inst.Logged("Automatically update check is disabled."));
}

// Unlike the desktop start, a headless one cannot ask for the missing account, so it must end with
// its own exit code and name the command that sets the account up.
TEST_F(StartupTest, HeadlessRunWithoutAccountSaysHowToSetItUp) {
    Installation inst(false);
    QProcess program;
    program.start(QString::fromStdString(velktest::binaryDir() + "/tray/velkforPC"), {"--headless"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), kVelkExitNotSetUp) << "a service manager must not restart it";
    EXPECT_TRUE(program.readAllStandardError().contains("--set-account"));
    // No wizard starts on a box, so the log names none.
    EXPECT_FALSE(inst.Logged("Starting wizard...")) << inst.LogText();
    EXPECT_FALSE(inst.Logged("Wizard was canceled!")) << inst.LogText();
    EXPECT_TRUE(inst.Logged("Settings are incomplete; set up the account with: velkforPC --set-account LOGIN"));
}
