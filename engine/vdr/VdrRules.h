#pragma once
// Our own verdict on a new timer before it is sent to VDR. NEWT takes almost anything (past
// times, overlaps, duplicates, hour 25) and VDR drops past timers later on its own, so these
// rules are what makes a verdict mean something. Pure functions of their inputs.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/Variant.h"
#include "engine/vdr/VdrLists.h"
#include "engine/vdr/VdrTimer.h"

namespace engine::vdr {

// Limits of a new timer.
constexpr int kMinLeadSeconds = 60;          // the start at least this far ahead (806)
constexpr int kMinEndLeadSeconds = 120;      // the end at least this far ahead (807)
constexpr int kMaxLeadDays = 31;             // the start at most this far ahead (805)
constexpr int kMinDurationSeconds = 120;     // 809
constexpr int kMaxDurationSeconds = 86340;   // 23:59, the longest run VDR can express (808)
// VDR's own estimate of what a minute of SD television takes on disk.
constexpr double kMiBPerMinute = 25.75;

struct NewTimerRequest {
    int32_t engineChannel = 0;  // property 11147: 100000 x the channel number
    std::string channelId;  // the VDR id the channel had when it was listed; empty: not known
    int32_t engineMode = 0;  // 4, 2 or 1
    DateValue start;
    DateValue end;
};

struct VdrState {
    time_t now = 0;
    std::vector<VdrChannel> channels;
    std::vector<VdrTimer> timers;  // LSTT, channels as numbers
    long long freeMiB = 0;
    int devices = 1;
};

// What the checks read of a state, its lists kept elsewhere (the engine's own, shared).
struct VdrStateView {
    VdrStateView(const VdrState& s)  // NOLINT(google-explicit-constructor): a state is a view
        : now(s.now), channels(s.channels), timers(s.timers), freeMiB(s.freeMiB), devices(s.devices) {}
    VdrStateView(time_t now, const std::vector<VdrChannel>& channels, const std::vector<VdrTimer>& timers,
                 long long freeMiB, int devices)
        : now(now), channels(channels), timers(timers), freeMiB(freeMiB), devices(devices) {}
    time_t now;
    const std::vector<VdrChannel>& channels;
    const std::vector<VdrTimer>& timers;
    long long freeMiB;
    int devices;
};

// 0 when the timer may be sent, else the engine status, checked in the simulated recorder's
// order: 810 bad times, 824 passed, 807 end too close, 806 start too close, 805 start too far,
// 808 too long (VDR's limit: under 24 h), 809 too short, 816 no or malformed channel
// identifier, 817 no such channel, not a TV channel, or another channel under that number
// now, 814 unknown mode, 820 not enough disk, 821 more timers at once than tuners for their
// transponders.
int32_t CheckNewTimer(const NewTimerRequest& request, const VdrStateView& state,
                      std::string* why = nullptr);

// Disk a recording of that many seconds needs, in bytes.
uint64_t RequiredBytes(uint64_t seconds);

// The most transponders needed at once during [start, end) by the active timers and one more
// run on `transponder`.
int TunersNeeded(time_t start, time_t end, const std::string& transponder, const VdrStateView& state);

}  // namespace engine::vdr
