#pragma once
// The record database speaks of the timers of one PVR. After the PVR is changed ("sim" to
// "vdr box:6419", or another VDR) its confirmed entries would read as timers the user removed
// by hand, and the marked programmes would never be set on the new PVR. So "seJobDB.pvr"
// beside the file names the PVR it belongs to, and a run for another PVR sets the file aside
// as "seJobDB.previous.xml" (with its "seJobDB.previous.pvr"): every due job is then
// programmed on the new PVR, and timers that are ours there already are known by the job's
// identity, so nothing is set twice. Changing back swaps the two again, so the old PVR's
// entries (deleted by hand, left alone) hold once more.
#include <string>

inline constexpr const char* kPvrxRecordDbOwnerFile = "seJobDB.pvr";
inline constexpr const char* kPvrxPreviousRecordDbFile = "seJobDB.previous.xml";
inline constexpr const char* kPvrxPreviousRecordDbOwnerFile = "seJobDB.previous.pvr";

// Makes the record database the one of `pvr` (PvrxPvrChoiceText). A file without an owner
// (written before owners were kept) is taken to be the present PVR's. False when a file could
// not be moved or written; the run then goes on with the file as it is.
bool PvrxTakeRecordDbFor(const std::string& pvr);
