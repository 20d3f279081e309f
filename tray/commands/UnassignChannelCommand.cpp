#include "tray/commands/UnassignChannelCommand.h"

#include <ostream>

#include "tray/commands/ChannelTable.h"
#include "tray/commands/CommandSupport.h"
#include "tray/pvr/PvrxChannelDB.h"

int RunUnassignChannelCommand(const std::string& serviceId, std::ostream& out, std::ostream& err) {
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    VelkCommandSession session;
    VelkChannelTable table;
    if (int rc = VelkBuildChannelTable(session.handle(), &table, out, err)) return rc;
    // Every PVR channel that carries it: the database may hold it more than once.
    std::vector<size_t> carriers;
    for (size_t i = 0; i < table.pvr.size(); ++i) {
        VELKChannel carried;
        if (PvrxChannelDbFindServiceChannel(table.pvr[i].record, carried) == 0 && serviceId == carried.id)
            carriers.push_back(i);
    }
    // A channel the service no longer offers (marked "unused") is still a service channel of the
    // store: unassigning it twice gives "not assigned" the second time, not an unknown id.
    const VelkChannelRow* row = table.row(serviceId);
    const QRTChannelProps* stored = row ? &row->service : table.store.findById(serviceId);
    if (!stored && carriers.empty()) {
        VelkCommandError(err, 63433, {serviceId});
        return kVelkCommandUsage;
    }
    const std::string name = stored ? VelkLatin1ToUtf8(stored->sname) : serviceId;
    if (carriers.empty()) {
        out << VelkCommandText(63440, {name}) << "\n";
        return kVelkCommandDone;
    }
    for (size_t i : carriers) {
        const int rc = PvrxChannelDbRemove(table.pvr[i].record);
        if (rc != 0) {
            VelkCommandError(err, 63437, {std::to_string(rc)});
            return kVelkCommandFailed;
        }
        out << VelkCommandText(63441, {name, std::to_string(table.pvr[i].number) + " " + VelkLatin1ToUtf8(table.pvr[i].name)})
            << "\n";
    }
    return kVelkCommandDone;
}
