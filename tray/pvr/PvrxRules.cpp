/*
 * Turns web jobs into timer records and finds the job behind a record again. A job's times and
 * rolls form a window, the window becomes a record of whole minutes, and a record read back is
 * matched by identity or by channel, midpoint and title. Job comparisons, recording comparisons
 * and the title match share PvrxOverlapFlags, so changing its treatment of end points changes them
 * all.
 */
#include "tray/pvr/PvrxRules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sync/GuidexLogger.h"

namespace {

// Copies at most `max` characters and always ends the text; `to` holds at least max + 1.
void copyText(char* to, const char* from, size_t fromSize, size_t max) {
    // The source need not be terminated: the length is bounded by its field size as well as by
    // max, so a completely filled field is not read past.
    size_t n = strnlen(from, std::min(fromSize, max));
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// Seconds are dropped, so a time read back through PvrxRecordingTime can be up to 59 seconds
// earlier than the one given here.
void setDateTime(VorlexDateTime& out, const CQRTTime& t) {
    out.version = VORLEX_VERSION_DATETIME;
    out.year = static_cast<uint16_t>(t.GetYear());
    out.month = static_cast<uint8_t>(t.GetMonth());
    out.day = static_cast<uint8_t>(t.GetDay());
    out.hour = static_cast<uint8_t>(t.GetHour());
    out.minute = static_cast<uint8_t>(t.GetMinute());
}

// Stops at the first character that is no digit: "123-4" gives 123, and a text without leading
// digits gives 0. Larger numbers wrap around at 32 bits.
uint32_t leadingNumber(const char* text, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return value;
}

// Numbers 3005 and 5 both give 5 and so count as one channel; the other channel fields play no
// part.
uint16_t channelKey(const VorlexChannel& c) {
    uint16_t n = c.chNumber;
    return n >= kPvrxChannelBase ? static_cast<uint16_t>(n - kPvrxChannelBase) : n;
}

std::string hhmm(const CQRTTime& t) { return t.Format("%H:%M"); }

}  // namespace

void PvrxEnsureMinimumLength(PvrxJob& job) {
    if (job.endTime - job.startTime < kPvrxMinimumLength)
        job.endTime = job.startTime + kPvrxMinimumLength;
}

void PvrxBuildTimerRecording(VorlexTimerRecording& out, const PvrxJob& job) {
    // Read once, so that the tests and the late start use the same moment. For a programme at
    // 20:15 with ten minutes of pre-roll and now at 20:10:30, the start becomes 20:11:30 and is
    // stored as 20:11, still ahead of now.
    const CQRTTime now = CQRTTime::GetTickCount();
    std::memset(&out, 0, sizeof out);

    CQRTTime recStart = job.startTime - job.preRoll;
    CQRTTime recEnd = job.endTime + job.postRoll;
    // The pre-roll has begun but the programme has not: start a minute from now, which the
    // PVR still accepts. A programme already running keeps its (past) start.
    if (recStart <= now && job.startTime > now) recStart = now + kPvrxLateStartDelay;
    // Must follow the late start, which can shorten the window: a start moved to 20:11:30 with an
    // end at 20:13 leaves 90 seconds, and the end goes to 20:14:30.
    if (recEnd - recStart < kPvrxMinimumLength) recEnd = recStart + kPvrxMinimumLength;

    out.version = VORLEX_VERSION_TIMER;
    out.id = leadingNumber(job.uid, sizeof job.uid);
    setDateTime(out.start, recStart);
    setDateTime(out.end, recEnd);
    out.recordingMode = job.recordingMode;
    out.recordingType = 8;
    out.mappedCode = VORLEX_NO_CODE;
    out.reservedCode = VORLEX_NO_CODE;
    std::memcpy(&out.channel, &job.localChannel, sizeof out.channel);
    copyText(out.title, job.title, sizeof job.title, sizeof out.title - 1);
    copyText(out.memo, job.description, sizeof job.description, sizeof out.memo - 1);
}

CQRTTime PvrxRecordingTime(const VorlexDateTime& when) {
    return CQRTTime(when.year, when.month, when.day, when.hour, when.minute, 0, -1);
}

int PvrxOverlapFlags(const CQRTTime& a0, const CQRTTime& a1, const CQRTTime& b0,
                     const CQRTTime& b1) {
    int flags = 0;
    const CQRTTime mid = a0 + (a1 - a0) / 2;
    // Not symmetric: only the midpoint of a counts. For a 20:00 to 21:00 and b 20:30 to 22:00 the
    // midpoint 20:30 lies on b's edge and still counts, while with the two swapped 21:15 lies
    // outside.
    if (b0 <= mid && mid <= b1) flags |= kPvrxMidpointInside;
    if ((b0 < a0 && a0 < b1) || (b0 < a1 && a1 < b1) || (a0 <= b0 && b1 <= a1))
        flags |= kPvrxOverlap;
    return flags;
}

bool PvrxSameChannel(const VorlexChannel& a, const VorlexChannel& b) {
    return channelKey(a) == channelKey(b);
}

int PvrxCompareRecordings(const VorlexTimerRecording& r, const VorlexTimerRecording& s) {
    int flags = PvrxSameChannel(r.channel, s.channel) ? kPvrxSameChannel : 0;
    return flags | PvrxOverlapFlags(PvrxRecordingTime(r.start), PvrxRecordingTime(r.end),
                                    PvrxRecordingTime(s.start), PvrxRecordingTime(s.end));
}

int PvrxCompareRecordingWithJob(const VorlexTimerRecording& r, const PvrxJob& job) {
    int flags = PvrxSameChannel(r.channel, job.localChannel) ? kPvrxSameChannel : 0;
    return flags | PvrxOverlapFlags(PvrxRecordingTime(r.start), PvrxRecordingTime(r.end),
                                    job.startTime - job.preRoll, job.endTime + job.postRoll);
}

PvrxJobWindow PvrxWindowOf(const PvrxJob& job) {
    PvrxJobWindow w;
    w.start = job.startTime;
    w.end = job.endTime;
    w.preRoll = job.preRoll;
    w.postRoll = job.postRoll;
    return w;
}

int PvrxCompareJobs(const PvrxJob& a, const PvrxJob& b) { return PvrxCompareJobWindows(PvrxWindowOf(a), PvrxWindowOf(b)); }

int PvrxCompareJobWindows(const PvrxJobWindow& a, const PvrxJobWindow& b) {
    int flags = PvrxOverlapFlags(a.start, a.end, b.start, b.end);
    // Programmes that overlap themselves cannot be separated by shorter rolls, so the roll flags
    // are left out.
    if (flags & (kPvrxMidpointInside | kPvrxOverlap)) return flags;

    const CQRTTime aStart = a.start - a.preRoll, aEnd = a.end + a.postRoll;
    const CQRTTime bStart = b.start - b.preRoll, bEnd = b.end + b.postRoll;
    if (!(PvrxOverlapFlags(aStart, aEnd, bStart, bEnd) & kPvrxOverlap)) return flags;

    if (a.end <= b.start) {
        flags |= kPvrxThisFirst;
        // Repeats the test without b's pre-roll. Let a end at 21:00 and b start at 21:05 with ten
        // minutes of pre-roll: a post-roll of five minutes only touches b's start, so the flag is
        // set; one of ten minutes reaches 21:10, so it is not.
        if (!(PvrxOverlapFlags(aStart, aEnd, b.start, bEnd) & kPvrxOverlap))
            flags |= kPvrxPreRollOnly;
        return flags;
    }
    // The mirrored case: a is the later job here, so its pre-roll is the one left out.
    if (b.end <= a.start) {
        flags |= kPvrxOtherFirst;
        if (!(PvrxOverlapFlags(a.start, aEnd, bStart, bEnd) & kPvrxOverlap))
            flags |= kPvrxPreRollOnly;
    }
    return flags;
}

void PvrxAdjustRolls(PvrxJob& later, PvrxJob& earlier, bool preRollOnly) {
    const long long gap = later.startTime - earlier.endTime;
    if (preRollOnly) {
        const CQRTTime oldStart = later.startTime - later.preRoll;
        // Not negative when the flag came from PvrxCompareJobWindows, which sets it only if the
        // earlier post-roll fits into the gap.
        later.preRoll = static_cast<int32_t>(gap - earlier.postRoll);
        GuidexLog(GUIDEX_LOG_INFO, "Preroll conflict (time adjusted): %s | start time %s -> %s",
                  PvrxDescribeJob(later).c_str(), hhmm(oldStart).c_str(),
                  hhmm(later.startTime - later.preRoll).c_str());
        return;
    }
    // Both old rolls are kept because the second division and the log lines need them after the
    // fields have changed.
    const long long p = earlier.postRoll, q = later.preRoll;
    // Two zero rolls cannot collide; rolls read from a hand-edited setting might, so the
    // split never divides by zero.
    if (p + q <= 0) return;
    // With a gap of 300 seconds and rolls of 600 and 300, the earlier job gets 200 and the later
    // 100. Division rounds down, so together they never exceed the gap, and the 64-bit product
    // cannot overflow.
    earlier.postRoll = static_cast<int32_t>(gap * p / (p + q));
    later.preRoll = static_cast<int32_t>(gap * q / (p + q));
    GuidexLog(GUIDEX_LOG_INFO, "Postroll conflict (time adjusted): %s | end time %s -> %s",
              PvrxDescribeJob(earlier).c_str(), hhmm(earlier.endTime + p).c_str(),
              hhmm(earlier.endTime + earlier.postRoll).c_str());
    GuidexLog(GUIDEX_LOG_INFO, "Preroll conflict (time adjusted): %s | start time %s -> %s",
              PvrxDescribeJob(later).c_str(), hhmm(later.startTime - q).c_str(),
              hhmm(later.startTime - later.preRoll).c_str());
}

void PvrxTakeTimerWindow(const CQRTTime& rStart, const CQRTTime& rEnd, PvrxJob& job) {
    const long long pre = job.startTime - rStart;
    const long long post = rEnd - job.endTime;
    // For a programme at 20:15, a timer from 20:05 gives 600 seconds of pre-roll; one from 20:20
    // gives -300, which becomes 0, so the job's window may be wider than the timer's.
    job.preRoll = static_cast<int32_t>(std::max(0LL, pre));
    job.postRoll = static_cast<int32_t>(std::max(0LL, post));
}

bool PvrxJobIdNames(const char* jobId, const char* uid, size_t uidSize) {
    const size_t idSize = sizeof(VorlexJobTimerRecording::jobId);
    // The lengths are compared too, so "123" does not name "1234". Two empty texts do match, which
    // is why the searches handle an empty identity before they call this.
    return strnlen(uid, uidSize) == strnlen(jobId, idSize) && strncmp(uid, jobId, std::min(uidSize, idSize)) == 0;
}

int PvrxFindWebJobOf(const VorlexTimerRecording& r, const char* jobId, const PvrxJobList& list, PvrxJob& out) {
    if (!jobId || !*jobId) return PvrxFindWebJob(r, list, out);
    for (const PvrxJob& j : list) {
        if (!PvrxJobIdNames(jobId, j.uid, sizeof j.uid)) continue;
        out = j;
        PvrxTakeTimerWindow(PvrxRecordingTime(r.start), PvrxRecordingTime(r.end), out);
        return 0;
    }
    // An identity that no job carries ends the search. Falling back to the title here could attach
    // the timer to a different job.
    return kPvrxNoWebJob;
}

void PvrxBuildJobTimerRecording(VorlexJobTimerRecording& out, const PvrxJob& job) {
    std::memset(out.jobId, 0, sizeof out.jobId);
    PvrxBuildTimerRecording(out.recording, job);
    // Has to come after PvrxBuildTimerRecording, which clears the recording and writes the plain
    // timer version.
    out.recording.version = VORLEX_VERSION_JOB_TIMER;
    copyText(out.jobId, job.uid, sizeof job.uid, sizeof out.jobId - 1);
}

std::string PvrxJobIdText(const VorlexJobTimerRecording& r) {
    return std::string(r.jobId, strnlen(r.jobId, sizeof r.jobId));
}

bool PvrxIsTimerOfJob(const VorlexTimerRecording& r, const CQRTTime& rStart, const CQRTTime& rEnd,
                      const VorlexChannel& channel, const PvrxJobWindow& window, const char* title,
                      size_t titleSize) {
    if (!PvrxSameChannel(r.channel, channel)) return false;
    if (!(PvrxOverlapFlags(rStart, rEnd, window.start - window.preRoll, window.end + window.postRoll) &
          kPvrxMidpointInside))
        return false;
    // The recording carries the title as it was set: cut to what the record holds.
    char setTitle[sizeof r.title];
    copyText(setTitle, title, titleSize, sizeof r.title - 1);
    // Comparing the uncut title would miss every timer whose job title is longer than the record's
    // field.
    return strncmp(setTitle, r.title, sizeof r.title) == 0;
}

int PvrxFindWebJob(const VorlexTimerRecording& r, const PvrxJobList& list, PvrxJob& out) {
    const CQRTTime rStart = PvrxRecordingTime(r.start), rEnd = PvrxRecordingTime(r.end);
    for (const PvrxJob& j : list) {
        // The first match wins, so the list's order decides when several jobs fit.
        if (!PvrxIsTimerOfJob(r, rStart, rEnd, j.localChannel, PvrxWindowOf(j), j.title, sizeof j.title)) continue;
        out = j;
        PvrxTakeTimerWindow(rStart, rEnd, out);
        return 0;
    }
    return kPvrxNoWebJob;
}

std::string PvrxDescribeJob(const PvrxJob& job) {
    // The fields are copied first because they may lack a terminator, which joining them as C
    // strings would need.
    char uid[sizeof job.uid], action[sizeof job.action], title[sizeof job.title];
    copyText(uid, job.uid, sizeof job.uid, sizeof uid - 1);
    copyText(action, job.action, sizeof job.action, sizeof action - 1);
    copyText(title, job.title, sizeof job.title, sizeof title - 1);
    std::string start = job.startTime.Format("%H:%M %d.%m");
    std::string line = start + ", [" + action + "] \"" + title + "\" (" + uid + ")";
    return line;
}

std::string PvrxDescribeRecording(const VorlexTimerRecording& r) {
    char name[sizeof r.channel.name], title[sizeof r.title];
    copyText(name, r.channel.name, sizeof r.channel.name, sizeof name - 1);
    copyText(title, r.title, sizeof r.title, sizeof title - 1);
    char buf[sizeof name + sizeof title + 16];
    std::snprintf(buf, sizeof buf, "%02d:%02d [%s] %s", r.start.hour, r.start.minute, name, title);
    return buf;
}
