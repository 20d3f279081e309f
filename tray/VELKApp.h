#pragma once
// The application object of the tray program: start-up checks and shut-down, the state the
// tray commands and the scheduler share, the hidden window's message table and the commands.
// The same object runs with the Qt Widgets front end and headless (QtCore only).
//
// Threads: everything runs on the main thread (the thread of the Qt event loop), except
// InitialSyncThread and the scheduler threads. interactionAllowed and resumeGuard are atomics
// because the initial-sync thread writes the first; the rest is main-thread state.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tray/Scheduler.h"
#include "tray/TrayIcon.h"
#include "tray/RunHook.h"
#include "tray/pvr/PvrxInterfaces.h"

class CGuidexLogger;
class IVelkAppUi;
class VelkQtMessageSink;
class VelkInstanceLock;
class VelkInstanceServer;
class VelkSyncOrder;
class VelkSystemWatch;
class IVelkSleepInhibitor;

// Seams for tests and for the headless run.
struct VelkAppOptions {
    // Administrator test (default RunningAsAdministrator()).
    std::function<int()> isAdmin;
    // The scheduler's timers (default: the system's waking timer).
    VelkWakeTimerFactory wakeTimers;
    // Watch for clock changes and suspend (logind or CLOCK_BOOTTIME); off in most tests.
    bool watchSystem = true;
    // Hold a logind sleep inhibitor during a timed sync.
    bool inhibitSleep = true;
    // Run CheckVersion(true) at the end of start-up.
    bool versionCheckAtStart = true;
    // Listen on the instance socket for the orders of later starts (`--sync-now`).
    bool listenForOrders = true;
    // Take a second start's "--preferences" there.
    bool listenForPreferences = true;
    // The PVR run after a finished sync (default PvrxProcessJobs).
    std::function<int(PvrxContext&)> processJobs;
    // Restart the scheduler when another process changes the schedule in the machine hive.
    bool watchSchedule = true;
};

class CVELKApp {
public:
    CVELKApp(IVelkAppUi* ui, VelkAppOptions options = VelkAppOptions());
    ~CVELKApp();
    CVELKApp(const CVELKApp&) = delete;
    CVELKApp& operator=(const CVELKApp&) = delete;

    // The front end (when it could not be given at construction).
    void SetUi(IVelkAppUi* ui) { ui_ = ui; }

    // Start-up; false ends the program at once (ExitInstance is still called, and is harmless).
    bool InitInstance();
    int ExitInstance();

    void LoadSettings();
    bool IsPvrSetupFinished();
    bool IsFirstRun();
    void CheckScheduleFlags();
    void SetWorkingDirectory();
    // The wizard's result; kNoWizard when the front end has none (headless).
    int RunSetupWizard();
    static constexpr int kNoWizard = -1;
    void QuitApp();

    // The hidden window's message table.
    intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // Tray commands.
    void OnTrayNotify(intptr_t mouseMessage);
    bool MenuAllowed() const;
    void OnSyncNow();
    void InitialSyncThread();
    void OnSyncFinished();
    // A later start's `--sync-now`: the menu's "Sync now", answered with the sync's outcome
    // and, after a successful sync, the PVR run's summary (tray/VELKAppOrders.cpp).
    void OnSyncOrder(std::shared_ptr<VelkSyncOrder> order);
    void OnPreferences();
    // A PVR chosen since the session was opened (the PVR page, --set-pvr): the session is
    // opened anew, so the next run programs the new PVR without a restart. Not while the
    // preferences or a channel question hold the session (tray/VELKAppPvr.cpp).
    void TakeUpPvrChoice();
    void OnWebSite();
    void CheckVersion(bool automatic);
    void OnAbout();
    bool WinHelp();
    // Writes the App Paths "Path" (the resource folder) when it is missing.
    void SeedInstallationPath();

    // Scheduler handlers.
    intptr_t OnTimerSyncRequest();
    void RestartScheduler();
    void OnTimeChange();
    void OnPowerBroadcast(uintptr_t event);

    // Members of the application object.
    PvrxAppState pvr;  // Vorlex session, channelDialogOpen, diskFullNoticeShown
    int isAdmin = 0;
    bool settingsComplete = false;
    std::atomic<bool> resumeGuard{false};
    std::string login, hash, targetSystem, deviceID, proxyHost, proxyPort;
    uint32_t useProxy = 0;
    uint32_t LoggingEnabled = 1;
    std::string dataPath;
    std::atomic<bool> interactionAllowed{false};
    bool preferencesOpen = false;
    bool pvrAvailable = false;
    uint32_t pendingInitialSync = 0;
    uint32_t pendingRestartScheduler = 0;
    uint32_t pendingResumeGuard = 0;
    std::unique_ptr<CGuidexLogger> logger;
    CVELKScheduler scheduler;                 // hSyncTimer, hWakeEvent, hIdleEvent
    std::unique_ptr<CVELKTrayIcon> trayIcon;  // its hidden window is the main window

    // For tests: PVR processor runs started, initial-sync threads started, quit requested.
    unsigned ProcessorRuns() const { return processorRuns_.load(); }
    unsigned InitialSyncs() const { return initialSyncs_.load(); }
    bool QuitRequested() const { return quitRequested_; }
    VelkQtMessageSink* Sink() const { return sink_.get(); }
    bool InitialSyncRunning() const { return initialSyncRunning_.load(); }

private:
    // Opens the address; tells the user when no browser could be started.
    void openInBrowser(const std::string& address);
    int dialUpIfNeeded();
    void startInitialSyncTimer();
    void killPending(uint32_t& pending, uint32_t id);
    void onTimer(uint32_t id);
    void onCommand(uint32_t id);
    void joinInitialSync();
    // After a wizard that did not finish: "Wizard got deny!" or "Wizard was canceled!"
    // (nothing when no wizard ran), why the program ends after a declined data notice, and
    // QuitApp.
    void quitAfterWizard(int result);
    int messageBox(int stringId, unsigned type);
    // Tells the front end, on the main thread, how a sync ended.
    void reportSync(time_t start, int result, bool fromMenu);
    // One sync on the main thread (the log line, the tray icon, dial-up and hang-up around
    // it, the report to the front end); its result.
    int syncOnce(const char* line, bool fromMenu);

    IVelkAppUi* ui_;
    VelkAppOptions options_;
    // Answers the orders waiting for the PVR run that follows their sync.
    void answerSyncOrders(const PvrxRunSummary* run, int processed);

    std::unique_ptr<VelkInstanceLock> instanceLock_;
    std::unique_ptr<VelkInstanceServer> instanceServer_;
    std::vector<std::shared_ptr<VelkSyncOrder>> syncOrders_;  // waiting for the PVR run
    std::shared_ptr<VelkQtMessageSink> sink_;
    std::unique_ptr<VelkSystemWatch> systemWatch_;
    std::unique_ptr<IVelkSleepInhibitor> inhibitor_;
    std::thread initialSync_;
    std::atomic<bool> initialSyncRunning_{false};
    std::atomic<unsigned> processorRuns_{0};
    std::atomic<unsigned> initialSyncs_{0};
    VelkRunHook runHook_;  // after a run that programmed, deleted or failed something
    bool quitRequested_ = false;
    bool curlStarted_ = false;
    bool exited_ = false;
    std::string pvrChoice_;  // the PVR the session was opened for (PvrxPvrChoiceText)
};

// The application object of the process (null before one exists).
CVELKApp* VelkApp();
