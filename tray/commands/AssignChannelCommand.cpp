/*
 * Checks a number and an id given as text, then moves one service channel to the PVR channel with
 * that number. The table built through the session supplies both channels and the present
 * assignment, so it must be complete before either lookup. Unknown channels and incomplete records
 * return before the remove and assign calls, and a pair that already belongs together ends as done
 * without them.
 */
#include "tray/commands/AssignChannelCommand.h"

#include <ostream>

#include "tray/commands/ChannelTable.h"
#include "tray/commands/CommandSupport.h"
#include "tray/pvr/PvrxChannelDB.h"

int RunAssignChannelCommand(const std::string& serviceId, const std::string& pvrNumber, std::ostream& out,
                            std::ostream& err) {
    long number = 0;
    if (!VelkParseNumber(pvrNumber, 1, 65535, &number)) {
        VelkCommandError(err, 63432, {pvrNumber});
        return kVelkCommandUsage;
    }
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    VelkCommandSession session;
    VelkChannelTable table;
    if (int rc = VelkBuildChannelTable(session.handle(), &table, out, err)) return rc;
    VelkChannelRow* row = table.row(serviceId);
    if (!row) {
        VelkCommandError(err, 63433, {serviceId});
        return kVelkCommandUsage;
    }
    const int target = table.pvrIndex(static_cast<int>(number));
    if (target < 0) {
        VelkCommandError(err, 63434, {pvrNumber});
        return kVelkCommandUsage;
    }
    const VELKChannel service = VelkServiceChannelRecord(table, *row);
    if (!PvrxServiceChannelComplete(service)) {
        VelkCommandError(err, 63435, {serviceId});
        return kVelkCommandUsage;
    }
    const VelkPvrChannelEntry& pvr = table.pvr[static_cast<size_t>(target)];
    const std::string pvrText = std::to_string(pvr.number) + " " + VelkLatin1ToUtf8(pvr.name);
    const std::string serviceText = VelkLatin1ToUtf8(row->service.sname);
    if (row->assigned == target) {
        out << VelkCommandText(63436, {serviceText, pvrText}) << "\n";
        return kVelkCommandDone;
    }

    // Read ahead of the assignment, since afterwards the entry would name the new service channel;
    // an empty id counts as nothing replaced.
    VELKChannel before;
    const bool replaces =
        PvrxChannelDbFindServiceChannel(PvrxPvrChannel(pvr.record, pvr.key), before) == 0 && before.id[0] != 0;
    int rc = 0;
    // With the channel on index 2 and target 5, the entry of 2 is removed and then 5 is assigned.
    // A failed removal skips the assignment and its code is reported.
    if (row->assigned >= 0) rc = PvrxChannelDbRemove(PvrxPvrChannel(table.pvr[static_cast<size_t>(row->assigned)].record,
                                                            table.pvr[static_cast<size_t>(row->assigned)].key));
    if (rc == 0) rc = PvrxChannelDbAssign(session.handle(), PvrxPvrChannel(pvr.record, pvr.key), service);
    if (rc != 0) {
        VelkCommandError(err, 63437, {std::to_string(rc)});
        return kVelkCommandFailed;
    }
    if (replaces) out << VelkCommandText(63438, {pvrText, VelkLatin1ToUtf8(before.sname)}) << "\n";
    out << VelkCommandText(63439, {row->service.id, serviceText, pvrText}) << "\n";
    return kVelkCommandDone;
}
