#pragma once
// One request from an exported function to a session's worker.
//
// Hand-over: the caller and the worker each own one share of the record; whoever drops the last
// share frees it, so it is released exactly once whatever the order of events. The worker works
// only on the record's own storage (cursor, space, channel and timer records): the pointers
// below point there, never into caller memory. A caller whose wait succeeded copies the results
// out; one that gave up sets cancelEvent and leaves, and nothing is written for it any more.
// `handover` orders the worker's "done" against the caller's "cancel", so a request completed
// at the moment the wait ran out counts as done.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "pvrapi/Vorlex.h"
#include "pvrapi/VorlexEvent.h"

struct VorlexRequest {
    VorlexEvent* doneEvent = nullptr;    // set by the worker when the request is complete
    VorlexEvent* cancelEvent = nullptr;  // set by the caller when it stopped waiting
    uint32_t recordingId = 0;
    int32_t qualityCode = 0;
    uint32_t duration = 0;
    int32_t* cursor = nullptr;
    uint64_t* spaceOut = nullptr;
    VorlexTimerRecording* recording = nullptr;
    VorlexChannel* channel = nullptr;
    char* channelKey = nullptr;  // the key of a VorlexChannelEx; null for a plain channel
    // The job identity of a version 0x0102 timer record (jobIdStore); null for the older record.
    char* jobId = nullptr;
    int32_t result = 0;

    // Private storage of the results.
    int32_t cursorStore = 0;
    uint64_t spaceStore = 0;
    VorlexTimerRecording recordingStore{};
    VorlexChannel channelStore{};
    char channelKeyStore[sizeof(VorlexChannelEx::key)] = {};
    char jobIdStore[sizeof(VorlexJobTimerRecording::jobId)] = {};

    std::mutex handover;
    bool completed = false;
    std::atomic<int> shares{2};
};

// A zeroed request without events; null when memory is short.
VorlexRequest* VorlexNewRequest();
// Creates both events; false (nothing kept) when either cannot be made.
bool VorlexCreateEvents(VorlexRequest* request);
// Drops one share; the last one closes the events and frees the record.
void VorlexReleaseRequest(VorlexRequest* request);
// Worker side: sets doneEvent unless the caller gave up, then drops the worker's share.
void VorlexCompleteRequest(VorlexRequest* request);
// Caller side, after its wait: true when the request was completed (results may be read),
// false when the caller gives up (cancelEvent set). The caller's share is not dropped here.
bool VorlexFinishWait(VorlexRequest* request, bool signalled);
