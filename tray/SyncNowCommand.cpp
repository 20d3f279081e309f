/*
 * Runs one sync from the command line without the tray program. It takes the instance lock, sets
 * up the log, opens the PVR session, fetches through GuidexNow and, if that worked and the session
 * is open, processes the jobs. The steps after that undo the set-up: dial-up, notice thread,
 * session, logger. The return value is the exit status, 0 or 1.
 */
#include "tray/SyncNowCommand.h"

#include <memory>
#include <ostream>
#include <string>

#include "pvrapi/Vorlex.h"
#include "sync/Connectivity.h"
#include "sync/FileHelpers.h"
#include "sync/GuidexLogger.h"
#include "sync/ServerRequest.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "tray/InstanceLock.h"
#include "tray/pvr/PvrxInterfaces.h"
#include "tray/pvr/PvrxProcessor.h"
#include "tray/pvr/PvrxSettings.h"

namespace {

// LoggingEnabled as start-up applies it: the setting when the account settings are
// complete, else on.
int loggingSetting() {
    // One empty value among login, hash and device ID is enough to force logging on, whatever the
    // setting says.
    const bool complete = !QRTGetLoginFromRegistry().empty() && !QRTGetHashFromRegistry().empty() &&
                          !QRTGetDeviceIDFromRegistry().empty();
    return complete ? QRTGetBoolFromRegistry("LoggingEnabled") : 1;
}

}  // namespace

int RunSyncNowCommand(std::ostream& err) {
    // The instance lock for the run, so that the command and a running tray program or
    // service never sync at the same time.
    VelkInstanceLock lock;
    const VelkLockOutcome locked = lock.Take();
    if (locked == VelkLockOutcome::AlreadyRunning) {
        err << "velkforPC is already running; use its \"Sync now\"\n";
        return 1;
    }
    if (locked != VelkLockOutcome::Acquired) {
        err << VelkInstanceLockMessage(lock, locked) << "\n";
        return 1;
    }

    const std::string data = QRTGetAllUserDataPath();
    std::unique_ptr<CGuidexLogger> logger;
    if (!data.empty()) {
        const std::string folder = data + "/velkforPC";
        QRTCheckDirPath(folder.c_str(), true);
        logger = std::make_unique<CGuidexLogger>((folder + "/velkforPC.log").c_str());
        logger->SetLoggingEnabled(loggingSetting());
    }
    GuidexLog(GUIDEX_LOG_INFO, "Got command line sync.");

    PvrxAppState state;
    // A failed open is logged but does not end the command: the sync still runs, only the job
    // processing is left out.
    const int32_t opened = VorlexOpen(&state.session);
    const bool pvrAvailable = opened == 0;
    if (pvrAvailable)
        PvrxCreateDefaultSettings();
    else
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX: KERU Zone API could not be opened (%d), jobs are not processed!",
                  opened);

    // Dials only when the first two checks find no connection and the modem check returns nonzero.
    // The result is kept so that AutoDialDown runs only after a dial-up made here.
    int dialled = 0;
    if (QRTHasInternetConnect() == 0 && QRTHasInternetConnectLan() == 0 && QRTHasInternetConnectModem() != 0)
        dialled = AutoDialUp();
    // 6 and 7 differ in the lowest bit alone, which is added when the file path check fails.
    const uint32_t mask = GuidexCheckSyncFilePaths() ? 6 : 7;
    const GuidexError result = GuidexNow(mask, 1, nullptr);
    if (result == 0 && pvrAvailable) {
        PvrxHeadlessChannelAssigner assigner;
        PvrxHeadlessDiskFullNotice notice;
        PvrxContext context;
        context.state = &state;
        context.channelAssigner = &assigner;
        context.diskFullNotice = &notice;
        // The context holds plain pointers to locals of this block, so they have to outlive this
        // call.
        PvrxProcessJobs(context);
        GuidexLog(GUIDEX_LOG_INFO, "----------------------------------------------------------");
    }
    if (dialled) AutoDialDown();

    {
        // A notice thread still running is waited for before the session goes.
        std::lock_guard<std::mutex> guard(state.noticeMutex);
        if (state.noticeThread.joinable()) state.noticeThread.join();
    }
    if (pvrAvailable) VorlexClose(state.session);
    logger.reset();

    if (result != 0) {
        err << "sync failed: " << GuidexErrorDescription(result) << "\n";
        return 1;
    }
    return 0;
}
