#include "tray/pvr/PvrxProcessor.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <tinyxml.h>

#include "platform/Strings.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "tray/pvr/PvrxChannelDB.h"
#include "tray/pvr/PvrxJobDB.h"
#include "tray/pvr/PvrxPvrCalls.h"
#include "tray/pvr/PvrxSettings.h"

namespace {

bool isAction(const PvrxJob& job, const char* action) {
    return strncmp(job.action, action, sizeof job.action) == 0;
}

bool sameUid(const PvrxJob& a, const PvrxJob& b) { return strncmp(a.uid, b.uid, sizeof a.uid) == 0; }

std::string text(const char* s, size_t size) { return std::string(s, strnlen(s, size)); }

bool hasAll(int flags, int wanted) { return (flags & wanted) == wanted; }

// Asks for the channel of a job whose service channel has none; true when it has one now.
bool askForChannel(PvrxContext& ctx, PvrxJob& job) {
    PvrxAppState& state = *ctx.state;
    PvrxHeadlessChannelAssigner headless;
    IPvrxChannelAssigner* assigner = ctx.channelAssigner ? ctx.channelAssigner : &headless;
    state.channelDialogOpen = true;
    const int answer = assigner->AskForChannel(state.session, job.channel);
    state.channelDialogOpen = false;
    return answer == kPvrxIdOk &&
           PvrxChannelDbFindLocalChannel(state.session, job.localChannel, job.channel) == 0;
}

void startDiskFullNotice(PvrxContext& ctx) {
    PvrxAppState& state = *ctx.state;
    if (state.diskFullNoticeShown || ctx.diskFullNoticeThisRun) return;
    state.diskFullNoticeShown = true;
    ctx.diskFullNoticeThisRun = true;
    static PvrxHeadlessDiskFullNotice headless;
    IPvrxDiskFullNotice* notice = ctx.diskFullNotice ? ctx.diskFullNotice : &headless;
    std::lock_guard<std::mutex> lock(state.noticeMutex);
    // An earlier notice has cleared the flag, so its thread is at its end.
    if (state.noticeThread.joinable()) state.noticeThread.join();
    state.noticeThread = std::thread(PvrxDiskFullNotice, notice, &state);
}

// The job's recording request with its window as local times, so that a scan converts only
// the listed recordings' times.
struct Request {
    VorlexTimerRecording record;
    CQRTTime start, end;

    void build(const PvrxJob& job) {
        PvrxBuildTimerRecording(record, job);
        start = PvrxRecordingTime(record.start);
        end = PvrxRecordingTime(record.end);
    }
    // PvrxCompareRecordings of a listed recording against this request.
    int compare(const VorlexTimerRecording& r) const {
        const int same = PvrxSameChannel(r.channel, record.channel) ? kPvrxSameChannel : 0;
        return same | PvrxOverlapFlags(PvrxRecordingTime(r.start), PvrxRecordingTime(r.end), start, end);
    }
};

void prepareReceiver(VorlexTimerRecording& r) {
    std::memset(&r, 0, sizeof r);
    r.version = VORLEX_VERSION_TIMER;
    r.start.version = VORLEX_VERSION_DATETIME;
    r.end.version = VORLEX_VERSION_DATETIME;
    r.channel.version = VORLEX_VERSION_CHANNEL;
}

// Deletes the timer of web job K and sets K's changed window. When the new one is refused
// after the old one is gone, the old one is set again, so that K keeps a recording.
void reprogram(PvrxContext& ctx, const VorlexTimerRecording& local, const PvrxJob& k) {
    const uint32_t session = ctx.state->session;
    const std::string localText = PvrxDescribeRecording(local);
    int32_t rc = PvrxCallDeleteTimer(session, local.id);
    if (rc != 0) {
        GuidexLog(GUIDEX_LOG_ERROR, "Deleting failed got error (%d - %s) from KERU Zone API! %s", rc,
                  PvrxErrorText(rc).c_str(), localText.c_str());
        return;
    }
    VorlexTimerRecording request;
    PvrxBuildTimerRecording(request, k);
    rc = PvrxCallSetTimer(session, &request);
    if (rc == 0) {
        GuidexLog(GUIDEX_LOG_INFO, "Record job updated: %s", localText.c_str());
        return;
    }
    GuidexLog(GUIDEX_LOG_ERROR, "Update failed got error (%d - %s) from KERU Zone API! Job: %s", rc,
              PvrxErrorText(rc).c_str(), PvrxDescribeRecording(request).c_str());
    VorlexTimerRecording old = local;
    old.version = VORLEX_VERSION_TIMER;
    old.start.version = VORLEX_VERSION_DATETIME;
    old.end.version = VORLEX_VERSION_DATETIME;
    old.channel.version = VORLEX_VERSION_CHANNEL;
    old.reservedCode = VORLEX_NO_CODE;
    rc = PvrxCallSetTimer(session, &old);
    if (rc == 0)
        GuidexLog(GUIDEX_LOG_INFO, "Record job restored: %s", localText.c_str());
    else
        GuidexLog(GUIDEX_LOG_ERROR, "Restoring failed got error (%d - %s) from KERU Zone API! Job: %s",
                  rc, PvrxErrorText(rc).c_str(), localText.c_str());
}

// A job whose window collides with the timer of web job K only by the rolls: shortens the
// rolls, rebuilds the job's request and re-programs K where K changed. False when the two
// programmes themselves collide (nothing changed).
bool settleRolls(PvrxContext& ctx, PvrxJob& job, PvrxJob& k, int g, const VorlexTimerRecording& local,
                 Request& request) {
    const bool preRollOnly = (g & kPvrxPreRollOnly) != 0;
    if (g & kPvrxThisFirst) {
        PvrxAdjustRolls(k, job, preRollOnly);
        request.build(job);
        reprogram(ctx, local, k);
        return true;
    }
    if (g & kPvrxOtherFirst) {
        PvrxAdjustRolls(job, k, preRollOnly);
        request.build(job);
        if (!preRollOnly) reprogram(ctx, local, k);
        return true;
    }
    return false;
}

}  // namespace

std::string PvrxErrorText(int code) {
    const int id = VorlexResultStringId(code);
    return id ? VelkLoadString(id) : std::string();
}

void PvrxDiskFullNotice(IPvrxDiskFullNotice* notice, PvrxAppState* state) {
    notice->ShowDiskFullNotice();
    state->diskFullNoticeShown = false;
}

void PvrxProcessJob(PvrxContext& ctx, PvrxJob& job, bool remoteWins, const PvrxJobList& list) {
    const uint32_t session = ctx.state->session;
    const PvrxRecordDbFlags db = PvrxRecordDbState(job);
    if (db.inDb && db.sameAction) {
        GuidexLog(GUIDEX_LOG_INFO, "Job was alredy processed, skipping: %s", PvrxDescribeJob(job).c_str());
        return;
    }
    if (job.startTime + 60 <= CQRTTime::GetTickCount()) {
        GuidexLog(GUIDEX_LOG_INFO, "Job is outdated will be skipped. %s", PvrxDescribeJob(job).c_str());
        PvrxRecordDbAdd(job);
        return;
    }

    Request request;
    request.build(job);
    bool addPending = true;
    const bool deleteJob = isAction(job, "delete");

    VorlexTimerRecording local;
    prepareReceiver(local);
    int32_t cursor = 0;
    for (int32_t rc = PvrxCallGetFirstTimer(session, &cursor, &local); rc == 0;
         rc = PvrxCallGetNextTimer(session, &cursor, &local)) {
        local.channel.version = VORLEX_VERSION_CHANNEL;
        const int flags = request.compare(local);

        if (deleteJob) {
            if (!hasAll(flags, kPvrxSameChannel | kPvrxMidpointInside)) continue;
            GuidexLog(GUIDEX_LOG_INFO, "Will delete job: %s (%s)!", text(job.title, sizeof job.title).c_str(),
                      text(job.uid, sizeof job.uid).c_str());
            const int32_t del = PvrxCallDeleteTimer(session, local.id);
            if (del == 0) {
                PvrxRecordDbAdd(job);
                GuidexLog(GUIDEX_LOG_INFO, "Delete job added: %s", PvrxDescribeJob(job).c_str());
                // The engine settles a delete on its own thread; give it a moment.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            } else {
                GuidexLog(GUIDEX_LOG_ERROR, "Deleting failed got error (%d - %s) from KERU Zone API! Job: %s",
                          del, PvrxErrorText(del).c_str(), PvrxDescribeJob(job).c_str());
            }
            addPending = false;
            continue;
        }

        if (!(flags & kPvrxOverlap)) continue;

        PvrxJob k;
        const bool webJob = PvrxFindWebJob(local, list, k) == 0;
        const int g = webJob ? PvrxCompareJobs(job, k) : kPvrxOverlap;

        if (remoteWins) {
            // Web recordings win over local ones. The timer of another web job that collides
            // only by its rolls keeps its recording: the rolls are shortened as below.
            if (webJob && !sameUid(job, k) && settleRolls(ctx, job, k, g, local, request)) {
                addPending = true;
                continue;
            }
            GuidexLog(GUIDEX_LOG_INFO, "Conflict: Will delete local: [%s] %s",
                      text(local.channel.name, sizeof local.channel.name).c_str(),
                      text(local.title, sizeof local.title).c_str());
            const int32_t del = PvrxCallDeleteTimer(session, local.id);
            if (del != 0)
                GuidexLog(GUIDEX_LOG_ERROR, "Delete failed got error (%d - %s) from KERU Zone API!", del,
                          PvrxErrorText(del).c_str());
            addPending = true;
            continue;
        }

        if (settleRolls(ctx, job, k, g, local, request)) {
            addPending = true;
            continue;
        }
        GuidexLog(GUIDEX_LOG_INFO, "Conflicting job's. %s [SKIPPED] -> %02d:%02d [%s] %s [REC]",
                  PvrxDescribeJob(job).c_str(), local.start.hour, local.start.minute,
                  text(local.channel.name, sizeof local.channel.name).c_str(),
                  text(local.title, sizeof local.title).c_str());
        return;
    }

    if (!addPending) return;

    if (isAction(job, "rec")) {
        const int32_t rc = PvrxCallSetTimer(session, &request.record);
        if (rc == 0) {
            GuidexLog(GUIDEX_LOG_INFO, "Record job added: %s", PvrxDescribeJob(job).c_str());
            PvrxRecordDbAdd(job);
            return;
        }
        GuidexLog(GUIDEX_LOG_ERROR, "Adding failed got error (%d - %s) from KERU Zone API! Job: %s", rc,
                  PvrxErrorText(rc).c_str(), PvrxDescribeJob(job).c_str());
        if (rc == VORLEX_ERR_NO_CAPACITY) startDiskFullNotice(ctx);
        return;
    }
    GuidexLog(GUIDEX_LOG_INFO, "Job was deleted manually: %s", PvrxDescribeJob(job).c_str());
    PvrxRecordDbAdd(job);
}

int PvrxProcessJobs(PvrxContext& ctx) {
    if (!ctx.state) return 1010;
    ctx.diskFullNoticeThisRun = false;
    PvrxAppState& state = *ctx.state;

    const std::string data = QRTGetAllUserDataPath();
    PvrxCreateDefaultSettings();
    const std::string login = QRTGetLoginFromRegistry();
    if (data.empty() || login.empty()) return 1008;

    TiXmlDocument doc;
    if (GuidexXmlLoadDoc(doc, data + "/velkforPC/jobs.xml") != GuidexLoadResult::Loaded) return 1008;

    QRTChannelMap channels;
    const int rc = QRTGetChannelsFromXMLFile(channels);
    if (rc != 0) return rc;

    const bool remoteWins = PvrxIsRemotePriority() != 0;
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root) return 0;

    PvrxJobList list;
    for (const TiXmlNode* node = root->FirstChild(); node; node = node->NextSibling()) {
        if (!node->ToElement()) continue;
        PvrxJob job;
        if (GuidexGetProgrammeFromXMLNode(node, job, channels) == 0) continue;
        PvrxLoadJobSettings(job);
        PvrxRecordDbReadRolls(job);
        PvrxEnsureMinimumLength(job);

        if (PvrxChannelDbFindLocalChannel(state.session, job.localChannel, job.channel) != 0) {
            // A run started while a dialog waits passes unassigned channels over silently.
            if (state.channelDialogOpen) continue;
            if (!askForChannel(ctx, job)) {
                GuidexLog(GUIDEX_LOG_INFO, "VELK Channel (%s [%d]) was not asigned to a KERU Zone Channel!",
                          text(job.channel.sname, sizeof job.channel.sname).c_str(),
                          std::atoi(text(job.channel.id, sizeof job.channel.id).c_str()));
                continue;
            }
        }

        const PvrxRecordDbFlags db = PvrxRecordDbState(job);
        if (!(db.inDb && db.sameAction) && !isAction(job, "delete")) {
            for (PvrxJob& e : list) {
                if (sameUid(e, job) || isAction(e, "delete")) continue;
                const int g = PvrxCompareJobs(job, e);
                const bool preRollOnly = (g & kPvrxPreRollOnly) != 0;
                if (g & kPvrxOverlap) continue;
                if (g & kPvrxThisFirst)
                    PvrxAdjustRolls(e, job, preRollOnly);
                else if (g & kPvrxOtherFirst)
                    PvrxAdjustRolls(job, e, preRollOnly);
            }
        }
        list.push_back(job);
    }

    for (const PvrxJob& entry : list) {
        PvrxJob copy = entry;
        PvrxProcessJob(ctx, copy, remoteWins, list);
    }
    return 0;
}
