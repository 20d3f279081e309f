/*
 * Finds the quality whose text matches the argument and stores its place in kPvrxQualityList.
 */
#include "tray/commands/SetQualityCommand.h"

#include <strings.h>

#include <ostream>

#include "platform/Strings.h"
#include "tray/commands/CommandSupport.h"
#include "tray/pvr/PvrxSettings.h"

int RunSetQualityCommand(const std::string& quality, std::ostream& out, std::ostream& err) {
    // The entries' own texts ("SP", "HQ"), in any case.
    int index = -1;
    for (size_t i = 0; i < kPvrxQualityList.size(); ++i)
        if (strcasecmp(VelkLoadStringUtf8(kPvrxQualityList[i].stringId).c_str(), quality.c_str()) == 0)
            index = static_cast<int>(i);
    if (index < 0) {
        VelkCommandError(err, 63726, {quality});
        return kVelkCommandUsage;
    }
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    PvrxControlChoice choice;
    // Read first so that priority and rolls are kept when the whole choice is saved.
    PvrxReadControlChoice(&choice);
    // What is stored is the list position, so reordering the list would change what saved settings
    // mean.
    choice.quality = static_cast<uint32_t>(index);
    if (!PvrxSaveControlChoice(choice)) {
        VelkCommandError(err, 63721);
        return kVelkCommandFailed;
    }
    // Shows the list's own spelling, so "hq" is answered with "HQ".
    out << VelkCommandText(63727, {VelkLoadStringUtf8(kPvrxQualityList[static_cast<size_t>(index)].stringId)}) << "\n";
    return kVelkCommandDone;
}
