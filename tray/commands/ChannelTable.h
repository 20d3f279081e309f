#pragma once
// The table behind `--channels`, `--assign-channel`, `--unassign-channel` and
// `--assign-channels-auto`: every service channel of the channel store (those the service
// marks "unused" left out, as the channel page's "only personal" does), the PVR channel the
// channel database assigns to it, and otherwise the free PVR channel whose name is most
// alike by the channel-likeness functions (CalcChannelSimilarity), with its score.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "sync/StoreReaders.h"
#include "tray/commands/CommandSupport.h"

struct VelkChannelRow {
    QRTChannelProps service;   // first listing of the id in the channel store
    int assigned = -1;         // index into VelkChannelTable::pvr, -1 when not assigned
    int suggested = -1;        // index of the best free PVR channel, -1 when none passes
    double score = 0;          // its likeness (0.4 < score <= 1)
    bool tie = false;          // another free PVR channel is exactly as alike
};

struct VelkChannelTable {
    QRTChannelMap store;
    std::vector<VelkPvrChannelEntry> pvr;
    std::vector<VelkChannelRow> rows;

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
