/*
 * Asks for the password of the given login, tests both against the service and only then saves
 * them. A failure up to and including the account check returns before any setting is written. The
 * stored proxy settings are used for the check and written back as they were. A change of login
 * also removes the old account's sync files.
 */
#include "tray/commands/SetAccountCommand.h"

#include <termios.h>
#include <unistd.h>

#include <curl/curl.h>

#include <iostream>
#include <ostream>

#include "platform/Strings.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/ServerRequest.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "prefs/AccountCheck.h"
#include "sync/Queries.h"
#include "tray/commands/CommandSupport.h"
#include "tray/SchedulerState.h"
#include "tray/SyncReport.h"

namespace {

// Piped input gives one line, less a single closing carriage return, so "abc\r\n" becomes "abc".
// At end of input the result is empty, which the caller turns into a usage error.
std::string readPassword(std::istream& in, std::ostream& err, bool fromTerminal) {
    std::string password;
    if (!fromTerminal) {
        std::getline(in, password);
        if (!password.empty() && password.back() == '\r') password.pop_back();
        return password;
    }
    err << VelkLoadStringUtf8(4620) << std::flush;
    termios saved{};
    const bool haveTerm = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerm) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::getline(in, password);
    // The saved terminal settings go back right after the read, else the shell would be left
    // without echo. The line break below makes up for Enter, which was not echoed.
    if (haveTerm) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    err << "\n";
    return password;
}

// Sets curl up once for both checks and cleans up at whichever return ends the command, but only
// if the setup worked.
struct CurlScope {
    bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    ~CurlScope() {
        if (ok) curl_global_cleanup();
    }
};

}  // namespace

int RunSetAccountCommand(const std::string& login, std::istream& in, std::ostream& err) {
    if (login.empty()) {
        err << "velkforPC: " << VelkLoadStringUtf8(4621) << "\n";
        return kVelkCommandUsage;
    }
    // Said before the password is asked, not after the service accepted it.
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;
    CurlScope curl;
    if (!curl.ok) {
        err << "velkforPC: " << VelkLoadStringUtf8(103) << "\n";
        return 1;
    }
    // A stream other than std::cin is read as a plain line, even when the program has a terminal.
    const bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO);
    const std::string password = readPassword(in, err, terminal);
    if (password.empty()) {
        err << "velkforPC: " << VelkLoadStringUtf8(4622) << "\n";
        return kVelkCommandUsage;
    }

    // storedLogin has to be read before the save overwrites it, as it decides later whether the
    // sync files go. If the service key cannot be opened, all of these stay empty and no proxy is
    // used.
    std::string storedLogin, proxyHost, proxyPort, target;
    uint32_t useProxy = 0;
    {
        QRTRegKey key;
        if (key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) {
            storedLogin = key.queryString("login");
            useProxy = key.queryDWORD("useProxy", 0) == 1 ? 1 : 0;
            proxyHost = key.queryString("proxyHost");
            proxyPort = key.queryString("proxyPort");
            target = key.queryString("targetSystem");
        }
    }

    // The account page's check: the service reached, then the account, both the way the
    // requests go (through the proxy when one is used).
    const std::string hash = VelkAccessHash(login, password);
    const std::string viaHost = useProxy ? proxyHost : "";
    const std::string viaPort = useProxy ? proxyPort : "";
    if (const GuidexError reach = QRTCanDoVELKConnect(viaHost, viaPort)) {
        GuidexLog(GUIDEX_LOG_ERROR, "Set account: the service was not reached (%s).", GuidexErrorDescription(reach).c_str());
        err << "velkforPC: " << VelkResultMessageText(reach, viaHost, viaPort) << "\n";
        return 1;
    }
    const GuidexError result = VelkCheckAccount(login, hash, "", viaHost, viaPort);
    if (result != 0) {
        GuidexLog(GUIDEX_LOG_ERROR, "Set account: the service refused the account (%d).", static_cast<int>(result));
        err << "velkforPC: " << VelkResultMessageText(result, viaHost, viaPort) << "\n";
        return VelkServiceRefusedAccount(result) ? kVelkSyncAccountRefused : kVelkCommandFailed;
    }

    GuidexCheckRegistry();
    if (!VelkSaveAccountValues(login, hash, useProxy != 0, proxyHost, proxyPort)) {
        err << "velkforPC: " << VelkLoadStringUtf8(4080) << "\n";
        return 1;
    }
    // Another account's data stores do not belong to this one.
    if (!storedLogin.empty() && storedLogin != login) GuidexRemoveSyncFiles();
    QRTRegKey key;
    key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true);
    // The web-site page's default, so that the settings are complete for the headless run.
    if (target.empty()) key.setValue("targetSystem", GuidexServiceHost());
    key.setValue("isFirstRun", static_cast<uint32_t>(0));
    err << VelkLoadStringUtf8(4623) << "\n";
    const VelkScheduleState schedule = VelkReadScheduleState();
    if (schedule != VelkScheduleState::Set) {
        // Off with details gets text 63445, any other state but Set gets 63444. The hint does not
        // change the exit status of 0.
        const bool switchedOff = schedule == VelkScheduleState::Off && VelkScheduleHasDetails();
        err << VelkCommandText(switchedOff ? 63445 : 63444) << "\n";
    }
    return 0;
}
