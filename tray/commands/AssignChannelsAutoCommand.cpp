/*
 * Goes once through the rows of a freshly built channel table and writes its clear suggestions to
 * the channel database. Rows already assigned are passed over; ties are explained and counted with
 * the other leftovers. The matching is not repeated between writes: a suggestion without a tie
 * names a PVR channel that no other row was given, so one write leaves the later suggestions
 * valid.
 */
#include "tray/commands/AssignChannelsAutoCommand.h"

#include <ostream>

#include "tray/commands/ChannelTable.h"
#include "tray/commands/CommandSupport.h"
#include "tray/pvr/PvrxChannelDB.h"

namespace {

std::string pvrText(const VelkChannelTable& table, int index) {
    const VelkPvrChannelEntry& p = table.pvr[static_cast<size_t>(index)];
    return std::to_string(p.number) + " " + VelkLatin1ToUtf8(p.name);
}

// Says which channels of a tie are left for the user: once per service channel with rival
// PVR channels, once (at the first of them) per PVR channel with rival service channels.
void tellTie(const VelkChannelTable& table, size_t row, std::ostream& out) {
    const VelkChannelRow& r = table.rows[row];
    if (!r.rivalPvr.empty()) {
        std::string rivals;
        for (int p : r.rivalPvr) rivals += (rivals.empty() ? "" : ", ") + pvrText(table, p);
        out << VelkCommandText(63464, {r.service.id, VelkLatin1ToUtf8(r.service.sname), pvrText(table, r.suggested),
                                       rivals, VelkScoreText(r.score)})
            << "\n";
        return;
    }
    // Rivals name each other: if rows 3 and 7 are equally like one PVR channel, row 3 lists 7 and
    // prints the line, while row 7 lists 3 and returns silently. The rival rows are sorted, so a
    // lower one is met first.
    std::string rivals;
    for (size_t k : r.rivalRows) {
        if (k < row) return;  // told at the first of them
        const VelkChannelRow& other = table.rows[k];
        rivals += (rivals.empty() ? "" : ", ") + other.service.id + " " + VelkLatin1ToUtf8(other.service.sname);
    }
    out << VelkCommandText(63465, {pvrText(table, r.suggested), r.service.id, VelkLatin1ToUtf8(r.service.sname),
                                   rivals, VelkScoreText(r.score)})
        << "\n";
}

}  // namespace

int RunAssignChannelsAutoCommand(std::ostream& out, std::ostream& err) {
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    VelkCommandSession session;
    VelkChannelTable table;
    if (int rc = VelkBuildChannelTable(session.handle(), &table, out, err)) return rc;

    // The table's matching already settled which pairs are clear: taken best first, ties held.
    int assigned = 0, left = 0;
    // Of 10 rows with 4 assigned before, 3 clear and complete, 1 tied and 2 without a suggestion,
    // the closing line counts 3 assigned and 3 left.
    for (size_t k = 0; k < table.rows.size(); ++k) {
        const VelkChannelRow& r = table.rows[k];
        if (r.assigned >= 0) continue;
        if (r.suggested < 0) {
            ++left;
            continue;
        }
        if (r.tie) {
            ++left;
            tellTie(table, k, out);
            continue;
        }
        const VELKChannel service = VelkServiceChannelRecord(table, r);
        if (!PvrxServiceChannelComplete(service)) {
            ++left;
            continue;
        }
        const VelkPvrChannelEntry& pvr = table.pvr[static_cast<size_t>(r.suggested)];
        const int rc = PvrxChannelDbAssign(session.handle(), PvrxPvrChannel(pvr.record, pvr.key), service);
        // Stops at the first failed write; the assignments made before it are not taken back, and
        // the closing count is not printed.
        if (rc != 0) {
            VelkCommandError(err, 63437, {std::to_string(rc)});
            return kVelkCommandFailed;
        }
        ++assigned;
        out << VelkCommandText(63442, {r.service.id, VelkLatin1ToUtf8(r.service.sname), pvrText(table, r.suggested),
                                       VelkScoreText(r.score)})
            << "\n";
    }
    out << VelkCommandText(63443, {std::to_string(assigned), std::to_string(left)}) << "\n";
    return kVelkCommandDone;
}
