/*
 * Turns the word on or off into 1 or 0 and stores it under the service key, checking the word
 * before the right to write.
 */
#include "tray/commands/SetLoggingCommand.h"

#include <ostream>

#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tray/commands/CommandSupport.h"

int RunSetLoggingCommand(const std::string& state, std::ostream& out, std::ostream& err) {
    const bool on = state == "on";
    // The match is exact, so "ON" is refused.
    if (!on && state != "off") {
        VelkCommandError(err, 63728, {state});
        return kVelkCommandUsage;
    }
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    // The sync page's save: the service key must be there already.
    QRTRegKey key;
    // setValue runs only if the key was opened; either failure gives the same message and status.
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true) || !key.setValue("LoggingEnabled", uint32_t{on ? 1u : 0u})) {
        GuidexLog(GUIDEX_LOG_ERROR, "PropSync: Save failed no key found!");
        VelkCommandError(err, 63729);
        return kVelkCommandFailed;
    }
    out << VelkCommandText(on ? 63730 : 63731) << "\n";
    return kVelkCommandDone;
}
