#pragma once
// The command line of velkforPC: its options as one table, the help text and the parse.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Version.h"

inline constexpr int kVelkUsageError = 2;

enum class VelkMode {
    Tray, Help, Version, Preferences, Headless, SyncNow, SetAccount, SetSchedule, SetPvr,
    Channels, AssignChannel, UnassignChannel, AssignChannelsAuto,
    SetRolls, SetPriority, SetQuality, SetProxy, SetWebsite, SetLogging,
    Jobs, Status, Plan,
};

struct VelkCommandLine {
    VelkMode mode = VelkMode::Tray;
    std::string option;  // as the user wrote its name
    std::vector<std::string> args;
    // Switches of the box commands: --all (--jobs, --plan), --json (--jobs, --status, --plan).
    bool all = false;
    bool json = false;
};

// One option of the table as the shell completion and its tests read it.
struct VelkOptionInfo {
    std::string name;
    size_t maxArgs = 0;
    // Per argument: the fixed words it may be; empty where it is free text.
    std::vector<std::vector<std::string>> values;
    std::vector<std::string> switches;  // --all, --json where they go with it
};
std::vector<VelkOptionInfo> VelkOptionTable();
std::vector<std::string> VelkSwitchNames();

// The help text of every option.
void VelkPrintUsage(std::ostream& out);
// Writes a usage error (the message and a pointer to --help) to standard error; returns the
// usage error's exit status.
int VelkUsageError(const std::string& message);
// One mode with its arguments; "--name=value" gives the first argument. 0, or the usage
// error's exit status (the message written).
int VelkParseCommandLine(int argc, char** argv, VelkCommandLine* line);
