#pragma once
// The simulated recorder's whole state: channels, timers (reservations), recorded capsules, disk,
// tuners, the rules it applies and the fault switches. It lives in one JSON file below the
// installation's engine state folder ("simengine.json" in VelkEngineStateDir()), so that every
// process of an installation (the tray program, vorlexctl, tests) sees the same recorder.
//
// Safe for two processes: a change takes an exclusive flock on "simengine.lock" beside the file,
// re-reads, applies and appends the difference to "simengine.journal", fsynced, so that its cost
// does not grow with the state; the journal is tied to the one version of the file it applies
// to. Now and then (no journal for this file yet, or the journal as big as the file) the whole
// state is written to a temporary file that is renamed over the file, which voids the old
// journal. A read takes a shared lock and reads the file with its journal. A file that is
// missing is a fresh recorder with a few default channels; a file that another program wrote
// whole is the state, whatever journal lies beside it.
//
// Threads: every function may be called from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Variant.h"

namespace engine::sim {

struct SimChannel {
    int32_t id = 0;     // engine identifier: 100000 x channel number
    int32_t flags = 1;  // low five bits all 0: not usable
    std::string name;   // UTF-8
    std::string detail;
    int32_t p158 = 0;   // opaque values a reservation copies from its channel
    int32_t p11150 = 0;
    std::string key;    // the recorder's own id of the channel, kept when it is renumbered
};

// The key of a channel made at that number with that name: "SIMCH<number>/<name>", with "-2",
// "-3" ... when a channel that moved away from that number keeps it. A different channel made
// at a number later never gets the key of the one that was there.
std::string SimNewChannelKey(const std::vector<SimChannel>& channels, int number, const std::string& name);

// A timer (reservation) or a recorded capsule.
struct SimItem {
    std::string key;  // "SIM000001" for timers, "REC000001" for recordings
    int32_t channelId = 0;
    int32_t channelFlags = 1;
    std::string channelName;
    int32_t p158 = 0;
    int32_t p11150 = 0;
    DateValue start;  // local time
    DateValue end;
    std::string title;
    std::string memo;
    std::string code;  // mapped code as text; empty for none
    int32_t mode = 2;  // engine quality 4, 2 or 1
    int32_t type = 2;  // engine type value
    std::string jobId;  // identity of the job behind a timer (kPropJobId); empty for none
};

// Raw recorder-status entries added to what running timers report (for tests of the walk).
struct SimStatusEntry {
    int32_t kind = 0;
    int32_t state = 0;
    std::string name;
};

struct SimFaults {
    int32_t slowMs = 0;           // every engine call waits this long first
    int32_t startDelayMs = 0;     // creating the scheduler waits this long (a slow start-up)
    int32_t verdictDelayMs = 5;   // delay of the verdict event after an add or delete
    bool refuseStart = false;     // creating the scheduler fails
    bool loseVerdicts = false;    // no verdict event is sent
    bool doubleVerdicts = false;  // every verdict event is sent twice
    bool failLists = false;       // channel, timer and recording lists fail
    bool failDisk = false;        // disk queries fail
    // Status sent in every verdict instead of the rules' answer: empty (off), an integer, or a
    // text (a status that is not an integer).
    Variant forceStatus;
};

struct SimRules {
    int32_t maxAheadDays = 31;         // 805 when the start is further ahead
    int32_t startLeadSeconds = 60;     // 806 when the start is closer than this (or passed)
    int32_t endLeadSeconds = 120;      // 807 when the end is closer than this
    int32_t maxDurationMinutes = 1440; // 808
    int32_t minDurationSeconds = 120;  // 809
    // Bytes per second at engine quality 4, 2 and 1 (820 and the required space).
    int64_t rateHigh = 1000000;
    int64_t rateStandard = 500000;
    int64_t rateLow = 250000;
    // Fixed "now" for tests ("YYYY-MM-DDTHH:MM:SS" local); empty: the clock.
    std::string now;
};

struct SimState {
    std::vector<SimChannel> channels;
    std::vector<SimItem> reservations;
    std::vector<SimItem> recordings;
    std::vector<SimStatusEntry> status;
    uint64_t diskFree = 500ull * 1000 * 1000 * 1000;
    uint64_t diskTotal = 1000ull * 1000 * 1000 * 1000;
    int32_t tuners = 2;
    uint64_t nextKey = 1;
    SimFaults faults;
    SimRules rules;
};

// The default recorder: six channels, no timers, an empty half of a 1 TB disk.
SimState DefaultSimState();

// State folder and file; dir empty = VelkEngineStateDir().
std::string SimStateFile(const std::string& dir = "");

// Reads the state (the default one when there is no file). False with *error for a file that
// cannot be read or parsed (the state is then the default one).
bool LoadSimState(SimState* state, std::string* error = nullptr, const std::string& dir = "");
// The same without a copy: the parsed file is shared while it is unchanged.
std::shared_ptr<const SimState> LoadSimStateShared(std::string* error = nullptr,
                                                   const std::string& dir = "");
// Applies a change under the exclusive lock and writes the file; false with *error when the
// file cannot be locked, read or written (nothing changed then). The change may refuse by
// returning false (nothing written, *error untouched).
bool UpdateSimState(const std::function<bool(SimState&)>& change, std::string* error = nullptr,
                    const std::string& dir = "");

// Text form of the file, and back; exposed for tests.
std::string SimStateToJson(const SimState& state);
bool SimStateFromJson(const std::string& text, SimState* state, std::string* error);

// "YYYY-MM-DDTHH:MM[:SS]" or "YYYY-MM-DD HH:MM[:SS]" -> date; false when not a valid one.
bool ParseSimDate(const std::string& text, DateValue* out);
std::string FormatSimDate(const DateValue& d);  // "YYYY-MM-DDTHH:MM:SS"

}  // namespace engine::sim
