/*
 * Turns two numbers of minutes, pre-roll then post-roll, into places in kPvrxTimingList and stores
 * both in the control choice.
 */
#include "tray/commands/SetRollsCommand.h"

#include <ostream>

#include "tray/commands/CommandSupport.h"
#include "tray/pvr/PvrxSettings.h"

namespace {

// The timing list's entry of that many minutes.
bool rollIndex(const std::string& text, uint32_t* index) {
    // The list holds seconds, so "5" is looked for as 300. A number the list lacks is refused, not
    // rounded, and index is then left alone.
    long minutes = 0;
    if (!VelkParseNumber(text, 0, 100000, &minutes)) return false;
    for (size_t i = 0; i < kPvrxTimingList.size(); ++i)
        if (kPvrxTimingList[i].value == static_cast<uint32_t>(minutes) * 60) {
            *index = static_cast<uint32_t>(i);
            return true;
        }
    return false;
}

}  // namespace

int RunSetRollsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    PvrxControlChoice choice;
    uint32_t pre = 0, post = 0;
    // Both are looked up before anything is written, so one bad value leaves both settings as they
    // were.
    for (size_t i = 0; i < 2; ++i)
        if (!rollIndex(args[i], i == 0 ? &pre : &post)) {
            VelkCommandError(err, 63720, {args[i]});
            return kVelkCommandUsage;
        }
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    PvrxReadControlChoice(&choice);
    choice.preRoll = pre;
    choice.postRoll = post;
    if (!PvrxSaveControlChoice(choice)) {
        VelkCommandError(err, 63721);
        return kVelkCommandFailed;
    }
    // The list's seconds are turned back into minutes, 300 into 5.
    out << VelkCommandText(63722, {std::to_string(kPvrxTimingList[pre].value / 60),
                                   std::to_string(kPvrxTimingList[post].value / 60)})
        << "\n";
    return kVelkCommandDone;
}
