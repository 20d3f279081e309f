#pragma once
// Settings of the PVR extension: REG_DWORD values of HKLM "Software\velkforPC\velkweb\ruvo_ext".
// The control page edits them through the three lists below, storing for each list the
// chosen index and the value behind it; the processor reads only the values.
// Every function opens and closes the key itself, so any thread may call them.
#include <array>
#include <cstddef>
#include <cstdint>

struct PvrxJob;

// Value names.
inline constexpr const char* kPvrxPriorityIdx = "pvrxPriorityIdx";
inline constexpr const char* kPvrxPrioIsRemote = "pvrxPrioIsRemote";
inline constexpr const char* kPvrxTimingPreIdx = "pvrxTimingPreIdx";
inline constexpr const char* kPvrxTimingPre = "pvrxTimingPre";
inline constexpr const char* kPvrxTimingPostIdx = "pvrxTimingPostIdx";
inline constexpr const char* kPvrxTimingPost = "pvrxTimingPost";
inline constexpr const char* kPvrxQualityIdx = "pvrxQualityIdx";
inline constexpr const char* kPvrxQuality = "pvrxQuality";
inline constexpr const char* kPvrxIsVELKCheck = "pvrxIsVELKCheck";

// Recording mode used when "pvrxQuality" is 0 or missing (SP).
constexpr uint16_t kPvrxDefaultRecordingMode = 2;

// One entry of a list: the string id of its text and the value stored behind it.
// The index of an entry is its position in the list.
struct PvrxListEntry {
    int stringId;
    uint32_t value;
};

// Who wins a collision; the value is what "pvrxPrioIsRemote" gets.
inline constexpr std::array<PvrxListEntry, 2> kPvrxPriorityList{{
    {114, 1},  // "Web recording wins"
    {115, 0},  // "Local recording wins"
}};
// Pre- and post-roll in seconds, one list for both.
inline constexpr std::array<PvrxListEntry, 10> kPvrxTimingList{{
    {121, 0},     // "0 minutes"
    {122, 60},    // "1 minute"
    {117, 180},   // "3 minutes"
    {116, 300},   // "5 minutes"
    {123, 600},   // "10 minutes"
    {124, 900},   // "15 minutes"
    {125, 1800},  // "30 minutes"
    {126, 3600},  // "60 minutes"
    {127, 5400},  // "90 minutes"
    {128, 7200},  // "120 minutes"
}};
// Recording mode handed to the PVR.
inline constexpr std::array<PvrxListEntry, 2> kPvrxQualityList{{
    {119, 2},  // "SP"
    {118, 1},  // "HQ"
}};

// The control page's three lists as indexes (priority, pre-roll, post-roll, quality), starting
// from the page's own first selection.
struct PvrxControlChoice {
    uint32_t priority = 1;
    uint32_t preRoll = 0;
    uint32_t postRoll = 1;
    uint32_t quality = 1;
};
// The stored indexes, each one only when it is inside its list (as the page shows them).
// False when the key cannot be opened; the choice keeps what it held.
bool PvrxReadControlChoice(PvrxControlChoice* choice);
// What the control page saves: each list's index and the value behind it, and
// "pvrxPrioIsRemote". Indexes outside a list are refused (false, nothing written); a key
// that cannot be written is logged ("PropChannel: Save failed no key found!").
bool PvrxSaveControlChoice(const PvrxControlChoice& choice);

// Creates the key with its defaults when it is missing; an existing key is left alone, even
// when values are missing from it. True when the key exists afterwards.
bool PvrxCreateDefaultSettings();
// preRoll, postRoll and recordingMode of the job from the settings (mode 0 reads as 2).
// False when the key cannot be opened; the job then gets 0, 0 and 2.
bool PvrxLoadJobSettings(PvrxJob& job);
// "pvrxPrioIsRemote" (non-zero: web recordings win); 0 when the key cannot be opened.
uint32_t PvrxIsRemotePriority();

// A roll brought into what the control page offers (the timing list, 0 to 120 minutes). A
// hand-edited hive may hold anything; *clamped tells whether the value was changed.
int32_t PvrxClampRoll(int32_t seconds, bool* clamped = nullptr);

// The PVR software's own key, only read: "TunerSettingsFinished" says whether its channel
// set-up is finished.
inline constexpr const char* kPvrxPvrSystemKey =
    "SOFTWARE\\Ruvo Corporation\\KERU Entertainment\\1.0\\System";
// False only for an explicit "TunerSettingsFinished" 0; a missing key or value counts as set
// up (our own engines need no such step). Every mode that processes jobs asks this.
bool PvrxTunerSetupFinished();
