#pragma once
// Shared pieces of velkforPC's terminal commands (--set-schedule, --set-pvr, --channels ...):
// exit statuses, texts from the string tables with numbered arguments, the write-access check
// of the machine settings, and a PVR session for the length of a command.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "prefs/Latin1Text.h"
#include "pvrapi/Vorlex.h"
#include "sync/GuidexLogger.h"

// Exit statuses of the commands.
constexpr int kVelkCommandDone = 0;
constexpr int kVelkCommandFailed = 1;  // could not be done (service, PVR, settings not writable)
constexpr int kVelkCommandUsage = 2;   // bad input; nothing was changed

// A string-table text (UTF-8) with %1 ... %9 replaced by the arguments.
std::string VelkCommandText(int id, const std::vector<std::string>& args = {});
// "velkforPC: " + the text + line end, on `err`.
void VelkCommandError(std::ostream& err, int id, const std::vector<std::string>& args = {});

// True when this process may write the machine settings. Otherwise says on `err` what is
// needed (membership of the group "velkforpc", or root) and returns false.
bool VelkCommandMayWrite(std::ostream& err);

// False, with what is needed said on `err`, when the machine settings exist but this process
// may not read them (outside the group "velkforpc"); a missing hive is no refusal.
bool VelkCommandMayRead(std::ostream& err);

// The shared log "velkforPC.log" of the data folder for a command that changes what a run
// would log (the channel database following renumbered channels), enabled as the tray
// program's; null without a data folder.
std::unique_ptr<CGuidexLogger> VelkOpenCommandLog();

// A whole number in [min, max] written with digits only; false for anything else.
bool VelkParseNumber(const std::string& text, long min, long max, long* out);

// A host name or address as a command takes it (names, IPv4, IPv6 with or without brackets);
// the PVR page's rule (tray/pvr/PvrxPvrChoice.h).
bool VelkValidHostName(const std::string& host);

// A Vorlex session opened for one command and closed with it.
class VelkCommandSession {
public:
    VelkCommandSession();
    ~VelkCommandSession();
    VelkCommandSession(const VelkCommandSession&) = delete;
    VelkCommandSession& operator=(const VelkCommandSession&) = delete;

    bool ok() const { return rc_ == 0; }
    int32_t result() const { return rc_; }
    uint32_t handle() const { return session_; }

private:
    uint32_t session_ = 0;
    int32_t rc_ = -1;
};

// One channel the PVR lists.
struct VelkPvrChannelEntry {
    int number = 0;
    std::string name;  // ISO-8859-1, as the access library gives it
    VorlexChannel record;
    std::string key;   // the engine's key of the channel (VDR's channel ID); empty when none
};
// The PVR's channels in its order (the first of a repeated number wins, as on the channel
// page); false when the listing failed (an engine failure, not an empty list).
bool VelkListPvrChannels(uint32_t session, std::vector<VelkPvrChannelEntry>* out, int32_t* rc = nullptr);
