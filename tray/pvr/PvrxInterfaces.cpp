/*
 * Waits for the disk-full notice's thread when the application state goes away, and answers the
 * channel question and the notice with log lines where there is no display.
 */
#include "tray/pvr/PvrxInterfaces.h"

#include <cstring>

#include "sync/GuidexLogger.h"
#include "sync/StoreReaders.h"

PvrxAppState::~PvrxAppState() {
    std::lock_guard<std::mutex> lock(noticeMutex);
    // Destroying a std::thread that is still joinable would terminate the program. The mutex is
    // held during the join, so the notice thread must not lock it.
    if (noticeThread.joinable()) noticeThread.join();
}

int PvrxHeadlessChannelAssigner::AskForChannel(uint32_t, const PvrxChannelQuestion& question) {
    const VELKChannel& serviceChannel = question.serviceChannel;
    GuidexLog(GUIDEX_LOG_INFO, "PVRX: No display to ask for a channel, %s [%s] stays unassigned.",
              std::string(serviceChannel.sname, strnlen(serviceChannel.sname, sizeof serviceChannel.sname)).c_str(),
              std::string(serviceChannel.id, strnlen(serviceChannel.id, sizeof serviceChannel.id)).c_str());
    return kPvrxIdCancel;
}

void PvrxHeadlessDiskFullNotice::ShowDiskFullNotice() {
    // Log lines stay in English whatever the user-interface language.
    GuidexLog(GUIDEX_LOG_ERROR, "PVRX: No disk space left!");
}
