#pragma once
// The table behind `--channels`, `--assign-channel`, `--unassign-channel` and
// `--assign-channels-auto`: every service channel of the channel store (those the service
// marks "unused" left out, as the channel page's "only personal" does), the PVR channel the
// channel database assigns to it (held to the PVR's listing first: renumbered channels
// followed, gone ones not assigned), and otherwise the free PVR channel that the matching
// below suggests, with its likeness (CalcChannelSimilarity).
//
// Matching: every pair of an unassigned service channel and a free PVR channel whose likeness
// is above the threshold, best pair first; a pair whose two channels are both still free is
// taken. Pairs of equal likeness are looked at together: when two of them share a service
// channel (two PVR channels as alike to it) or a PVR channel (two service channels as alike to
// it), none of them is taken and their channels are left for the user to choose.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "sync/StoreReaders.h"
#include "tray/commands/CommandSupport.h"
#include "tray/pvr/PvrxChannelIdentity.h"

// Likeness a suggestion must be above; README's "likeness above 0.4".
constexpr double kVelkLikenessThreshold = 0.4;

// What the matching gives one service channel.
struct VelkChannelMatch {
    int suggested = -1;        // PVR channel (index), -1 when none
    double score = 0;          // its likeness
    bool tie = false;          // left for the user: the pair ties with the pairs below
    std::vector<int> rivalPvr;      // other PVR channels exactly as alike to this service channel
    std::vector<size_t> rivalRows;  // other service channels exactly as alike to the PVR channel
    bool outmatched = false;   // alike PVR channels exist, all taken by better pairs
};
// services, pvr: names (ISO-8859-1); takenPvr: PVR channels not free (same size as pvr, or
// empty); serviceDone: service channels that need no suggestion (same size, or empty).
std::vector<VelkChannelMatch> VelkMatchChannels(const std::vector<std::string>& services,
                                                const std::vector<std::string>& pvr,
                                                const std::vector<bool>& takenPvr,
                                                const std::vector<bool>& serviceDone);

struct VelkChannelRow {
    QRTChannelProps service;   // first listing of the id in the channel store
    int assigned = -1;         // index into VelkChannelTable::pvr, -1 when not assigned
    int suggested = -1;        // index of the suggested free PVR channel, -1 when none
    double score = 0;          // its likeness (0.4 < score <= 1)
    bool tie = false;          // left for the user (see VelkChannelMatch)
    std::vector<int> rivalPvr;
    std::vector<size_t> rivalRows;
    bool outmatched = false;
    std::string movedFrom;     // the assignment followed its channel from this number in this run
    std::string gone;          // "1 Das Erste": the assigned PVR channel is no longer listed
};

struct VelkChannelTable {
    QRTChannelMap store;
    std::vector<VelkPvrChannelEntry> pvr;
    std::vector<VelkChannelRow> rows;
    std::vector<PvrxReconciled> reconciled;  // what holding the database to the listing found

    // The row of a service channel id, or null.
    VelkChannelRow* row(const std::string& id);
    // The PVR channel with that number (index), or -1.
    int pvrIndex(int number) const;
};

// Reads the channel store (fetching the channel list from the service first when there is
// none yet, saying so on `out`) and the PVR's channels and assignments through `session`.
// 0, or kVelkCommandFailed with the reason on `err`.
int VelkBuildChannelTable(uint32_t session, VelkChannelTable* table, std::ostream& out, std::ostream& err);
// Suggestions again after assignments changed (free PVR channels only).
void VelkSuggestChannels(VelkChannelTable* table);
// The service channel as the channel database stores it (name, id, country, category).
VELKChannel VelkServiceChannelRecord(const VelkChannelTable& table, const VelkChannelRow& row);
// "0.87".
std::string VelkScoreText(double score);
