#pragma once
// What the simulated recorder says to a new reservation, as a real one would: the engine status
// of its verdict (0 accepted; engine/PropertyIds.h). Checked in this order: bad times 810,
// passed 824, end too close 807, start too close 806, start too far 805, too long 808, too short
// 809, unknown channel 816 (no or malformed identifier) / 817 (not in the list or not usable),
// unknown mode 814, not enough disk for the duration at the quality 820, more overlapping
// timers than tuners 821.
#include <cstdint>
#include <ctime>

#include "engine/sim/SimState.h"

namespace engine::sim {

// Local date-time -> seconds; -1 for an invalid date.
time_t SimToTime(const DateValue& d);
DateValue SimFromTime(time_t t);
// The recorder's "now": rules.now when set, else the clock.
time_t SimNow(const SimState& state);

// Bytes per second at an engine quality (4, 2, 1); 0 for an unknown one.
int64_t SimRate(const SimRules& rules, int32_t quality);

int32_t SimCheckReservation(const SimState& state, const SimItem& candidate, time_t now);

// Timers recording at `now`.
bool SimIsRecording(const SimItem& item, time_t now);

}  // namespace engine::sim
