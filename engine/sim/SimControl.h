#pragma once
// Setting up the simulated recorder from tests, tools and the demo (vorlexctl's sim-* commands
// call these). Every function changes the state file of the installation (VELKFORPC_ROOT) under
// its lock, so it may be used while a Vorlex session of another process runs. Texts are UTF-8.
// Each returns false with *error (if given) when the change cannot be made or stored.
#include <cstdint>
#include <string>

#include "engine/sim/SimState.h"

namespace engine::sim {

// A fresh recorder: the default channels, or none.
bool SimReset(bool defaultChannels, std::string* error = nullptr);

// Adds or replaces the channel with that number (identifier number x 100000).
bool SimAddChannel(int number, const std::string& name, const std::string& detail = "",
                   int32_t flags = 1, std::string* error = nullptr);
bool SimRemoveChannel(int number, std::string* error = nullptr);
// Renumbers as VDR's MOVC does (a channel scan or a re-sort): the channel `from` takes the
// place of `to` among the channels in number order, those between shift by one place. Each
// channel keeps its key and its timers.
bool SimMoveChannel(int from, int to, std::string* error = nullptr);

// A timer made on the recorder itself (no rules applied); *key receives its key.
// start/end: "YYYY-MM-DD HH:MM" or with 'T' and seconds, local time. mode: engine quality
// 4, 2 or 1. The channel must exist.
bool SimAddTimer(int channel, const std::string& start, const std::string& end,
                 const std::string& title, std::string* key = nullptr, int32_t mode = 2,
                 const std::string& memo = "", std::string* error = nullptr);
// A recorded capsule, as SimAddTimer (keys "REC...").
bool SimAddRecording(int channel, const std::string& start, const std::string& end,
                     const std::string& title, std::string* key = nullptr, int32_t mode = 2,
                     const std::string& memo = "", std::string* error = nullptr);

bool SimSetDisk(uint64_t freeBytes, uint64_t totalBytes, std::string* error = nullptr);
bool SimSetTuners(int32_t tuners, std::string* error = nullptr);

// Fault switches by name: slowMs, startDelayMs, verdictDelayMs (numbers), refuseStart,
// loseVerdicts, doubleVerdicts, failLists, failDisk (0/1, true/false), forceStatus (a number, "off", or any
// other text for a status that is not an integer).
bool SimSetFault(const std::string& name, const std::string& value, std::string* error = nullptr);
// Rules by name: maxAheadDays, startLeadSeconds, endLeadSeconds, maxDurationMinutes,
// minDurationSeconds, rateHigh, rateStandard, rateLow (numbers), now (a date-time or "off").
bool SimSetRule(const std::string& name, const std::string& value, std::string* error = nullptr);
// A raw recorder-status entry (kind, state, name) added to what running timers report.
bool SimAddStatus(int32_t kind, int32_t state, const std::string& name, std::string* error = nullptr);

}  // namespace engine::sim
