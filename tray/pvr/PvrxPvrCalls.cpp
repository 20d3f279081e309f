/*
 * Passes the PVR library's calls on, adding each to a process-wide count and timing it for the
 * calling thread. A timer call first asks whether a plan is in use and then goes to the plan or to
 * the library; channel calls go to the library. The two channel listings are loops over these
 * wrappers, so their calls are counted and timed too. The duration belongs to the thread and the
 * next call overwrites it, so it must be read directly after the call it is about.
 */
#include "tray/pvr/PvrxPvrCalls.h"

#include <atomic>
#include <cstring>

#include <time.h>

#include "tray/pvr/PvrxPlan.h"

namespace {
std::atomic<uint64_t> gCalls{0};
thread_local std::chrono::milliseconds tLastCall{0};

// Monotonic milliseconds from the clock's coarse reading: a listing makes millions of calls,
// and what is asked of a call's time is whether it waited seconds.
std::chrono::milliseconds coarseNow() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    // The nanosecond part is cut to whole milliseconds: 5 s and 250,900,000 ns give 5250 ms. The
    // coarse clock advances in steps of some milliseconds, so a quick call often measures as 0.
    return std::chrono::seconds(ts.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(ts.tv_nsec));
}

// Counts the call and times it.
template <class Call>
int32_t timed(Call call) {
    // Relaxed order is enough because the count guards no other data.
    gCalls.fetch_add(1, std::memory_order_relaxed);
    const auto begin = coarseNow();
    const int32_t rc = call();
    tLastCall = coarseNow() - begin;
    return rc;
}
}  // namespace

std::chrono::milliseconds PvrxLastCallDuration() { return tLastCall; }

uint64_t PvrxPvrCallCount() { return gCalls.load(); }
void PvrxResetPvrCallCount() { gCalls.store(0); }

int32_t PvrxCallGetFirstChannel(uint32_t session, int32_t* cursor, VorlexChannel* channel) {
    return timed([&] { return VorlexGetFirstChannel(session, cursor, channel); });
}
int32_t PvrxCallGetNextChannel(uint32_t session, int32_t* cursor, VorlexChannel* channel) {
    return timed([&] { return VorlexGetNextChannel(session, cursor, channel); });
}
int32_t PvrxCallGetFirstTimer(uint32_t session, int32_t* cursor, VorlexTimerRecording* recording) {
    // The plan is looked up again at every call. One listing must therefore run wholly inside or
    // wholly outside a plan, or a cursor set by one source would be continued by the other.
    if (PvrxPlan* plan = PvrxPlanInUse()) return timed([&] { return plan->GetFirstTimer(session, cursor, recording); });
    return timed([&] { return VorlexGetFirstTimerRecording(session, cursor, recording); });
}
int32_t PvrxCallGetNextTimer(uint32_t session, int32_t* cursor, VorlexTimerRecording* recording) {
    if (PvrxPlan* plan = PvrxPlanInUse()) return timed([&] { return plan->GetNextTimer(session, cursor, recording); });
    return timed([&] { return VorlexGetNextTimerRecording(session, cursor, recording); });
}
int32_t PvrxCallSetTimer(uint32_t session, VorlexTimerRecording* recording) {
    if (PvrxPlan* plan = PvrxPlanInUse()) return timed([&] { return plan->SetTimer(*recording); });
    return timed([&] { return VorlexSetTimerRecording(session, recording); });
}
int32_t PvrxCallDeleteTimer(uint32_t session, uint32_t id) {
    if (PvrxPlan* plan = PvrxPlanInUse()) return timed([&] { return plan->DeleteTimer(id); });
    return timed([&] { return VorlexDeleteTimerRecording(session, id); });
}

int32_t PvrxListChannels(uint32_t session, const std::function<bool(const VorlexChannel&)>& visit) {
    // One record serves the whole listing, so the reference given to `visit` holds its channel
    // only until `visit` returns; what is needed later must be copied.
    VorlexChannel channel;
    std::memset(&channel, 0, sizeof channel);
    channel.version = VORLEX_VERSION_CHANNEL;
    int32_t cursor = 0;
    int32_t rc = PvrxCallGetFirstChannel(session, &cursor, &channel);
    while (rc == 0) {
        if (!visit(channel)) return 0;
        rc = PvrxCallGetNextChannel(session, &cursor, &channel);
    }
    return rc;
}

int32_t PvrxListKeyedChannels(uint32_t session,
                              const std::function<bool(const VorlexChannel&, const char* key)>& visit) {
    VorlexChannelEx channel;
    std::memset(&channel, 0, sizeof channel);
    channel.channel.version = VORLEX_VERSION_CHANNEL_EX;
    int32_t cursor = 0;
    int32_t rc = PvrxCallGetFirstChannel(session, &cursor, &channel.channel);
    while (rc == 0) {
        // `visit` gets a copy because the version has to change to the plain one; changing it in
        // `channel` itself would make the next call present a plain record.
        VorlexChannel plain = channel.channel;
        plain.version = VORLEX_VERSION_CHANNEL;
        // Forces an end into the key, since `visit` reads it as a C string; a key filling the
        // whole array loses its last byte.
        channel.key[sizeof channel.key - 1] = '\0';
        if (!visit(plain, channel.key)) return 0;
        rc = PvrxCallGetNextChannel(session, &cursor, &channel.channel);
    }
    return rc;
}
