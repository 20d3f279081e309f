/*
 * Answers the processor's timer calls during a trial run: writes are noted and reported as
 * successful, and listings show the PVR's timers with those writes applied. A listing walks the
 * PVR's own timers first, leaving out deleted ids, then the planned ones in added_. GetFirstTimer
 * restarts that walk, so it must come before GetNextTimer. Each thread has its own plan pointer,
 * which does not own the plan.
 */
#include "tray/pvr/PvrxPlan.h"

#include <algorithm>
#include <cstring>

namespace {
thread_local PvrxPlan* tPlan = nullptr;
// Ids of planned timers; a cursor past the PVR's own ones starts here too.
constexpr uint32_t kPlannedIdBase = 0x7F000000u;
// Lies above the cursors under 1 << 20 that the processor's time memo uses as positions, so
// planned timers do not swell that table.
constexpr int32_t kPlannedCursorBase = 1 << 24;
}  // namespace

void PvrxUsePlan(PvrxPlan* plan) { tPlan = plan; }
PvrxPlan* PvrxPlanInUse() { return tPlan; }

std::vector<PvrxIntention> PvrxPlan::TakeIntentions() {
    std::vector<PvrxIntention> out;
    out.swap(pending_);
    return out;
}

bool PvrxPlan::deleted(uint32_t id) const {
    return std::find(deletedIds_.begin(), deletedIds_.end(), id) != deletedIds_.end();
}

int32_t PvrxPlan::nextAdded(int32_t* cursor, VorlexTimerRecording* recording) {
    // Later GetNextTimer calls now stay in added_, so the PVR is not handed a planned cursor.
    inAdded_ = true;
    while (nextAdded_ < added_.size() && deleted(added_[nextAdded_].id)) ++nextAdded_;
    if (nextAdded_ >= added_.size()) return VORLEX_ERR_NO_MORE;
    // The receiver's versions stay as the caller set them.
    const VorlexTimerRecording& r = added_[nextAdded_];
    const uint16_t version = recording->version;
    *recording = r;
    recording->version = version;
    *cursor = kPlannedCursorBase + static_cast<int32_t>(nextAdded_);
    ++nextAdded_;
    lastListed_ = *recording;
    return 0;
}

int32_t PvrxPlan::skipDeleted(uint32_t session, int32_t rc, int32_t* cursor, VorlexTimerRecording* recording) {
    while (rc == 0 && deleted(recording->id)) rc = VorlexGetNextTimerRecording(session, cursor, recording);
    // The PVR's list has ended (or holds nothing): the planned timers follow.
    if (rc == VORLEX_ERR_NO_MORE) return nextAdded(cursor, recording);
    if (rc == 0) lastListed_ = *recording;
    // An error other than the end of the list goes back as it is, without the planned timers.
    return rc;
}

int32_t PvrxPlan::GetFirstTimer(uint32_t session, int32_t* cursor, VorlexTimerRecording* recording) {
    inAdded_ = false;
    nextAdded_ = 0;
    return skipDeleted(session, VorlexGetFirstTimerRecording(session, cursor, recording), cursor, recording);
}

int32_t PvrxPlan::GetNextTimer(uint32_t session, int32_t* cursor, VorlexTimerRecording* recording) {
    if (inAdded_) return nextAdded(cursor, recording);
    return skipDeleted(session, VorlexGetNextTimerRecording(session, cursor, recording), cursor, recording);
}

int32_t PvrxPlan::SetTimer(const VorlexTimerRecording& recording) {
    PvrxIntention i;
    i.kind = PvrxIntention::SetTimer;
    i.record = recording;
    pending_.push_back(i);
    ++sets_;
    VorlexTimerRecording planned = recording;
    // added_ keeps planned timers even once they are deleted, so ids stay unique: the third one
    // set gets 0x7F000002.
    planned.id = kPlannedIdBase + static_cast<uint32_t>(added_.size());
    added_.push_back(planned);
    return 0;
}

int32_t PvrxPlan::DeleteTimer(uint32_t id) {
    PvrxIntention i;
    i.kind = PvrxIntention::DeleteTimer;
    // A delete is of the timer just listed.
    if (lastListed_.id == id) i.record = lastListed_;
    // For a timer other than the last one listed, the record carries the id alone.
    i.record.id = id;
    pending_.push_back(i);
    ++deletes_;
    deletedIds_.push_back(id);
    return 0;
}
