#include "tray/commands/SetPvrCommand.h"

#include <ostream>

#include "engine/sim/SimState.h"
#include "engine/vdr/VdrBackend.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tray/commands/CommandSupport.h"

namespace {

struct Found {
    int number;
    std::string name;  // UTF-8
};

// The usable channels of the simulated recorder, as its channel list gives them.
bool probeSim(std::vector<Found>* found, std::string* error) {
    engine::sim::SimState state;
    if (!engine::sim::LoadSimState(&state, error)) return false;
    if (state.faults.failLists) {
        *error = "the channel list fails";
        return false;
    }
    for (const auto& c : state.channels)
        if ((c.flags & 0x1F) != 0) found->push_back({c.id / 100000, c.name});
    return true;
}

// The TV channels of a VDR (the ones its engine offers for timers).
bool probeVdr(const std::string& host, uint16_t port, std::vector<Found>* found, std::string* error) {
    engine::vdr::VdrBackend vdr(host, port);
    std::vector<engine::vdr::VdrChannel> channels;
    const bool ok = vdr.Channels(&channels, error, true);
    vdr.client().close();
    if (!ok) return false;
    for (const auto& c : channels)
        if (c.tv()) found->push_back({c.number, c.name});
    return true;
}

std::string channelSummary(const std::vector<Found>& found) {
    constexpr size_t kShown = 8;
    std::string text;
    for (size_t i = 0; i < found.size() && i < kShown; ++i) {
        if (i) text += ", ";
        text += std::to_string(found[i].number) + " " + found[i].name;
    }
    if (found.size() > kShown) text += ", ...";
    return text;
}

}  // namespace

int RunSetPvrCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const bool sim = args.size() == 1 && args[0] == "sim";
    const bool vdr = args.size() == 3 && args[0] == "vdr";
    if (!sim && !vdr) {
        VelkCommandError(err, 63411);
        return kVelkCommandUsage;
    }
    long port = 0;
    if (vdr) {
        if (!VelkValidHostName(args[1])) {
            VelkCommandError(err, 63412, {args[1]});
            return kVelkCommandUsage;
        }
        if (!VelkParseNumber(args[2], 1, 65535, &port)) {
            VelkCommandError(err, 63413, {args[2]});
            return kVelkCommandUsage;
        }
    }
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;

    std::vector<Found> found;
    std::string error;
    const std::string where = vdr ? args[1] + ":" + std::to_string(port) : std::string();
    if (sim ? !probeSim(&found, &error) : !probeVdr(args[1], static_cast<uint16_t>(port), &found, &error)) {
        if (sim)
            VelkCommandError(err, 63414, {error});
        else
            VelkCommandError(err, 63415, {where, error});
        return kVelkCommandFailed;
    }
    if (found.empty())
        out << VelkCommandText(63416) << "\n";
    else
        out << VelkCommandText(63417, {std::to_string(found.size()), channelSummary(found)}) << "\n";

    QRTRegKey install;
    if (!install.open(HKEY_LOCAL_MACHINE, kVelkInstallKey, true)) install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    // The engine last: a write that fails half-way leaves the engine as it was.
    bool ok = install.isOpen();
    if (ok && vdr) ok = install.setValue("vdrHost", args[1]) && install.setValue("vdrPort", std::to_string(port));
    if (ok) ok = install.setValue("pvrEngine", std::string(sim ? "sim" : "vdr"));
    if (!ok) {
        VelkCommandError(err, 63418);
        return kVelkCommandFailed;
    }
    out << (sim ? VelkCommandText(63419) : VelkCommandText(63420, {where})) << "\n";
    return kVelkCommandDone;
}
