// One sync run with the service and the helpers on the data folder.
#include "sync/SyncRun.h"

#include <cstdio>
#include <ctime>

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "sync/Connectivity.h"
#include "sync/FileHelpers.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "sync/XmlStoreCache.h"

namespace {

constexpr unsigned kProgressSetPos = 0x402;  // the progress bar's set-position message
// GuidexCheckSyncFilePaths and GuidexRemoveSyncFiles both walk this list, so a name added here is
// both required and deleted. "common.xml" is not in it, so the recorded sync times outlive a
// removal of the stores.
const char* const kStoreNames[] = {"targets.xml", "channels.xml", "jobs.xml"};

// Moves the caller's bar; without one nothing happens.
class ProgressSteps {
public:
    // A step is a fifth of nine tenths of the way still open: a bar at 0 with upper end 100 gives
    // 90 / 5 = 18. GuidexNow takes four whole steps and shares out a fifth among its requests, so
    // it ends near 90 and leaves the rest to the caller.
    explicit ProgressSteps(GuidexProgress* bar) : bar_(bar) {
        if (!bar_) return;
        int lower = 0;
        int upper = 0;
        bar_->GetRange(lower, upper);
        pos_ = bar_->GetPos();
        step_ = static_cast<int>(0.9 * (upper - pos_)) / 5;
    }
    // The position is counted here and not read back from the bar, so anything else that moves the
    // bar during a run is overwritten by the next step.
    void advance(int by) {
        if (!bar_) return;
        pos_ += by;
        bar_->SetPos(pos_);
    }
    void advance() { advance(step_); }
    int step() const { return step_; }

private:
    GuidexProgress* bar_;
    int pos_ = 0;
    int step_ = 0;
};

}  // namespace

// Uses localtime_r because the result then lies in the caller's own struct and not in one shared
// by all threads. The text has 19 characters for a four-digit year, well within the buffer.
std::string GuidexSyncTimeText(time_t when) {
    struct tm local;
    localtime_r(&when, &local);
    char text[64];
    strftime(text, sizeof text, "%H:%M:%S %d.%m.%Y", &local);
    return text;
}

bool GuidexReadSyncTimeText(const std::string& text, time_t* when) {
    struct tm fields {};
    const char* end = strptime(text.c_str(), "%H:%M:%S %d.%m.%Y", &fields);
    if (!end || *end != '\0') return false;
    fields.tm_isdst = -1;
    const time_t t = mktime(&fields);
    if (t == static_cast<time_t>(-1)) return false;
    *when = t;
    return true;
}

void PrepareGuidexNowJob(CallUrlParams& job, const std::string& dataFolder, const std::string& base,
                         const std::string& product, const std::string& initiator,
                         const std::string& target, const std::string& account,
                         const std::string& access, bool useProxy, const std::string& proxyHost,
                         const std::string& proxyPort, unsigned notifyMessage, uintptr_t notifyWindow) {
    // Starts from a fresh record so that nothing of an earlier request stays in a reused one.
    // After that the order counts: the serial is read from the path, and the URL carries the
    // serial.
    job = CallUrlParams();
    job.callType = VELKCallJobs;
    job.filePath = QRTGetDataPathForType(VELKCallJobs, dataFolder);
    job.serial = QRTGetDWORDVersionFromXMLFile(job.filePath.c_str());
    job.url = GuidexBuildRequestUrl(VELKCallJobs, base, std::to_string(job.serial), product, initiator,
                                    target, account, access, std::string(), std::string());
    job.useProxy = useProxy;
    job.proxyHost = proxyHost;
    job.proxyPort = proxyPort;
    job.notifyMessage = notifyMessage;
    job.notifyWindow = notifyWindow;
}

void PrepareGuidexJobs(std::vector<CallUrlParams>& jobs, uint32_t callMask, const std::string& dataFolder,
                       const std::string& base, const std::string& product,
                       const std::string& initiator, const std::string& target,
                       const std::string& account, const std::string& access, bool useProxy,
                       const std::string& proxyHost, const std::string& proxyPort,
                       unsigned notifyMessage, uintptr_t notifyWindow, int ignoreLocal) {
    // The requests are appended, so entries already in the list stay. Mask 5 gives target systems,
    // then jobs; mask 0 or 8 gives none.
    for (uint32_t type : {VELKCallTargetSystems, VELKCallChannelGuide, VELKCallJobs}) {
        if (!(callMask & type)) continue;
        CallUrlParams job;
        job.callType = type;
        job.filePath = QRTGetDataPathForType(type, dataFolder);
        // The job store is parsed once: the document its serial is read from is kept for the
        // merge of the reply.
        if (ignoreLocal) job.serial = 0;
        else if (type == VELKCallJobs) job.serial = GuidexXmlSerialForMerge(job.filePath.c_str());
        else job.serial = QRTGetDWORDVersionFromXMLFile(job.filePath.c_str());
        job.url = GuidexBuildRequestUrl(type, base, std::to_string(job.serial), product, initiator, target,
                                        account, access, std::string(), std::string());
        job.useProxy = useProxy;
        job.proxyHost = proxyHost;
        job.proxyPort = proxyPort;
        job.notifyMessage = notifyMessage;
        job.notifyWindow = notifyWindow;
        jobs.push_back(std::move(job));
    }
}

// Checks the connection, the settings and the data folder in turn, then builds all requests, runs
// them one by one and records the outcome. The returns of the checks come before anything is
// recorded or sent, so a run that stops there leaves the stored sync times as they were.
GuidexError GuidexNow(uint32_t callMask, int ignoreLocal, GuidexProgress* progress) {
    const time_t start = velk::ClockNow();
    GuidexLog(GUIDEX_LOG_INFO, "Guidex: Will Sync...");
    if (QRTHasInternetConnect() == 0) {
        GuidexLog(GUIDEX_LOG_ERROR, "Guidex: No Internet connection available! Syncing aborted!");
        return GuidexErrNoConnection;
    }
    ProgressSteps bar(progress);
    bar.advance();

    std::string proxyHost, proxyPort, login, hash, target, deviceID;
    uint32_t useProxy = 0;
    {
        // The block ends the key's lifetime before the first request, so it is not held through
        // the network calls.
        QRTRegKey key;
        if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, false)) {
            GuidexLog(GUIDEX_LOG_ERROR, "Guidex: Sync failed path not found!");
            return GuidexErrSettings;
        }
        useProxy = key.queryDWORD("useProxy", 0);
        // The proxy values are read only when the proxy is in use; otherwise they stay empty and
        // the completeness test below ignores them.
        if (useProxy) {
            proxyHost = key.queryString("proxyHost", kServiceValueBuffer);
            proxyPort = key.queryString("proxyPort", kServiceValueBuffer);
        }
        login = key.queryString("login", kServiceValueBuffer);
        hash = key.queryString("hash", kServiceValueBuffer);
        target = key.queryString("targetSystem", kServiceValueBuffer);
        deviceID = key.queryString("deviceID", kServiceValueBuffer);
    }
    // A missing target system has a default, which is why it is not among the values tested next.
    if (target.empty()) target = GuidexServiceHost();
    // Login, hash and device ID are needed in every case, host and port only with a proxy:
    // useProxy 1 with an empty port ends the run, useProxy 0 with the same port does not.
    bool complete = !login.empty() && !hash.empty() && !deviceID.empty() &&
                    (!useProxy || (!proxyHost.empty() && !proxyPort.empty()));
    if (!complete) {
        GuidexLog(GUIDEX_LOG_ERROR, "Guidex: Sync failed not enougth reg values!");
        return GuidexErrSettings;
    }
    bar.advance();

    const std::string root = QRTGetAllUserDataPath();
    if (root.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "Guidex: Sync failed user path not found!");
        return GuidexErrDataFolder;
    }
    const std::string folder = root + "/velkforPC";
    // A run must not report stores it could not write: make sure the folder is there.
    QRTCheckDirPath(folder.c_str(), true);

    std::vector<CallUrlParams> jobs;
    // All serials are read here, before the first reply can change a store. The requests carry
    // window 0, since progress is moved directly through the bar.
    PrepareGuidexJobs(jobs, callMask, folder, GuidexServiceBaseAddress(), deviceID, "0", target, login, hash,
                      useProxy != 0, proxyHost, proxyPort, kProgressSetPos, 0, ignoreLocal);
    bar.advance();

    GuidexError result = GuidexSuccess;
    for (CallUrlParams& job : jobs) {
        // A path configured for this call type replaces the network request: the same job record
        // is then filled from that file. A failure of either kind is logged and the loop goes on
        // to the next request.
        std::string path = QRTGetFilePathFromRegistryForCall(static_cast<int>(job.callType));
        if (!path.empty()) {
            GuidexLog(GUIDEX_LOG_INFO, "Reading content from file at path:%s", path.c_str());
            result = CallFile(&job, path);
            if (result != 0) GuidexLog(GUIDEX_LOG_ERROR, "Got request error for file request!");
        } else {
            result = CallUrl(&job);
            if (result != 0) GuidexLog(GUIDEX_LOG_ERROR, "Got request error!");
        }
        // The requests share one step: with a step of 18, three of them move the bar by 6 each.
        // The size is cast so that the division stays signed, and it cannot be 0 inside the loop.
        bar.advance(bar.step() / static_cast<int>(jobs.size()));
        // Runs after the reply was handled, and also when the request failed, so jobs that have
        // ended leave the store even while the service gives no answer.
        if (job.callType == VELKCallJobs) GuidexXmlCheckCheckForInvalidJobs(job.filePath.c_str(), "endtime");
    }
    bar.advance();

    // The times go into the common store with one save. "lastSyncTime" is written by every
    // attempt: keep what it gave and when the last good one began, so a failure is not shown
    // as the last sync.
    std::vector<std::pair<std::string, std::string>> times = {{"lastSyncTime", GuidexSyncTimeText(start)},
                                                              {"lastSyncResult", std::to_string(result)}};
    if (result == 0) times.emplace_back("lastGoodSyncTime", GuidexSyncTimeText(start));
    // 0 (no scheduled sync) leaves "nextSyncTime" out of the save, while -1 (schedule not
    // readable) writes it as an empty text. Any other value is written as a local time.
    long next = GetNextSyncTimeFromRegistry();
    if (next != 0) times.emplace_back("nextSyncTime", next == -1 ? std::string() : GuidexSyncTimeText(next));
    GuidexUpdateCommonValues(times);
    if (next != 0) GuidexLog(GUIDEX_LOG_INFO, "Next sync time set!");
    // Ends the keeping begun by GuidexXmlSerialForMerge in PrepareGuidexJobs, so it has to come
    // after the last request. The early returns lie before that call and need no such step.
    GuidexXmlDropKeptDoc();
    // Sent last, when the times are already recorded, so that a handler that reads them finds the
    // values of this run.
    if (result == 0) SendAppMessage(WM_SYNC_FINISHED, 0, 0);
    return result;
}

// Stops at the first store that is missing. The folder's own result is not looked at: if it could
// not be made, the first file check fails anyway.
int GuidexCheckSyncFilePaths() {
    const std::string root = QRTGetAllUserDataPath();
    if (root.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexCheck: Could not get userDataPath!");
        return 0;
    }
    const std::string folder = root + "/velkforPC";
    QRTCheckDirPath(folder.c_str(), true);
    for (const char* name : kStoreNames)
        if (!QRTCheckFilePath((folder + "/" + name).c_str())) return 0;
    return 1;
}

int GuidexRemoveSyncFiles() {
    const std::string root = QRTGetAllUserDataPath();
    if (root.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexCheck: Could not get userDataPath!");
        return 0;
    }
    const std::string folder = root + "/velkforPC";
    QRTCheckDirPath(folder.c_str(), true);
    // Starts as success and is only ever set to 0, so a later deletion that works does not hide an
    // earlier one that failed.
    int result = 1;
    for (const char* name : kStoreNames) {
        std::string path = folder + "/" + name;
        if (!QRTDeleteFile(path.c_str())) {
            GuidexLog(GUIDEX_LOG_ERROR, "Guidex: Unable to remove file at path %s !", path.c_str());
            result = 0;
        }
    }
    return result;
}
