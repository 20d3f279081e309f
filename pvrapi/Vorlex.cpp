// The exported functions: argument checks, the request record, posting to the session's worker
// and waiting for it. Nothing here touches the engine.
#include "pvrapi/Vorlex.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/Variant.h"
#include "platform/SysLog.h"
#include "pvrapi/CThreadCore.h"
#include "pvrapi/VorlexLimits.h"
#include "pvrapi/VorlexMessages.h"
#include "pvrapi/VorlexSessions.h"

namespace {

bool TimerVersionsOk(const VorlexTimerRecording* r) {
    return (r->version == VORLEX_VERSION_TIMER || r->version == VORLEX_VERSION_JOB_TIMER) &&
           r->channel.version == VORLEX_VERSION_CHANNEL && r->start.version == VORLEX_VERSION_DATETIME &&
           r->end.version == VORLEX_VERSION_DATETIME;
}

// The job identity behind a record of version 0x0102; null for the older record, whose caller
// gave only its 5672 bytes.
char* JobIdOf(VorlexTimerRecording* r) {
    return r->version == VORLEX_VERSION_JOB_TIMER ? reinterpret_cast<VorlexJobTimerRecording*>(r)->jobId
                                                  : nullptr;
}

void TakeJobId(VorlexRequest* r, const char* jobId) {
    if (!jobId) return;
    std::memcpy(r->jobIdStore, jobId, sizeof r->jobIdStore);
    r->jobId = r->jobIdStore;
}

// Minutes since a fixed day, or false for a date-time that does not exist.
bool CalendarMinutes(const VorlexDateTime& d, int64_t* minutes) {
    engine::DateValue v;
    v.year = d.year;
    v.month = d.month;
    v.day = d.day;
    v.hour = d.hour;
    v.minute = d.minute;
    if (!v.IsValid()) return false;
    // Days from the civil calendar (proleptic Gregorian), no time zone involved.
    int64_t y = v.year - (v.month <= 2 ? 1 : 0);
    // Rounds down for negative years too: y = -1 gives -400 / 400 = -1, where plain division would
    // give 0 and a negative yoe.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Months are counted from March (March 0, February 11), with January and February moved to the
    // year before, so a leap day falls at the end of the counted year.
    int64_t mp = (v.month + 9) % 12;
    // The fraction yields the days before month mp: 0 for March, 155 / 5 = 31 for April, 308 / 5 =
    // 61 for May.
    int64_t doy = (153 * mp + 2) / 5 + v.day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years. 29 February 2024 has y 2023, yoe 23, doy 365, doe
    // 8765 and days 739250; 1 March has yoe 24, doy 0, doe 8766 and days 739251, the day after.
    int64_t days = era * 146097 + doe;
    *minutes = days * 1440 + v.hour * 60 + v.minute;
    return true;
}

// Compares whole minutes: 20:00 to 20:01 is too short, 20:02 is accepted, and an end before the
// start gives a negative difference and is refused as well. Across midnight, 23:59 to 00:01 counts
// as 2.
bool DurationTooShort(const VorlexTimerRecording* r) {
    int64_t start = 0, end = 0;
    // A start or end that does not exist counts as too short, so the caller gets
    // VORLEX_ERR_TOO_SHORT and not a code about the date.
    if (!CalendarMinutes(r->start, &start) || !CalendarMinutes(r->end, &end)) return true;
    return end - start <= 1;
}

// How long the last answer to each kind of request took, in microseconds: a caller looks
// before it blocks only for a kind that was answered within the spin (a delete, a disk
// question), not for one that waits on VDR for longer (a listing, a set), where looking
// would only burn the time.
std::atomic<uint32_t> g_lastAnswerUs[32];

std::atomic<uint32_t>& LastAnswer(uint32_t message) {
    return g_lastAnswerUs[(message - VORLEX_WM_USER) % 32];
}

// Session checks, posting and waiting. fill sets the request's inputs and points its output
// pointers at its own storage; copyOut copies the results to the caller when it still waits.
template <class Fill, class CopyOut>
int32_t Serve(uint32_t session, uint32_t message, Fill fill, CopyOut copyOut) {
    VorlexRequest* r = VorlexNewRequest();
    if (!r) return VORLEX_ERR_FAILED;
    std::shared_ptr<CThreadCore> worker = vorlex_sessions::FindWorker(session);
    if (!worker) {
        delete r;
        return VORLEX_ERR_INVALID_ID;
    }
    if (!VorlexCreateEvents(r)) {
        delete r;
        return VORLEX_ERR_FAILED;
    }
    fill(r);
    if (!worker->PostRequest(message, r)) {
        // The worker has ended: it will never hold its share.
        VorlexReleaseRequest(r);
        VorlexReleaseRequest(r);
        return VORLEX_ERR_FAILED;
    }
    const auto posted = std::chrono::steady_clock::now();
    const bool quick = LastAnswer(message).load(std::memory_order_relaxed) <= kVorlexSpin.count();
    const bool signalled =
        r->doneEvent->Wait(VorlexRequestLimit(), quick ? kVorlexSpin : std::chrono::microseconds(0));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - posted);
    LastAnswer(message).store(static_cast<uint32_t>(std::min<long long>(took.count(), UINT32_MAX)),
                              std::memory_order_relaxed);
    if (!VorlexFinishWait(r, signalled)) {
        VorlexReleaseRequest(r);  // the worker releases the rest when it completes
        return VORLEX_ERR_FAILED;
    }
    copyOut(r);
    const int32_t result = r->result;
    VorlexReleaseRequest(r);
    return result;
}

int32_t ChannelRequest(uint32_t session, uint32_t message, int32_t* cursor, VorlexChannel* channel) {
    if (!channel || !cursor) return VORLEX_ERR_FAILED;
    if (channel->version != VORLEX_VERSION_CHANNEL && channel->version != VORLEX_VERSION_CHANNEL_EX)
        return VORLEX_ERR_STRUCT_VERSION;
    // The version says the record is the head of a VorlexChannelEx.
    char* key = channel->version == VORLEX_VERSION_CHANNEL_EX ? reinterpret_cast<VorlexChannelEx*>(channel)->key
                                                              : nullptr;
    if (message == VM_NEXT_CHANNEL) {
        // As for timers: the channels converted at the first call, without a hand-off.
        std::shared_ptr<CThreadCore> worker = vorlex_sessions::FindWorker(session);
        if (!worker) return VORLEX_ERR_INVALID_ID;
        int32_t result = VORLEX_OK;
        if (worker->ServeNextChannelHere(cursor, channel, key, &result)) return result;
    }
    return Serve(
        session, message,
        [&](VorlexRequest* r) {
            r->cursorStore = *cursor;
            r->channelStore = *channel;
            r->cursor = &r->cursorStore;
            r->channel = &r->channelStore;
            if (key) {
                std::memcpy(r->channelKeyStore, key, sizeof r->channelKeyStore);
                r->channelKey = r->channelKeyStore;
            }
        },
        [&](VorlexRequest* r) {
            *cursor = r->cursorStore;
            *channel = r->channelStore;
            if (key) std::memcpy(key, r->channelKeyStore, sizeof r->channelKeyStore);
        });
}

int32_t TimerRequest(uint32_t session, uint32_t message, int32_t* cursor,
                     VorlexTimerRecording* recording) {
    if (!recording || !cursor) return VORLEX_ERR_FAILED;
    if (!TimerVersionsOk(recording)) return VORLEX_ERR_STRUCT_VERSION;
    if (message == VM_NEXT_TIMER || message == VM_NEXT_RECORDED) {
        // A listing goes on from the items converted at its first call, without a hand-off.
        std::shared_ptr<CThreadCore> worker = vorlex_sessions::FindWorker(session);
        if (!worker) return VORLEX_ERR_INVALID_ID;
        int32_t result = VORLEX_OK;
        if (worker->ServeNextHere(message == VM_NEXT_TIMER, cursor, recording, JobIdOf(recording), &result))
            return result;
    }
    char* const jobId = JobIdOf(recording);
    return Serve(
        session, message,
        [&](VorlexRequest* r) {
            r->cursorStore = *cursor;
            r->recordingStore = *recording;
            r->cursor = &r->cursorStore;
            r->recording = &r->recordingStore;
            TakeJobId(r, jobId);
        },
        [&](VorlexRequest* r) {
            *cursor = r->cursorStore;
            *recording = r->recordingStore;
            if (jobId) std::memcpy(jobId, r->jobIdStore, sizeof r->jobIdStore);
        });
}

int32_t SpaceRequest(uint32_t session, uint32_t message, int32_t quality, uint32_t duration,
                     uint64_t* space) {
    if (!space) return VORLEX_ERR_FAILED;
    return Serve(
        session, message,
        [&](VorlexRequest* r) {
            r->qualityCode = quality;
            r->duration = duration;
            // Starts from the caller's value, so a request that sets no space hands the same
            // number back.
            r->spaceStore = *space;
            r->spaceOut = &r->spaceStore;
        },
        [&](VorlexRequest* r) { *space = r->spaceStore; });
}

void LogAbandoned(uint32_t handle, const char* when) {
    VelkSysLog(LOG_WARNING, std::string("Vorlex: worker ") + std::to_string(handle) +
                                " did not end " + when + "; left to end by itself");
}

}  // namespace

extern "C" {

int32_t VorlexOpen(uint32_t* session) {
    // A null pointer could not take the handle: nothing is started.
    if (!session) return VORLEX_ERR_LOAD;
    std::shared_ptr<CThreadCore> worker;
    // Exceptions are stopped here because they must not cross the C interface.
    try {
        worker = std::make_shared<CThreadCore>();
    } catch (...) {
        return VORLEX_ERR_LOAD;
    }
    if (!worker->CreateThread()) return VORLEX_ERR_LOAD;
    auto startEvent = std::make_shared<VorlexEvent>(false);
    // The event is attached before the thread is resumed; otherwise start-up could finish with
    // nothing to signal, and the wait below would run to its limit.
    worker->SetStartEvent(startEvent);
    worker->ResumeThread();
    const uint32_t handle = worker->threadId();
    *session = handle;

    if (!startEvent->Wait(VorlexStartLimit())) {
        // Never killed: it quits as soon as its start-up returns, and frees itself.
        worker->Abandon();
        LogAbandoned(handle, "its start-up in time");
        return VORLEX_ERR_LOAD;
    }
    // The event tells that start-up is over, not that it succeeded. After a failure the thread
    // gets a limited time to end, and the caller gets VORLEX_ERR_LOAD either way.
    if (!worker->started()) {
        if (!worker->thread()->ended.Wait(VorlexEndLimit())) LogAbandoned(handle, "after a failed start");
        return VORLEX_ERR_LOAD;
    }
    // Only a started worker is entered in the session table, although the caller's variable
    // already holds the handle after a failed open too.
    vorlex_sessions::Insert(handle, worker->thread(), worker);
    return VORLEX_OK;
}

int32_t VorlexClose(uint32_t session) {
    std::shared_ptr<VorlexThread> thread;
    std::shared_ptr<CThreadCore> worker;
    // Taking the session out first makes this call the one that ends the worker; a handle that is
    // not found gives VORLEX_ERR_FAILED, not VORLEX_ERR_INVALID_ID.
    if (!vorlex_sessions::Remove(session, &thread, &worker)) return VORLEX_ERR_FAILED;
    thread->queue.Post(VM_QUIT_WORKER, 0, 0);
    int32_t result = VORLEX_OK;
    if (!thread->ended.Wait(VorlexEndLimit())) {
        LogAbandoned(session, "within its limit");
        result = VORLEX_ERR_FAILED;
    }
    worker.reset();  // freed now, or by its thread when that ends
    return result;
}

int32_t VorlexGetFirstChannel(uint32_t session, int32_t* cursor, VorlexChannel* channel) {
    return ChannelRequest(session, VM_FIRST_CHANNEL, cursor, channel);
}

int32_t VorlexGetNextChannel(uint32_t session, int32_t* cursor, VorlexChannel* channel) {
    return ChannelRequest(session, VM_NEXT_CHANNEL, cursor, channel);
}

int32_t VorlexGetFirstTimerRecording(uint32_t session, int32_t* cursor,
                                     VorlexTimerRecording* recording) {
    return TimerRequest(session, VM_FIRST_TIMER, cursor, recording);
}

int32_t VorlexGetNextTimerRecording(uint32_t session, int32_t* cursor,
                                    VorlexTimerRecording* recording) {
    return TimerRequest(session, VM_NEXT_TIMER, cursor, recording);
}

int32_t VorlexGetFirstRecordedVC(uint32_t session, int32_t* cursor,
                                 VorlexTimerRecording* recording) {
    return TimerRequest(session, VM_FIRST_RECORDED, cursor, recording);
}

int32_t VorlexGetNextRecordedVC(uint32_t session, int32_t* cursor,
                                VorlexTimerRecording* recording) {
    return TimerRequest(session, VM_NEXT_RECORDED, cursor, recording);
}

int32_t VorlexSetTimerRecording(uint32_t session, VorlexTimerRecording* recording) {
    if (!recording) return VORLEX_ERR_FAILED;
    if (!TimerVersionsOk(recording)) return VORLEX_ERR_STRUCT_VERSION;
    if (DurationTooShort(recording)) return VORLEX_ERR_TOO_SHORT;
    return Serve(
        session, VM_SET_TIMER,
        [&](VorlexRequest* r) {
            r->recordingStore = *recording;
            r->recording = &r->recordingStore;
            TakeJobId(r, JobIdOf(recording));
        },
        [&](VorlexRequest* r) { recording->id = r->recordingStore.id; });
}

int32_t VorlexDeleteTimerRecording(uint32_t session, uint32_t id) {
    // The id goes in by value and the outcome is the result code alone, so there is nothing to
    // copy back.
    return Serve(
        session, VM_DELETE_TIMER, [&](VorlexRequest* r) { r->recordingId = id; },
        [](VorlexRequest*) {});
}

int32_t VorlexGetDiskSpaceLeft(uint32_t session, uint64_t* space) {
    return SpaceRequest(session, VM_DISK_SPACE_LEFT, 0, 0, space);
}

int32_t VorlexGetDiskSpaceRequired(uint32_t session, int32_t quality, uint32_t duration,
                                   uint64_t* space) {
    // Turns recording modes 1, 2 and 3 into the codes 4, 2 and 1; other values become 0 and are
    // still sent to the worker.
    int32_t code = quality == 1 ? 4 : quality == 2 ? 2 : quality == 3 ? 1 : 0;
    return SpaceRequest(session, VM_DISK_SPACE_REQUIRED, code, duration, space);
}

int32_t VorlexXVRIsRecording(uint32_t session) {
    // The answer travels as the result code itself, VORLEX_IS_RECORDING or VORLEX_OK, so neither
    // step has work to do.
    return Serve(session, VM_IS_RECORDING, [](VorlexRequest*) {}, [](VorlexRequest*) {});
}

// One entry point under four names.
__attribute__((visibility("hidden"))) int32_t VorlexNotSupportedEntry(void) {
    return VORLEX_ERR_FAILED;
}
// An alias names its target by symbol and needs it defined in the same translation unit, so the
// entry point has to stay in this file and inside extern "C", where its name is not mangled.
int32_t VorlexSetNameRecordedVC(void) __attribute__((nothrow, alias("VorlexNotSupportedEntry")));
int32_t VorlexSetMemoRecordedVC(void) __attribute__((nothrow, alias("VorlexNotSupportedEntry")));
int32_t VorlexDeleteRecordedVC(void) __attribute__((nothrow, alias("VorlexNotSupportedEntry")));
int32_t VorlexModifyChannel(void) __attribute__((nothrow, alias("VorlexNotSupportedEntry")));

}  // extern "C"
