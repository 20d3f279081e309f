#include "tray/commands/SetProxyCommand.h"

#include <curl/curl.h>

#include <ostream>

#include "prefs/AccountCheck.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Queries.h"
#include "sync/Settings.h"
#include "tray/SyncReport.h"
#include "tray/commands/CommandSupport.h"

int RunSetProxyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const bool off = args.size() == 1 && args[0] == "off";
    if (!off && args.size() != 2) {
        VelkCommandError(err, 63735);
        return kVelkCommandUsage;
    }
    long port = 0;
    if (!off) {
        if (!VelkValidHostName(args[0])) {
            VelkCommandError(err, 63412, {args[0]});
            return kVelkCommandUsage;
        }
        if (!VelkParseNumber(args[1], 1, 65535, &port)) {
            VelkCommandError(err, 63413, {args[1]});
            return kVelkCommandUsage;
        }
    }
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    std::string login, hash, host, portText;
    bool storedUseProxy = false;
    {
        // What the page shows: the host and port boxes are filled only while a proxy is used.
        QRTRegKey key;
        if (key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) {
            login = key.queryString("login");
            hash = key.queryString("hash");
            storedUseProxy = key.queryDWORD("useProxy", 0) == 1;
            if (storedUseProxy) {
                host = key.queryString("proxyHost");
                portText = key.queryString("proxyPort");
            }
        }
    }
    // The account page saves nothing without an account.
    if (login.empty() || hash.empty()) {
        VelkCommandError(err, 63710);
        return kVelkCommandUsage;
    }
    // Switched off, the page keeps what its host and port boxes held.
    const std::string newPort = off ? portText : std::to_string(port);
    const bool changed = storedUseProxy == off || (!off && (args[0] != host || newPort != portText));
    if (!off) {
        host = args[0];
        portText = newPort;
    }
    // The page's check of a changed proxy: the service, then the account, both through the proxy.
    const bool curl = changed && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    int status = kVelkCommandDone;
    if (!changed) {
        // Nothing to check: the page saves the same values again.
    } else if (const GuidexError reach = QRTCanDoVELKConnect(off ? "" : host, off ? "" : portText)) {
        GuidexLog(GUIDEX_LOG_ERROR, "Set proxy: the service was not reached (%s).", GuidexErrorDescription(reach).c_str());
        err << "velkforPC: " << VelkResultMessageText(reach, host, portText) << "\n";
        status = kVelkCommandFailed;
    } else if (const GuidexError rc = VelkCheckAccount(login, hash, "", off ? "" : host, off ? "" : portText)) {
        GuidexLog(GUIDEX_LOG_ERROR, "Set proxy: the account check failed (%d).", static_cast<int>(rc));
        err << "velkforPC: " << VelkResultMessageText(rc, host, portText) << "\n";
        status = VelkServiceRefusedAccount(rc) ? kVelkSyncAccountRefused : kVelkCommandFailed;
    }
    if (curl) curl_global_cleanup();
    if (status != kVelkCommandDone) return status;
    if (!VelkSaveAccountValues(login, hash, !off, host, portText)) {
        VelkCommandError(err, 63729);
        return kVelkCommandFailed;
    }
    out << (off ? VelkCommandText(63737) : VelkCommandText(63736, {host + ":" + portText})) << "\n";
    return kVelkCommandDone;
}
