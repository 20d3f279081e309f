#pragma once
// The rows behind `velkforPC --jobs` and `--plan`: every job of the job store with what a run
// did (or, for the plan, would do) with it, sorted by start; the table and the JSON of a row.
#include <ctime>
#include <functional>
#include <utility>
#include <ostream>
#include <string>
#include <vector>

#include "sync/JobOutcomes.h"
#include "tray/JsonWriter.h"

struct VelkJobRow {
    std::string uid, action, title, channel;  // ISO-8859-1, as stored
    std::string channelId;                    // the service channel's id
    time_t start = 0, end = 0;
    // From the run's entry of the job; NotProcessed when it has none (or one of another action:
    // the service changed the job since).
    GuidexJobOutcome run;
};

// The job store's jobs joined with the run's outcomes; false (reason on `err`) when there is
// no data folder. A missing or empty job store gives no row.
bool VelkReadJobRows(const GuidexRunOutcomes& run, std::vector<VelkJobRow>* rows, std::ostream& err);

// The job's programme has not ended yet.
bool VelkJobUpcoming(const VelkJobRow& row, time_t now);

// The rows to show: all, or those not ended yet; `past` counts the ones left out.
std::vector<const VelkJobRow*> VelkShownJobRows(const std::vector<VelkJobRow>& rows, bool all, size_t* past);
// The table of the shown rows: the job's cells, a state column headed `stateHeader` and the
// reason, as `describe` gives them for a row; then the line with how many were left out.
void VelkPrintJobTable(std::ostream& out, const std::vector<const VelkJobRow*>& shown, size_t past,
                       const std::string& stateHeader,
                       const std::function<std::pair<std::string, std::string>(const VelkJobRow&)>& describe);

// Texts of the --jobs table: the state word and the reason (UTF-8, the user's language).
std::string VelkJobStateText(const VelkJobRow& row);
std::string VelkJobReasonText(const VelkJobRow& row);
// "record" / "delete".
std::string VelkJobActionText(const std::string& action);
// The header cells Date, Time, Channel, Title, Action, and the row's first five cells.
std::vector<std::string> VelkJobHeader();
std::vector<std::string> VelkJobCells(const VelkJobRow& row);
// The members of a row's JSON object that every command shares: "id", "start", "end",
// "channel", "title", "action".
void VelkJobJsonMembers(VelkJsonWriter& json, const VelkJobRow& row);
// "state", "code", "codeText", "conflictWith", "reason" of the run's outcome.
void VelkJobJsonOutcome(VelkJsonWriter& json, const GuidexJobOutcome& outcome, const std::string& reason);
