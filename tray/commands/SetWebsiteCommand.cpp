/*
 * Accepts a host only if it is in the target store's list, then saves it as targetSystem under the
 * service key. An unreadable or empty store is filled by one service request and read once more
 * before the command gives up.
 */
#include "tray/commands/SetWebsiteCommand.h"

#include <curl/curl.h>

#include <ostream>

#include "sync/QRTRegKey.h"
#include "sync/ServerRequest.h"
#include "sync/Settings.h"
#include "sync/StoreReaders.h"
#include "sync/SyncRun.h"
#include "tray/commands/CommandSupport.h"

int RunSetWebsiteCommand(const std::string& host, std::ostream& out, std::ostream& err) {
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    // The web-site page's list: the target store, fetched from the service when there is none.
    std::vector<std::string> sites;
    if (QRTGetTargetsFromXMLFile(sites) != 0 || sites.empty()) {
        // The cleanup is paired with a successful init only; the request is made either way.
        const bool curl = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        const GuidexError rc = GuidexNow(1, 0, nullptr);
        if (curl) curl_global_cleanup();
        sites.clear();
        if (rc != 0 || QRTGetTargetsFromXMLFile(sites) != 0 || sites.empty()) {
            // With rc 0 the request worked but the store still gave no sites, so there is no error
            // code to describe.
            VelkCommandError(err, 63732, {rc != 0 ? GuidexErrorDescription(rc) : std::string("empty list")});
            return kVelkCommandFailed;
        }
    }
    bool listed = false;
    std::string names;
    for (const std::string& s : sites) {
        // The match is exact, including case. The loop runs on after a match because it also
        // collects the names for the error message.
        listed = listed || s == host;
        names += (names.empty() ? "" : ", ") + s;
    }
    if (!listed) {
        VelkCommandError(err, 63733, {host, names});
        return kVelkCommandUsage;
    }
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true) || !key.setValue("targetSystem", host)) {
        VelkCommandError(err, 63729);
        return kVelkCommandFailed;
    }
    out << VelkCommandText(63734, {host}) << "\n";
    return kVelkCommandDone;
}
