#pragma once
// The record database "seJobDB.xml" in the data folder: one entry per web job the processor
// has finished with (added, deleted, deleted by hand, outdated), so later runs leave it alone.
// Writing an entry also drops entries of jobs that ended more than a day ago.
// Each operation loads the file itself; only the processor's thread uses it.
#include <string>

#include "tray/pvr/PvrxRules.h"

inline constexpr const char* kPvrxJobDbFile = "seJobDB.xml";

struct PvrxRecordDbFlags {
    bool inDb = false;        // an entry with the job's uid exists
    bool sameAction = false;  // such an entry has the job's present action
};

// Path of the file; empty when the data folder is unknown.
std::string PvrxRecordDbPath();
// Writes the job's entry (replacing an older one of the same uid, at the end). 0 written;
// 1008 no data folder or the file could not be saved; 1012 no root element.
int PvrxRecordDbAdd(const PvrxJob& job);
// The rolls the job was programmed with; true when the job has an entry.
bool PvrxRecordDbReadRolls(PvrxJob& job);
PvrxRecordDbFlags PvrxRecordDbState(const PvrxJob& job);

// Store time of a programme time: "%Y-%m-%d %H:%M:%S" and the zone of that very time as
// "+%04d" (east of UTC) or "%05d".
std::string PvrxStoreTimeText(const CQRTTime& when);
