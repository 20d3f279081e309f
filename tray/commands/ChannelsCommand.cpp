/*
 * Prints one line per service channel from the table VelkBuildChannelTable makes: a first walk
 * over the rows finds the column widths, a second prints them and counts the unassigned ones for
 * the closing line. Names are held in ISO-8859-1 and converted to UTF-8 before they are measured
 * or written. If the settings may not be read or the table cannot be built, it returns before the
 * header.
 */
#include "tray/commands/ChannelsCommand.h"

#include <algorithm>
#include <ostream>

#include "tray/commands/ChannelTable.h"
#include "tray/commands/CommandSupport.h"

namespace {

// Widths count characters, not UTF-8 bytes.
size_t chars(const std::string& text) {
    size_t n = 0;
    // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so "ü" (C3 BC) counts as 1.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string pad(const std::string& text, size_t width) {
    const size_t n = chars(text);
    // The comparison guards the subtraction: width - n is unsigned and would wrap to a huge count
    // for a longer text.
    return n >= width ? text : text + std::string(width - n, ' ');
}

}  // namespace

int RunChannelsCommand(std::ostream& out, std::ostream& err) {
    if (!VelkCommandMayRead(err)) return kVelkCommandFailed;
    VelkCommandSession session;
    VelkChannelTable table;
    if (int rc = VelkBuildChannelTable(session.handle(), &table, out, err)) return rc;

    const std::string nameHeader = VelkCommandText(63426);
    size_t idWidth = 2, nameWidth = chars(nameHeader);
    for (const VelkChannelRow& r : table.rows) {
        idWidth = std::max(idWidth, chars(r.service.id));
        nameWidth = std::max(nameWidth, chars(VelkLatin1ToUtf8(r.service.sname)));
    }
    out << pad("ID", idWidth) << "  " << pad(nameHeader, nameWidth) << "  " << VelkCommandText(63427) << "\n";
    int unassigned = 0;
    for (const VelkChannelRow& r : table.rows) {
        std::string pvr;
        // assigned and suggested are indexes into table.pvr, negative for none, so each is tested
        // before it is used.
        if (r.assigned >= 0) {
            const VelkPvrChannelEntry& p = table.pvr[static_cast<size_t>(r.assigned)];
            pvr = std::to_string(p.number) + " " + VelkLatin1ToUtf8(p.name);
            if (!r.movedFrom.empty()) pvr = VelkCommandText(63460, {pvr, r.movedFrom});
        } else {
            ++unassigned;
            if (!r.gone.empty()) {
                pvr = VelkCommandText(63461, {VelkLatin1ToUtf8(r.gone)});
            } else if (r.suggested >= 0) {
                const VelkPvrChannelEntry& p = table.pvr[static_cast<size_t>(r.suggested)];
                pvr = VelkCommandText(r.tie ? 63429 : 63428,
                                      {std::to_string(p.number) + " " + VelkLatin1ToUtf8(p.name), VelkScoreText(r.score)});
            } else {
                pvr = VelkCommandText(r.outmatched ? 63462 : 63430);
            }
        }
        out << pad(r.service.id, idWidth) << "  " << pad(VelkLatin1ToUtf8(r.service.sname), nameWidth) << "  " << pvr << "\n";
    }
    out << VelkCommandText(63431, {std::to_string(table.rows.size()), std::to_string(unassigned),
                                   std::to_string(table.pvr.size())})
        << "\n";
    return kVelkCommandDone;
}
