/*
 * Stores who wins a collision as 0 for "web" or 1 for "local" and refuses any other word.
 */
#include "tray/commands/SetPriorityCommand.h"

#include <ostream>

#include "tray/commands/CommandSupport.h"
#include "tray/pvr/PvrxSettings.h"

int RunSetPriorityCommand(const std::string& who, std::ostream& out, std::ostream& err) {
    // The page's list: 0 web recording wins, 1 local recording wins.
    const bool web = who == "web";
    if (!web && who != "local") {
        VelkCommandError(err, 63723, {who});
        return kVelkCommandUsage;
    }
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    PvrxControlChoice choice;
    // The save takes the whole choice, so the stored one is read first to keep its quality and
    // rolls.
    PvrxReadControlChoice(&choice);
    choice.priority = web ? 0 : 1;
    if (!PvrxSaveControlChoice(choice)) {
        VelkCommandError(err, 63721);
        return kVelkCommandFailed;
    }
    out << VelkCommandText(web ? 63724 : 63725) << "\n";
    return kVelkCommandDone;
}
