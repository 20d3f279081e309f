#pragma once
// What the tray says about syncs and recorder runs: the desktop notice after a run that
// programmed, deleted or failed something, the notice of a failed "Sync now", and the lines of
// the icon's tooltip (last sync with its result, next sync, the last run's counts). Texts are
// in the user's language, UTF-8. GUI thread only.
#include <ctime>
#include <string>

#include "tray/pvr/PvrxRunSummary.h"

// The form of a count for n in the chosen language: string singularId or pluralId with "%d"
// replaced by n.
std::string VelkCountText(int n, int singularId, int pluralId);
// The counts of a run, e.g. "3 recordings programmed, 1 refused: Not enough capacity".
// withUnchanged adds the jobs that were already programmed. Empty when nothing is counted.
std::string VelkRunCountsText(const PvrxRunSummary& run, bool withUnchanged);
// "Sync failed!" and the message of the result.
std::string VelkSyncFailedText(int result);

class VelkTrayStatus {
public:
    // A sync of this program ended.
    void NoteSync(time_t start, int result);
    // A recorder run ended (one that did not go over the job store counts nothing).
    void NoteRun(const PvrxRunSummary& run);
    // The scheduler's next sync time.
    void NoteNextSync(long when);

    // The tooltip's lines, '\n' between them. The last sync is the later of the one noted
    // here and the one "common.xml" holds, which a sync from the preferences or another
    // process wrote.
    // failed (optional): whether that last sync failed, for the icon, which shows it until a
    // good one (one look at the store for both).
    std::string Lines(bool* failed = nullptr) const;

private:
    // The last sync's time and result (-1: the store predates results); false when none is known.
    bool lastSync(time_t* when, int* result) const;

    bool syncNoted_ = false;
    time_t lastSync_ = 0;
    int lastResult_ = 0;
    bool nextKnown_ = false;
    long nextSync_ = 0;
    bool runKnown_ = false;
    PvrxRunSummary run_;
};
