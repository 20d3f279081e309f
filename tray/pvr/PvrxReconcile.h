#pragma once
// Reconciliation of the record database with what the PVR really holds. Every run looks at the
// entry of every due job again, against one listing of the PVR's timers: a "rec" entry whose
// timer is gone is programmed again unless the entry was confirmed (the timer was surely saved
// and then removed by hand), a "delete" entry whose timer is back is deleted again, and an
// entry whose change a listing now shows long enough after it is confirmed.
//
// A timer is the job's own when it carries the job's uid as its identity; a timer without one
// (set before timers carried it) is the job's own by the older rule: on its channel, its
// midpoint in the job's window and the job's title.
//
// Pure logic on a listing in memory; the processor takes the listing and acts on the verdict.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tray/pvr/PvrxJobDB.h"
#include "tray/pvr/PvrxRules.h"
#include "tray/pvr/PvrxRunJobs.h"

// One listing of the PVR's timers, with the time it was taken (the process clock). Of a timer
// that names its job only the name is kept; of one without a name what the older rule looks
// at (a listed record is 5.7 KB, and a PVR may hold thousands).
struct PvrxTimerSnapshot {
    struct Timer {
        uint16_t chNumber = 0;
        VorlexDateTime startField{}, endField{};
        std::string title;
        CQRTTime start, end;  // of the record, as local times
        // A record with the fields above (the rest zero), for the rules that take one.
        void RecordInto(VorlexTimerRecording& r) const;
    };
    CQRTTime takenAt;
    // Job identities of the listed timers that carry one.
    std::unordered_set<std::string> jobIds;
    // Timers without a job identity, and their places by channel (numbers from 3000 on minus
    // 3000), so that the older rule looks at the job's channel only.
    std::vector<Timer> untagged;
    std::unordered_map<uint16_t, std::vector<size_t>> untaggedByChannel;

    void Add(const VorlexJobTimerRecording& listed);
    void Clear();
};

enum class PvrxReconcileKind {
    Present,        // "rec": the job's timer is there
    Missing,        // "rec": gone, and may have been lost by the PVR: to be set again
    RemovedByHand,  // "rec": gone after it was surely saved: the user removed it, left alone
    Gone,           // "delete": no timer of the job
    Back,           // "delete": the job's timer is there again: to be deleted again
};

struct PvrxReconcileVerdict {
    PvrxReconcileKind kind = PvrxReconcileKind::Present;
    // The listing confirms the entry (PvrxListingConfirms), or gives an entry written before
    // "pvrSetTime" existed its first time.
    bool confirm = false;
    bool stamp = false;
};

// A "delete" job and a timer without identity at its place (its channel, its midpoint in the
// job's window): whether that timer is the one the job deleted. Before the delete is confirmed,
// yes. After a confirmed delete with its time known, no: VDR kept that delete, so the timer
// was made afterwards, by the user. An entry confirmed before "pvrSetTime" existed may have
// been confirmed too soon (its timer came back from a VDR that had not saved the delete): the
// timer is the job's when it also has the job's title.
bool PvrxOlderTimerIsDeletedJobs(const VorlexTimerRecording& r, const PvrxJob& job, const PvrxRecordDbFlags& entry);

// The verdict on the entry `entry` (inDb and sameAction) of a due job. list: the run's jobs, to
// tell a timer without identity of another web job from the job's own.
PvrxReconcileVerdict PvrxReconcile(const PvrxTimerSnapshot& snapshot, const PvrxJob& job,
                                   const PvrxRecordDbFlags& entry, const PvrxJobList& list, long confirmDelay);
// The same with the run's list as the processor keeps it.
PvrxReconcileVerdict PvrxReconcile(const PvrxTimerSnapshot& snapshot, const PvrxJob& job,
                                   const PvrxRecordDbFlags& entry, const PvrxRunJobs& list, long confirmDelay);
