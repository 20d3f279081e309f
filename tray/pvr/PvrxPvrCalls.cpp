#include "tray/pvr/PvrxPvrCalls.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<uint64_t> gCalls{0};
inline void count() { gCalls.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

uint64_t PvrxPvrCallCount() { return gCalls.load(); }
void PvrxResetPvrCallCount() { gCalls.store(0); }

int32_t PvrxCallGetFirstChannel(uint32_t session, int32_t* cursor, VorlexChannel* channel) {
    count();
    return VorlexGetFirstChannel(session, cursor, channel);
}
int32_t PvrxCallGetNextChannel(uint32_t session, int32_t* cursor, VorlexChannel* channel) {
    count();
    return VorlexGetNextChannel(session, cursor, channel);
}
int32_t PvrxCallGetFirstTimer(uint32_t session, int32_t* cursor, VorlexTimerRecording* recording) {
    count();
    return VorlexGetFirstTimerRecording(session, cursor, recording);
}
int32_t PvrxCallGetNextTimer(uint32_t session, int32_t* cursor, VorlexTimerRecording* recording) {
    count();
    return VorlexGetNextTimerRecording(session, cursor, recording);
}
int32_t PvrxCallSetTimer(uint32_t session, VorlexTimerRecording* recording) {
    count();
    return VorlexSetTimerRecording(session, recording);
}
int32_t PvrxCallDeleteTimer(uint32_t session, uint32_t id) {
    count();
    return VorlexDeleteTimerRecording(session, id);
}

int32_t PvrxListChannels(uint32_t session, const std::function<bool(const VorlexChannel&)>& visit) {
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
