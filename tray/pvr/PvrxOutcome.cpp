/*
 * Turns the processor's reports on single jobs and its run summary into the record saved for a
 * run. JobOutcome gathers one entry per uid while the run goes on; Run then joins those entries
 * with the summary's counts, refusal text and the current time, and Save stores the result. Run
 * copies the entries and clears nothing, so a recorder reused for a second run would still hold
 * the first one's jobs.
 */
#include "tray/pvr/PvrxOutcome.h"

#include <cstring>

#include "platform/Clock.h"
#include "tray/pvr/PvrxProcessor.h"

namespace {
// A field filled to its last byte may have no terminator, so the length is bounded by the array's
// size.
std::string fixed(const char* s, size_t size) { return std::string(s, strnlen(s, size)); }
}  // namespace

std::vector<std::pair<std::string, int>> PvrxSummaryCounts(const PvrxRunSummary& s) {
    return {{"programmed", s.programmed},           {"alreadyProgrammed", s.alreadyProgrammed},
            {"deleted", s.deleted},                 {"skippedConflict", s.skippedConflict},
            {"refused", s.refused},                 {"unassigned", s.unassigned},
            {"notReached", s.notReached},           {"reAdded", s.reAdded},
            {"deletedAgain", s.deletedAgain},       {"removedByHand", s.removedByHand},
            {"channelGone", s.channelGone}};
}

std::string PvrxRefusedCodesText(const PvrxRunSummary& s) {
    std::string text;
    for (const auto& [code, count] : s.refusedCodes) {
        if (!text.empty()) text += "; ";
        text += std::to_string(code);
        const std::string why = PvrxErrorText(code);
        // A code without a text leaves just number and count, such as "820 x2".
        if (!why.empty()) text += " " + why;
        text += " x" + std::to_string(count);
    }
    return text;
}

void PvrxOutcomeRecorder::JobOutcome(const PvrxJob& job, const PvrxJobOutcome& outcome) {
    GuidexJobOutcome o;
    o.uid = fixed(job.uid, sizeof job.uid);
    o.action = fixed(job.action, sizeof job.action);
    o.title = fixed(job.title, sizeof job.title);
    o.channel = fixed(job.channel.sname, sizeof job.channel.sname);
    o.start = job.startTime.GetTime();
    o.end = job.endTime.GetTime();
    o.outcome = outcome.outcome;
    o.code = outcome.code;
    if (outcome.code) o.codeText = PvrxErrorText(outcome.code);
    o.detail = outcome.detail;
    // A uid reported again overwrites its entry in place: reports for A, B, A leave A with its
    // later outcome, then B. The stored indexes stay right because jobs_ only grows.
    const auto it = byUid_.find(o.uid);
    if (it != byUid_.end()) {
        jobs_[it->second] = std::move(o);
    } else {
        byUid_[o.uid] = jobs_.size();
        jobs_.push_back(std::move(o));
    }
    if (next_) next_->JobOutcome(job, outcome);
}

GuidexRunOutcomes PvrxOutcomeRecorder::Run(const PvrxRunSummary& summary) const {
    GuidexRunOutcomes run;
    run.when = velk::ClockNow();
    run.counts = PvrxSummaryCounts(summary);
    run.refusedCodes = PvrxRefusedCodesText(summary);
    run.pvrUnavailable = summary.pvrUnavailable;
    run.jobs = jobs_;
    return run;
}

bool PvrxOutcomeRecorder::Save(const PvrxRunSummary& summary) const { return GuidexSaveRunOutcomes(Run(summary)); }
