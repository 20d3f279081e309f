// The tray commands: the finished-sync coalescing that starts the job processor, the guards
// of the menu and the preferences, the preferences and wizard from the menu, "Sync now" and
// the version check with its question.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/MessageSink.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/InstanceLock.h"
#include "tray/InstanceSocket.h"
#include "tray/QtMessageSink.h"
#include "tray/TrayIds.h"
#include "tray/TrayTiming.h"

using namespace traytest;

namespace {

// Runs the tray commands of a CVELKApp against a FakeUi and an Installation with a simulated
// service, so that no real menu or dialog is needed. A test prepares the installation and the
// answers of the fake, calls InitInstance, then sends a command through the message functions or
// calls the handler itself. The outcome is read from the counters of the fake, the log, the
// requests the service received and the stored registry values. Whatever comes back through the
// event loop is awaited with PumpUntil. The timing is process-wide, so the fixture shortens it
// before a test and restores the default afterwards.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        UseFastTiming();
    }
    void TearDown() override { VelkSetTiming(VelkTrayTiming()); }
};

// Reads a stored value of the service key after the program has changed it. 99 stands for a key
// that could not be opened and equals none of the expected values, so such a failure cannot pass
// as a stored 0 or 1.
uint32_t serviceDword(const char* name) {
    QRTRegKey k;
    if (!k.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) return 99;
    return k.queryDWORD(name, 0);
}

}  // namespace

TEST_F(CommandsTest, SyncFinishedMessagesInARowStartOneProcessorRun) {
    VelkTrayTiming timing = VelkScaledTiming(0.01);
    // Only this delay is lengthened. 500 ms leaves time to handle all three messages before the
    // timer fires, so the check for 0 runs below does not race with it.
    timing.syncFinished = std::chrono::milliseconds(500);
    VelkSetTiming(timing);
    Installation inst(true, true);
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.pvrAvailable);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostAppMessage(WM_SYNC_FINISHED));
    // Three starts show that all three messages were handled. With one run in the end, the later
    // starts must have replaced the pending timer instead of adding one of their own.
    ASSERT_TRUE(PumpUntil([&] { return app.Sink()->timerStarts(IDT_SYNC_FINISHED) == 3; }));
    EXPECT_EQ(app.ProcessorRuns(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return app.ProcessorRuns() == 1; }));
    // With no timer pending and the event loop emptied once more, a count of 1 is final and not
    // just the first of three runs.
    ASSERT_TRUE(PumpUntil([&] { return !app.Sink()->timerPending(IDT_SYNC_FINISHED); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.ProcessorRuns(), 1u);
    // The separator is counted with its line end. One line for three messages shows that it
    // belongs to the joined handling and not to the receipt of each message.
    EXPECT_EQ(inst.CountLogged("----------------------------------------------------------\r\n"), 1);
    app.ExitInstance();
}

TEST_F(CommandsTest, WithoutThePvrTheFinishedSyncOnlyLogs) {
    Installation inst(true, false);
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_FALSE(app.pvrAvailable);
    ASSERT_TRUE(PostAppMessage(WM_SYNC_FINISHED));
    // The separator shows that the finished-sync handling was reached. Without waiting for it, a
    // count of 0 runs would also hold for a message nobody had handled yet.
    ASSERT_TRUE(PumpUntil([&] { return inst.Logged("----------------------------------------------------------"); }));
    EXPECT_EQ(app.ProcessorRuns(), 0u);
    app.ExitInstance();
}

// One setting of the three guards with the expected outcome. Each refused case closes exactly one
// guard and leaves the other two open, so every guard is shown to be enough by itself.
struct GuardCase {
    const char* name;
    bool interaction;
    bool diskFull;
    bool channelDialog;
    bool allowed;
};
// gtest finds this function through the argument's type and prints the name of the case on a
// failure instead of the raw bytes of the struct.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class MenuGuard : public CommandsTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(MenuGuard, MenuAndPreferencesOpenOnlyWhenNothingElseWaits) {
    const GuardCase& c = GetParam();
    Installation inst;
    FakeUi ui;
    ui.menuChoice = ID_APP_ABOUT;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    // The guards are set on the running app, after InitInstance, so they affect the clicks below
    // and not the start.
    app.interactionAllowed = c.interaction;
    app.pvr.diskFullNoticeShown = c.diskFull;
    app.pvr.channelDialogOpen = c.channelDialog;

    // Right click: the menu; left click and double click: the preferences.
    for (intptr_t mouse : {intptr_t(WM_RBUTTONDOWN), intptr_t(WM_LBUTTONUP), intptr_t(WM_LBUTTONDBLCLK)})
        SendAppMessage(WM_TRAY_NOTIFY, IDI_TRAY_IDLE, mouse);
    // Other mouse messages are ignored.
    SendAppMessage(WM_TRAY_NOTIFY, IDI_TRAY_IDLE, 0x0200);
    // In the free case the right click gives one menu and one About box, and the left click and
    // the double click one preferences run each, which makes 2. In a refused case these three
    // clicks each ask for the waiting window to come to the front, which makes 3. The fourth
    // message changes no count in either case.
    EXPECT_EQ(ui.menuTracked, c.allowed ? 1 : 0);
    EXPECT_EQ(ui.aboutShown, c.allowed ? 1 : 0);  // the command chosen in the menu ran
    EXPECT_EQ(ui.preferencesRuns, c.allowed ? 2 : 0);
    EXPECT_EQ(ui.broughtToFront, c.allowed ? 0 : 3);
    // Both PVR flags are cleared first, so the shutdown does not run with a notice or a dialog
    // still marked as open.
    app.pvr.diskFullNoticeShown = false;
    app.pvr.channelDialogOpen = false;
    app.ExitInstance();
}

// The last argument makes the name of the case the suffix of the test name. gtest accepts only
// letters, digits and underscores there, and no name twice in one suite.
INSTANTIATE_TEST_SUITE_P(Cases, MenuGuard,
                         ::testing::Values(GuardCase{"Free", true, false, false, true},
                                           GuardCase{"InteractionRefused", false, false, false, false},
                                           GuardCase{"DiskFullNotice", true, true, false, false},
                                           GuardCase{"ChannelDialog", true, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// admin goes into the options of the app and pvr into the installation; the other two flags are
// expected results. In the cases below the PVR pages need both an administrator and a recorder,
// while the notice comes with the missing administrator rights.
struct PrefsCase {
    const char* name;
    bool admin;
    bool pvr;
    bool pvrPages;
    bool adminNotice;
};
void PrintTo(const PrefsCase& c, std::ostream* os) { *os << c.name; }

class PreferencesCommand : public CommandsTest, public ::testing::WithParamInterface<PrefsCase> {};

TEST_P(PreferencesCommand, OpensOneSheetWithThePvrPagesForAdministrators) {
    const PrefsCase& c = GetParam();
    Installation inst(true, c.pvr);
    FakeUi ui;
    CVELKApp app(&ui, TestOptions(c.admin));
    ASSERT_TRUE(app.InitInstance());
    // Both locals start with the opposite of what is expected, so a hook that never ran would fail
    // the checks below.
    bool openDuring = false, interactionDuring = true;
    // The fake calls this while the sheet counts as open, which lets the test see the two flags in
    // that state and send further requests into it.
    ui.duringPreferences = [&] {
        openDuring = app.preferencesOpen;
        interactionDuring = app.interactionAllowed;
        // A second request (the double click after the click) only brings the sheet forward.
        app.OnPreferences();
        app.OnTrayNotify(WM_RBUTTONDOWN);
    };
    app.OnPreferences();
    EXPECT_EQ(ui.preferencesRuns, 1);
    EXPECT_EQ(ui.preferencesWithPvrPages, c.pvrPages);
    EXPECT_EQ(ui.Prompted("To make changes please login as admin user!"), c.adminNotice);
    if (c.adminNotice) {
        EXPECT_EQ(ui.PromptKind("To make changes please login as admin user!"), MB_OK);
    }
    EXPECT_TRUE(openDuring);
    EXPECT_FALSE(interactionDuring);
    EXPECT_EQ(ui.menuTracked, 0);
    // One comes from the nested OnPreferences and one from the right click, both refused from
    // inside the hook. This is also why the sheet ran once and the menu not at all.
    EXPECT_EQ(ui.broughtToFront, 2);
    EXPECT_FALSE(app.preferencesOpen);
    // Interaction has to be given back when the sheet closes. If it stayed refused, each later
    // click would be turned away, as the InteractionRefused case above shows.
    EXPECT_TRUE(app.interactionAllowed);
    app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(Cases, PreferencesCommand,
                         ::testing::Values(PrefsCase{"AdminWithPvr", true, true, true, false},
                                           PrefsCase{"AdminWithoutPvr", true, false, false, false},
                                           PrefsCase{"UserWithPvr", false, true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, PreferencesWithIncompleteSettingsRunTheWizard) {
    Installation inst;
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    // The account went missing meanwhile.
    {
        QRTRegKey k;
        // The value is removed after InitInstance, so the start saw complete settings and the loss
        // is noticed only when the preferences are asked for. The inner scope ends the key object
        // before the app reads the settings again.
        k.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true);
        k.deleteValue("hash");
    }
    ui.wizardResult = ID_WIZFINISH;
    app.OnPreferences();
    EXPECT_EQ(ui.wizardRuns, 1);
    EXPECT_EQ(ui.preferencesRuns, 0);
    // A finished wizard leaves the initial sync pending and the program running. The sheet does
    // not open after it within the same request.
    EXPECT_EQ(app.pendingInitialSync, IDT_INITIAL_SYNC);
    EXPECT_FALSE(app.QuitRequested());
    // The settings still count as incomplete, so the second request leads to the wizard again.
    // Cancelling it ends the program, although it had been running normally before.
    ui.wizardResult = IDCANCEL;
    app.OnPreferences();
    EXPECT_TRUE(app.QuitRequested());
    EXPECT_TRUE(inst.Logged("Wizard was canceled!"));
    // QuitRequested is set when OnPreferences returns, but the end of the UI's loop may come later
    // and has to be pumped for.
    EXPECT_TRUE(PumpUntil([&] { return ui.quitLoops > 0; }));
    app.ExitInstance();
}

TEST_F(CommandsTest, SyncNowFetchesEverythingAndShowsTheSyncIcon) {
    Installation inst;
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    // Icons shown during the start are dropped, so the two entries checked below belong to this
    // sync alone.
    ui.trayIcons.clear();
    SendAppMessage(WM_COMMAND, ID_SYNC_NOW);
    EXPECT_TRUE(inst.Logged("Got SysTray sync."));
    // SendAppMessage returns after the command was handled, so the whole change from the sync icon
    // back to the idle icon is already recorded. ASSERT stops here on a shorter list, since the
    // two index accesses below would run past its end.
    ASSERT_EQ(ui.trayIcons.size(), 2u);
    EXPECT_EQ(ui.trayIcons[0], IDI_TRAY_SYNC);
    EXPECT_EQ(ui.trayIcons[1], IDI_TRAY_IDLE);
    // No reachability test; the full data (serial 0), and the targets since no store existed.
    EXPECT_EQ(inst.service.requestCount("/s.gif"), 0u);
    EXPECT_EQ(inst.service.requestCount("gettargetsystems"), 1u);
    bool serialZero = false;
    // Each getjobs request overwrites the flag, so the last one decides. If there was none, the
    // flag stays false and the check fails.
    for (const auto& r : inst.service.requestLog())
        if (r.action == "getjobs") serialZero = r.param("serial") == "0";
    EXPECT_TRUE(serialZero);
    // The success reaches the finished-sync handling.
    EXPECT_TRUE(PumpUntil([&] { return inst.Logged("----------------------------------------------------------"); }));
    app.ExitInstance();
}

// One version check with its expected outcome. answer is what the fake returns for a message box,
// with 0 for no answer at all. The two doNotCheck fields are the stored doNotCheckUpdate value on
// either side of the check, and promptKind is not looked at when prompt is null.
struct VersionCase {
    const char* name;
    const char* latest;
    bool automatic;
    uint32_t doNotCheckBefore;
    int answer;
    bool asksServer;
    const char* prompt;  // null: no message box
    unsigned promptKind;  // MB_* of that box
    uint32_t doNotCheckAfter;
    bool quits;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionCheck : public CommandsTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheck, AsksAndRemembersTheAnswer) {
    const VersionCase& c = GetParam();
    Installation inst;
    inst.service.edit([&](velksim::Scenario& s) { s.version.latest = c.latest; });
    // Written before the app is created, as a choice remembered from an earlier run would be.
    velktest::SetMachineDword(kVelkServiceKey, "doNotCheckUpdate", c.doNotCheckBefore);
    FakeUi ui;
    ui.promptAnswer = c.answer;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    // Called directly with the flag, so the automatic check and the one from the menu go through
    // the same steps here.
    app.CheckVersion(c.automatic);
    // Only whether the service was asked is compared. The number of requests is left open, so a
    // repeated request does not fail the test.
    EXPECT_EQ(inst.service.requestCount("getLatestVersion") > 0, c.asksServer);
    if (c.prompt) {
        EXPECT_TRUE(ui.Prompted(c.prompt));
        EXPECT_EQ(ui.PromptKind(c.prompt), c.promptKind);
    } else {
        EXPECT_TRUE(ui.prompts.empty());
    }
    EXPECT_EQ(serviceDword("doNotCheckUpdate"), c.doNotCheckAfter);
    EXPECT_EQ(app.QuitRequested(), c.quits);
    // Whatever the answer was, the check must give interaction back, or the tray would refuse its
    // menu from then on.
    EXPECT_TRUE(app.interactionAllowed);
    app.ExitInstance();
}

// A stored 1 stops the automatic check before it contacts the service, while the check from the
// menu goes ahead and asks again. No stores 1. Yes leaves the value at 0 and ends the program only
// after an automatic check. With answer 0 nothing is stored, so a later automatic check is free to
// ask again.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCheck,
    ::testing::Values(
        VersionCase{"AutomaticUpToDate", VELK_VERSION, true, 0, 0, true, nullptr, 0, 0, false},
        VersionCase{"MenuUpToDate", VELK_VERSION, false, 0, 0, true, "Your software is up to date.", MB_OK, 0, false},
        VersionCase{"AutomaticDisabled", "1.1.0.700", true, 1, 0, false, nullptr, 0, 1, false},
        VersionCase{"AnsweredNo", "1.1.0.700", true, 0, IDNO, true, "Updates are ready.", MB_YESNO, 1, false},
        VersionCase{"MenuAfterNoStillAsks", "1.1.0.700", false, 1, IDNO, true, "Updates are ready.", MB_YESNO, 1, false},
        VersionCase{"AutomaticYesQuits", "1.1.0.700", true, 0, IDYES, true, "Updates are ready.", MB_YESNO, 0, true},
        VersionCase{"MenuYesStays", "1.1.0.700", false, 0, IDYES, true, "Updates are ready.", MB_YESNO, 0, false},
        VersionCase{"NobodyToAsk", "1.1.0.700", true, 0, 0, true, "Updates are ready.", MB_YESNO, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, AutomaticCheckDisabledIsLogged) {
    Installation inst;
    velktest::SetMachineDword(kVelkServiceKey, "doNotCheckUpdate", 1);
    FakeUi ui;
    VelkAppOptions options = TestOptions();
    // This makes the check part of InitInstance, so its message must be in the log as soon as that
    // call returns.
    options.versionCheckAtStart = true;
    CVELKApp app(&ui, options);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(inst.Logged("Automatically update check is disabled."));
    app.ExitInstance();
}

TEST_F(CommandsTest, QuitFromTheMenuRemovesTheIconAndEndsTheLoop) {
    Installation inst;
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    SendAppMessage(WM_COMMAND, ID_APP_EXIT);
    // The icon has to be gone once the command was handled. The end of the loop may follow later,
    // so it is pumped for below.
    EXPECT_EQ(app.trayIcon->EntryCount(), 0u);
    EXPECT_TRUE(PumpUntil([&] { return ui.quitLoops == 1; }));
    app.ExitInstance();
}

TEST_F(CommandsTest, HelpOpensTheLanguagesFolderBelowTheInstallationPath) {
    Installation inst;
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    // No installation path: nothing happens.
    EXPECT_FALSE(app.WinHelp());
    EXPECT_TRUE(ui.helpOpened.empty());
    // An administrator's start writes it (the resource folder, which holds the help).
    ASSERT_TRUE(app.InitInstance());
    // The language changes after the start, so the help folder has to follow the current language.
    // It is process-wide and is set back to English below for the tests that come later.
    VelkSetLanguage("de");
    EXPECT_TRUE(app.WinHelp());
    EXPECT_EQ(ui.helpOpened, VelkResourceDir() + "/help/de");
    VelkSetLanguage("en");
    app.ExitInstance();
}

TEST_F(CommandsTest, SecondStartWithPreferencesOpensThemInTheRunningCopy) {
    Installation inst;
    FakeUi ui;
    VelkAppOptions options = TestOptions();
    options.listenForOrders = true;
    options.listenForPreferences = true;
    CVELKApp app(&ui, options);
    ASSERT_TRUE(app.InitInstance());
    // -1 means that no answer has come yet. The second thread writes the value while this one
    // reads it in the pump's condition, so it has to be atomic.
    std::atomic<int> answered{-1};
    // The request has its own thread because this one must keep pumping for the app to serve it.
    // Asked from here, it could wait for an answer that only this thread's event loop can bring
    // about.
    std::thread second([&] { answered = VelkAskRunningInstanceForPreferences() ? 1 : 0; });
    // Both conditions are awaited together, since the answer and the opening of the sheet may come
    // in either order.
    ASSERT_TRUE(PumpUntil([&] { return answered.load() >= 0 && ui.preferencesRuns == 1; }));
    second.join();
    EXPECT_EQ(answered.load(), 1);
    app.ExitInstance();
    // Nobody listens any more.
    EXPECT_FALSE(VelkAskRunningInstanceForPreferences());
}

// A check that got no usable answer must not claim the software is up to date.
struct VersionFailureCase {
    const char* name;
    // This field and the next two choose the fault; false and 0 mean none of that kind. Each case
    // sets exactly one of them.
    bool serviceDown;
    int httpStatus;
    bool oneFieldHeader;
    bool automatic;
    // In the cases below a check from the menu reports its failure in a box, while the automatic
    // one only writes it to the log.
    bool failureShown;
};
void PrintTo(const VersionFailureCase& c, std::ostream* os) { *os << c.name; }

class VersionCheckFailure : public CommandsTest, public ::testing::WithParamInterface<VersionFailureCase> {};

TEST_P(VersionCheckFailure, SaysTheCheckFailed) {
    const VersionFailureCase& c = GetParam();
    Installation inst;
    velksim::Faults faults;
    faults.httpStatus = c.httpStatus;
    faults.oneFieldHeader = c.oneFieldHeader;
    // The fault is in place before the app starts, so InitInstance has to succeed with a failing
    // service as well.
    inst.service.setFaults(faults);
    if (c.serviceDown) inst.service.stop();
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    app.CheckVersion(c.automatic);
    EXPECT_FALSE(ui.Prompted("Your software is up to date."));
    EXPECT_FALSE(inst.Logged("Software is up to date!"));
    EXPECT_TRUE(inst.Logged("Version check failed ("));
    if (c.failureShown) {
        ASSERT_EQ(ui.prompts.size(), 1u);
        // The box must show exactly the program's string of this id. The next check pins the
        // wording, which a comparison with the string table alone would not do.
        EXPECT_EQ(ui.prompts[0], VelkLoadStringUtf8(63600));
        EXPECT_TRUE(ui.Prompted("The version check failed"));
        EXPECT_EQ(ui.PromptKind("The version check failed"), unsigned{MB_OK | MB_ICONHAND});
    } else {
        EXPECT_TRUE(ui.prompts.empty());
    }
    // A failed check is not a No from the user, so it must not switch the automatic check off.
    EXPECT_EQ(serviceDword("doNotCheckUpdate"), 0u);
    EXPECT_TRUE(app.interactionAllowed);
    app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCheckFailure,
    ::testing::Values(VersionFailureCase{"MenuServerDown", true, 0, false, false, true},
                      VersionFailureCase{"MenuServerError", false, 500, false, false, true},
                      VersionFailureCase{"MenuBrokenReply", false, 0, true, false, true},
                      VersionFailureCase{"AutomaticServerDownOnlyLogs", true, 0, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, WebSiteWithoutABrowserSaysSo) {
    Installation inst;
    // An opener that finds no browser, as xdg-open does (exit code 3), and none at all.
    const std::string bin = inst.root.file("bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    const std::string opener = bin + "/xdg-open";
    {
        // The temporary stream closes at the end of this statement. The script is then completely
        // written, and no open write handle can keep the system from executing it.
        std::ofstream(opener) << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    }
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // after the setenv calls below.
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    // PATH holds this one folder only, so an opener installed on the machine cannot be found. The
    // first pass meets the failing script, the second a folder this test never creates.
    for (const std::string& path : {bin, inst.root.file("empty")}) {
        SCOPED_TRACE(path);
        ::setenv("PATH", path.c_str(), 1);
        // Each pass has its own fake and app, so exactly one prompt can be demanded both times.
        FakeUi ui;
        CVELKApp app(&ui, TestOptions());
        ASSERT_TRUE(app.InitInstance());
        app.OnWebSite();
        ASSERT_EQ(ui.prompts.size(), 1u);
        EXPECT_EQ(ui.prompts[0], VelkLoadStringUtf8(2713));
        EXPECT_TRUE(inst.Logged("GotoURL: could not open http://"));
        app.ExitInstance();
    }
    ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(CommandsTest, WebSiteWithABrowserSaysNothing) {
    Installation inst;
    const std::string bin = inst.root.file("bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    const std::string opened = inst.root.file("opened");
    const std::string opener = bin + "/xdg-open";
    {
        // The script writes its first argument to a file, from which the test reads the address.
        // It needs nothing but an absolute interpreter path and the shell's own echo, as PATH is
        // cut down to its folder.
        std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > " << opened << "\nexit 0\n";
    }
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", bin.c_str(), 1);
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    // The file is read below without any waiting, so the test relies on OnWebSite returning only
    // after the opener has finished.
    app.OnWebSite();
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(ui.prompts.empty());
    std::ifstream in(opened);
    std::string line;
    std::getline(in, line);
    // The preferred site (or the language's), with the scheme in front.
    EXPECT_EQ(line.rfind("http://", 0), 0u) << line;
    // The scheme with its slashes is 7 characters long, so a length of exactly 7 would mean that
    // no host follows it.
    EXPECT_GT(line.size(), 7u);
    app.ExitInstance();
}

namespace {

// An order as the socket hands it over, recording its answer.
struct RecordedOrder : VelkSyncOrder {
    // Kept as a list, so a second refusal of the same order would show up in the comparison.
    std::vector<std::string> refusals;
    // Stays at -1 until Finish is called. The test takes 0 or more as answered.
    int status = -1;
    std::vector<std::string> out;
    void Finish(const VelkSyncAnswer& a) override {
        status = a.status;
        out = a.out;
    }
    void Refuse(const std::string& reason) override { refusals.push_back(reason); }
};

}  // namespace

// A later start's --sync-now: refused while a dialog waits for the user, else the menu's
// sync, answered only after the PVR run that follows it, with that run's summary.
TEST_F(CommandsTest, SyncOrderWaitsForThePvrRunAndIsRefusedWhileADialogWaits) {
    UseFastTiming();
    Installation inst(true, true);
    FakeUi ui;
    VelkAppOptions options = TestOptions();
    // Fixes the result of the PVR run, so the 2 in the summary line checked below can be traced
    // back to this function.
    options.processJobs = [](PvrxContext& ctx) {
        ctx.summary.ran = true;
        ctx.summary.programmed = 2;
        ctx.summary.unassigned = 1;
        return 0;
    };
    CVELKApp app(&ui, options);
    ASSERT_TRUE(app.InitInstance());

    // The order is shared, because the app answers it later while the test still needs it to read
    // what was recorded.
    auto busy = std::make_shared<RecordedOrder>();
    app.pvr.channelDialogOpen = true;
    app.OnSyncOrder(busy);
    // Opened again before the second order, which would be refused too. The first refusal must
    // already be there, as the test pumps nothing in between.
    app.pvr.channelDialogOpen = false;
    EXPECT_EQ(busy->refusals, std::vector<std::string>{"busy"});
    EXPECT_FALSE(inst.Logged("Got command line sync."));

    auto order = std::make_shared<RecordedOrder>();
    app.OnSyncOrder(order);
    EXPECT_TRUE(inst.Logged("Got command line sync."));
    // OnSyncOrder has returned and the sync is logged, yet the order is still open. Its answer
    // depends on the processor run, which is pumped for next.
    EXPECT_EQ(order->status, -1) << "answered before the PVR run";
    ASSERT_TRUE(PumpUntil([&] { return order->status >= 0; }));
    // processJobs returned 0 but the order ends with 3, so the status is not simply that return
    // value passed on.
    EXPECT_EQ(order->status, 3);
    ASSERT_EQ(order->out.size(), 1u);
    EXPECT_EQ(order->out[0].rfind("Run summary: 2 programmed, ", 0), 0u) << order->out[0];
    EXPECT_TRUE(order->refusals.empty());
    app.ExitInstance();
}
