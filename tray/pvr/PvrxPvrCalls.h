#pragma once
// The PVR access calls of the extension, each counted (the benchmark reports the count), and
// the channel listing that the channel database and the dialog share. While a plan is in use
// on the thread (PvrxPlan.h), the timer calls go to the plan.
#include <chrono>
#include <cstdint>
#include <functional>

#include "pvrapi/Vorlex.h"

// Calls made since the process started (or the last reset), from every thread.
uint64_t PvrxPvrCallCount();
void PvrxResetPvrCallCount();
// How long the calling thread's last PVR call took (a failure after a long wait is a PVR
// that does not answer, not one that refused).
std::chrono::milliseconds PvrxLastCallDuration();

int32_t PvrxCallGetFirstChannel(uint32_t session, int32_t* cursor, VorlexChannel* channel);
int32_t PvrxCallGetNextChannel(uint32_t session, int32_t* cursor, VorlexChannel* channel);
int32_t PvrxCallGetFirstTimer(uint32_t session, int32_t* cursor, VorlexTimerRecording* recording);
int32_t PvrxCallGetNextTimer(uint32_t session, int32_t* cursor, VorlexTimerRecording* recording);
int32_t PvrxCallSetTimer(uint32_t session, VorlexTimerRecording* recording);
int32_t PvrxCallDeleteTimer(uint32_t session, uint32_t id);

// Lists the PVR's channels with one cursor and one record (version 256, other bytes cleared)
// until a call does not return 0 or `visit` returns false. Returns the code of the call that
// ended the listing (111 at its normal end), or 0 when `visit` stopped it.
int32_t PvrxListChannels(uint32_t session, const std::function<bool(const VorlexChannel&)>& visit);
// The same with the extended record: `visit` gets each channel as a plain record (version
// 256) and the engine's key of it (empty when the engine gives none).
int32_t PvrxListKeyedChannels(uint32_t session,
                              const std::function<bool(const VorlexChannel&, const char* key)>& visit);
