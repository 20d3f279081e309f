#include "tray/commands/JobsCommand.h"

#include "platform/Clock.h"
#include "sync/CQRTTime.h"
#include "tray/commands/CommandSupport.h"
#include "tray/commands/JobRows.h"
#include "tray/commands/TextTable.h"

namespace {
enum : int { kIdColState = 64105, kIdColReason, kIdShown = 64133, kIdNoJobs, kIdLastRun, kIdNoRun };
}

int RunJobsCommand(bool all, bool json, std::ostream& out, std::ostream& err) {
    if (!VelkCommandMayRead(err)) return kVelkCommandFailed;
    GuidexRunOutcomes run;
    const bool ran = GuidexLoadRunOutcomes(&run);
    std::vector<VelkJobRow> rows;
    if (!VelkReadJobRows(run, &rows, err)) return kVelkCommandFailed;
    const time_t now = velk::ClockNow();
    size_t past = 0;
    std::vector<const VelkJobRow*> shown;
    for (const VelkJobRow& r : rows) {
        if (all || VelkJobUpcoming(r, now))
            shown.push_back(&r);
        else
            ++past;
    }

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
    VelkTextTable table;
    std::vector<std::string> header = VelkJobHeader();
    header.push_back(VelkCommandText(kIdColState));
    header.push_back(VelkCommandText(kIdColReason));
    table.AddRow(header);
    for (const VelkJobRow* r : shown) {
        std::vector<std::string> cells = VelkJobCells(*r);
        cells.push_back(VelkJobStateText(*r));
        cells.push_back(VelkJobReasonText(*r));
        table.AddRow(cells);
    }
    table.Print(out);
    out << VelkCommandText(kIdShown, {std::to_string(shown.size()), std::to_string(past)}) << "\n";
    out << (ran ? VelkCommandText(kIdLastRun, {CQRTTime(run.when).Format("%Y-%m-%d %H:%M")}) : VelkCommandText(kIdNoRun))
        << "\n";
    return kVelkCommandDone;
}
