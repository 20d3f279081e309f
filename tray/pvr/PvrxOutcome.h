#pragma once
// The outcome of each job of a run: the processor tells a sink once per job what became of
// it (a later word on the same job, such as a timer lost while another job re-programmed it,
// replaces the earlier one). The run's own recorder keeps them in "seJobOutcome.xml".
#include <cstdint>
#include <map>
#include <string>

#include "sync/JobOutcomes.h"
#include "tray/pvr/PvrxRules.h"
#include "tray/pvr/PvrxRunSummary.h"

// Detail of a "delete" job that found no timer left to remove.
inline constexpr const char* kPvrxGoneAlready = "gone already";

struct PvrxJobOutcome {
    GuidexOutcome outcome = GuidexOutcome::NotProcessed;
    int32_t code = 0;    // the recorder's refusal
    std::string detail;  // conflict: the recording the job lost to; deleted: "gone already"
};

class IPvrxOutcomeSink {
public:
    virtual ~IPvrxOutcomeSink() = default;
    // On the processor's thread.
    virtual void JobOutcome(const PvrxJob& job, const PvrxJobOutcome& outcome) = 0;
};

// The run's counts by their stable keys ("programmed", "alreadyProgrammed", ...), in the
// order of the closing log line.
std::vector<std::pair<std::string, int>> PvrxSummaryCounts(const PvrxRunSummary& summary);
// "820 Not enough capacity. x2; 822 ... x1"; empty without refusals.
std::string PvrxRefusedCodesText(const PvrxRunSummary& summary);

// Collects a run's outcomes (passing each on to `next`, when given) and writes them.
class PvrxOutcomeRecorder final : public IPvrxOutcomeSink {
public:
    explicit PvrxOutcomeRecorder(IPvrxOutcomeSink* next = nullptr) : next_(next) {}
    void JobOutcome(const PvrxJob& job, const PvrxJobOutcome& outcome) override;
    // The run as it ended, for the file.
    GuidexRunOutcomes Run(const PvrxRunSummary& summary) const;
    // One save of the whole run; false when it could not be written.
    bool Save(const PvrxRunSummary& summary) const;

private:
    IPvrxOutcomeSink* next_;
    std::vector<GuidexJobOutcome> jobs_;
    std::map<std::string, size_t> byUid_;
};
