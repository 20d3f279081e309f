#pragma once
// The run hook of a box: the installation setting "runHookCommand" names a program and its
// arguments, started after every recorder run that programmed, deleted or failed something,
// with the run as one JSON object on its standard input (a mail or a push message from the
// box). The setting is split into words without a shell (velk::SplitCommandLine: blanks part
// words, '...' and "..." quote, a backslash takes the next character; nothing is expanded).
// The program runs as this process's user, its output and error lines go to the log, and it
// is stopped (SIGTERM, 5 seconds later SIGKILL) when it runs longer than "runHookTimeLimit"
// seconds (default 60). An empty setting: no hook.
//
// Threads: Start returns at once; the hook is waited for on a thread of its own. One hook
// runs at a time: Start waits for the one before.
#include <string>
#include <thread>

#include "sync/JobOutcomes.h"
#include "tray/pvr/PvrxRunSummary.h"

class VelkRunHook {
public:
    VelkRunHook() = default;
    ~VelkRunHook();  // waits for a hook still running
    VelkRunHook(const VelkRunHook&) = delete;
    VelkRunHook& operator=(const VelkRunHook&) = delete;

    // After a run: starts the hook when one is set and the run is noteworthy. `outcomes` are
    // the run's outcomes as the run stored them.
    void Start(const PvrxRunSummary& summary, const GuidexRunOutcomes& outcomes);
    // Waits until no hook runs.
    void Wait();

private:
    std::thread thread_;
};

// The hook's standard input: {"time", "summary" (the run's closing line), "counts" {...},
// "refusedCodes", "pvrUnavailable", "jobs": [the jobs programmed, deleted, refused, not
// reached or on an unassigned channel: "id", "start", "end", "channel", "title", "action",
// "state", "code", "codeText", "conflictWith"]}.
std::string VelkRunHookInput(const PvrxRunSummary& summary, const GuidexRunOutcomes& outcomes);
