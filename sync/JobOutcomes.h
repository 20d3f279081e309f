#pragma once
// "seJobOutcome.xml" in the data folder: what the last PVR run did with each job it went over
// (programmed, found on the recorder, refused with the code ...) and the run's counts. The
// record database says which jobs are done; this file says why each one stands where it
// stands, for `velkforPC --jobs`, `--status` and the job viewer. Each run replaces it whole
// with one save through the store writer (temporary file, sync, rename).
//
// It sits in the sync library because the preferences' job viewer reads it as well as the
// tray program, which writes it. Texts are ISO-8859-1, as in every store.
#include <ctime>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kGuidexJobOutcomeFile = "seJobOutcome.xml";

// What became of one job. The keys (GuidexOutcomeKey) are stable: the file and the JSON
// output of the commands use them.
enum class GuidexOutcome {
    NotProcessed,  // "notProcessed": no run went over the job yet
    Programmed,    // "programmed": its timer was set by the run
    Confirmed,     // "confirmed": its timer was found on the recorder by the run
    Already,       // "already": done in an earlier run (record database), left alone
    Refused,       // "refused": the recorder refused it (code, text)
    Unassigned,    // "unassigned": its service channel has no PVR channel
    Conflict,      // "conflict": skipped for a collision with another recording (detail)
    Outdated,      // "outdated": its programme had begun more than a minute before
    Deleted,       // "deleted": a "delete" job whose timer was removed, or was gone already
    NotReached,    // "notReached": the recorder was not available, so it was not tried
};

// Details of an outcome that the reason texts tell apart: a timer set or deleted once more
// because the recorder had lost what an earlier run did; a kept timer the user removed.
inline constexpr const char* kGuidexOutcomeAgain = "again";
inline constexpr const char* kGuidexOutcomeRemovedByHand = "removed by hand";

const char* GuidexOutcomeKey(GuidexOutcome outcome);
// False for a key that is none of the above.
bool GuidexOutcomeFromKey(const std::string& key, GuidexOutcome* outcome);

struct GuidexJobOutcome {
    std::string uid;
    std::string action;      // "rec" or "delete"
    std::string title;
    std::string channel;     // the service channel's name
    time_t start = 0;        // programme start and end (local time)
    time_t end = 0;
    GuidexOutcome outcome = GuidexOutcome::NotProcessed;
    int code = 0;            // the recorder's result code of a refusal
    std::string codeText;    // its text
    std::string detail;      // conflict: the recording it lost to ("20:15 [ZDF] Film");
                             // deleted: "gone already" when no timer was left to remove
};

struct GuidexRunOutcomes {
    time_t when = 0;                                  // when the run ended; 0 unknown
    std::vector<std::pair<std::string, int>> counts;  // the run's summary counts, by key
    std::string refusedCodes;                         // "820 Not enough capacity. x2; ..."
    std::string pvrUnavailable;                       // why the PVR was not available
    std::vector<GuidexJobOutcome> jobs;               // in the order the run went over them

    // The count with that key, 0 when missing.
    int count(const std::string& key) const;
    // The job's entry, or null.
    const GuidexJobOutcome* find(const std::string& uid) const;
};

// Path of the file; empty when the data folder is unknown.
std::string GuidexJobOutcomePath();
// Replaces the file with this run. False when it could not be written (logged; the old
// file stays whole).
bool GuidexSaveRunOutcomes(const GuidexRunOutcomes& run);
// Reads the file; false when there is none or it does not read (`run` then empty).
bool GuidexLoadRunOutcomes(GuidexRunOutcomes* run);

// The texts of an outcome in the string tables, shared by the commands and the job viewer:
// the state word, and the reason with its arguments (ISO-8859-1) for %1, %2: a refusal's code
// and text, the recording a conflict lost to, the unassigned service channel `channel`.
int GuidexOutcomeStateTextId(GuidexOutcome outcome);
int GuidexOutcomeReasonTextId(const GuidexJobOutcome& outcome, const std::string& channel,
                              std::vector<std::string>* args);
// Those texts as people read them (UTF-8, the chosen language), the arguments turned from
// ISO-8859-1: what the job viewer and `velkforPC --jobs` show.
std::string GuidexOutcomeStateText(const GuidexJobOutcome& outcome);
std::string GuidexOutcomeReasonText(const GuidexJobOutcome& outcome, const std::string& channel);

// "%Y-%m-%d %H:%M:%S" and the zone of that very time, as the record database writes it.
std::string GuidexOutcomeTimeText(time_t when);
// That text back; false when it does not read.
bool GuidexReadOutcomeTime(const char* text, time_t* when);
