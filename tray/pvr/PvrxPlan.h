#pragma once
// A run that changes nothing: while a plan is in use on a thread, the processor's PVR writes
// (set, delete) are recorded as intentions instead of made, and its listing of timers shows
// the PVR as those intentions would leave it (deleted timers gone, set ones added), so that
// the jobs after them are judged as a real run would judge them. The record database keeps
// its changes in memory (PvrxRecordDbRun::RecordOnly) and the run writes no outcome store and
// no settings. Readings (channels, timers) go to the PVR as usual.
#include <cstdint>
#include <string>
#include <vector>

#include "pvrapi/Vorlex.h"

struct PvrxIntention {
    enum Kind { SetTimer, DeleteTimer } kind = SetTimer;
    VorlexTimerRecording record{};  // SetTimer: the request; DeleteTimer: the timer as listed
};

class PvrxPlan {
public:
    // The intentions since the last call (those of the job just judged).
    std::vector<PvrxIntention> TakeIntentions();
    size_t SetCount() const { return sets_; }
    size_t DeleteCount() const { return deletes_; }

    // The processor's PVR calls while the plan is in use (PvrxPvrCalls).
    int32_t GetFirstTimer(uint32_t session, int32_t* cursor, VorlexTimerRecording* recording);
    int32_t GetNextTimer(uint32_t session, int32_t* cursor, VorlexTimerRecording* recording);
    int32_t SetTimer(const VorlexTimerRecording& recording);
    int32_t DeleteTimer(uint32_t id);

private:
    bool deleted(uint32_t id) const;
    int32_t skipDeleted(uint32_t session, int32_t rc, int32_t* cursor, VorlexTimerRecording* recording);
    int32_t nextAdded(int32_t* cursor, VorlexTimerRecording* recording);

    std::vector<PvrxIntention> pending_;
    std::vector<uint32_t> deletedIds_;
    std::vector<VorlexTimerRecording> added_;  // with ids of their own, above the PVR's
    bool inAdded_ = false;                     // the listing has passed the PVR's own timers
    size_t nextAdded_ = 0;
    size_t sets_ = 0, deletes_ = 0;
    VorlexTimerRecording lastListed_{};
};

// Uses the plan for this thread's PVR writes (null: the PVR again).
void PvrxUsePlan(PvrxPlan* plan);
PvrxPlan* PvrxPlanInUse();
