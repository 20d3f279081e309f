/*
 * Hands an address to xdg-open and turns what becomes of that process within the bound into a yes
 * or no, with a log line and an optional reason on failure.
 */
#include "tray/WebSiteCommand.h"

#include "platform/Process.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTUtil.h"

bool VelkOpenWebAddress(const std::string& address, std::chrono::milliseconds bound, std::string* error)
{
    // The scheme in front also keeps the address from reading as an option of xdg-open.
    const std::string url = QRTURLWithScheme(address);
    velk::ChildProcess opener;
    std::string why;
    if (!opener.Start({"xdg-open", url}, {}, &why)) {
        GuidexLog(GUIDEX_LOG_ERROR, "GotoURL: could not open %s: %s", url.c_str(), why.c_str());
        if (error)
            *error = why;
        return false;
    }
    velk::ExitStatus status;
    // No end within the bound counts as success: the process is let go, and an error it meets
    // later is not reported.
    if (!opener.Wait(bound, &status)) {
        opener.Detach();
        return true;
    }
    if (status.exited && status.code == 0)
        return true;
    why = status.exited ? "xdg-open ended with code " + std::to_string(status.code)
                        : "xdg-open ended by signal " + std::to_string(status.signal);
    GuidexLog(GUIDEX_LOG_ERROR, "GotoURL: could not open %s: %s", url.c_str(), why.c_str());
    if (error)
        *error = why;
    return false;
}
