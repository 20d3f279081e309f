#pragma once
// How a sync started from the terminal ends: its exit status and the lines it prints, the
// same whether `--sync-now` ran the sync itself or handed it to the running copy.
#include <string>
#include <vector>

struct PvrxRunSummary;

inline constexpr int kVelkSyncDone = 0;
inline constexpr int kVelkSyncFailed = 1;           // the service could not be reached or failed
inline constexpr int kVelkSyncJobsMissed = 3;       // synced, but jobs were not programmed
inline constexpr int kVelkSyncAccountRefused = 5;   // the service refused the account or its settings

struct VelkSyncEnd {
    int status = kVelkSyncDone;
    std::vector<std::string> out;  // standard output (UTF-8)
    std::vector<std::string> err;  // standard error (UTF-8)
};

// True for the service's refusals of the account or its settings (10 invalid account, 12
// product, 14 web site, 15 device): exit status kVelkSyncAccountRefused, not "not reached".
bool VelkServiceRefusedAccount(int result);
// A failed sync (GuidexNow's result, not 0): "sync failed: CODE (meaning)" and, where a
// command mends it, which one.
VelkSyncEnd VelkSyncFailed(int result);
// A sync that worked, then the PVR run: its summary line as logged (empty when the PVR
// extension is off) and whether every due job was programmed.
VelkSyncEnd VelkSyncSucceeded(const std::string& loggedSummary, bool jobsMissed);
// The end of a PVR run over a fresh job store: the summary line as logged, and whether jobs
// were missed. Lines the processor did not log itself are logged here, so that the log and
// the terminal show the same line.
std::string VelkPvrRunLine(const PvrxRunSummary& summary, int processed, bool* jobsMissed);
// The summary as the terminal shows it: the log's line without its "PVRX: " tag.
std::string VelkSummaryForTerminal(const std::string& logged);
