#pragma once
// One sync run: fetch the selected kinds of data from the service, bring the stores up to
// date, record the last and next sync time and tell the main loop (WM_SYNC_FINISHED) that
// the run succeeded. Also the schedule arithmetic that says when the next run is due, and
// two helpers on the data folder.
//
// Threads: GuidexNow runs on the caller's thread and takes no lock; callers keep runs from
// overlapping. WM_SYNC_FINISHED is sent through the main-loop message sink
// (platform/MessageSink.h) and the run waits until it is handled, so the loop thread must not
// be waiting for a run that another thread makes. Without a sink nothing is sent.
#include <cstdint>
#include <string>
#include <vector>

#include "sync/ServerRequest.h"

// The bar that a run moves (the sync page passes its progress bar). Called on the run's thread.
class GuidexProgress {
public:
    virtual ~GuidexProgress() = default;
    virtual void GetRange(int& lower, int& upper) const = 0;
    virtual int GetPos() const = 0;
    virtual void SetPos(int pos) = 0;
};

// Call mask bits: 1 target systems, 2 channel guide, 4 jobs (other bits are ignored).
// ignoreLocal non-zero: every request sends serial 0, so the service sends all its data.
// progress may be null. Returns the result of the last request (0 when the mask selects none),
// or 1005 no connection, 1004 settings missing or incomplete, 1006 data folder unknown.
// A run past those checks stores "lastSyncTime" and "lastSyncResult" (decimal) in "common.xml",
// and "lastGoodSyncTime" when its result is 0.
GuidexError GuidexNow(uint32_t callMask, int ignoreLocal, GuidexProgress* progress);

// Appends one request per call type selected in callMask, in the order 1, 2, 4.
void PrepareGuidexJobs(std::vector<CallUrlParams>& jobs, uint32_t callMask,
                       const std::string& dataFolder, const std::string& base,
                       const std::string& product, const std::string& initiator,
                       const std::string& target, const std::string& account,
                       const std::string& access, bool useProxy, const std::string& proxyHost,
                       const std::string& proxyPort, unsigned notifyMessage,
                       uintptr_t notifyWindow, int ignoreLocal);

// Fills one jobs request (call type 4), always with the serial of the local job store.
void PrepareGuidexNowJob(CallUrlParams& job, const std::string& dataFolder,
                         const std::string& base, const std::string& product,
                         const std::string& initiator, const std::string& target,
                         const std::string& account, const std::string& access, bool useProxy,
                         const std::string& proxyHost, const std::string& proxyPort,
                         unsigned notifyMessage, uintptr_t notifyWindow);

// The next scheduled sync time (seconds since 1970, with 0 to 15 random whole minutes added),
// 0 when scheduled syncing is off (also when every day mask is 0), -1 when the schedule cannot
// be read. "Now" and the local fields come from the process-wide clock and the TZ rules.
long GetNextSyncTimeFromRegistry();

// The random minutes: each call seeds a std::mt19937 with the current time and draws once,
// minutes = draw % 16. After GuidexSeedSyncRandom(seed) the seed is used instead, so the
// minutes are std::mt19937(seed)() % 16 on every call; GuidexResetSyncRandom() goes back.
void GuidexSeedSyncRandom(uint32_t seed);
void GuidexResetSyncRandom();

// 1 when "targets.xml", "channels.xml" and "jobs.xml" exist in the data folder (created when
// missing), else 0 ("GuidexCheck: Could not get userDataPath!" when the data path is unknown).
int GuidexCheckSyncFilePaths();

// Deletes the three data stores; 1 when all three went (each failure is logged, the others
// are still tried).
int GuidexRemoveSyncFiles();

// The time texts of "common.xml" ("%H:%M:%S %d.%m.%Y", local time).
std::string GuidexSyncTimeText(time_t when);
// Reads such a text back; false when the text is not one.
bool GuidexReadSyncTimeText(const std::string& text, time_t* when);
