#pragma once
// The PVR job processor: after every successful sync it makes the PVR's timer recordings
// follow the job store. It reads every job, finds its PVR channel (asking once per
// unassigned channel), applies rolls and quality, splits the rolls of back-to-back jobs,
// compares each job with the PVR's timers (settling collisions by the priority setting),
// programs or deletes timers and enters every finished job in the record database. A job the
// record database says is done is checked against one listing of the PVR's timers per run
// (taken again after the run changed the PVR): what the PVR lost is done again.
//
// Threads: runs on the caller's thread (the tray program's main thread) and blocks it; every
// PVR call may take up to 15 seconds. The channel question runs modally inside the run.
// The disk-full notice runs on a thread of its own (PvrxAppState::noticeThread), at most one
// at a time and at most one per run.
#include <string>

#include "tray/pvr/PvrxInterfaces.h"
#include "tray/pvr/PvrxRules.h"

// One run over the job store. 0 when it went through (also with no job); 1008 when the data
// folder or the account login is empty or the job store cannot be loaded; else the non-zero
// result of reading the channel store. 1010 without an application state.
int PvrxProcessJobs(PvrxContext& context);
// Processes one job (changed in place) against the PVR's timers; `list` is the run's list,
// used to find the web job behind a timer recording.
void PvrxProcessJob(PvrxContext& context, PvrxJob& job, bool remoteWins, const PvrxJobList& list);
// The run's closing line: how many due jobs were programmed, already programmed, (re-added,)
// deleted, (deleted again, removed on the PVR by hand,) skipped for a conflict, refused (with
// the codes), on an unassigned channel, not reached; the counts in brackets only when not 0.
std::string PvrxDescribeSummary(const PvrxRunSummary& summary);
// Text of a PVR result code from the string table; empty for a code without text.
std::string PvrxErrorText(int code);
// Thread routine of the disk-full notice: shows it, then clears diskFullNoticeShown.
void PvrxDiskFullNotice(IPvrxDiskFullNotice* notice, PvrxAppState* state);
