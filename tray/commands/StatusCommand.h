#pragma once
// `velkforPC --status [--json]`: the box at a glance. The account; the schedule and the next
// sync; the last sync (time, result and its text) and the last good one; the last recorder
// run's counts; the PVR (engine, address, whether it answers now and why not, its channel
// count); service channels of upcoming jobs without a PVR channel; where the log and the
// settings are. Changes nothing and writes no log line.
#include <ostream>

// Exit statuses besides kVelkCommandDone (all is well) and kVelkCommandFailed (it cannot
// tell: the settings or the data folder cannot be read).
constexpr int kVelkStatusNeedsUser = 3;  // unassigned channels, refusals, PVR or sync failing, no account

int RunStatusCommand(bool json, std::ostream& out, std::ostream& err);
