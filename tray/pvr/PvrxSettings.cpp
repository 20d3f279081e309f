/*
 * Reads and writes the PVR extension's registry values, and reads one flag from the PVR software's
 * own key. The control page goes through PvrxReadControlChoice and PvrxSaveControlChoice, which
 * deal in list indexes. A save also stores the values behind those indexes, and these are what
 * PvrxLoadJobSettings and PvrxIsRemotePriority read back. No state is kept between calls, so a
 * saved change is seen by the next call that reads.
 */
#include "tray/pvr/PvrxSettings.h"

#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tray/pvr/PvrxRules.h"

// The defaults agree with each other: priority index 1 is the list entry whose value is 0, and
// both timing indexes 0 stand for 0 seconds.
bool PvrxCreateDefaultSettings() {
    QRTRegKey key;
    if (key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey)) {
        key.close();
        return true;
    }
    // The key and its defaults in one write of the hive; a key someone else made meanwhile
    // keeps its values.
    key.createWithValues(HKEY_LOCAL_MACHINE, kVelkPvrxKey,
                         {QRTRegKey::dwordValue(kPvrxTimingPre, 0), QRTRegKey::dwordValue(kPvrxTimingPost, 0),
                          QRTRegKey::dwordValue(kPvrxQuality, kPvrxDefaultRecordingMode),
                          QRTRegKey::dwordValue(kPvrxPriorityIdx, 1), QRTRegKey::dwordValue(kPvrxPrioIsRemote, 0),
                          QRTRegKey::dwordValue(kPvrxTimingPreIdx, 0), QRTRegKey::dwordValue(kPvrxTimingPostIdx, 0),
                          QRTRegKey::dwordValue(kPvrxQualityIdx, 0)});
    const bool made = key.isOpen();
    key.close();
    return made;
}

bool PvrxLoadJobSettings(PvrxJob& job) {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey)) {
        job.preRoll = 0;
        job.postRoll = 0;
        job.recordingMode = kPvrxDefaultRecordingMode;
        return false;
    }
    // Rolls are taken as stored, with no range check here: a DWORD of 0xFFFFFFFF becomes -1, which
    // PvrxClampRoll would turn into 0.
    job.preRoll = static_cast<int32_t>(key.queryDWORD(kPvrxTimingPre, 0));
    job.postRoll = static_cast<int32_t>(key.queryDWORD(kPvrxTimingPost, 0));
    // The mode is 16 bits wide, so the zero test must follow the mask: 0x10000 is cut to 0 and
    // then becomes 2.
    job.recordingMode = static_cast<uint16_t>(key.queryDWORD(kPvrxQuality, 0) & 0xFFFF);
    if (job.recordingMode == 0) job.recordingMode = kPvrxDefaultRecordingMode;
    key.close();
    return true;
}

uint32_t PvrxIsRemotePriority() {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey)) return 0;
    uint32_t value = key.queryDWORD(kPvrxPrioIsRemote, 0);
    key.close();
    return value;
}

// Relies on kPvrxTimingList ascending, so that its ends are the limits: -60 becomes 0, 9000
// becomes 7200, and 100 stays although no entry has it.
int32_t PvrxClampRoll(int32_t seconds, bool* clamped) {
    const int32_t low = static_cast<int32_t>(kPvrxTimingList.front().value);
    const int32_t high = static_cast<int32_t>(kPvrxTimingList.back().value);
    const int32_t value = seconds < low ? low : seconds > high ? high : seconds;
    if (clamped) *clamped = value != seconds;
    return value;
}

bool PvrxTunerSetupFinished() {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kPvrxPvrSystemKey)) return true;
    const uint32_t value = key.queryDWORD("TunerSettingsFinished", 1);
    key.close();
    return value != 0;
}

namespace {

// An index outside the list leaves the caller's value standing: with ten timings, 9 is taken and
// 10 is not.
void readIndex(QRTRegKey& key, const char* name, size_t count, uint32_t* index) {
    const uint32_t stored = key.queryDWORD(name, 0);
    if (stored < count) *index = stored;
}

}  // namespace

bool PvrxReadControlChoice(PvrxControlChoice* choice) {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey)) return false;
    readIndex(key, kPvrxPriorityIdx, kPvrxPriorityList.size(), &choice->priority);
    readIndex(key, kPvrxTimingPreIdx, kPvrxTimingList.size(), &choice->preRoll);
    readIndex(key, kPvrxTimingPostIdx, kPvrxTimingList.size(), &choice->postRoll);
    readIndex(key, kPvrxQualityIdx, kPvrxQualityList.size(), &choice->quality);
    return true;
}

bool PvrxSaveControlChoice(const PvrxControlChoice& c) {
    // All four indexes are checked before the first write, since they are used below to index the
    // lists.
    if (c.priority >= kPvrxPriorityList.size() || c.preRoll >= kPvrxTimingList.size() ||
        c.postRoll >= kPvrxTimingList.size() || c.quality >= kPvrxQualityList.size())
        return false;
    PvrxCreateDefaultSettings();
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey, true)) {
        GuidexLog(GUIDEX_LOG_ERROR, "PropChannel: Save failed no key found!");
        return false;
    }
    bool ok = key.setValue(kPvrxPriorityIdx, c.priority);
    // setValue stands before && so that a failed write does not keep the later values from being
    // tried; ok still ends up false.
    ok = key.setValue(kPvrxPrioIsRemote, uint32_t{c.priority == 0 ? 1u : 0u}) && ok;
    ok = key.setValue(kPvrxTimingPreIdx, c.preRoll) && ok;
    // Index and value must be written as a pair, or the page would show one roll and the jobs get
    // another: index 3 goes with 300 seconds.
    ok = key.setValue(kPvrxTimingPre, kPvrxTimingList[c.preRoll].value) && ok;
    ok = key.setValue(kPvrxTimingPostIdx, c.postRoll) && ok;
    ok = key.setValue(kPvrxTimingPost, kPvrxTimingList[c.postRoll].value) && ok;
    ok = key.setValue(kPvrxQualityIdx, c.quality) && ok;
    ok = key.setValue(kPvrxQuality, kPvrxQualityList[c.quality].value) && ok;
    return ok;
}
