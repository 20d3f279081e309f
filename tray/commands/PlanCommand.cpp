/*
 * Runs the job processor with a plan and shows what it would do with the stored jobs, and why.
 * PlanSink links the two: when the processor reports a job's outcome, the sink files the
 * intentions just made under that job's uid and passes the outcome to the recorder. RunPlanCommand
 * then joins the recorder's outcomes with the stored jobs into rows, and verbId, verbKey and
 * reasonText put each shown row into words for the table or the JSON. The rows can only be read
 * after the processor has finished.
 */
#include "tray/commands/PlanCommand.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "prefs/Latin1Text.h"
#include "sync/CQRTTime.h"
#include "sync/FileHelpers.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"
#include "tray/commands/CommandSupport.h"
#include "tray/commands/JobRows.h"
#include "tray/pvr/PvrxInterfaces.h"
#include "tray/pvr/PvrxOutcome.h"
#include "tray/pvr/PvrxPlan.h"
#include "tray/pvr/PvrxProcessor.h"

namespace {

// A name without a number is one more than the name before it: kIdProgram is 64141, kIdNone 64147,
// kIdWhyRefused 64163. A name put into the middle moves the ones after it to other texts, up to
// the next number given.
enum : int {
    kIdColPlan = 64140, kIdProgram, kIdKeep, kIdSkip, kIdDelete, kIdRefuse, kIdNotTried, kIdNone,
    kIdWhySet = 64150, kIdWhyAfterDelete, kIdWhyKeep, kIdWhyAlready, kIdWhyConflict, kIdWhyUnassigned,
    kIdWhyOutdated, kIdWhyDelete, kIdWhyGone, kIdWhyNotReached, kIdWhyNotRead, kIdWhyReprogram, kIdPlanOnly,
    kIdWhyRefused, kIdNoJobs = 64134, kIdCannot = 64164,
};

// Nobody is asked while planning: an unassigned channel stays so, without a word.
class SilentAssigner final : public IPvrxChannelAssigner {
public:
    using IPvrxChannelAssigner::AskForChannel;
    int AskForChannel(uint32_t, const PvrxChannelQuestion&) override { return kPvrxIdCancel; }
};

// Each job's outcome with the intentions made while it was judged.
class PlanSink final : public IPvrxOutcomeSink {
public:
    explicit PlanSink(PvrxPlan& plan) : plan_(plan) {}
    void JobOutcome(const PvrxJob& job, const PvrxJobOutcome& outcome) override {
        // Intentions have to be taken at every job reported; left in the plan, they would be filed
        // under the next job.
        std::vector<PvrxIntention> made = plan_.TakeIntentions();
        auto& mine = intentions[std::string(job.uid, strnlen(job.uid, sizeof job.uid))];
        // Appending keeps the earlier intentions if the same uid is reported twice.
        mine.insert(mine.end(), made.begin(), made.end());
        recorder.JobOutcome(job, outcome);
    }
    PvrxOutcomeRecorder recorder;
    std::map<std::string, std::vector<PvrxIntention>> intentions;

private:
    PvrxPlan& plan_;
};

time_t timeOf(const VorlexDateTime& d) { return CQRTTime(d.year, d.month, d.day, d.hour, d.minute, 0).GetTime(); }

// Takes the text up to the first zero or else the whole array, so size has to be the array's own
// sizeof. A char[4] holding "Film" without a closing zero gives all four letters.
std::string fixed(const char* s, size_t size) { return std::string(s, strnlen(s, size)); }

// "2027-01-05 20:10-21:05 [Alpha TV] Film" (UTF-8).
std::string recordingText(const VorlexTimerRecording& r) {
    // Only the start's date is shown: a recording from 23:30 to 00:45 reads "2027-01-05
    // 23:30-00:45", which is 22 characters.
    char when[48];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d-%02d:%02d", r.start.year, r.start.month, r.start.day,
                  r.start.hour, r.start.minute, r.end.hour, r.end.minute);
    return std::string(when) + " [" + VelkLatin1ToUtf8(fixed(r.channel.name, sizeof r.channel.name)) + "] " +
           VelkLatin1ToUtf8(fixed(r.title, sizeof r.title));
}

// Folds the outcomes into fewer verbs: a job already there, in conflict or outdated is a skip.
// NotProcessed leaves the switch and ends at kIdNone, as would a new outcome that has no case.
int verbId(GuidexOutcome o) {
    switch (o) {
        case GuidexOutcome::Programmed: return kIdProgram;
        case GuidexOutcome::Confirmed: return kIdKeep;
        case GuidexOutcome::Already:
        case GuidexOutcome::Conflict:
        case GuidexOutcome::Outdated: return kIdSkip;
        case GuidexOutcome::Deleted: return kIdDelete;
        case GuidexOutcome::Refused:
        case GuidexOutcome::Unassigned: return kIdRefuse;
        case GuidexOutcome::NotReached: return kIdNotTried;
        case GuidexOutcome::NotProcessed: break;
    }
    return kIdNone;
}

// Goes through verbId, so the JSON groups the outcomes exactly as the table does. The words are
// fixed here, not loaded like the table's.
const char* verbKey(GuidexOutcome o) {
    switch (verbId(o)) {
        case kIdProgram: return "program";
        case kIdKeep: return "keep";
        case kIdSkip: return "skip";
        case kIdDelete: return "delete";
        case kIdRefuse: return "refuse";
        case kIdNotTried: return "notTried";
    }
    return "none";
}

// Sorts the job's intentions into its own and those for other timers, then puts the latter behind
// the outcome's text. Take the job "Film", Programmed, with delete "News", set "Film", set "News":
// the delete is passed over because "News" is set again, "Film" becomes own and the last set goes
// to besides. The result is the set text, then "; " and the re-program text.
std::string reasonText(const VelkJobRow& row, const std::vector<PvrxIntention>& made, const std::string& pvrDown) {
    const GuidexJobOutcome& o = row.run;
    std::string own;      // this job's own set or delete
    std::string besides;  // other timers it deletes or re-programs first
    for (const PvrxIntention& i : made) {
        const std::string title = fixed(i.record.title, sizeof i.record.title);
        const bool ownTimer = title == row.title;
        if (i.kind == PvrxIntention::SetTimer && ownTimer && own.empty()) {
            own = VelkCommandText(kIdWhySet, {recordingText(i.record)});
        } else if (i.kind == PvrxIntention::DeleteTimer && o.outcome == GuidexOutcome::Deleted && own.empty()) {
            // Titles are not compared here: for a Deleted job, the first delete met while own is
            // empty counts as its own.
            own = VelkCommandText(kIdWhyDelete, {recordingText(i.record)});
        } else if (i.kind == PvrxIntention::DeleteTimer) {
            // A delete followed by a set of the same title is a re-programming, said once there.
            bool reset = false;
            // The whole list is searched, so the set may stand before or after the delete. The
            // job's own title never counts as a reset, so such a delete is still named.
            for (const PvrxIntention& k : made)
                reset = reset || (k.kind == PvrxIntention::SetTimer && fixed(k.record.title, sizeof k.record.title) == title &&
                                  title != row.title);
            if (!reset) besides += "; " + VelkCommandText(kIdWhyAfterDelete, {recordingText(i.record)});
        } else {
            besides += "; " + VelkCommandText(kIdWhyReprogram, {recordingText(i.record)});
        }
    }
    std::string text;
    switch (o.outcome) {
        case GuidexOutcome::Programmed: text = own; break;
        case GuidexOutcome::Confirmed: text = VelkCommandText(kIdWhyKeep); break;
        case GuidexOutcome::Already: text = VelkCommandText(kIdWhyAlready); break;
        case GuidexOutcome::Refused:
            text = VelkCommandText(kIdWhyRefused, {std::to_string(o.code), VelkLatin1ToUtf8(o.codeText)});
            break;
        case GuidexOutcome::Unassigned: text = VelkCommandText(kIdWhyUnassigned, {VelkLatin1ToUtf8(row.channel)}); break;
        case GuidexOutcome::Conflict: text = VelkCommandText(kIdWhyConflict, {VelkLatin1ToUtf8(o.detail)}); break;
        case GuidexOutcome::Outdated: text = VelkCommandText(kIdWhyOutdated); break;
        // A Deleted job without a delete intention gets the kIdWhyGone text instead of an empty
        // reason.
        case GuidexOutcome::Deleted: text = own.empty() ? VelkCommandText(kIdWhyGone) : own; break;
        case GuidexOutcome::NotReached: text = VelkCommandText(kIdWhyNotReached, {VelkLatin1ToUtf8(pvrDown)}); break;
        case GuidexOutcome::NotProcessed: text = VelkCommandText(kIdWhyNotRead); break;
    }
    return text + besides;
}

}  // namespace

int RunPlanCommand(bool all, bool json, std::ostream& out, std::ostream& err) {
    if (!VelkCommandMayRead(err)) return kVelkCommandFailed;
    const std::string folder = GuidexDataFolder();
    if (folder.empty()) {
        VelkCommandError(err, 64109);
        return kVelkCommandFailed;
    }

    // The processor runs without a logger: its lines would describe changes not made.
    PvrxAppState state;
    // A failure to open does not end the command: rc stays 0, the code goes into pvrUnavailable
    // and the jobs are still listed, as NotReached.
    const int32_t opened = VorlexOpen(&state.session);
    PvrxPlan plan;
    PlanSink sink(plan);
    SilentAssigner assigner;
    PvrxHeadlessDiskFullNotice notice;
    PvrxContext context;
    context.state = &state;
    context.channelAssigner = &assigner;
    context.diskFullNotice = &notice;
    context.outcomes = &sink;
    context.plan = &plan;
    int rc = 0;
    if (opened == 0) {
        rc = PvrxProcessJobs(context);
        // Closed before rc is looked at, so a failed run gives the session back too.
        VorlexClose(state.session);
    } else {
        rc = 0;
        context.summary.pvrUnavailable = "code " + std::to_string(opened) + " - " + PvrxErrorText(opened);
    }
    if (rc != 0) {
        VelkCommandError(err, kIdCannot, {std::to_string(rc)});
        return kVelkCommandFailed;
    }
    // The recorder's result has the same type as a stored run, so VelkReadJobRows joins it to the
    // jobs just as --jobs does with the last run.
    const GuidexRunOutcomes planned = sink.recorder.Run(context.summary);
    std::vector<VelkJobRow> rows;
    if (!VelkReadJobRows(planned, &rows, err)) return kVelkCommandFailed;
    // Without the PVR the processor did not run: every due job waits for it.
    if (opened != 0)
        for (VelkJobRow& r : rows) r.run.outcome = GuidexOutcome::NotReached;

    size_t past = 0;
    // shown holds pointers to rows, so rows must not grow or shrink from here on.
    const std::vector<const VelkJobRow*> shown = VelkShownJobRows(rows, all, &past);
    // madeFor returns a reference, so a job without an entry needs a lasting empty list to refer
    // to.
    static const std::vector<PvrxIntention> kNone;
    const auto madeFor = [&](const VelkJobRow& r) -> const std::vector<PvrxIntention>& {
        const auto it = sink.intentions.find(r.uid);
        return it == sink.intentions.end() ? kNone : it->second;
    };
    const std::string& pvrDown = context.summary.pvrUnavailable;

    if (json) {
        VelkJsonWriter j;
        j.BeginObject();
        j.Key("plan").Bool(true);
        j.Key("timersToSet").Int(static_cast<long long>(plan.SetCount()));
        j.Key("timersToDelete").Int(static_cast<long long>(plan.DeleteCount()));
        j.Key("counts").BeginObject();
        for (const auto& [key, n] : planned.counts) j.Key(key).Int(n);
        j.EndObject();
        j.Key("pvrUnavailable");
        if (pvrDown.empty()) j.Null(); else j.Latin1(pvrDown);
        j.Key("all").Bool(all);
        j.Key("pastLeftOut").Int(static_cast<long long>(past));
        j.Key("jobs").BeginArray();
        for (const VelkJobRow* r : shown) {
            j.BeginObject();
            VelkJobJsonMembers(j, *r);
            j.Key("do").String(verbKey(r->run.outcome));
            VelkJobJsonOutcome(j, r->run, reasonText(*r, madeFor(*r), pvrDown));
            j.Key("intentions").BeginArray();
            for (const PvrxIntention& i : madeFor(*r)) {
                j.BeginObject();
                j.Key("do").String(i.kind == PvrxIntention::SetTimer ? "setTimer" : "deleteTimer");
                j.Key("start").Time(timeOf(i.record.start));
                j.Key("end").Time(timeOf(i.record.end));
                j.Key("channel").Latin1(fixed(i.record.channel.name, sizeof i.record.channel.name));
                j.Key("title").Latin1(fixed(i.record.title, sizeof i.record.title));
                j.EndObject();
            }
            j.EndArray();
            j.EndObject();
        }
        j.EndArray();
        j.EndObject();
        out << j.Text();
    } else if (rows.empty()) {
        out << VelkCommandText(kIdNoJobs) << "\n";
    } else {
        VelkPrintJobTable(out, shown, past, VelkCommandText(kIdColPlan), [&](const VelkJobRow& r) {
            return std::make_pair(VelkCommandText(verbId(r.run.outcome)), reasonText(r, madeFor(r), pvrDown));
        });
    }
    // Left out of the JSON, which would no longer parse with a line of text behind it.
    if (!json)
        out << VelkCommandText(kIdPlanOnly, {std::to_string(plan.SetCount()), std::to_string(plan.DeleteCount())}) << "\n";

    // The one line of the log.
    const std::unique_ptr<CGuidexLogger> logger = VelkOpenCommandLog();
    GuidexLog(GUIDEX_LOG_INFO, "PVRX: A plan was shown (%zu timer(s) to set, %zu to delete); nothing was changed.",
              plan.SetCount(), plan.DeleteCount());
    return kVelkCommandDone;
}
