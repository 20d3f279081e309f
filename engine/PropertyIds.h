#pragma once
// Numbers shared by the worker, the converter and the engines: item property ids, engine
// values of modes and types, engine statuses of verdicts and the recorder-status arrays.
#include <cstdint>

namespace engine {

// Item properties (GetItemProperty / PutProperty).
constexpr int32_t kPropKey = -1;             // reservations, recordings: text key
constexpr int32_t kPropTitle = -3;           // text
constexpr int32_t kPropDescription = 503;    // text
constexpr int32_t kPropStart = 307;          // date (local)
constexpr int32_t kPropEnd = 308;            // date (local)
constexpr int32_t kPropMappedCode = 212;     // text, through the code converter
constexpr int32_t kPropRecordingMode = 121;  // integer, engine quality value
constexpr int32_t kPropRecordingType = 144;  // integer, engine type value
constexpr int32_t kPropChannelId = 11147;    // channels, reservations: 100000 x channel number
constexpr int32_t kPropChannelFlags = 11149; // low five bits all 0: the entry is not usable
constexpr int32_t kPropChannelName = 234;    // channels: text
constexpr int32_t kPropChannelDetail = 11166;// channels: second text
constexpr int32_t kPropChannelKey = 11171;   // channels: text naming the channel whatever its number
constexpr int32_t kPropChannel158 = 158;     // channels: copied unchanged into a reservation
constexpr int32_t kPropChannel11150 = 11150; // channels: copied unchanged into a reservation
constexpr int32_t kProp140 = 140;            // reservations: written as 0
constexpr int32_t kProp103 = 103;            // reservations: written as 1
// reservations: text, the identity of the job behind the timer, kept with it and listed back
// (absent on timers that carry none). Our own property, not one of the original engine's.
constexpr int32_t kPropJobId = 11170;

constexpr int32_t kChannelIdFactor = 100000;
constexpr int32_t kChannelUsableMask = 0x1F;

// Engine quality values of a reservation (record modes 1, 2, 3 are written as 4, 2, 1).
constexpr int32_t kEngineQualityHigh = 4;
constexpr int32_t kEngineQualityStandard = 2;
constexpr int32_t kEngineQualityLow = 1;

// Engine statuses carried by a verdict event (VT_I4). The worker passes most through.
constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusParameter = 712;
constexpr int32_t kStatusStartTooFar = 805;
constexpr int32_t kStatusStartTooClose = 806;
constexpr int32_t kStatusEndTooClose = 807;
constexpr int32_t kStatusTooLong = 808;
constexpr int32_t kStatusTooShort = 809;
constexpr int32_t kStatusBadTime = 810;
constexpr int32_t kStatusUnknownMode = 814;       // worker: 803
constexpr int32_t kStatusModeNotAvailable = 815;  // worker: 813
constexpr int32_t kStatusBadChannel = 816;
constexpr int32_t kStatusChannelNotAvailable = 817;
constexpr int32_t kStatusNoCapacity = 820;
constexpr int32_t kStatusConflict = 821;
constexpr int32_t kStatusFailed = 822;            // any status the worker does not know: 822
constexpr int32_t kStatusPassed = 824;

// RecorderStatus arrays: an entry counts only with kind kStatusKindRecorder; the state gives a
// flag per name; a name with the "recording" or "active" flag and without "stopping" means a
// recording runs. Engines report each running recording as {kStatusKindRecorder,
// kRecStateActive, its key}.
constexpr int32_t kStatusKindRecorder = 0x1000;
constexpr int32_t kRecStateRecording = 0x6001;  // flag 0x10
constexpr int32_t kRecStateStopping = 0x6002;   // flag 0x100
constexpr int32_t kRecStateActive = 0x6005;     // flag 0x01

}  // namespace engine
