/*
 * Reads the schedule from the machine hive afresh on each call and reduces it to a state, a phrase
 * for the log or a comparable text. The order of tests in VelkReadScheduleState() sets the
 * precedence: switched off beats the 5-minute flag, which beats the day masks.
 */
#include "tray/SchedulerState.h"

#include <cstdint>

#include "sync/QRTRegKey.h"
#include "sync/Settings.h"

namespace {

constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

VelkScheduleState VelkReadScheduleState() {
    QRTRegKey schedule;
    if (!schedule.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey)) return VelkScheduleState::NoKey;
    if (schedule.queryDWORD("isAutoSync", 0) == 0) return VelkScheduleState::Off;
    if (schedule.queryDWORD("is5MinSync", 0) != 0) return VelkScheduleState::Set;
    QRTRegKey days;
    if (!days.open(schedule, schedule.queryDWORD("isCustomSchedule", 0) != 0 ? "Custom" : "Default"))
        return VelkScheduleState::NoDetails;
    for (const char* day : kDays) {
        // Bit 0 is never a sync hour (the computation starts at 1 o'clock).
        if ((days.queryDWORD(day, 0) & ~1u) != 0) return VelkScheduleState::Set;
    }
    return VelkScheduleState::NoSyncHours;
}

std::string VelkScheduleProblem(VelkScheduleState state) {
    switch (state) {
        case VelkScheduleState::NoKey: return "the schedule key is missing";
        case VelkScheduleState::NoDetails: return "the schedule's day settings are missing";
        case VelkScheduleState::NoSyncHours: return "the schedule names no sync hour";
        default: return std::string();
    }
}

bool VelkScheduleHasDetails() {
    QRTRegKey schedule, details;
    if (!schedule.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey)) return false;
    return details.open(schedule, "Default") || details.open(schedule, "Custom");
}

// With only isAutoSync set to 1, the text starts "1,0,0,0,". A missing subkey adds "Default-;" and
// one with empty masks "Default:0:0:0:0:0:0:0;", so creating a subkey also changes the signature.
std::string VelkScheduleSignature() {
    QRTRegKey schedule;
    if (!schedule.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey)) return "-";
    std::string text;
    for (const char* name : {"isAutoSync", "is5MinSync", "isCustomSchedule", "enable5MinSync"})
        text += std::to_string(schedule.queryDWORD(name, 0)) + ",";
    for (const char* sub : {"Default", "Custom"}) {
        QRTRegKey days;
        text += sub;
        if (!days.open(schedule, sub)) {
            text += "-;";
            continue;
        }
        for (const char* day : kDays) text += ":" + std::to_string(days.queryDWORD(day, 0));
        text += ";";
    }
    return text;
}
