/*
 * Joins the stored jobs with the last run's outcomes and writes them as one JSON object or as a
 * table. Rows are read and filtered once, before the format is chosen, so both forms show the same
 * jobs and the same count of those left out. A failed read returns before anything goes to out.
 */
#include "tray/commands/JobsCommand.h"

#include "sync/CQRTTime.h"
#include "tray/commands/CommandSupport.h"
#include "tray/commands/JobRows.h"

namespace {
// kIdLastRun and kIdNoRun count on from kIdNoJobs, to 64135 and 64136; a name put between them
// would shift them.
enum : int { kIdColState = 64105, kIdNoJobs = 64134, kIdLastRun, kIdNoRun };
}

int RunJobsCommand(bool all, bool json, std::ostream& out, std::ostream& err) {
    if (!VelkCommandMayRead(err)) return kVelkCommandFailed;
    GuidexRunOutcomes run;
    // No recorded run is not an error: the JSON gets time 0 and the table ends with the kIdNoRun
    // text.
    const bool ran = GuidexLoadRunOutcomes(&run);
    std::vector<VelkJobRow> rows;
    if (!VelkReadJobRows(run, &rows, err)) return kVelkCommandFailed;
    size_t past = 0;
    const std::vector<const VelkJobRow*> shown = VelkShownJobRows(rows, all, &past);

    if (json) {
        VelkJsonWriter j;
        j.BeginObject();
        j.Key("lastRun").Time(ran ? run.when : 0);
        j.Key("all").Bool(all);
        j.Key("pastLeftOut").Int(static_cast<long long>(past));
        j.Key("jobs").BeginArray();
        for (const VelkJobRow* r : shown) {
            j.BeginObject();
            VelkJobJsonMembers(j, *r);
            VelkJobJsonOutcome(j, r->run, VelkJobReasonText(*r));
            j.EndObject();
        }
        j.EndArray();
        j.EndObject();
        out << j.Text();
        return kVelkCommandDone;
    }

    if (rows.empty()) {
        out << VelkCommandText(kIdNoJobs) << "\n";
        return kVelkCommandDone;
    }
    VelkPrintJobTable(out, shown, past, VelkCommandText(kIdColState), [](const VelkJobRow& r) {
        return std::make_pair(VelkJobStateText(r), VelkJobReasonText(r));
    });
    out << (ran ? VelkCommandText(kIdLastRun, {CQRTTime(run.when).Format("%Y-%m-%d %H:%M")}) : VelkCommandText(kIdNoRun))
        << "\n";
    return kVelkCommandDone;
}
