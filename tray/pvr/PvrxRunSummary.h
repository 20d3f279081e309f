#pragma once
// What one PVR run did with the jobs that were due: the run's closing log line, the exit
// status of `--sync-now` and the tray's notice and tooltip all read it.
#include <map>
#include <string>

struct PvrxRunSummary {
    bool ran = false;            // the processor went over the job store
    int programmed = 0;          // timers set (or re-set) by this run
    int alreadyProgrammed = 0;   // found on the PVR or in the record database as done
    int deleted = 0;             // timers removed for a "delete" job
    // What reconciling the record database with the PVR's listing did:
    int reAdded = 0;             // a "rec" job's timer was gone before it was surely saved: set again
    int deletedAgain = 0;        // a "delete" job's timer was back: deleted again
    int removedByHand = 0;       // a "rec" job's timer was removed after it was surely saved: left alone
    int skippedConflict = 0;     // left out on purpose by the priority rule
    int refused = 0;             // the PVR refused the timer
    std::map<int, int> refusedCodes;  // refusal code -> how many jobs
    int unassigned = 0;          // service channel without a PVR channel
    int channelGone = 0;         // of those: its PVR channel is no longer listed
    int notReached = 0;          // not tried: the PVR was not available
    std::string pvrUnavailable;  // why the PVR was not available; empty when it was

    // Every due job is programmed or deliberately skipped.
    bool complete() const { return refused == 0 && unassigned == 0 && notReached == 0; }
    // Something was programmed, deleted or failed: worth a notice.
    bool noteworthy() const {
        return programmed > 0 || reAdded > 0 || deleted > 0 || deletedAgain > 0 || !complete();
    }
};
