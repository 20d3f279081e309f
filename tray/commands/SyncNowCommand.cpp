#include "tray/commands/SyncNowCommand.h"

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
#include "tray/commands/CommandSupport.h"
#include "tray/InstanceSocket.h"
#include "tray/RunHook.h"
#include "tray/SyncReport.h"
#include "tray/pvr/PvrxInterfaces.h"
#include "tray/pvr/PvrxProcessor.h"
#include "tray/pvr/PvrxSettings.h"

int RunSyncNowCommand(std::ostream& out, std::ostream& err) {
    // The instance lock for the run, so that the command and a running tray program or
    // service never sync at the same time.
    VelkInstanceLock lock;
    const VelkLockOutcome locked = lock.Take();
    // A running copy (the service, a tray program) syncs for us and answers with its outcome.
    if (locked == VelkLockOutcome::AlreadyRunning) return VelkHandSyncNowToRunningCopy(out, err);
    if (locked != VelkLockOutcome::Acquired) {
        err << VelkInstanceLockMessage(lock, locked) << "\n";
        return kVelkSyncFailed;
    }

    std::unique_ptr<CGuidexLogger> logger = VelkOpenCommandLog();
    GuidexLog(GUIDEX_LOG_INFO, "Got command line sync.");
    QRTCheckInstallSettings();

    VelkRunHook hook;
    int dialled = 0;
    if (QRTHasInternetConnect() == 0 && QRTHasInternetConnectLan() == 0 && QRTHasInternetConnectModem() != 0)
        dialled = AutoDialUp();
    const uint32_t mask = GuidexCheckSyncFilePaths() ? 6 : 7;
    const GuidexError result = GuidexNow(mask, 1, nullptr);

    // The session is opened after the sync, which never waits on the PVR, and only when there
    // are jobs to hand over. As in the tray program: the PVR software's own "set-up not
    // finished" keeps the extension off.
    PvrxAppState state;
    const bool pvrWanted = PvrxTunerSetupFinished();
    const int32_t opened = pvrWanted && result == 0 ? VorlexOpen(&state.session) : VORLEX_ERR_LOAD;
    const bool pvrAvailable = opened == 0;
    if (pvrAvailable)
        PvrxCreateDefaultSettings();
    else if (pvrWanted && result == 0)
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX: KERU Zone API could not be opened (%d), jobs are not processed!",
                  opened);
    else if (!pvrWanted)
        GuidexLog(GUIDEX_LOG_INFO, "PVRX: The PVR's channel set-up is not finished, jobs are not processed.");
    // Every due job programmed or skipped by the priority rule: 0; some not programmed: 3.
    bool jobsMissed = false;
    std::string summaryLine;
    if (result == 0 && pvrWanted && !pvrAvailable) {
        jobsMissed = true;
        summaryLine = "PVRX: KERU Zone API could not be opened (" + std::to_string(opened) +
                      "), jobs are not processed!";
    }
    if (result == 0 && pvrAvailable) {
        PvrxHeadlessChannelAssigner assigner;
        PvrxHeadlessDiskFullNotice notice;
        PvrxContext context;
        context.state = &state;
        context.channelAssigner = &assigner;
        context.diskFullNotice = &notice;
        const int processed = PvrxProcessJobs(context);
        GuidexRunOutcomes outcomes;
        if (context.summary.ran && GuidexLoadRunOutcomes(&outcomes)) hook.Start(context.summary, outcomes);
        summaryLine = VelkPvrRunLine(context.summary, processed, &jobsMissed);
        GuidexLog(GUIDEX_LOG_INFO, "----------------------------------------------------------");
    }
    if (dialled) AutoDialDown();

    {
        // A notice thread still running is waited for before the session goes.
        std::lock_guard<std::mutex> guard(state.noticeMutex);
        if (state.noticeThread.joinable()) state.noticeThread.join();
    }
    if (pvrAvailable) VorlexClose(state.session);
    hook.Wait();
    logger.reset();

    const VelkSyncEnd end = result != 0 ? VelkSyncFailed(result) : VelkSyncSucceeded(summaryLine, jobsMissed);
    for (const std::string& line : end.out) out << line << "\n";
    out.flush();
    for (const std::string& line : end.err) err << line << "\n";
    return end.status;
}
