#include "tray/pvr/PvrxSettings.h"

#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tray/pvr/PvrxRules.h"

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
    job.preRoll = static_cast<int32_t>(key.queryDWORD(kPvrxTimingPre, 0));
    job.postRoll = static_cast<int32_t>(key.queryDWORD(kPvrxTimingPost, 0));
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
