/*
 * Gives the terminal commands their common steps: message texts, access checks on the machine
 * settings, the log, number parsing and a Vorlex session with its channel list. The access checks
 * write their own refusal, so a caller only has to return its failure status. A failed session
 * open is kept in the object, where ok() or result() reports it.
 */
#include "tray/commands/CommandSupport.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <set>

#include <unistd.h>

#include "platform/Registry.h"
#include "platform/Strings.h"
#include "sync/FileHelpers.h"
#include "sync/Settings.h"
#include "pvrapi/Vorlex.h"
#include "tray/pvr/PvrxPvrChoice.h"

std::string VelkCommandText(int id, const std::vector<std::string>& args) { return VelkLoadStringUtf8(id, args); }

void VelkCommandError(std::ostream& err, int id, const std::vector<std::string>& args) {
    err << "velkforPC: " << VelkCommandText(id, args) << "\n";
}

bool VelkCommandMayWrite(std::ostream& err) {
    if (RegistryCanWriteMachineHive()) return true;
    VelkCommandError(err, 63400, {VelkRegHiveFile(HKEY_LOCAL_MACHINE)});
    return false;
}

bool VelkCommandMayRead(std::ostream& err) {
    // access(2) as the write check does: the real user, whose group membership counts.
    const std::string hive = VelkRegHiveFile(HKEY_LOCAL_MACHINE);
    // errno means something only after access has failed, so it is tested second. Failures other
    // than EACCES pass as readable.
    if (::access(hive.c_str(), R_OK) == 0 || errno != EACCES) return true;
    VelkCommandError(err, 63900, {hive});
    return false;
}

std::unique_ptr<CGuidexLogger> VelkOpenCommandLog() {
    const std::string data = QRTGetAllUserDataPath();
    if (data.empty()) return nullptr;
    const std::string folder = data + "/velkforPC";
    QRTCheckDirPath(folder.c_str(), true);
    auto logger = std::make_unique<CGuidexLogger>((folder + "/velkforPC.log").c_str());
    // Until the account is complete the setting is not there: log, as the first runs do.
    const bool complete = !QRTGetLoginFromRegistry().empty() && !QRTGetHashFromRegistry().empty() &&
                          !QRTGetDeviceIDFromRegistry().empty();
    logger->SetLoggingEnabled(complete ? QRTGetBoolFromRegistry("LoggingEnabled") : 1);
    return logger;
}

bool VelkParseNumber(const std::string& text, long min, long max, long* out) {
    // At most nine digits keeps value at 999999999 or below, which fits a 32-bit long. Leading
    // zeros count towards the nine. On failure *out is left as it was.
    if (text.empty() || text.size() > 9) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) return false;
    *out = value;
    return true;
}

bool VelkValidHostName(const std::string& host) { return PvrxValidHostName(host); }

VelkCommandSession::VelkCommandSession() {
    // A refused recorder setting is said by name, not only as the library's code.
    QRTCheckInstallSettings();
    rc_ = VorlexOpen(&session_);
}

VelkCommandSession::~VelkCommandSession() {
    if (rc_ == 0) VorlexClose(session_);
}

bool VelkListPvrChannels(uint32_t session, std::vector<VelkPvrChannelEntry>* out, int32_t* rc) {
    out->clear();
    std::set<int> seen;
    VorlexChannelEx keyed;
    std::memset(&keyed, 0, sizeof keyed);
    keyed.channel.version = VORLEX_VERSION_CHANNEL_EX;
    int32_t cursor = 0;
    int32_t r = VorlexGetFirstChannel(session, &cursor, &keyed.channel);
    for (; r == 0; r = VorlexGetNextChannel(session, &cursor, &keyed.channel)) {
        // The copy has no room for the key, so it is marked with the plain version; keyed keeps
        // the extended one for the next call.
        VorlexChannel channel = keyed.channel;
        channel.version = VORLEX_VERSION_CHANNEL;
        if (!seen.insert(channel.chNumber).second) continue;
        // strnlen stops at the field's size in case a name or key fills it without a terminator.
        out->push_back({channel.chNumber, std::string(channel.name, strnlen(channel.name, sizeof channel.name)), channel,
                        std::string(keyed.key, strnlen(keyed.key, sizeof keyed.key))});
    }
    if (rc) *rc = r;
    // Any nonzero code ends the loop, but only this one means the list was complete. After another
    // code, out still holds the channels read so far.
    return r == VORLEX_ERR_NO_MORE;
}
