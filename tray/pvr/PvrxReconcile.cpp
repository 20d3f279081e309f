#include "tray/pvr/PvrxReconcile.h"

#include <cstring>

namespace {

std::string uidOf(const PvrxJob& job) { return std::string(job.uid, strnlen(job.uid, sizeof job.uid)); }

bool isDelete(const PvrxJob& job) { return strncmp(job.action, "delete", sizeof job.action) == 0; }

bool hasAll(int flags, int wanted) { return (flags & wanted) == wanted; }

// A timer without identity that is the job's own by the older rule. For a "delete" job it is
// the rule the delete itself goes by (channel and midpoint); for a "rec" job the web job
// behind the timer must be this one.
bool ownByOlderRule(const VorlexTimerRecording& r, const PvrxJob& job, const PvrxJobList& list) {
    if (isDelete(job))
        return hasAll(PvrxCompareRecordingWithJob(r, job), kPvrxSameChannel | kPvrxMidpointInside);
    PvrxJob k;
    return PvrxFindWebJob(r, list, k) == 0 && strncmp(k.uid, job.uid, sizeof k.uid) == 0;
}

}  // namespace

void PvrxTimerSnapshot::Add(const VorlexJobTimerRecording& listed) {
    const size_t at = timers.size();
    timers.push_back(Timer{listed.recording, PvrxJobIdText(listed)});
    if (timers.back().jobId.empty())
        untagged.push_back(at);
    else
        byJobId[timers.back().jobId].push_back(at);
}

void PvrxTimerSnapshot::Clear() {
    timers.clear();
    byJobId.clear();
    untagged.clear();
}

PvrxReconcileVerdict PvrxReconcile(const PvrxTimerSnapshot& snapshot, const PvrxJob& job,
                                   const PvrxRecordDbFlags& entry, const PvrxJobList& list, long confirmDelay) {
    bool own = snapshot.byJobId.count(uidOf(job)) != 0;
    // A "delete" entry that is confirmed goes by the identity alone: a timer without one at
    // that place was made afterwards, by the user.
    if (!own && !(isDelete(job) && entry.confirmed)) {
        for (size_t at : snapshot.untagged) {
            if (ownByOlderRule(snapshot.timers[at].record, job, list)) {
                own = true;
                break;
            }
        }
    }
    PvrxReconcileVerdict v;
    const bool shows = isDelete(job) ? !own : own;  // the listing shows the change as made
    if (isDelete(job))
        v.kind = own ? PvrxReconcileKind::Back : PvrxReconcileKind::Gone;
    else if (own)
        v.kind = PvrxReconcileKind::Present;
    else
        v.kind = entry.confirmed ? PvrxReconcileKind::RemovedByHand : PvrxReconcileKind::Missing;
    if (shows && !entry.confirmed) {
        v.confirm = PvrxListingConfirms(entry, snapshot.takenAt, confirmDelay);
        v.stamp = !entry.hasSetTime;
    }
    return v;
}
