/*
 * Turns the results of a sync and of its PVR run into an exit status and terminal lines. A failed
 * sync goes through VelkSyncFailed; after one that worked, the line and the missed flag from
 * VelkPvrRunLine are what VelkSyncSucceeded takes.
 */
#include "tray/SyncReport.h"

#include "platform/Strings.h"
#include "prefs/Latin1Text.h"
#include "sync/GuidexLogger.h"
#include "sync/ServerRequest.h"
#include "sync/Settings.h"
#include "tray/pvr/PvrxProcessor.h"
#include "tray/pvr/PvrxRunSummary.h"

namespace {

constexpr int kIdNoAccount = 63710;        // "No account is set up yet: velkforPC --set-account LOGIN"
constexpr int kIdAccountRefused = 63711;   // "The service refused the account ..."
constexpr int kIdWebSiteRefused = 63712;   // "The service refused the web site ..."

}  // namespace

// The same codes get kVelkSyncAccountRefused in the switch of VelkSyncFailed; a code added to one
// belongs in the other.
bool VelkServiceRefusedAccount(int result) { return result == 10 || result == 12 || result == 14 || result == 15; }

VelkSyncEnd VelkSyncFailed(int result) {
    VelkSyncEnd end;
    end.status = kVelkSyncFailed;
    end.err.push_back("sync failed: " + VelkLatin1ToUtf8(GuidexErrorDescription(result)));
    switch (result) {
        case 1004:
            // The hint appears only when the login or the hash is empty. With both set, 1004
            // yields just the "sync failed" line and keeps kVelkSyncFailed.
            if (QRTGetLoginFromRegistry().empty() || QRTGetHashFromRegistry().empty())
                end.err.push_back(VelkLoadStringUtf8(kIdNoAccount));
            break;
        case 10:  // invalid account: login or password
        case 12:  // product
        case 15:  // device
            end.status = kVelkSyncAccountRefused;
            end.err.push_back(VelkLoadStringUtf8(kIdAccountRefused));
            break;
        case 14:
            end.status = kVelkSyncAccountRefused;
            end.err.push_back(VelkLoadStringUtf8(kIdWebSiteRefused));
            break;
        default:
            break;
    }
    return end;
}

VelkSyncEnd VelkSyncSucceeded(const std::string& loggedSummary, bool jobsMissed) {
    VelkSyncEnd end;
    end.status = jobsMissed ? kVelkSyncJobsMissed : kVelkSyncDone;
    if (!loggedSummary.empty()) end.out.push_back(VelkLatin1ToUtf8(VelkSummaryForTerminal(loggedSummary)));
    return end;
}

// Sets *jobsMissed on both paths, so the pointer must not be null. `processed` is used only when
// the run did not take place, as the number in the error line.
std::string VelkPvrRunLine(const PvrxRunSummary& summary, int processed, bool* jobsMissed) {
    if (summary.ran) {
        // The processor logged this line itself.
        *jobsMissed = !summary.complete();
        return PvrxDescribeSummary(summary);
    }
    *jobsMissed = true;
    const std::string line = "PVRX: The job store could not be processed (" + std::to_string(processed) + ")";
    GuidexLog(GUIDEX_LOG_ERROR, "%s", line.c_str());
    return line;
}

std::string VelkSummaryForTerminal(const std::string& logged) {
    static const std::string tag = "PVRX: ";
    // Only a leading tag is cut: "PVRX: done" becomes "done", while a text without it comes back
    // unchanged.
    return logged.compare(0, tag.size(), tag) == 0 ? logged.substr(tag.size()) : logged;
}
