#include "tray/pvr/PvrxProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include <tinyxml.h>

#include "platform/Strings.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "tray/pvr/PvrxChannelDB.h"
#include "tray/pvr/PvrxJobDB.h"
#include "tray/pvr/PvrxOutcome.h"
#include "tray/pvr/PvrxPlan.h"
#include "tray/pvr/PvrxPvrCalls.h"
#include "tray/pvr/PvrxPvrChoice.h"
#include "tray/pvr/PvrxRecordDbOwner.h"
#include "tray/pvr/PvrxReconcile.h"
#include "tray/pvr/PvrxRunJobs.h"
#include "tray/pvr/PvrxSettings.h"

// What a run reads once: the record and channel databases (read again only when their file
// changed) and the local times of the PVR's date records (the zone does not change in a run).
struct PvrxRunCache {
    explicit PvrxRunCache(uint32_t session, bool recordOnly = false) : channelDb(session) {
        if (recordOnly) {
            recordDb.RecordOnly();
            channelDb.RecordOnly();
        }
    }
    PvrxRecordDbRun recordDb;
    PvrxChannelDbRun channelDb;
    std::unordered_map<uint64_t, CQRTTime> times;
    // Jobs of this run counted as having a timer, and the count they went into.
    std::unordered_map<std::string, int PvrxRunSummary::*> withTimer;
    // "uid action" of the jobs the run before skipped as already processed: skipped again, they
    // are counted in one line instead of a line each (the outcome store names them).
    // Sorted (half the memory of a hash set, for a list of thousands).
    std::vector<std::string> skippedBefore;
    int skippedQuietly = 0;
    // Timers set or deleted by this run so far; the listing that reconciliation goes by was
    // taken at snapshotAt of them (stale once this run changed the PVR since).
    uint64_t changes = 0;
    bool haveSnapshot = false;
    uint64_t snapshotAt = 0;
    PvrxTimerSnapshot snapshot;
    long confirmDelay = PvrxConfirmDelay();

    static uint64_t keyOf(const VorlexDateTime& d) {
        return (uint64_t{d.year} << 32) | (uint64_t{d.month} << 24) | (uint64_t{d.day} << 16) |
               (uint64_t{d.hour} << 8) | d.minute;
    }
    // By listing position first: every scan lists the timers in the same order, so this memo
    // is read in sequence. which: 0 start, 1 end.
    struct Seen {
        uint64_t key = ~uint64_t{0};
        CQRTTime time;
    };
    std::vector<Seen> byPosition;
    CQRTTime timeAt(int32_t cursor, int which, const VorlexDateTime& d) {
        if (cursor < 0 || cursor >= (1 << 20)) return timeOf(d);
        const size_t at = static_cast<size_t>(cursor) * 2 + static_cast<size_t>(which);
        if (at >= byPosition.size()) byPosition.resize(std::max(at + 1, byPosition.size() * 2));
        Seen& seen = byPosition[at];
        const uint64_t key = keyOf(d);
        if (seen.key != key) {
            seen.time = timeOf(d);
            seen.key = key;
        }
        return seen.time;
    }
    const CQRTTime& timeOf(const VorlexDateTime& d) {
        const uint64_t key = keyOf(d);
        auto it = times.find(key);
        if (it == times.end()) it = times.emplace(key, PvrxRecordingTime(d)).first;
        return it->second;
    }
};

namespace {

bool isAction(const PvrxJob& job, const char* action) {
    return strncmp(job.action, action, sizeof job.action) == 0;
}

bool sameUid(const PvrxJob& a, const PvrxJob& b) { return strncmp(a.uid, b.uid, sizeof a.uid) == 0; }

std::string text(const char* s, size_t size) { return std::string(s, strnlen(s, size)); }

bool hasAll(int flags, int wanted) { return (flags & wanted) == wanted; }

bool pvrDown(const PvrxContext& ctx) { return !ctx.summary.pvrUnavailable.empty(); }

bool isDue(const PvrxJob& job) { return job.startTime + 60 > CQRTTime::GetTickCount(); }

// Counts a job that has its timer now (programmed, or already there).
void countWithTimer(PvrxContext& ctx, const PvrxJob& job, int PvrxRunSummary::*field) {
    ++(ctx.summary.*field);
    ctx.cache->withTimer[text(job.uid, sizeof job.uid)] = field;
}

// Tells the run's sink what became of the job.
void report(PvrxContext& ctx, const PvrxJob& job, GuidexOutcome outcome, int32_t code = 0, std::string detail = {}) {
    if (ctx.outcomes) ctx.outcomes->JobOutcome(job, {outcome, code, std::move(detail)});
}

// Web job K's timer is gone and could not be set again (refusal: the code; 0: the PVR went
// away). Its entry no longer vouches for a timer, so the next run sets it again; in this run
// it counts as not programmed. A due K that this run has still to come to is counted there.
void timerLost(PvrxContext& ctx, const PvrxJob& k, int32_t refusal) {
    ctx.cache->recordDb.Unconfirm(k);
    PvrxRunSummary& summary = ctx.summary;
    const auto it = ctx.cache->withTimer.find(text(k.uid, sizeof k.uid));
    if (it != ctx.cache->withTimer.end()) {
        --(summary.*(it->second));
        ctx.cache->withTimer.erase(it);
    } else if (isDue(k)) {
        return;
    }
    if (refusal == 0) {
        ++summary.notReached;
        report(ctx, k, GuidexOutcome::NotReached);
        return;
    }
    ++summary.refused;
    ++summary.refusedCodes[refusal];
    report(ctx, k, GuidexOutcome::Refused, refusal);
}

// A failed call that waited this long met a PVR that does not answer; a refusal comes at once.
constexpr std::chrono::milliseconds kNoAnswer{3000};

// "VDR host:port" when the PVR is a VDR, for the line that says it is not available.
std::string pvrName() {
    if (QRTGetInstallSetting("pvrEngine") != "vdr") return "KERU Zone API";
    return "VDR " + QRTGetInstallSetting("vdrHost") + ":" + QRTGetInstallSetting("vdrPort");
}

// From here on the run asks the PVR nothing; the jobs not yet done wait for the next run.
void markPvrDown(PvrxContext& ctx, const std::string& why) {
    if (pvrDown(ctx)) return;
    ctx.summary.pvrUnavailable = why;
    GuidexLog(GUIDEX_LOG_ERROR, "PVRX: %s is not available (%s), the remaining jobs are left for the next run!",
              pvrName().c_str(), why.c_str());
}

std::string failureText(int32_t rc) {
    if (rc == VORLEX_ERR_REFUSED) return "connection refused";
    if (PvrxLastCallDuration() >= kNoAnswer) {
        char why[64];
        std::snprintf(why, sizeof why, "no answer within %lld s",
                      static_cast<long long>(PvrxLastCallDuration().count() / 1000));
        return why;
    }
    return "error " + std::to_string(rc) + " - " + PvrxErrorText(rc);
}

// After a failed call: true when the PVR is not available. A quick 822 may be this call's
// refusal alone, so the PVR is asked something harmless before the run gives up on it.
bool pvrLost(PvrxContext& ctx, int32_t rc) {
    if (pvrDown(ctx)) return true;
    if (rc == VORLEX_ERR_REFUSED) {
        markPvrDown(ctx, failureText(rc));
        return true;
    }
    if (rc != VORLEX_ERR_FAILED) return false;
    if (PvrxLastCallDuration() < kNoAnswer) {
        VorlexChannel probe;
        std::memset(&probe, 0, sizeof probe);
        probe.version = VORLEX_VERSION_CHANNEL;
        int32_t cursor = 0;
        rc = PvrxCallGetFirstChannel(ctx.state->session, &cursor, &probe);
        if (rc == 0 || rc == VORLEX_ERR_NO_MORE) return false;
    }
    markPvrDown(ctx, failureText(rc));
    return true;
}

// The PVR channel of the job's service channel: 0, or the channel database's "not assigned"
// codes; a channel list the PVR cannot give makes the PVR unavailable instead.
int findLocalChannel(PvrxContext& ctx, PvrxJob& job) {
    if (pvrDown(ctx)) return kPvrxNothingFound;
    const int rc = ctx.cache->channelDb.FindLocalChannel(job.localChannel, job.channel);
    if (PvrxChannelDbPvrFailed(rc)) markPvrDown(ctx, failureText(rc));
    return rc;
}

// Asks for the channel of a job whose service channel has none; true when it has one now.
bool askForChannel(PvrxContext& ctx, PvrxJob& job) {
    PvrxAppState& state = *ctx.state;
    PvrxHeadlessChannelAssigner headless;
    IPvrxChannelAssigner* assigner = ctx.channelAssigner ? ctx.channelAssigner : &headless;
    PvrxChannelQuestion question;
    question.serviceChannel = job.channel;
    question.title = text(job.title, sizeof job.title);
    question.start = job.startTime.GetTime();
    state.channelDialogOpen = true;
    const int answer = assigner->AskForChannel(state.session, question);
    state.channelDialogOpen = false;
    return answer == kPvrxIdOk && findLocalChannel(ctx, job) == 0;
}

// Rolls outside what the PVR page offers, from a hand-edited hive, are brought into its
// range; one line per run says so.
void clampRolls(PvrxJob& job, bool& logged) {
    bool preClamped = false, postClamped = false;
    const int32_t pre = PvrxClampRoll(job.preRoll, &preClamped);
    const int32_t post = PvrxClampRoll(job.postRoll, &postClamped);
    if ((preClamped || postClamped) && !logged) {
        GuidexLog(GUIDEX_LOG_INFO,
                  "PVRX: Rolls outside 0 to %d seconds are clamped: pre-roll %d -> %d, post-roll %d -> %d",
                  static_cast<int>(kPvrxTimingList.back().value), job.preRoll, pre, job.postRoll, post);
        logged = true;
    }
    job.preRoll = pre;
    job.postRoll = post;
}

// A VDR named by a host or port that cannot work: the reason, else empty.
std::string badPvrAddress() {
    if (QRTGetInstallSetting("pvrEngine") != "vdr") return std::string();
    const std::string port = QRTGetInstallSetting("vdrPort");
    char* end = nullptr;
    const long n = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || n <= 0 || n > 65535)
        return "vdrPort \"" + port + "\" is not a port number from 1 to 65535";
    const std::string host = QRTGetInstallSetting("vdrHost");
    for (unsigned char c : host)
        if (c <= ' ' || c >= 0x7F || c == '/' || c == '\\' || c == '"')
            return "vdrHost \"" + host + "\" is not a host name";
    return std::string();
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
    explicit Request(PvrxRunCache& run) : cache(run) {}
    PvrxRunCache& cache;
    VorlexJobTimerRecording tagged;  // the request, with the job's uid as the timer's identity
    VorlexTimerRecording& record = tagged.recording;
    CQRTTime start, end;

    void build(const PvrxJob& job) {
        PvrxBuildJobTimerRecording(tagged, job);
        start = cache.timeOf(record.start);
        end = cache.timeOf(record.end);
    }
    // PvrxCompareRecordings of a listed recording against this request.
    // cursor: where the listing stands.
    int compare(const VorlexTimerRecording& r, int32_t cursor) const {
        const int same = PvrxSameChannel(r.channel, record.channel) ? kPvrxSameChannel : 0;
        return same | PvrxOverlapFlags(cache.timeAt(cursor, 0, r.start), cache.timeAt(cursor, 1, r.end), start, end);
    }
};

// A receiving record that also takes the listed timer's job identity.
void prepareReceiver(VorlexJobTimerRecording& listed) {
    std::memset(&listed, 0, sizeof listed);
    VorlexTimerRecording& r = listed.recording;
    r.version = VORLEX_VERSION_JOB_TIMER;
    r.start.version = VORLEX_VERSION_DATETIME;
    r.end.version = VORLEX_VERSION_DATETIME;
    r.channel.version = VORLEX_VERSION_CHANNEL;
}

// The run's own changes of the PVR go through these, so that a listing taken before one is
// not taken for what the PVR holds.
int32_t setTimer(PvrxContext& ctx, VorlexJobTimerRecording& request) {
    const int32_t rc = PvrxCallSetTimer(ctx.state->session, &request.recording);
    if (rc == 0) ++ctx.cache->changes;
    return rc;
}
int32_t deleteTimer(PvrxContext& ctx, uint32_t id) {
    const int32_t rc = PvrxCallDeleteTimer(ctx.state->session, id);
    if (rc == 0) ++ctx.cache->changes;
    return rc;
}

// Deletes the timer of web job K and sets K's changed window. When the new one is refused
// after the old one is gone, the old one is set again, so that K keeps a recording.
void reprogram(PvrxContext& ctx, const VorlexJobTimerRecording& listed, const PvrxJob& k) {
    const VorlexTimerRecording& local = listed.recording;
    const std::string localText = PvrxDescribeRecording(local);
    int32_t rc = deleteTimer(ctx, local.id);
    if (rc != 0) {
        if (pvrLost(ctx, rc)) return;
        GuidexLog(GUIDEX_LOG_ERROR, "Deleting failed got error (%d - %s) from KERU Zone API! %s", rc,
                  PvrxErrorText(rc).c_str(), localText.c_str());
        return;
    }
    VorlexJobTimerRecording request;
    PvrxBuildJobTimerRecording(request, k);
    rc = setTimer(ctx, request);
    if (rc == 0) {
        GuidexLog(GUIDEX_LOG_INFO, "Record job updated: %s", localText.c_str());
        // A new timer on the PVR, which it may still lose.
        ctx.cache->recordDb.Changed(k, CQRTTime::GetTickCount());
        return;
    }
    if (pvrLost(ctx, rc)) {
        timerLost(ctx, k, 0);
        return;
    }
    GuidexLog(GUIDEX_LOG_ERROR, "Update failed got error (%d - %s) from KERU Zone API! Job: %s", rc,
              PvrxErrorText(rc).c_str(), PvrxDescribeRecording(request.recording).c_str());
    // The old timer back, with the identity it had (or K's, which it belongs to).
    VorlexJobTimerRecording old = listed;
    if (!old.jobId[0]) std::memcpy(old.jobId, request.jobId, sizeof old.jobId);
    old.recording.version = VORLEX_VERSION_JOB_TIMER;
    old.recording.start.version = VORLEX_VERSION_DATETIME;
    old.recording.end.version = VORLEX_VERSION_DATETIME;
    old.recording.channel.version = VORLEX_VERSION_CHANNEL;
    old.recording.reservedCode = VORLEX_NO_CODE;
    const int32_t refusal = rc;
    rc = setTimer(ctx, old);
    if (rc == 0) {
        GuidexLog(GUIDEX_LOG_INFO, "Record job restored: %s", localText.c_str());
        ctx.cache->recordDb.Changed(k, CQRTTime::GetTickCount());
        return;
    }
    GuidexLog(GUIDEX_LOG_ERROR, "Restoring failed got error (%d - %s) from KERU Zone API! Job: %s", rc,
              PvrxErrorText(rc).c_str(), localText.c_str());
    timerLost(ctx, k, refusal);
}

// A job whose window collides with the timer of web job K only by the rolls: shortens the
// rolls, rebuilds the job's request and re-programs K where K changed. False when the two
// programmes themselves collide (nothing changed).
bool settleRolls(PvrxContext& ctx, PvrxJob& job, PvrxJob& k, int g, const VorlexJobTimerRecording& local,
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

namespace {

// The run's listing of the PVR's timers for reconciliation, taken again once this run changed
// the PVR since. False when the PVR could not give it (pvrDown afterwards when the PVR is not
// available).
bool currentSnapshot(PvrxContext& ctx) {
    PvrxRunCache& cache = *ctx.cache;
    if (cache.haveSnapshot && cache.snapshotAt == cache.changes) return true;
    const uint32_t session = ctx.state->session;
    cache.haveSnapshot = false;
    cache.snapshot.Clear();
    cache.snapshot.takenAt = CQRTTime::GetTickCount();
    VorlexJobTimerRecording listed;
    prepareReceiver(listed);
    int32_t cursor = 0;
    int32_t rc = PvrxCallGetFirstTimer(session, &cursor, &listed.recording);
    for (; rc == 0; rc = PvrxCallGetNextTimer(session, &cursor, &listed.recording)) {
        listed.recording.channel.version = VORLEX_VERSION_CHANNEL;
        cache.snapshot.Add(listed);
    }
    if (rc != VORLEX_ERR_NO_MORE) {
        pvrLost(ctx, rc);
        return false;
    }
    cache.haveSnapshot = true;
    cache.snapshotAt = cache.changes;
    return true;
}

// "Job was alredy processed": one line per job, but jobs the run before skipped so too are
// only counted, into one line at the end of the run (the outcome store names them). quiet
// false: the job's line is written even so (its state changed).
void alreadyProcessed(PvrxContext& ctx, const PvrxJob& job, bool quiet = true) {
    PvrxRunCache& cache = *ctx.cache;
    if (quiet && std::binary_search(cache.skippedBefore.begin(), cache.skippedBefore.end(),
                                    text(job.uid, sizeof job.uid) + " " + text(job.action, sizeof job.action)))
        ++cache.skippedQuietly;
    else
        GuidexLog(GUIDEX_LOG_INFO, "Job was alredy processed, skipping: %s", PvrxDescribeJob(job).c_str());
}

enum class Reconciled { Done, Again };

// A due job whose entry says it was done: what the PVR's listing says of it. Done (logged and
// counted here), or Again: the job is processed once more.
Reconciled reconcile(PvrxContext& ctx, const PvrxJob& job, const PvrxRecordDbFlags& db, const PvrxRunJobs& list) {
    PvrxRunCache& cache = *ctx.cache;
    PvrxRunSummary& summary = ctx.summary;
    const std::string description = PvrxDescribeJob(job);
    if (!currentSnapshot(ctx)) {
        // Without a listing the entry stands as it is.
        alreadyProcessed(ctx, job);
        countWithTimer(ctx, job, &PvrxRunSummary::alreadyProgrammed);
        report(ctx, job, GuidexOutcome::Already);
        return Reconciled::Done;
    }
    const PvrxReconcileVerdict v = PvrxReconcile(cache.snapshot, job, db, list, cache.confirmDelay);
    if (v.confirm)
        cache.recordDb.Confirm(job);
    else if (v.stamp)
        cache.recordDb.StampSetTime(job, cache.snapshot.takenAt);
    switch (v.kind) {
    case PvrxReconcileKind::Present:
        alreadyProcessed(ctx, job, !v.confirm);
        countWithTimer(ctx, job, &PvrxRunSummary::alreadyProgrammed);
        report(ctx, job, v.confirm ? GuidexOutcome::Confirmed : GuidexOutcome::Already);
        return Reconciled::Done;
    case PvrxReconcileKind::Gone:
        alreadyProcessed(ctx, job);
        ++summary.alreadyProgrammed;
        report(ctx, job, GuidexOutcome::Already);
        return Reconciled::Done;
    case PvrxReconcileKind::RemovedByHand:
        GuidexLog(GUIDEX_LOG_INFO, "Record job was removed on the KERU Zone API by hand, leaving it alone: %s",
                  description.c_str());
        ++summary.removedByHand;
        report(ctx, job, GuidexOutcome::Already, 0, kGuidexOutcomeRemovedByHand);
        return Reconciled::Done;
    case PvrxReconcileKind::Missing:
        GuidexLog(GUIDEX_LOG_INFO, "Record job is missing on the KERU Zone API, adding it again: %s",
                  description.c_str());
        return Reconciled::Again;
    case PvrxReconcileKind::Back:
        GuidexLog(GUIDEX_LOG_INFO, "Deleted job's timer is back on the KERU Zone API, deleting it again: %s",
                  description.c_str());
        return Reconciled::Again;
    }
    return Reconciled::Done;
}

// PvrxProcessJob with the run's list as the run keeps it.
void processJob(PvrxContext& ctx, PvrxJob& job, bool remoteWins, const PvrxRunJobs& list) {
    // Called on its own (not from a run), it reads what it needs itself.
    std::unique_ptr<PvrxRunCache> own;
    if (!ctx.cache) {
        own = std::make_unique<PvrxRunCache>(ctx.state->session);
        ctx.cache = own.get();
    }
    PvrxRunCache& cache = *ctx.cache;
    PvrxRecordDbRun& recordDb = cache.recordDb;
    struct Release {
        PvrxContext& ctx;
        bool owned;
        ~Release() {
            if (owned) ctx.cache = nullptr;
        }
    } release{ctx, own != nullptr};
    PvrxRunSummary& summary = ctx.summary;
    const PvrxRecordDbFlags db = recordDb.State(job);
    // The entry's work found undone on the PVR: the job is processed as if it were new.
    bool again = false;
    if (db.inDb && db.sameAction) {
        if (!isDue(job) || pvrDown(ctx)) {
            // Without the PVR an entry not yet confirmed vouches for nothing: it waits.
            if (isDue(job) && !db.confirmed) {
                ++summary.notReached;
                report(ctx, job, GuidexOutcome::NotReached);
                return;
            }
            alreadyProcessed(ctx, job);
            countWithTimer(ctx, job, &PvrxRunSummary::alreadyProgrammed);
            report(ctx, job, GuidexOutcome::Already);
            return;
        }
        if (reconcile(ctx, job, db, list) == Reconciled::Done) return;
        again = true;
        if (pvrDown(ctx)) {
            ++summary.notReached;
            report(ctx, job, GuidexOutcome::NotReached);
            return;
        }
    }
    if (!isDue(job)) {
        GuidexLog(GUIDEX_LOG_INFO, "Job is outdated will be skipped. %s", PvrxDescribeJob(job).c_str());
        recordDb.Add(job);
        report(ctx, job, GuidexOutcome::Outdated);
        return;
    }
    if (pvrDown(ctx)) {
        ++summary.notReached;
        report(ctx, job, GuidexOutcome::NotReached);
        return;
    }

    Request request(cache);
    request.build(job);
    const std::string uid = text(job.uid, sizeof job.uid);

    bool addPending = true;
    const bool deleteJob = isAction(job, "delete");
    bool deletedAny = false;
    int32_t deleteRefusal = 0;
    int PvrxRunSummary::* const deletedCount = again ? &PvrxRunSummary::deletedAgain : &PvrxRunSummary::deleted;

    const uint32_t session = ctx.state->session;
    VorlexJobTimerRecording listed;
    prepareReceiver(listed);
    VorlexTimerRecording& local = listed.recording;
    int32_t cursor = 0;
    int32_t scan = PvrxCallGetFirstTimer(session, &cursor, &local);
    for (; scan == 0; scan = PvrxCallGetNextTimer(session, &cursor, &local)) {
        local.channel.version = VORLEX_VERSION_CHANNEL;
        const int flags = request.compare(local, cursor);

        if (deleteJob) {
            const std::string listedJob = PvrxJobIdText(listed);
            // A timer that names its job is deleted for that job only; one without a name goes
            // by its place (once the delete was done before, see PvrxOlderTimerIsDeletedJobs).
            const bool mine = !listedJob.empty()
                                  ? listedJob == uid
                                  : hasAll(flags, kPvrxSameChannel | kPvrxMidpointInside) &&
                                        (!again || PvrxOlderTimerIsDeletedJobs(local, job, db));
            if (!mine) continue;
            GuidexLog(GUIDEX_LOG_INFO, "Will delete job: %s (%s)!", text(job.title, sizeof job.title).c_str(),
                      uid.c_str());
            const int32_t del = deleteTimer(ctx, local.id);
            if (del == 0) {
                // Unconfirmed until a listing long enough after it shows the timer gone.
                recordDb.Add(job, false);
                GuidexLog(GUIDEX_LOG_INFO, "Delete job added: %s", PvrxDescribeJob(job).c_str());
                deletedAny = true;
                // The engine settles a delete on its own thread; give it a moment.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            } else {
                if (pvrLost(ctx, del)) break;
                GuidexLog(GUIDEX_LOG_ERROR, "Deleting failed got error (%d - %s) from KERU Zone API! Job: %s",
                          del, PvrxErrorText(del).c_str(), PvrxDescribeJob(job).c_str());
                if (!deleteRefusal) deleteRefusal = del;
            }
            addPending = false;
            continue;
        }

        if (!(flags & kPvrxOverlap)) continue;

        PvrxJob k;
        const bool webJob = list.FindWebJobOf(local, listed.jobId, k) == 0;
        if (webJob && sameUid(job, k)) {
            // The job's own timer, set by an earlier run whose record was lost (a lost
            // verdict, or an end between setting it and writing the record database). When it
            // was set is not known: from now on it waits for its confirmation.
            GuidexLog(GUIDEX_LOG_INFO, "Record job found on the KERU Zone API: %s", PvrxDescribeJob(job).c_str());
            recordDb.Add(job, false);
            countWithTimer(ctx, job, &PvrxRunSummary::alreadyProgrammed);
            report(ctx, job, GuidexOutcome::Confirmed);
            return;
        }
        const int g = webJob ? PvrxCompareJobs(job, k) : kPvrxOverlap;

        if (remoteWins) {
            // Web recordings win over local ones. The timer of another web job that collides
            // only by its rolls keeps its recording: the rolls are shortened as below.
            if (webJob && settleRolls(ctx, job, k, g, listed, request)) {
                if (pvrDown(ctx)) break;
                addPending = true;
                continue;
            }
            GuidexLog(GUIDEX_LOG_INFO, "Conflict: Will delete local: [%s] %s",
                      text(local.channel.name, sizeof local.channel.name).c_str(),
                      text(local.title, sizeof local.title).c_str());
            const int32_t del = deleteTimer(ctx, local.id);
            if (del != 0) {
                if (pvrLost(ctx, del)) break;
                GuidexLog(GUIDEX_LOG_ERROR, "Delete failed got error (%d - %s) from KERU Zone API!", del,
                          PvrxErrorText(del).c_str());
            } else if (webJob) {
                // Web job K lost its timer to this one on purpose: its entry must not have it
                // set again (which would delete this one in turn).
                recordDb.Confirm(k);
            }
            addPending = true;
            continue;
        }

        if (settleRolls(ctx, job, k, g, listed, request)) {
            if (pvrDown(ctx)) break;
            addPending = true;
            continue;
        }
        GuidexLog(GUIDEX_LOG_INFO, "Conflicting job's. %s [SKIPPED] -> %02d:%02d [%s] %s [REC]",
                  PvrxDescribeJob(job).c_str(), local.start.hour, local.start.minute,
                  text(local.channel.name, sizeof local.channel.name).c_str(),
                  text(local.title, sizeof local.title).c_str());
        ++summary.skippedConflict;
        report(ctx, job, GuidexOutcome::Conflict, 0, PvrxDescribeRecording(local));
        return;
    }
    // The end of the list, or a failed listing: one that the PVR could not give ends the run's
    // calls; any other counts as an empty scan.
    if (!pvrDown(ctx) && scan != 0 && scan != VORLEX_ERR_NO_MORE) pvrLost(ctx, scan);
    if (pvrDown(ctx)) {
        if (deletedAny)
            ++(summary.*deletedCount);
        else
            ++summary.notReached;
        report(ctx, job, deletedAny ? GuidexOutcome::Deleted : GuidexOutcome::NotReached);
        return;
    }

    if (!addPending) {
        if (deletedAny) {
            ++(summary.*deletedCount);
            report(ctx, job, GuidexOutcome::Deleted, 0, again ? kGuidexOutcomeAgain : std::string());
        } else {
            ++summary.refused;
            ++summary.refusedCodes[deleteRefusal];
            report(ctx, job, GuidexOutcome::Refused, deleteRefusal);
        }
        return;
    }

    if (isAction(job, "rec")) {
        const int32_t rc = setTimer(ctx, request.tagged);
        if (rc == 0) {
            GuidexLog(GUIDEX_LOG_INFO, "Record job added: %s", PvrxDescribeJob(job).c_str());
            recordDb.Add(job, false);
            countWithTimer(ctx, job, again ? &PvrxRunSummary::reAdded : &PvrxRunSummary::programmed);
            report(ctx, job, GuidexOutcome::Programmed, 0, again ? kGuidexOutcomeAgain : std::string());
            return;
        }
        if (pvrLost(ctx, rc)) {
            ++summary.notReached;
            report(ctx, job, GuidexOutcome::NotReached);
            return;
        }
        GuidexLog(GUIDEX_LOG_ERROR, "Adding failed got error (%d - %s) from KERU Zone API! Job: %s", rc,
                  PvrxErrorText(rc).c_str(), PvrxDescribeJob(job).c_str());
        ++summary.refused;
        ++summary.refusedCodes[rc];
        report(ctx, job, GuidexOutcome::Refused, rc);
        if (rc == VORLEX_ERR_NO_CAPACITY) startDiskFullNotice(ctx);
        return;
    }
    GuidexLog(GUIDEX_LOG_INFO, "Job was deleted manually: %s", PvrxDescribeJob(job).c_str());
    recordDb.Add(job);
    ++summary.deleted;
    report(ctx, job, GuidexOutcome::Deleted, 0, kPvrxGoneAlready);
}

}  // namespace

void PvrxProcessJob(PvrxContext& ctx, PvrxJob& job, bool remoteWins, const PvrxJobList& list) {
    processJob(ctx, job, remoteWins, PvrxRunJobs(list));
}

std::string PvrxDescribeSummary(const PvrxRunSummary& s) {
    std::string refused = std::to_string(s.refused) + " refused";
    if (!s.refusedCodes.empty()) {
        refused += " (";
        bool first = true;
        for (const auto& [code, count] : s.refusedCodes) {
            if (!first) refused += ", ";
            first = false;
            refused += std::to_string(code);
            const std::string why = PvrxErrorText(code);
            if (!why.empty()) refused += " " + why;
            refused += " x" + std::to_string(count);
        }
        refused += ")";
    }
    // What reconciliation did is named only when it did something, so the usual line stays.
    std::string reconciled;
    if (s.reAdded) reconciled += std::to_string(s.reAdded) + " re-added, ";
    if (s.deletedAgain) reconciled += std::to_string(s.deletedAgain) + " deleted again, ";
    if (s.removedByHand) reconciled += std::to_string(s.removedByHand) + " removed on the PVR by hand, left alone, ";
    std::string line = "PVRX: Run summary: " + std::to_string(s.programmed) + " programmed, " +
                       std::to_string(s.alreadyProgrammed) + " already programmed, " + reconciled +
                       std::to_string(s.deleted) + " deleted, " + std::to_string(s.skippedConflict) +
                       " skipped for a conflict, " + refused + ", " + std::to_string(s.unassigned) +
                       " on an unassigned channel" +
                       (s.channelGone > 0 ? " (" + std::to_string(s.channelGone) +
                                                " of them on a PVR channel no longer listed)"
                                          : std::string()) +
                       ", " + std::to_string(s.notReached) + " not reached";
    if (!s.pvrUnavailable.empty()) line += " (PVR not available: " + s.pvrUnavailable + ")";
    return line;
}

namespace {

int processJobs(PvrxContext& ctx) {
    PvrxAppState& state = *ctx.state;

    const std::string data = QRTGetAllUserDataPath();
    if (!ctx.plan) PvrxCreateDefaultSettings();
    const std::string login = QRTGetLoginFromRegistry();
    if (data.empty() || login.empty()) return 1008;

    // Entry by entry: the whole store as TinyXML nodes would cost several times the file.
    GuidexXmlEntries store;
    if (store.Load(data + "/velkforPC/jobs.xml") != GuidexLoadResult::Loaded) return 1008;

    QRTChannelMap channels;
    const int rc = QRTGetChannelsFromXMLFile(channels);
    if (rc != 0) return rc;

    const bool remoteWins = PvrxIsRemotePriority() != 0;
    ctx.summary.ran = true;
    if (!store.HasRoot()) return 0;

    const std::string badAddress = badPvrAddress();
    if (!badAddress.empty()) markPvrDown(ctx, badAddress);

    std::set<std::string> asked;  // service channels asked for in this run
    bool clampLogged = false;
    // A PvrxJob is kilobytes: the run keeps its jobs in the small form.
    PvrxRunJobs list;
    list.Reserve(store.Count());
    store.ForEach([&](const TiXmlElement& entry) {
        PvrxJob job;
        if (GuidexGetProgrammeFromXMLNode(&entry, job, channels) == 0) return;
        PvrxLoadJobSettings(job);
        clampRolls(job, clampLogged);
        ctx.cache->recordDb.ReadRolls(job);
        PvrxEnsureMinimumLength(job);

        const int found = findLocalChannel(ctx, job);
        if (found != 0 && !pvrDown(ctx)) {
            const PvrxRecordDbFlags db = ctx.cache->recordDb.State(job);
            const bool due = isDue(job) && !(db.inDb && db.sameAction);
            // A channel the PVR no longer lists is not assigned: never its old number.
            const bool gone = found == kPvrxChannelGone;
            // A run started while a dialog waits passes unassigned channels over silently.
            const GuidexOutcome passed = !due && db.inDb && db.sameAction ? GuidexOutcome::Already : GuidexOutcome::Unassigned;
            if (state.channelDialogOpen) {
                if (due) ++ctx.summary.unassigned;
                report(ctx, job, passed);
                if (due && gone) ++ctx.summary.channelGone;
                return;
            }
            // Asked once per service channel and run: a Cancel holds for the run.
            const bool assigned = asked.insert(text(job.channel.id, sizeof job.channel.id)).second &&
                                  askForChannel(ctx, job);
            if (!assigned && !pvrDown(ctx)) {
                GuidexLog(GUIDEX_LOG_INFO, "VELK Channel (%s [%d]) was not asigned to a KERU Zone Channel!",
                          text(job.channel.sname, sizeof job.channel.sname).c_str(),
                          std::atoi(text(job.channel.id, sizeof job.channel.id).c_str()));
                if (due) ++ctx.summary.unassigned;
                report(ctx, job, passed);
                if (due && gone) ++ctx.summary.channelGone;
                return;
            }
        }

        const PvrxRecordDbFlags db = ctx.cache->recordDb.State(job);
        if (!(db.inDb && db.sameAction) && !isAction(job, "delete")) {
            for (size_t i = 0; i < list.Size(); ++i) {
                if (list.HasUid(i, job) || list.IsDelete(i)) continue;
                const int g = PvrxCompareJobWindows(PvrxWindowOf(job), list.WindowOf(i));
                const bool preRollOnly = (g & kPvrxPreRollOnly) != 0;
                if (g & kPvrxOverlap) continue;
                if (!(g & (kPvrxThisFirst | kPvrxOtherFirst))) continue;
                PvrxJob e;
                list.Get(i, e);
                if (g & kPvrxThisFirst)
                    PvrxAdjustRolls(e, job, preRollOnly);
                else
                    PvrxAdjustRolls(job, e, preRollOnly);
                list.SetRolls(i, e.preRoll, e.postRoll);
            }
        }
        list.Append(job);
    });
    // The store and the channel map are in the list now; the PVR work needs neither.
    store.Clear();
    channels = QRTChannelMap();

    for (size_t i = 0; i < list.Size(); ++i) {
        PvrxJob copy;
        list.Get(i, copy);
        processJob(ctx, copy, remoteWins, list);
    }
    return 0;
}

}  // namespace

int PvrxProcessJobs(PvrxContext& ctx) {
    if (!ctx.state) return 1010;
    ctx.diskFullNoticeThisRun = false;
    ctx.summary = PvrxRunSummary();
    // A run inside another's dialog shares its PVR; a plan changes no file.
    if (!ctx.cache && !ctx.plan) PvrxTakeRecordDbFor(PvrxPvrChoiceText(PvrxReadPvrChoice()));
    auto cache = std::make_unique<PvrxRunCache>(ctx.state->session, ctx.plan != nullptr);
    PvrxRunCache* const outer = ctx.cache;  // a run inside another's dialog keeps its own
    ctx.cache = cache.get();
    {
        GuidexRunOutcomes lastRun;
        if (GuidexLoadRunOutcomes(&lastRun))
            for (const GuidexJobOutcome& o : lastRun.jobs)
                if (o.outcome == GuidexOutcome::Already) cache->skippedBefore.push_back(o.uid + " " + o.action);
        std::vector<std::string>& skipped = cache->skippedBefore;
        std::sort(skipped.begin(), skipped.end());
        skipped.erase(std::unique(skipped.begin(), skipped.end()), skipped.end());
        skipped.shrink_to_fit();
    }
    PvrxOutcomeRecorder recorder(ctx.outcomes);
    IPvrxOutcomeSink* const sink = ctx.outcomes;
    ctx.outcomes = &recorder;
    PvrxPlan* const before = PvrxPlanInUse();
    PvrxUsePlan(ctx.plan);
    const int rc = processJobs(ctx);
    PvrxUsePlan(before);
    ctx.outcomes = sink;
    ctx.cache = outer;
    const int skippedQuietly = cache->skippedQuietly;
    // The record database written and its document gone before the outcome store is made.
    cache.reset();
    if (ctx.summary.ran && !ctx.plan) {
        if (skippedQuietly)
            GuidexLog(GUIDEX_LOG_INFO,
                      "Job was alredy processed, skipping: %d more jobs, as in the run before (velkforPC --jobs lists them)",
                      skippedQuietly);
        GuidexLog(GUIDEX_LOG_INFO, "%s", PvrxDescribeSummary(ctx.summary).c_str());
        recorder.Save(ctx.summary);
    }
    return rc;
}
