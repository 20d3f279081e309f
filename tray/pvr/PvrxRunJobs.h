#pragma once
// The job list of one processor run, kept small. A PvrxJob is about 7 KB of fixed-size
// records (texts at their widest, two channel records), so 10,000 of them would be most of
// a run's memory. Here a job keeps its times, rolls, uid and action inline, its texts as long
// as they are, and its service and PVR channels as places in tables of the run's distinct
// channels (a run has a few hundred at most). The full record of a job is made again when it
// is needed (Get), byte for byte the record that was appended. Searches go through the
// list in order, as through a PvrxJobList.
//
// Threads: one run's; no locks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tray/pvr/PvrxRules.h"

class PvrxRunJobs {
public:
    PvrxRunJobs() = default;
    explicit PvrxRunJobs(const PvrxJobList& list);

    void Reserve(size_t count) { jobs_.reserve(count); }
    void Append(const PvrxJob& job);
    size_t Size() const { return jobs_.size(); }

    // The full record of job i, as it was appended (with the rolls set since).
    void Get(size_t i, PvrxJob& out) const;
    const PvrxJobWindow& WindowOf(size_t i) const { return jobs_[i].window; }
    bool IsDelete(size_t i) const;
    bool HasUid(size_t i, const PvrxJob& job) const;
    void SetRolls(size_t i, int32_t preRoll, int32_t postRoll);

    // PvrxFindWebJob and PvrxFindWebJobOf over this list: the same rules and results.
    int FindWebJob(const VorlexTimerRecording& r, PvrxJob& out) const;
    int FindWebJobOf(const VorlexTimerRecording& r, const char* jobId, PvrxJob& out) const;

private:
    struct Job {
        PvrxJobWindow window;
        CQRTTime changeDate;
        uint32_t serviceChannel = 0;  // in serviceChannels_
        uint32_t localChannel = 0;    // in localChannels_
        uint16_t recordingMode = 0;
        char uid[sizeof(VELKProgramme::uid)] = {};
        char action[sizeof(VELKProgramme::action)] = {};
        // title, format, nature and description one after the other (one allocation, and
        // none for short texts).
        std::string texts;
        uint16_t titleSize = 0, formatSize = 0, natureSize = 0;
    };
    uint32_t serviceChannelOf(const VELKChannel& channel);
    uint32_t localChannelOf(const VorlexChannel& channel);

    std::vector<Job> jobs_;
    std::vector<VELKChannel> serviceChannels_;
    std::vector<VorlexChannel> localChannels_;
    // The records' bytes -> their place in the tables.
    std::unordered_map<std::string, uint32_t> serviceIndex_, localIndex_;
};
