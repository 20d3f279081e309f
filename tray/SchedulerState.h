#pragma once
// What the schedule settings amount to, read the way the next sync time is computed
// (GetNextSyncTimeFromRegistry): switched off, set, or missing / without a single sync hour.
// The scheduler names the problem once; `--set-account` tells a user who has none yet how
// to set one.
#include <string>

enum class VelkScheduleState {
    Off,          // "isAutoSync" is 0: no scheduled sync, as chosen
    Set,          // a 5-minute schedule, or day masks with at least one sync hour
    NoKey,        // the schedule key is missing
    NoDetails,    // the "Default" or "Custom" subkey the flags name is missing
    NoSyncHours,  // every day mask of that subkey is 0
};

VelkScheduleState VelkReadScheduleState();
// The reason of a state that is neither Off nor Set, for the log ("" for those two).
std::string VelkScheduleProblem(VelkScheduleState state);

// True when a "Default" or "Custom" schedule was ever written (switched off or not).
bool VelkScheduleHasDetails();

// Every schedule value the next sync time depends on, as one text: two reads that give the
// same text give the same schedule.
std::string VelkScheduleSignature();
