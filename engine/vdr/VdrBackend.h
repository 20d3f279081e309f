#pragma once
// The SVDRP commands the VDR engine uses, typed, over one shared kept-open connection. Texts
// cross in UTF-8 here; a VDR that names an ISO-8859 character set in its greeting gets and
// gives ISO-8859-1.
//
// Threads: any thread; the client serialises commands, the channel cache has its own mutex.
// Every function returns false (with a reason) only when VDR could not be asked or answered
// out of form; VDR's "not found" answers are results.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "engine/vdr/SvdrpClient.h"
#include "engine/vdr/VdrLists.h"
#include "engine/vdr/VdrTimer.h"

namespace engine::vdr {

class VdrBackend {
public:
    VdrBackend(std::string host, uint16_t port);

    SvdrpClient& client() { return client_; }

    // The failure of a call that could not ask VDR: E_CONNECTION_REFUSED when nothing listened
    // on VDR's port, else RPC_E_DISCONNECTED.
    HRESULT Unreachable() const;

    // LSTC :ids. A listing younger than the cache age is reused (list conversions ask for the
    // channels once per timer); fresh forces a new one.
    // version (optional): a number that changes whenever VDR's channel list does.
    bool Channels(std::vector<VdrChannel>* out, std::string* error, bool fresh = false,
                  uint64_t* version = nullptr);
    // The same list, shared with the cache instead of copied.
    bool SharedChannels(std::shared_ptr<const std::vector<VdrChannel>>* out, std::string* error,
                        bool fresh = false, uint64_t* version = nullptr);
    // Each listed timer's line as VDR sent it, in the order of the listing's timers.
    using TimerLines = std::shared_ptr<const std::vector<std::string>>;
    // LSTT (550: none). lines (optional): see TimerLines.
    bool Timers(std::vector<VdrTimer>* out, std::string* error, int* connection = nullptr,
                TimerLines* lines = nullptr);
    // The last LSTT when it was made on the open connection less than kTimerReuseAge ago,
    // with the timers made and deleted through us since on that connection applied to it
    // (on a VDR whose timer numbers stay while it runs; on an older one any change of ours
    // drops it); else a new LSTT. A new timer's checks take it from the listing that the scan
    // before it has just made, or that the set before it kept current. reused (optional):
    // whether the listing was an earlier one; fresh: a new LSTT in any case.
    bool RecentTimers(std::shared_ptr<const std::vector<VdrTimer>>* out, std::string* error,
                      bool* reused = nullptr, bool fresh = false);
    // The timer with this number in that listing, when it is still fit to be used as above;
    // false when there is none to ask (ask VDR then). connection: where it was listed.
    bool RecentTimer(int id, VdrTimer* out, int* connection);
    // A timer made through us on that connection, as LSTT shows it: added to the last listing
    // (see RecentTimers) when nothing else read or changed it since NewTimer.
    void NoteNewTimer(const VdrTimer& listed, int connection);
    // True when VDR keeps a timer's number while it runs and never gives it to another timer
    // (VDR 2.3.1 and later, from the greeting).
    bool StableTimerNumbers();
    // An LSTT made now for the listing expected next (see ListedTimers).
    bool PrefetchTimers(std::string* error);
    // Timers for a listing: the prefetched LSTT, once, when nothing changed through us since
    // and it is less than kTimerReadAheadAge old; else a new LSTT.
    bool ListedTimers(std::shared_ptr<const std::vector<VdrTimer>>* out, std::string* error,
                      int* connection, TimerLines* lines);
    // LSTT <id>; found false when VDR has no such timer. onlyOn: see SvdrpClient::command.
    bool Timer(int id, VdrTimer* out, bool* found, std::string* error, int onlyOn = 0,
               int* connection = nullptr);
    // NEWT; on 250 *id is the new timer's number and *made the timer as VDR echoed it, else
    // *id 0 and refusal holds VDR's answer. sent tells whether the command may have reached
    // VDR when false is returned.
    bool NewTimer(const VdrTimer& timer, int* id, VdrTimer* made, std::string* refusal, bool* sent,
                  std::string* error, int* connection);
    // DELT <id> on the given connection only; deleted false with VDR's answer in refusal.
    bool DeleteTimer(int id, int onlyOn, bool* deleted, std::string* refusal, std::string* error);
    // STAT DISK: free MiB. recent: an answer younger than kDiskReuseAge on the same
    // connection will do.
    bool FreeDisk(long long* freeMiB, std::string* error, bool recent = false);
    // LSTD: number of devices (tuners); asked once per connection (VDR's devices are fixed
    // while it runs).
    bool Devices(int* count, std::string* error);
    // LSTR (550: none) and LSTR <id>.
    bool Recordings(std::vector<VdrRecordingEntry>* out, std::string* error);
    bool RecordingInfo(int id, VdrRecordingInfo* out, bool* found, std::string* error);

    // VDR's local time from its greeting minus ours, in seconds; false without a greeting.
    // Timer times are VDR's local time, so a VDR in another zone (or with a wrong clock)
    // records at other times than the user meant; the engine logs that.
    bool ClockOffset(long* seconds);

    // UTF-8 <-> VDR's character set.
    std::string ToVdr(const std::string& utf8);
    std::string FromVdr(const std::string& text);

    static constexpr std::chrono::milliseconds kChannelCacheAge{3000};
    static constexpr std::chrono::milliseconds kTimerReuseAge{1000};
    // A reading ahead covers the moments a scan takes between its change and its next listing.
    static constexpr std::chrono::milliseconds kTimerReadAheadAge{200};
    static constexpr std::chrono::milliseconds kDiskReuseAge{3000};

private:
    bool Ask(const std::string& line, SvdrpReply* reply, std::string* error, int* connection = nullptr,
             int onlyOn = 0, bool repeatable = true, const SvdrpReplyHooks* hooks = nullptr);
    bool Latin1Vdr();
    // LSTT, kept as the last listing (see RecentTimers) and shared with the caller. A line
    // listed before reads as it did: its timer is taken over from the listing in timers_.
    // The lines are read into timers as they come in, while VDR is still sending the rest.
    bool ReadTimers(std::shared_ptr<const std::vector<VdrTimer>>* out, std::string* error,
                    int* connection, TimerLines* lines);
    // The last listing to change, with cacheMutex_ held: itself when no reader shares it, else
    // a copy; timers_ is to be set again, and lineOf_ changed alike.
    std::shared_ptr<std::vector<VdrTimer>> EditableTimers();
    // Room for the timers a run makes before its next listing.
    static constexpr size_t kTimerListRoom = 8;

    // Once per connection: a VDR whose clock differs from ours records at other times.
    void CheckClock();

    SvdrpClient client_;
    std::mutex cacheMutex_;
    int clockChecked_ = 0;  // the connection whose greeting was looked at
    // Whether a value taken on connection `at` at time `when` may still be used.
    bool Fresh(int at, std::chrono::steady_clock::time_point when, std::chrono::milliseconds age);

    std::shared_ptr<const std::vector<VdrChannel>> channels_;
    std::vector<std::string> channelLines_;  // LSTC's reply behind channels_
    uint64_t channelsVersion_ = 0;
    std::chrono::steady_clock::time_point channelsAt_{};
    int channelsConnection_ = 0;
    std::shared_ptr<const std::vector<VdrTimer>> timers_;  // the last LSTT, shared with its readers
    // The lines of the LSTT behind timers_, and for each timer of timers_ the line it was read
    // from (-1: one of our own NEWTs, noted after the LSTT).
    TimerLines timerLines_;
    std::vector<int> lineOf_;
    bool timersAsListed_ = false;  // timers_ is the LSTT as read: lineOf_ counts 0, 1, 2, ...
    // Listings replaced, let go while the next LSTT is waited for rather than when replaced.
    std::vector<std::shared_ptr<const void>> retired_;
    std::chrono::steady_clock::time_point timersAt_{};
    int timersConnection_ = 0;  // 0: no listing to reuse
    // Counts every LSTT read and every change of ours, so that a change is applied to the
    // listing only when nothing came between its command and its answer.
    uint64_t timersTurn_ = 0;
    int editedConnection_ = 0;  // the listing's connection while a NEWT of ours is answered
    uint64_t editedTurn_ = 0;
    bool prefetched_ = false;   // timers_ were read for the next listing, which takes them
    long long freeMiB_ = 0;
    std::chrono::steady_clock::time_point diskAt_{};
    int diskConnection_ = 0;
    int devices_ = 0;
    int devicesConnection_ = 0;
};

// Engine log lines ("VDR: ..."), to syslog.
void VdrLog(const std::string& message);

}  // namespace engine::vdr
