#pragma once
// Recording-window and conflict rules of the PVR extension: the job record, the window a job
// asks the PVR for, the overlap tests between jobs and timer recordings, the roll adjustment
// of back-to-back jobs, and the search for the web job behind a timer recording.
// Pure arithmetic on records in memory and local times; nothing here calls the PVR or touches
// a file. "Now" is CQRTTime::GetTickCount(), i.e. the process-wide clock (tests set it).
// The only side effect is the log lines of PvrxAdjustRolls.
#include <cstdint>
#include <string>
#include <vector>

#include "pvrapi/Vorlex.h"
#include "sync/CQRTTime.h"
#include "sync/StoreReaders.h"

// One web job as the processor handles it: the programme fields of the job store plus the
// local channel, the recording mode and the rolls. All zero when new.
struct PvrxJob : VELKProgramme {
    PvrxJob() : VELKProgramme() {}

    VorlexChannel localChannel{};  // PVR channel assigned to the service channel
    uint16_t recordingMode = 0;    // "pvrxQuality"
    int32_t preRoll = 0;           // seconds recorded before startTime
    int32_t postRoll = 0;          // seconds recorded after endTime
};

// The run's jobs in the order they were appended.
using PvrxJobList = std::vector<PvrxJob>;

// Comparison flags.
enum : int {
    kPvrxSameChannel = 0x01,     // both sides on the same PVR channel
    kPvrxMidpointInside = 0x02,  // midpoint of the first interval inside the second (ends included)
    kPvrxOverlap = 0x04,         // the intervals overlap (touching is no overlap)
    kPvrxOtherFirst = 0x08,      // only rolls collide; the second job's programme comes first
    kPvrxThisFirst = 0x10,       // only rolls collide; the first job's programme comes first
    kPvrxPreRollOnly = 0x20,     // with the two above: dropping the later pre-roll resolves it
};

// Result of PvrxFindWebJob when no job of the list produced the recording.
constexpr int kPvrxNoWebJob = 1013;

constexpr long kPvrxMinimumLength = 180;      // shortest programme and window, seconds
constexpr long kPvrxLateStartDelay = 60;      // window start when the pre-roll has begun
constexpr uint16_t kPvrxChannelBase = 3000;   // channel numbers from here count minus 3000

// Stretches a programme shorter than 180 seconds to 180 seconds.
void PvrxEnsureMinimumLength(PvrxJob& job);
// Fills `out` (cleared whole first) so that it asks the PVR to record the job.
void PvrxBuildTimerRecording(VorlexTimerRecording& out, const PvrxJob& job);
// The local time named by a PVR date-time (seconds 0, daylight saving decided for the date).
CQRTTime PvrxRecordingTime(const VorlexDateTime& when);
// kPvrxMidpointInside (midpoint of [a0, a1] in [b0, b1]) and kPvrxOverlap.
int PvrxOverlapFlags(const CQRTTime& a0, const CQRTTime& a1, const CQRTTime& b0,
                     const CQRTTime& b1);
// True when the two channels count as the same PVR channel.
bool PvrxSameChannel(const VorlexChannel& a, const VorlexChannel& b);
// r against s: kPvrxSameChannel, kPvrxMidpointInside (midpoint of r in s), kPvrxOverlap.
int PvrxCompareRecordings(const VorlexTimerRecording& r, const VorlexTimerRecording& s);
// r against the job's window [start - preRoll, end + postRoll].
int PvrxCompareRecordingWithJob(const VorlexTimerRecording& r, const PvrxJob& job);
// a against b: kPvrxMidpointInside, kPvrxOverlap of the programmes, or when only the rolls
// collide kPvrxThisFirst / kPvrxOtherFirst, possibly with kPvrxPreRollOnly.
int PvrxCompareJobs(const PvrxJob& a, const PvrxJob& b);
// What PvrxCompareJobs looks at of a job: its programme and its rolls.
struct PvrxJobWindow {
    CQRTTime start, end;
    int32_t preRoll = 0, postRoll = 0;
};
PvrxJobWindow PvrxWindowOf(const PvrxJob& job);
// PvrxCompareJobs of two jobs given by their windows.
int PvrxCompareJobWindows(const PvrxJobWindow& a, const PvrxJobWindow& b);
// Shortens the rolls of two jobs whose rolls collide; `later` starts after `earlier` ended.
// With preRollOnly only later's pre-roll changes, else the gap is split in proportion.
void PvrxAdjustRolls(PvrxJob& later, PvrxJob& earlier, bool preRollOnly);
// The first job of the list on r's channel, with r's midpoint in its window and r's title;
// `out` gets a copy whose rolls describe the window the PVR holds. 0, or kPvrxNoWebJob
// (out unchanged).
int PvrxFindWebJob(const VorlexTimerRecording& r, const PvrxJobList& list, PvrxJob& out);
// The web job behind a timer that may carry its job's identity (jobId, a version 0x0102
// record's field): with one, the job of the list with that uid, whatever its title and times
// became; without one, PvrxFindWebJob. `out` as there. 0 or kPvrxNoWebJob.
int PvrxFindWebJobOf(const VorlexTimerRecording& r, const char* jobId, const PvrxJobList& list, PvrxJob& out);
// The test PvrxFindWebJob puts to each job of the list: r (its start and end as local times
// rStart and rEnd) on the job's PVR channel, r's midpoint in the job's window, and r's title
// the job's title as the record holds it (cut to 255 characters).
bool PvrxIsTimerOfJob(const VorlexTimerRecording& r, const CQRTTime& rStart, const CQRTTime& rEnd,
                      const VorlexChannel& channel, const PvrxJobWindow& window, const char* title,
                      size_t titleSize);
// True when a timer's job identity names the uid (uidSize bytes at most).
bool PvrxJobIdNames(const char* jobId, const char* uid, size_t uidSize);
// Sets the job's rolls so that it describes the window that r holds (r's start and end as
// local times), each at least 0: what the web job found behind r gets.
void PvrxTakeTimerWindow(const CQRTTime& rStart, const CQRTTime& rEnd, PvrxJob& job);
// A timer record of version 0x0102 asking the PVR to record the job, with the job's uid as
// its identity.
void PvrxBuildJobTimerRecording(VorlexJobTimerRecording& out, const PvrxJob& job);
// The uid of a version 0x0102 record's jobId field (empty when it has none).
std::string PvrxJobIdText(const VorlexJobTimerRecording& r);
// One line for the log: start "%H:%M %d.%m", [action], "title" and (uid).
std::string PvrxDescribeJob(const PvrxJob& job);
// "%02d:%02d [%s] %s" of a timer recording: start hour and minute, channel name, title.
std::string PvrxDescribeRecording(const VorlexTimerRecording& r);
