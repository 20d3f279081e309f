/*
 * Decides, for a job the record database already knows, whether a listing of the PVR's timers
 * still agrees with it. Add sorts each listed timer into one of two stores: the job ids of timers
 * that carry one, and full entries, indexed by channel, for those without. PvrxReconcile looks for
 * the job's id first and tries the older matching by time and title only when that fails. The
 * result, the job's action and the entry's confirmed flag give the verdict; nothing is changed
 * here, neither on the PVR nor in the database.
 */
#include "tray/pvr/PvrxReconcile.h"

#include <algorithm>
#include <cstring>

namespace {

// The length is bounded because a uid may fill its array without a terminator.
std::string uidOf(const PvrxJob& job) { return std::string(job.uid, strnlen(job.uid, sizeof job.uid)); }

bool isDelete(const PvrxJob& job) { return strncmp(job.action, "delete", sizeof job.action) == 0; }

// Numbers with and without the base fall under one key: kPvrxChannelBase + 5 and 5 both give 5.
// Timers and jobs must both go through here to meet.
uint16_t channelKey(const VorlexChannel& c) {
    return c.chNumber >= kPvrxChannelBase ? static_cast<uint16_t>(c.chNumber - kPvrxChannelBase) : c.chNumber;
}

// A timer without identity (on the job's channel) that is the job's own by the older rule:
// its midpoint in the job's window; for a "rec" job also the job's title, and the web job
// behind it (the first of the list that qualifies) is this one.
bool ownByOlderRule(const PvrxTimerSnapshot::Timer& t, const PvrxJob& job, const PvrxRunJobs& list,
                    const PvrxRecordDbFlags& entry) {
    // The window includes the rolls. A job from 20:00 to 21:00 with rolls of 5 and 10 minutes
    // spans 19:55 to 21:10: a timer from 20:00 to 22:00 has its midpoint at 21:00, inside; one
    // from 20:30 to 22:30 has it at 21:30, outside.
    if (!(PvrxOverlapFlags(t.start, t.end, job.startTime - job.preRoll, job.endTime + job.postRoll) &
          kPvrxMidpointInside))
        return false;
    VorlexTimerRecording record;
    t.RecordInto(record);
    if (isDelete(job)) return PvrxOlderTimerIsDeletedJobs(record, job, entry);
    PvrxJob k;
    // `k` is read only after a result of 0.
    return list.FindWebJob(record, k) == 0 && strncmp(k.uid, job.uid, sizeof k.uid) == 0;
}

}  // namespace

void PvrxTimerSnapshot::Timer::RecordInto(VorlexTimerRecording& r) const {
    std::memset(&r, 0, sizeof r);
    r.version = VORLEX_VERSION_TIMER;
    r.start = startField;
    r.end = endField;
    r.channel.version = VORLEX_VERSION_CHANNEL;
    r.channel.chNumber = chNumber;
    // A title as long as the field leaves no terminator, so readers must bound their reads.
    std::memcpy(r.title, title.data(), std::min(title.size(), sizeof r.title));
}

void PvrxTimerSnapshot::Add(const VorlexJobTimerRecording& listed) {
    const std::string jobId = PvrxJobIdText(listed);
    // A timer with an id is never kept as untagged, so the older rule cannot claim it for another
    // job.
    if (!jobId.empty()) {
        jobIds.insert(jobId);
        return;
    }
    const VorlexTimerRecording& r = listed.recording;
    Timer t;
    t.chNumber = r.channel.chNumber;
    t.startField = r.start;
    t.endField = r.end;
    t.title.assign(r.title, strnlen(r.title, sizeof r.title));
    t.start = PvrxRecordingTime(r.start);
    t.end = PvrxRecordingTime(r.end);
    // size() is the index the timer is about to get, so this must come before the push_back.
    // Indexes stay valid when the vector grows; pointers would not.
    untaggedByChannel[channelKey(r.channel)].push_back(untagged.size());
    untagged.push_back(std::move(t));
}

void PvrxTimerSnapshot::Clear() {
    jobIds.clear();
    untagged.clear();
    untaggedByChannel.clear();
}

bool PvrxOlderTimerIsDeletedJobs(const VorlexTimerRecording& r, const PvrxJob& job, const PvrxRecordDbFlags& entry) {
    // An unconfirmed entry accepts the timer on time and channel alone. A confirmed one with a set
    // time never does; without a set time the titles decide.
    if (!entry.confirmed) return true;
    if (entry.hasSetTime) return false;
    char title[sizeof r.title];
    // The job's title is cut to what the record's field holds with a terminator, so a long title
    // can still equal one shortened the same way.
    const size_t n = strnlen(job.title, std::min(sizeof job.title, sizeof title - 1));
    std::memcpy(title, job.title, n);
    title[n] = '\0';
    return strncmp(title, r.title, sizeof r.title) == 0;
}

PvrxReconcileVerdict PvrxReconcile(const PvrxTimerSnapshot& snapshot, const PvrxJob& job,
                                   const PvrxRecordDbFlags& entry, const PvrxJobList& list, long confirmDelay) {
    // Builds the PvrxRunJobs for this one call; a run over many jobs can build it once and use the
    // other overload.
    return PvrxReconcile(snapshot, job, entry, PvrxRunJobs(list), confirmDelay);
}

PvrxReconcileVerdict PvrxReconcile(const PvrxTimerSnapshot& snapshot, const PvrxJob& job,
                                   const PvrxRecordDbFlags& entry, const PvrxRunJobs& list, long confirmDelay) {
    bool own = snapshot.jobIds.count(uidOf(job)) != 0;
    if (!own) {
        const auto onChannel = snapshot.untaggedByChannel.find(channelKey(job.localChannel));
        if (onChannel != snapshot.untaggedByChannel.end()) {
            for (size_t at : onChannel->second) {
                if (ownByOlderRule(snapshot.untagged[at], job, list, entry)) {
                    own = true;
                    break;
                }
            }
        }
    }
    PvrxReconcileVerdict v;
    // For a deletion, the timer's absence is the success. A recording job without its timer is
    // RemovedByHand when the entry was confirmed, as the PVR had shown it before, and Missing when
    // it was not.
    const bool shows = isDelete(job) ? !own : own;  // the listing shows the change as made
    if (isDelete(job))
        v.kind = own ? PvrxReconcileKind::Back : PvrxReconcileKind::Gone;
    else if (own)
        v.kind = PvrxReconcileKind::Present;
    else
        v.kind = entry.confirmed ? PvrxReconcileKind::RemovedByHand : PvrxReconcileKind::Missing;
    // Otherwise `confirm` and `stamp` keep their defaults: a confirmed entry needs neither, and a
    // listing that contradicts the job proves nothing.
    if (shows && !entry.confirmed) {
        v.confirm = PvrxListingConfirms(entry, snapshot.takenAt, confirmDelay);
        v.stamp = !entry.hasSetTime;
    }
    return v;
}
