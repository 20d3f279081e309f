/*
 * Builds a PVR choice from the arguments, tries it out and saves it. The arguments are checked
 * first, then the right to write, and only then is the PVR probed, so bad input never waits for
 * it. The save comes last, after a probe that worked.
 */
#include "tray/commands/SetPvrCommand.h"

#include <ostream>

#include "tray/commands/CommandSupport.h"
#include "tray/pvr/PvrxPvrChoice.h"

int RunSetPvrCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const bool sim = args.size() == 1 && args[0] == "sim";
    const bool vdr = args.size() == 3 && args[0] == "vdr";
    if (!sim && !vdr) {
        VelkCommandError(err, 63411);
        return kVelkCommandUsage;
    }
    PvrxPvrChoice choice;
    choice.vdr = vdr;
    if (vdr) {
        if (!PvrxValidHostName(args[1])) {
            VelkCommandError(err, 63412, {args[1]});
            return kVelkCommandUsage;
        }
        if (!PvrxParsePort(args[2], &choice.port)) {
            VelkCommandError(err, 63413, {args[2]});
            return kVelkCommandUsage;
        }
        choice.host = args[1];
    }
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;

    std::vector<PvrxProbedChannel> found;
    std::string error;
    // Used only in the messages, in a form like "box:2001"; sim has no address and leaves it
    // empty.
    const std::string where = vdr ? choice.host + ":" + std::to_string(choice.port) : std::string();
    if (!PvrxProbePvr(choice, &found, &error)) {
        if (sim)
            VelkCommandError(err, 63414, {error});
        else
            VelkCommandError(err, 63415, {where, error});
        return kVelkCommandFailed;
    }
    // An empty channel list is not a failure: it gets its own message and the choice is still
    // saved.
    if (found.empty())
        out << VelkCommandText(63416) << "\n";
    else
        out << VelkCommandText(63417, {std::to_string(found.size()), PvrxProbedChannelSummary(found)}) << "\n";

    if (!PvrxSavePvrChoice(choice)) {
        VelkCommandError(err, 63418);
        return kVelkCommandFailed;
    }
    out << (sim ? VelkCommandText(63419) : VelkCommandText(63420, {where})) << "\n";
    return kVelkCommandDone;
}
