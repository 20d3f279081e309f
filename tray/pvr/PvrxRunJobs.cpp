/*
 * Stores each job in compact form and rebuilds the full record on demand. Append splits a record
 * into inline values, one joined text and two table places; Get reverses this, and the searches
 * test the compact form first and call Get only for a match. The two must stay in step: a job
 * field that Append does not store comes back from Get as zero.
 */
#include "tray/pvr/PvrxRunJobs.h"

#include <algorithm>
#include <cstring>

namespace {

std::string textOf(const char* s, size_t size) { return std::string(s, strnlen(s, size)); }

// The record's texts are zero after their end, as in a new record.
template <size_t N>
void putText(char (&to)[N], const char* from, size_t size) {
    // Writes no terminator: the target must be zero already, and a text filling its whole field
    // comes back unterminated, as it was.
    std::memcpy(to, from, std::min(size, N));
}

template <size_t N>
void copyFixed(char (&to)[N], const char (&from)[N]) {
    std::memcpy(to, from, N);
}

}  // namespace

PvrxRunJobs::PvrxRunJobs(const PvrxJobList& list) {
    Reserve(list.size());
    for (const PvrxJob& job : list) Append(job);
}

uint32_t PvrxRunJobs::serviceChannelOf(const VELKChannel& channel) {
    // The key is the whole record, so channels differing in any byte get separate places and Get
    // can return each exactly.
    std::string key(reinterpret_cast<const char*>(&channel), sizeof channel);
    const auto it = serviceIndex_.find(key);
    if (it != serviceIndex_.end()) return it->second;
    serviceChannels_.push_back(channel);
    const uint32_t at = static_cast<uint32_t>(serviceChannels_.size() - 1);
    serviceIndex_.emplace(std::move(key), at);
    return at;
}

uint32_t PvrxRunJobs::localChannelOf(const VorlexChannel& channel) {
    std::string key(reinterpret_cast<const char*>(&channel), sizeof channel);
    const auto it = localIndex_.find(key);
    if (it != localIndex_.end()) return it->second;
    localChannels_.push_back(channel);
    // Tables only grow, so a place handed out stays valid for the life of the list.
    const uint32_t at = static_cast<uint32_t>(localChannels_.size() - 1);
    localIndex_.emplace(std::move(key), at);
    return at;
}

void PvrxRunJobs::Append(const PvrxJob& job) {
    Job j;
    j.window = PvrxWindowOf(job);
    j.changeDate = job.changeDate;
    j.serviceChannel = serviceChannelOf(job.channel);
    j.localChannel = localChannelOf(job.localChannel);
    j.recordingMode = job.recordingMode;
    copyFixed(j.uid, job.uid);
    copyFixed(j.action, job.action);
    j.titleSize = static_cast<uint16_t>(strnlen(job.title, sizeof job.title));
    j.formatSize = static_cast<uint16_t>(strnlen(job.format, sizeof job.format));
    j.natureSize = static_cast<uint16_t>(strnlen(job.nature, sizeof job.nature));
    j.texts.reserve(j.titleSize + j.formatSize + j.natureSize + strnlen(job.description, sizeof job.description));
    // The texts have no separators; the three sizes mark the borders and the description is the
    // rest. With sizes 4, 2 and 0 the description starts at offset 6.
    j.texts.append(job.title, j.titleSize).append(job.format, j.formatSize).append(job.nature, j.natureSize);
    j.texts += textOf(job.description, sizeof job.description);
    jobs_.push_back(std::move(j));
}

void PvrxRunJobs::Get(size_t i, PvrxJob& out) const {
    const Job& j = jobs_[i];
    // Clears what a reused record held before, which putText relies on for the zeros after each
    // text.
    out = PvrxJob();
    out.changeDate = j.changeDate;
    out.startTime = j.window.start;
    out.endTime = j.window.end;
    out.preRoll = j.window.preRoll;
    out.postRoll = j.window.postRoll;
    out.channel = serviceChannels_[j.serviceChannel];
    out.localChannel = localChannels_[j.localChannel];
    out.recordingMode = j.recordingMode;
    copyFixed(out.uid, j.uid);
    copyFixed(out.action, j.action);
    const char* text = j.texts.data();
    putText(out.title, text, j.titleSize);
    putText(out.format, text += j.titleSize, j.formatSize);
    putText(out.nature, text += j.formatSize, j.natureSize);
    text += j.natureSize;
    putText(out.description, text, j.texts.size() - static_cast<size_t>(text - j.texts.data()));
}

bool PvrxRunJobs::IsDelete(size_t i) const {
    // The whole word must match, and the bound keeps an action that fills its field from being
    // read past.
    return strncmp(jobs_[i].action, "delete", sizeof jobs_[i].action) == 0;
}

bool PvrxRunJobs::HasUid(size_t i, const PvrxJob& job) const {
    return strncmp(jobs_[i].uid, job.uid, sizeof job.uid) == 0;
}

void PvrxRunJobs::SetRolls(size_t i, int32_t preRoll, int32_t postRoll) {
    // Changes the window that FindWebJob tests, so later searches use the new rolls.
    jobs_[i].window.preRoll = preRoll;
    jobs_[i].window.postRoll = postRoll;
}

int PvrxRunJobs::FindWebJob(const VorlexTimerRecording& r, PvrxJob& out) const {
    const CQRTTime rStart = PvrxRecordingTime(r.start), rEnd = PvrxRecordingTime(r.end);
    for (size_t i = 0; i < jobs_.size(); ++i) {
        const Job& j = jobs_[i];
        // The title is not terminated here, as the format follows it directly; its size keeps the
        // comparison within the title.
        if (!PvrxIsTimerOfJob(r, rStart, rEnd, localChannels_[j.localChannel], j.window, j.texts.data(),
                              j.titleSize))
            continue;
        Get(i, out);
        PvrxTakeTimerWindow(rStart, rEnd, out);
        return 0;
    }
    return kPvrxNoWebJob;
}

int PvrxRunJobs::FindWebJobOf(const VorlexTimerRecording& r, const char* jobId, PvrxJob& out) const {
    // Without an identity the older rule decides; with one, title and times are ignored, and an
    // unknown uid gives kPvrxNoWebJob and leaves out as it was.
    if (!jobId || !*jobId) return FindWebJob(r, out);
    for (size_t i = 0; i < jobs_.size(); ++i) {
        if (!PvrxJobIdNames(jobId, jobs_[i].uid, sizeof jobs_[i].uid)) continue;
        Get(i, out);
        PvrxTakeTimerWindow(PvrxRecordingTime(r.start), PvrxRecordingTime(r.end), out);
        return 0;
    }
    return kPvrxNoWebJob;
}
