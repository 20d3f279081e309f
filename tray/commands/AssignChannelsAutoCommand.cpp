#include "tray/commands/AssignChannelsAutoCommand.h"

#include <map>
#include <ostream>

#include "tray/commands/ChannelTable.h"
#include "tray/commands/CommandSupport.h"
#include "tray/pvr/PvrxChannelDB.h"

int RunAssignChannelsAutoCommand(std::ostream& out, std::ostream& err) {
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    VelkCommandSession session;
    VelkChannelTable table;
    if (int rc = VelkBuildChannelTable(session.handle(), &table, out, err)) return rc;

    // How many service channels name each PVR channel as their best one.
    std::map<int, int> claims;
    for (const VelkChannelRow& r : table.rows)
        if (r.assigned < 0 && r.suggested >= 0 && !r.tie) ++claims[r.suggested];

    int assigned = 0, left = 0;
    for (const VelkChannelRow& r : table.rows) {
        if (r.assigned >= 0) continue;
        if (r.suggested < 0 || r.tie || claims[r.suggested] > 1) {
            ++left;
            continue;
        }
        const VELKChannel service = VelkServiceChannelRecord(table, r);
        const VelkPvrChannelEntry& pvr = table.pvr[static_cast<size_t>(r.suggested)];
        const std::string pvrText = std::to_string(pvr.number) + " " + VelkLatin1ToUtf8(pvr.name);
        if (!PvrxServiceChannelComplete(service)) {
            ++left;
            continue;
        }
        const int rc = PvrxChannelDbAssign(session.handle(), pvr.record, service);
        if (rc != 0) {
            VelkCommandError(err, 63437, {std::to_string(rc)});
            return kVelkCommandFailed;
        }
        ++assigned;
        out << VelkCommandText(63442, {r.service.id, VelkLatin1ToUtf8(r.service.sname), pvrText, VelkScoreText(r.score)})
            << "\n";
    }
    out << VelkCommandText(63443, {std::to_string(assigned), std::to_string(left)}) << "\n";
    return kVelkCommandDone;
}
