/*
 * Runs the tray program from start to end: InitInstance() builds the parts in a fixed order,
 * WindowProc() dispatches messages to the handlers, and ExitInstance() takes everything down.
 * Syncs start from the menu, from the scheduler's message or from the initial-sync timer; a
 * finished one leads through WM_SYNC_FINISHED and a short timer to OnSyncFinished(), which runs
 * the recorder jobs. Bursts of messages are merged by restarting timers. interactionAllowed,
 * preferencesOpen and the flags in pvr decide whether the menu and the preferences may open.
 * Worker threads reach the front end through VelkOnMainThread().
 */
#include "tray/VELKApp.h"

#include <curl/curl.h>
#include <unistd.h>

#include <ctime>
#include <thread>

#include "platform/AdminGroup.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "pvrapi/Vorlex.h"
#include "sync/Connectivity.h"
#include "sync/FileHelpers.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/QRTUtil.h"
#include "sync/Queries.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "tray/AppUi.h"
#include "tray/InstanceLock.h"
#include "tray/InstanceSocket.h"
#include "tray/PlatformCheck.h"
#include "tray/QtMessageSink.h"
#include "tray/RunningCopy.h"
#include "tray/SleepInhibitor.h"
#include "tray/SystemWatch.h"
#include "tray/TrayIds.h"
#include "tray/TrayTiming.h"
#include "tray/WebSiteCommand.h"
#include "tray/pvr/PvrxProcessor.h"
#include "tray/pvr/PvrxPvrChoice.h"
#include "tray/pvr/PvrxSettings.h"

namespace {

// The one application object, set by the constructor and cleared by the destructor. Queued
// functions look it up when they run and do nothing if it is gone.
CVELKApp* g_app = nullptr;

constexpr const char* kStars = "*********************************************";
constexpr const char* kDashes = "----------------------------------------------------------";
constexpr int kIdNoBrowser = 2713;            // "No web browser could be started ..."
constexpr int kIdVersionCheckFailed = 63600;  // "The version check failed ..."
constexpr int kIdAlreadyRunningTitle = 64360;  // "velkforPC is already running"
constexpr int kIdNoConsent = 64365;            // "velkforPC cannot work without your consent ..."
constexpr int kWizardDenied = 1;               // the wizard's result when the data notice was declined

// The string rule of every registry string read here (1024-byte buffer).
std::string readString(QRTRegKey& key, const char* name) { return key.queryString(name, 1024); }

// Takes off a single slash so that "/a/b/" and "/a/b" compare equal; the length test keeps the
// root "/" from becoming empty.
std::string stripTrailingSlash(std::string s) {
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

CVELKApp* VelkApp() { return g_app; }

CVELKApp::CVELKApp(IVelkAppUi* ui, VelkAppOptions options) : ui_(ui), options_(std::move(options)) {
    if (options_.wakeTimers) scheduler.SetWakeTimerFactory(options_.wakeTimers);
    // The tray's tooltip shows the next sync; the scheduler computes it on its own thread.
    scheduler.SetNextSyncHook([](long when) {
        // Captures only the time and looks the application up again on the main thread, since the
        // object may have been destroyed between the queueing and the call.
        VelkOnMainThread([when] {
            CVELKApp* app = VelkApp();
            if (app && app->ui_) app->ui_->NextSyncChanged(when);
        });
    });
    g_app = this;
}

CVELKApp::~CVELKApp() {
    if (!exited_) ExitInstance();
    if (g_app == this) g_app = nullptr;
}

// Without a front end the answer is 0, which is neither IDYES nor IDNO, so callers treat the
// question as unanswered.
int CVELKApp::messageBox(int stringId, unsigned type) {
    return ui_ ? ui_->MessageBox(VelkLoadStringUtf8(stringId), type) : 0;
}

// Returns false when the start is refused or the HTTP library fails, before any window, thread or
// log exists. After that point it returns true, even when an unfinished wizard has already asked
// the program to quit.
bool CVELKApp::InitInstance() {
    // 1. The single-instance lock (taken now, judged after the platform check).
    instanceLock_ = std::make_unique<VelkInstanceLock>();
    const VelkLockOutcome lockOutcome = instanceLock_->Take();
    const bool alreadyRunning = lockOutcome == VelkLockOutcome::AlreadyRunning;

    // 2. The platform check comes before the single-instance test.
    if (!VelkPlatformSupported()) {
        messageBox(113, MB_OK | MB_ICONHAND);
        return false;
    }
    // 3.
    if (alreadyRunning) {
        // Where the running copy is. A desktop start has asked a copy of its own user's
        // desktop to show its preferences first (GuiMain): this one is another user's, has no
        // desktop, or did not answer.
        const std::string text = VelkAlreadyRunningText(VelkFindRunningCopy(instanceLock_->Path()), ::geteuid());
        if (ui_) ui_->TitledMessageBox(VelkLoadStringUtf8(kIdAlreadyRunningTitle), text, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // A lock that could not even be tried is not another copy running: say what stands in the way.
    if (lockOutcome != VelkLockOutcome::Acquired) {
        if (ui_) ui_->MessageBox(VelkInstanceLockMessage(*instanceLock_, lockOutcome), MB_OK | MB_ICONHAND);
        return false;
    }
    // 4. The HTTP library's start-up stands in for the sockets start-up.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        messageBox(103, MB_OK);
        return false;
    }
    // Remembered so that ExitInstance() calls the global clean-up only for a start-up that
    // succeeded.
    curlStarted_ = true;

    // 5.
    SetWorkingDirectory();
    // 6.
    interactionAllowed = true;
    pendingInitialSync = pendingRestartScheduler = pendingResumeGuard = 0;
    resumeGuard = false;
    // 7.
    isAdmin = options_.isAdmin ? options_.isAdmin() : RunningAsAdministrator();
    if (isAdmin) SeedInstallationPath();

    // 8. The hidden window: the message sink of the main loop, and the icon entries.
    sink_ = std::make_shared<VelkQtMessageSink>(
        [this](uint32_t msg, uintptr_t w, intptr_t l) { return WindowProc(msg, w, l); });
    // The sink is installed before the order server, the system watch and the scheduler are
    // started, because all of them reach this object through posted messages.
    SetAppMessageSink(sink_);
    trayIcon = std::make_unique<CVELKTrayIcon>(
        ui_, [this](uint32_t msg, uintptr_t w, intptr_t l) { return WindowProc(msg, w, l); });
    VelkSetTrayIconObject(trayIcon.get());
    // The idle entry goes first, because the first id added stays the helper's current id. The
    // sync entry is only registered here; SetTrayIcon() switches to its image when a sync begins.
    trayIcon->Add(IDI_TRAY_IDLE, IDI_TRAY_IDLE, "velkforPC");
    trayIcon->Show(IDI_TRAY_IDLE);
    trayIcon->Add(IDI_TRAY_SYNC, IDI_TRAY_SYNC, VelkLoadStringUtf8(108));
    if (options_.listenForOrders) {
        VelkOrderHandlers orders;
        if (options_.listenForPreferences)
            orders.onPreferences = [] { PostAppMessage(WM_TRAY_NOTIFY, IDI_TRAY_IDLE, WM_LBUTTONUP); };
        orders.onSyncNow = [this](std::shared_ptr<VelkSyncOrder> order) { OnSyncOrder(std::move(order)); };
        instanceServer_ = std::make_unique<VelkInstanceServer>();
        // Failing to listen is not fatal: the server is dropped and the program runs on without
        // taking orders from later starts.
        if (!instanceServer_->Listen(std::move(orders))) instanceServer_.reset();
    }
    if (options_.watchSystem) {
        // Made without a parent, so that the smart pointer is its only owner and ExitInstance()
        // decides when it goes.
        systemWatch_ = std::make_unique<VelkSystemWatch>();
        systemWatch_->Start();
    }
    if (options_.inhibitSleep) inhibitor_ = VelkCreateLogindInhibitor();

    // 9.
    pvrAvailable = IsPvrSetupFinished();
    if (pvrAvailable) {
        pvrChoice_ = PvrxPvrChoiceText(PvrxReadPvrChoice());
        // A positive result gets one more try after vorlexRetry, 10 seconds by default. The wait
        // blocks this thread, so start-up pauses for that long.
        if (VorlexOpen(&pvr.session) > 0) {
            std::this_thread::sleep_for(VelkTiming().vorlexRetry);
            VorlexOpen(&pvr.session);
        }
        PvrxCreateDefaultSettings();
    }

    // 10.
    dataPath = QRTGetAllUserDataPath();
    const std::string folder = dataPath + "/velkforPC";
    if (!dataPath.empty()) QRTCheckDirPath(folder.c_str(), true);
    // 11.
    LoadSettings();
    // 12.
    if (isAdmin && IsFirstRun() && !settingsComplete && !dataPath.empty()) QRTFileCreateNew(folder.c_str());
    // 13. Without a data folder there is no place for the log; GuidexLog then does nothing.
    if (!dataPath.empty()) logger = std::make_unique<CGuidexLogger>((folder + "/velkforPC.log").c_str(), isAdmin);
    // 14.
    GuidexLog(GUIDEX_LOG_INFO, "%s", kStars);
    GuidexLog(GUIDEX_LOG_INFO, "App is starting (%s)...", kVelkVersion);
    // The settings are loaded again after this check, so the choice below between scheduler and
    // wizard rests on the values it left behind. The first load was needed for the first-run test
    // of step 12.
    QRTCheckInstallSettings();
    // 15.
    LoadSettings();
    // A schedule written from a terminal reaches this copy as the schedule page's save does.
    if (options_.watchSchedule) scheduler.WatchScheduleChanges([] { PostAppMessage(WM_RESTART_SCHEDULER); });

    if (settingsComplete) {
        // 16.
        GuidexLogEnabled(static_cast<int>(LoggingEnabled));
        // The scheduler starts here only with complete settings. After a finished wizard it is
        // started by InitialSyncThread(), once the first sync is over.
        scheduler.StartThread();
    } else {
        // 17.
        GuidexLogEnabled(1);
        // Logging was switched on just before, whatever the registry says, so that the wizard's
        // course is recorded.
        const int result = RunSetupWizard();
        if (result == ID_WIZFINISH) {
            LoadSettings();
            startInitialSyncTimer();
        } else {
            // This posts WM_CLOSE, which needs a running loop to be handled. The return value is
            // therefore true: the caller enters the loop and leaves it at once.
            quitAfterWizard(result);
            return true;
        }
    }
    // 18.
    if (settingsComplete && !dataPath.empty()) QRTCheckDirPath(folder.c_str(), true);
    // 19.
    CheckScheduleFlags();
    // 20.
    if (options_.versionCheckAtStart) CheckVersion(true);
    return true;
}

// Takes the program down once; a second call, such as the destructor's, returns at once. Senders
// are released first, then the threads are ended, then the objects they use are destroyed, and the
// instance lock is let go last, so that a new copy cannot start while this one still holds the
// recorder session.
int CVELKApp::ExitInstance() {
    if (exited_) return 0;
    exited_ = true;
    // A start that failed after taking the lock, for example in the HTTP library, does go on from
    // here. That is why the steps below test whether their object was ever made.
    if (!instanceLock_ || !instanceLock_->Held()) return 0;  // refused start: nothing was touched

    // The loop has ended: release every sender still waiting for it.
    if (sink_) sink_->close();
    // Orders still waiting are refused (the copy is going); later starts find no socket.
    syncOrders_.clear();
    // The server's order handler captures this object, so the server goes while the object is
    // still whole.
    instanceServer_.reset();
    // 1.
    GuidexLog(GUIDEX_LOG_INFO, "App is shutting down...");
    GuidexLog(GUIDEX_LOG_INFO, "%s", kStars);
    // 2.-4.
    scheduler.Shutdown(VelkTiming().schedulerStopWait);
    // Joined after the scheduler's shutdown and before the logger and the HTTP library go, as the
    // initial sync uses both.
    joinInitialSync();
    systemWatch_.reset();
    if (inhibitor_) inhibitor_->Release();
    // 5. The hidden window goes with the icon helper.
    VelkSetTrayIconObject(nullptr);
    trayIcon.reset();
    SetAppMessageSink(nullptr);
    {
        // The disk-full notice's thread ends with its box; the session must outlive it.
        std::lock_guard<std::mutex> guard(pvr.noticeMutex);
        if (pvr.noticeThread.joinable()) pvr.noticeThread.join();
    }
    // 6. A run hook still running logs its end first.
    runHook_.Wait();
    logger.reset();
    // 7.
    if (pvrAvailable) VorlexClose(pvr.session);
    pvrAvailable = false;
    if (curlStarted_) curl_global_cleanup();
    curlStarted_ = false;
    instanceLock_.reset();
    return 0;
}

// Reads the account and proxy values and decides settingsComplete. An empty registry value leaves
// the field's earlier content alone but is not counted, so the settings then become incomplete.
void CVELKApp::LoadSettings() {
    LoggingEnabled = 1;
    QRTRegKey service, schedule;
    // Both keys must open, although only the service key's values are read here. Without them
    // logging stays on and the settings count as incomplete.
    if (!service.open(HKEY_LOCAL_MACHINE, kVelkServiceKey) || !schedule.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey)) {
        settingsComplete = false;
        GuidexCheckRegistry();
        return;
    }
    useProxy = service.queryDWORD("useProxy", 0);
    int n = 0;
    if (useProxy != 0) {
        bool host = false;
        std::string value = readString(service, "proxyHost");
        if (!value.empty()) {
            proxyHost = value;
            n = 1;
            host = true;
        }
        value = readString(service, "proxyPort");
        if (!value.empty()) {
            proxyPort = value;
            // Host and port together give 2, either one alone gives 1.
            n = host ? 2 : 1;
        }
    }
    LoggingEnabled = service.queryDWORD("LoggingEnabled", 0);
    std::string* fields[] = {&login, &hash, &targetSystem, &deviceID};
    const char* names[] = {"login", "hash", "targetSystem", "deviceID"};
    for (int i = 0; i < 4; ++i) {
        const std::string value = readString(service, names[i]);
        if (!value.empty()) {
            *fields[i] = value;
            ++n;
        }
    }
    // Without a proxy the four account values suffice. With one, host and port must be there as
    // well, 2 + 4 = 6; a host without a port stops at 5 and is incomplete.
    settingsComplete = (useProxy == 0 && n == 4) || n == 6;
}

bool CVELKApp::IsPvrSetupFinished() {
    // Shared with --sync-now: only an explicit 0 means "not set up".
    return PvrxTunerSetupFinished();
}

bool CVELKApp::IsFirstRun() {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) return false;
    return key.queryDWORD("isFirstRun", 0) != 0;
}

// Applies only while enable5MinSync is 0: a schedule that still has is5MinSync set then loses all
// three flags, which also switches isAutoSync off. Other schedules are left untouched.
void CVELKApp::CheckScheduleFlags() {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey, true)) return;
    if (key.queryDWORD("enable5MinSync", 0) != 0) return;
    if (key.queryDWORD("is5MinSync", 0) != 0) {
        key.setValue("isCustomSchedule", static_cast<uint32_t>(0));
        key.setValue("is5MinSync", static_cast<uint32_t>(0));
        key.setValue("isAutoSync", static_cast<uint32_t>(0));
    }
}

void CVELKApp::SetWorkingDirectory() {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkAppPathsKey)) return;
    const std::string path = readString(key, "Path");
    if (path.empty()) return;
    char buffer[1024] = {0};
    const std::string current = ::getcwd(buffer, 1023) ? std::string(buffer) : std::string();
    // When the current folder cannot be read, current is empty and the change is made anyway.
    // Otherwise the folder changes only if the two paths differ by more than one closing slash.
    if (current.empty() || stripTrailingSlash(path) != stripTrailingSlash(current)) {
        if (::chdir(path.c_str()) != 0) {
            // Nothing is reported when the folder cannot be entered, as with a missing value.
        }
    }
}

// Returns ID_WIZFINISH only for a completed set-up. The 0 for a user without rights, kNoWizard and
// the wizard's other results all make the callers end the program through quitAfterWizard().
int CVELKApp::RunSetupWizard() {
    if (!isAdmin) {
        // How to get the rights: membership of the client's group.
        const std::string hint = VelkAdminGroupHint();
        if (ui_) ui_->MessageBox(VelkLoadStringUtf8(4081) + (hint.empty() ? std::string() : "\n" + hint), MB_OK);
        return 0;
    }
    const std::string title = VelkLoadStringUtf8(4044);
    if (ui_ && !ui_->HasWizard()) {
        // A box without a display: no wizard starts, so none is cancelled either.
        GuidexLog(GUIDEX_LOG_INFO, "Settings are incomplete; set up the account with: velkforPC --set-account LOGIN");
        ui_->RunWizard(title);
        return kNoWizard;
    }
    GuidexLog(GUIDEX_LOG_INFO, "Starting wizard...");
    // Closed for the wizard's lifetime, so that clicks on the tray icon bring the open window
    // forward instead of starting the preferences.
    interactionAllowed = false;
    const int result = ui_ ? ui_->RunWizard(title) : 0;
    if (result == ID_WIZFINISH) {
        // Cleared only after a completed wizard, so a cancelled one leaves the first-run mark for
        // the next start.
        QRTRegKey key;
        if (key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true)) key.setValue("isFirstRun", static_cast<uint32_t>(0));
    }
    interactionAllowed = true;
    return result;
}

void CVELKApp::quitAfterWizard(int result) {
    if (result != kNoWizard) GuidexLog(GUIDEX_LOG_INFO, result == kWizardDenied ? "Wizard got deny!" : "Wizard was canceled!");
    // A declined data notice would otherwise end the program without a word.
    if (result == kWizardDenied && ui_)
        ui_->TitledMessageBox(VelkLoadStringUtf8(4044), VelkLoadStringUtf8(kIdNoConsent), MB_OK | MB_ICONINFORMATION);
    QuitApp();
}

// Removes the icon at once and leaves the rest to the loop: WM_CLOSE comes back through
// WindowProc() and ends it, after which ExitInstance() does the clean-up. If the message cannot be
// posted, the loop is told to quit directly.
void CVELKApp::QuitApp() {
    quitRequested_ = true;
    if (trayIcon) trayIcon->RemoveAll();
    if (!PostAppMessage(WM_CLOSE) && ui_) ui_->QuitLoop();
}

// Stops a timer only if its field says it is running. The field holds the timer's id while it runs
// and 0 otherwise, and is 0 afterwards in both cases.
void CVELKApp::killPending(uint32_t& pending, uint32_t id) {
    if (pending) KillAppTimer(id);
    pending = 0;
}

void CVELKApp::startInitialSyncTimer() {
    SetAppTimer(IDT_INITIAL_SYNC, static_cast<unsigned>(VelkTiming().initialSync.count()));
    pendingInitialSync = IDT_INITIAL_SYNC;
}

intptr_t CVELKApp::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case WM_TRAY_NOTIFY:
            OnTrayNotify(lParam);
            return 0;
        case WM_TRAY_IGNORED:
            return 0;
        case WM_TIMER_SYNC:
            return OnTimerSyncRequest();
        case WM_SYNC_FINISHED:
            // Each message starts the wait over, so a burst leads to one job run: with the default
            // 500 ms, messages at 0, 200 and 400 ms give a single OnSyncFinished() at about 900
            // ms.
            KillAppTimer(IDT_SYNC_FINISHED);
            SetAppTimer(IDT_SYNC_FINISHED, static_cast<unsigned>(VelkTiming().syncFinished.count()));
            return 0;
        case WM_RESTART_SCHEDULER:
            RestartScheduler();
            return 0;
        case WM_TIMECHANGE:
            OnTimeChange();
            return 0;
        case WM_POWERBROADCAST:
            OnPowerBroadcast(wParam);
            return 0;
        case WM_COMMAND:
            onCommand(static_cast<uint32_t>(wParam & 0xFFFF));
            return 0;
        case WM_TIMER:
            onTimer(static_cast<uint32_t>(wParam));
            return 0;
        case WM_CLOSE:
            if (ui_) ui_->QuitLoop();
            return 0;
        case IDT_SYNC_FINISHED:
        case IDT_INITIAL_SYNC:
        case IDT_RESTART_SCHEDULER:
        case IDT_RESUME_GUARD:
            // A timer arrives as a message whose number and wParam both hold its id. The
            // comparison ignores a message that merely has the same number.
            if (wParam == msg) onTimer(msg);
            return 0;
        default:
            return 0;
    }
}

void CVELKApp::onCommand(uint32_t id) {
    switch (id) {
        case ID_APP_EXIT: QuitApp(); break;
        case ID_APP_ABOUT: OnAbout(); break;
        case ID_PREFERENCES: OnPreferences(); break;
        case ID_WEBSITE: OnWebSite(); break;
        case ID_CHECK_VERSION: CheckVersion(false); break;
        case ID_SYNC_NOW: OnSyncNow(); break;
        default: break;
    }
}

void CVELKApp::onTimer(uint32_t id) {
    switch (id) {
        case IDT_SYNC_FINISHED:
            KillAppTimer(IDT_SYNC_FINISHED);
            OnSyncFinished();
            break;
        case IDT_INITIAL_SYNC:
            KillAppTimer(IDT_INITIAL_SYNC);
            pendingInitialSync = 0;
            // An earlier initial sync must be joined first, because assigning to a std::thread
            // that is still joinable terminates the program. The join waits until that sync has
            // ended.
            joinInitialSync();
            initialSyncs_.fetch_add(1);
            initialSyncRunning_ = true;
            initialSync_ = std::thread([this] {
                InitialSyncThread();
                // Cleared by the thread as its last act; the thread stays joinable until
                // joinInitialSync() is called.
                initialSyncRunning_ = false;
            });
            break;
        case IDT_RESTART_SCHEDULER:
            KillAppTimer(IDT_RESTART_SCHEDULER);
            pendingRestartScheduler = 0;
            scheduler.StartThread();
            break;
        case IDT_RESUME_GUARD:
            KillAppTimer(IDT_RESUME_GUARD);
            pendingResumeGuard = 0;
            resumeGuard = false;
            break;
        default:
            break;
    }
}

void CVELKApp::joinInitialSync() {
    if (initialSync_.joinable()) initialSync_.join();
}

// The menu is refused during a sync started by the scheduler or the initial timer, during the
// wizard and preferences, and while the disk-full notice or the channel question is open.
bool CVELKApp::MenuAllowed() const {
    return interactionAllowed && !pvr.diskFullNoticeShown && !pvr.channelDialogOpen;
}

void CVELKApp::OnTrayNotify(intptr_t mouseMessage) {
    switch (mouseMessage) {
        case WM_RBUTTONDOWN:
            if (!MenuAllowed()) {
                if (ui_) ui_->MenuRefused();
                return;
            }
            if (ui_) {
                const uint32_t command = ui_->TrackTrayMenu();
                // The command runs right here once the menu has closed; 0 means nothing was
                // chosen.
                if (command) onCommand(command);
            }
            return;
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            // A double click can deliver both messages. The second finds the menu closed while the
            // preferences are open and only brings them to the front.
            if (!MenuAllowed()) {
                if (ui_) ui_->BringToFront();
                return;
            }
            OnPreferences();
            return;
        default:
            return;
    }
}

// Dials only when neither a general nor a LAN connection exists and a modem is present. Callers
// keep the result and call AutoDialDown() only when it is not 0, so a connection that was already
// there is not cut.
int CVELKApp::dialUpIfNeeded() {
    if (QRTHasInternetConnect() == 0 && QRTHasInternetConnectLan() == 0 && QRTHasInternetConnectModem() != 0)
        return AutoDialUp();
    return 0;
}

// Passes plain values and looks the application up when the function runs, so it may be called
// from the initial-sync thread as well as from the main thread.
void CVELKApp::reportSync(time_t start, int result, bool fromMenu) {
    VelkOnMainThread([start, result, fromMenu] {
        CVELKApp* app = VelkApp();
        if (app && app->ui_) app->ui_->SyncEnded(start, result, fromMenu);
    });
}

int CVELKApp::syncOnce(const char* line, bool fromMenu) {
    GuidexLog(GUIDEX_LOG_INFO, "%s", line);
    SetTrayIcon(IDI_TRAY_SYNC);
    const int dialled = dialUpIfNeeded();
    // Taken after dialling, so the time noted for the sync does not include the connection being
    // made.
    const time_t start = velk::ClockNow();
    const int result = GuidexNow(GuidexCheckSyncFilePaths() ? 6 : 7, 1, nullptr);
    if (dialled) AutoDialDown();
    SetTrayIcon(IDI_TRAY_IDLE);
    reportSync(start, result, fromMenu);
    return result;
}

void CVELKApp::OnSyncNow() { syncOnce("Got SysTray sync.", true); }

// Runs on the initialSync_ thread. The icon change and the report are handed over to the main
// thread, and the scheduler is started only when the sync has ended, whatever its result, so that
// the two do not overlap.
void CVELKApp::InitialSyncThread() {
    SetTrayIcon(IDI_TRAY_SYNC);
    interactionAllowed = false;
    GuidexLog(GUIDEX_LOG_INFO, "Will do initial sync.");
    const int dialled = dialUpIfNeeded();
    const time_t start = velk::ClockNow();
    const int result = GuidexNow(7, 0, nullptr);
    if (dialled) AutoDialDown();
    scheduler.StartThread();
    interactionAllowed = true;
    SetTrayIcon(IDI_TRAY_IDLE);
    reportSync(start, result, false);
}

// Runs the recorder jobs after a sync and passes the outcome on: to waiting orders first, then to
// the front end and an open sync page. Without a recorder set-up the jobs are skipped and a null
// summary says so, which differs from a run that had nothing to do.
void CVELKApp::OnSyncFinished() {
    PvrxContext context;
    int processed = 0;
    if (pvrAvailable) {
        // Takes up the recorder choice before the jobs, so that a change made since the last run
        // applies to this one.
        TakeUpPvrChoice();
        processorRuns_.fetch_add(1);
        context.state = &pvr;
        context.channelAssigner = ui_ ? ui_->ChannelAssigner() : nullptr;
        context.diskFullNotice = ui_ ? ui_->DiskFullNotice() : nullptr;
        processed = options_.processJobs ? options_.processJobs(context) : PvrxProcessJobs(context);
        GuidexRunOutcomes outcomes;
        // The hook starts only for a run that really went over the job store and whose outcomes
        // could be loaded.
        if (context.summary.ran && GuidexLoadRunOutcomes(&outcomes)) runHook_.Start(context.summary, outcomes);
    }
    answerSyncOrders(pvrAvailable ? &context.summary : nullptr, processed);
    if (ui_) ui_->SyncFinished(pvrAvailable ? &context.summary : nullptr);
    if (preferencesOpen && ui_) ui_->NotifySyncPage();
    GuidexLog(GUIDEX_LOG_INFO, "%s", kDashes);
}

void CVELKApp::OnPreferences() {
    const std::string title = VelkLoadStringUtf8(4045);
    if (preferencesOpen || pvr.diskFullNoticeShown || pvr.channelDialogOpen) {
        if (ui_) ui_->BringToFront();
        return;
    }
    // Read again on each opening, as the registry may have changed since the start; incomplete
    // settings lead to the wizard instead of the preferences.
    LoadSettings();
    if (settingsComplete) {
        const bool withPvrPages = pvrAvailable && isAdmin;
        if (ui_) {
            // The flags are set in the callback, at the moment RunPreferences() chooses, and
            // cleared below after it has returned. preferencesOpen also tells OnSyncFinished()
            // that there is a sync page to notify.
            ui_->RunPreferences(title, withPvrPages, pvr.session, [this] {
                interactionAllowed = false;
                preferencesOpen = true;
                if (!isAdmin) messageBox(4080, MB_OK);
            });
        }
    } else {
        // Set before the wizard, so that a further call of this method brings the open window
        // forward instead of starting a second one.
        preferencesOpen = true;
        const int result = RunSetupWizard();
        if (result == ID_WIZFINISH) {
            LoadSettings();
            startInitialSyncTimer();
        } else {
            quitAfterWizard(result);
        }
    }
    preferencesOpen = false;
    interactionAllowed = true;
    // The preferences may have changed the recorder choice, so it is taken up as soon as they
    // close.
    TakeUpPvrChoice();
}

void CVELKApp::OnWebSite() {
    std::string site;
    QRTRegKey key;
    if (key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) site = readString(key, "targetSystem");
    // The account's own server wins; the installation's default host stands in when the registry
    // has none.
    if (site.empty()) site = QRTGetInstallSetting("webSiteHost");
    openInBrowser(site);
}

void CVELKApp::openInBrowser(const std::string& address) {
    // Without a browser the command would do nothing visible at all.
    if (!VelkOpenWebAddress(address, std::chrono::milliseconds(1500))) messageBox(kIdNoBrowser, MB_OK | MB_ICONHAND);
}

// Result 1014 means a newer version, 0 means up to date, and other results mean the check failed.
// An automatic check reports the last two only in the log, while one from the menu also shows a
// box.
void CVELKApp::CheckVersion(bool automatic) {
    if (automatic && QRTGetDoNotUpdateCheckFromRegistry() != 0) {
        GuidexLog(GUIDEX_LOG_INFO, "Automatically update check is disabled.");
        return;
    }
    const int dialled = dialUpIfNeeded();
    std::string latest;
    const GuidexError result =
        QRTDoVersionCheckFromServer(latest, "17", "Keru", kVelkVersion, QRTGetInstallSetting("webSiteHost"));
    if (dialled) AutoDialDown();
    if (result != 0 && result != 1014) {
        // No answer, or one that could not be read, tells nothing about updates.
        GuidexLog(GUIDEX_LOG_ERROR, "Version check failed (%d)!", result);
        if (!automatic) messageBox(kIdVersionCheckFailed, MB_OK | MB_ICONHAND);
        return;
    }
    if (result != 1014) {
        GuidexLog(GUIDEX_LOG_INFO, "Software is up to date!");
        if (!automatic) messageBox(4082, MB_OK);
        return;
    }
    GuidexLog(GUIDEX_LOG_INFO, "A new Version is available!");
    interactionAllowed = false;
    const int answer = messageBox(4083, MB_YESNO);
    if (answer == IDYES) {
        openInBrowser("http://" + QRTGetInstallSetting("updateHost") + "/");
        // A yes at start-up also ends the program once the page has been opened; after a check
        // from the menu it goes on running.
        if (automatic) QuitApp();
    } else if (answer == IDNO) {
        QRTRegKey key;
        // A no is remembered in the registry after either kind of check, not just the automatic
        // one.
        if (key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true)) key.setValue("doNotCheckUpdate", static_cast<uint32_t>(1));
    }
    // Any other answer: nobody could be asked (headless); nothing changes.
    interactionAllowed = true;
}

void CVELKApp::OnAbout() {
    std::string reason;
    const bool wake = VelkWakeFromStandbyAvailable(&reason);
    if (ui_) ui_->ShowAbout(wake, reason);
}

// Opens the help in the chosen language: a path "/p" and a folder name "x" give "/p/help/x". False
// when the path, the name or a readable index.html is missing.
bool CVELKApp::WinHelp() {
    // String 1046 names the language's help folder below <Path>/help.
    const std::string name = VelkLoadString(1046);
    std::string path;
    QRTRegKey key;
    if (key.open(HKEY_LOCAL_MACHINE, kVelkAppPathsKey)) path = readString(key, "Path");
    if (path.empty() || name.empty()) return false;
    const std::string folder = stripTrailingSlash(path) + "/help/" + name;
    if (::access((folder + "/index.html").c_str(), R_OK) != 0) return false;
    return ui_ ? ui_->OpenHelp(folder) : false;
}

void CVELKApp::SeedInstallationPath() {
    QRTRegKey key;
    // An entry that already holds a path is left alone, so a folder chosen by the installation is
    // not overwritten at each start.
    if (key.open(HKEY_LOCAL_MACHINE, kVelkAppPathsKey) && !readString(key, "Path").empty()) return;
    key.close();
    // Nothing else on Linux writes the entry; without it the help cannot be found.
    key.create(HKEY_LOCAL_MACHINE, kVelkAppPathsKey);
    if (key.isOpen()) key.setValue("Path", VelkResourceDir());
}

// Does a scheduled sync from start to end on the message's thread and returns when it is over.
// Attempts repeat while the server cannot be reached or the sync ends with 1011; other results,
// good or bad, end the loop at once.
intptr_t CVELKApp::OnTimerSyncRequest() {
    // Remembers whether sleep was really held off, so that the release below matches a successful
    // acquire.
    const bool inhibited = inhibitor_ && inhibitor_->Acquire();
    GuidexLog(GUIDEX_LOG_INFO, "Got timer request for sync...");
    SetTrayIcon(IDI_TRAY_SYNC);
    interactionAllowed = false;
    const uint32_t mask = GuidexCheckSyncFilePaths() ? 6 : 7;
    int dialled = 0;
    if (QRTHasInternetConnect() == 0 && QRTHasInternetConnectLan() == 0 && QRTHasInternetConnectModem() != 0)
        dialled = AutoDialUp();

    const VelkTrayTiming& timing = VelkTiming();
    int failures = 0;
    time_t start = velk::ClockNow();
    int result = 0;
    for (int k = 0; k < timing.networkAttempts; ++k) {
        if (k >= 1) {
            GuidexLog(GUIDEX_LOG_INFO, "Connecting network failed! Will try again...");
            // By the rule in TrayTiming.h the default waits are 15, 30, 60, 60 and 60 seconds, so
            // six failing attempts spend 225 seconds waiting.
            std::this_thread::sleep_for(timing.networkRetryDelay(k));
        }
        // Taken anew for each attempt, so the reported start belongs to the last one and not to
        // the time spent waiting for the network.
        start = velk::ClockNow();
        result = QRTCanDoVELKConnect("", "");
        if (result != 0) {
            ++failures;
            continue;
        }
        result = GuidexNow(mask, 0, nullptr);
        if (result == 1011) {
            ++failures;
            continue;
        }
        break;
    }
    if (dialled) AutoDialDown();
    if (failures >= 5) GuidexLog(GUIDEX_LOG_ERROR, "Got timeout while waiting for network startup!");
    // The scheduler starts again while sleep is still held off, so the machine is not released
    // before the next sync is being planned.
    scheduler.StartThread();
    if (inhibited) inhibitor_->Release();
    interactionAllowed = true;
    SetTrayIcon(IDI_TRAY_IDLE);
    reportSync(start, result, false);
    return 0;
}

// Stops the current timer at once but starts the scheduler again only after a quiet period. A
// pending initial sync is pushed back too: with the defaults a call at 0 s plans the scheduler for
// 3 s and the initial sync for 5 s, and another call at 1 s moves them to 4 s and 6 s.
void CVELKApp::RestartScheduler() {
    killPending(pendingRestartScheduler, IDT_RESTART_SCHEDULER);
    if (pendingInitialSync) {
        KillAppTimer(IDT_INITIAL_SYNC);
        startInitialSyncTimer();
    }
    scheduler.StopTimer();
    SetAppTimer(IDT_RESTART_SCHEDULER, static_cast<unsigned>(VelkTiming().restartScheduler.count()));
    pendingRestartScheduler = IDT_RESTART_SCHEDULER;
}

// A change of clock or zone restarts the scheduler, since its next sync was computed with the old
// time. tzset() comes first, so that the new computation uses the new zone. Changes inside the
// resume guard are ignored.
void CVELKApp::OnTimeChange() {
    if (resumeGuard) return;
    ::tzset();
    RestartScheduler();
}

// Suspend and resume are treated alike: each opens the guard for the full time again. With the
// default of 8 seconds, a clock change 2 seconds after a resume is ignored and one after 9 seconds
// restarts the scheduler.
void CVELKApp::OnPowerBroadcast(uintptr_t) {
    resumeGuard = true;
    killPending(pendingResumeGuard, IDT_RESUME_GUARD);
    SetAppTimer(IDT_RESUME_GUARD, static_cast<unsigned>(VelkTiming().resumeGuard.count()));
    pendingResumeGuard = IDT_RESUME_GUARD;
}
