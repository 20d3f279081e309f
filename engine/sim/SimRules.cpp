/*
 * Works out the verdict on a proposed timer by comparing it with the rules, channels, disk space,
 * tuners and reservations of a SimState, none of which it changes. Dates become local epoch
 * seconds first, then the checks run in a fixed order and the first failure decides the status.
 * The caller passes in the current time, so one verdict uses one instant throughout; SimNow can
 * supply it, from a fixed date in the rules if there is one.
 */
#include "engine/sim/SimRules.h"

#include <algorithm>
#include <vector>

#include "engine/PropertyIds.h"

namespace engine::sim {

namespace {

// Minutes on the calendar, without a zone: within a day of the true distance in any zone, so
// that a timer more than a day away needs no conversion to know it does not overlap.
int64_t CalendarMinutes(const DateValue& d) {
    // Years are counted from March, which puts the leap day last and lets one formula give the
    // days before each month: March gives (153*0+2)/5 = 0, April (153*1+2)/5 = 31. No epoch is
    // subtracted, so only differences between results mean anything.
    const int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * ((d.month + 9) % 12) + 2) / 5 + d.day - 1;
    const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return days * 1440 + d.hour * 60 + d.minute;
}

}  // namespace

time_t SimToTime(const DateValue& d) {
    if (!d.IsValid()) return -1;
    struct tm tm = {};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    // A negative value makes mktime work out from the zone whether daylight saving applies.
    tm.tm_isdst = -1;
    return ::mktime(&tm);
}

DateValue SimFromTime(time_t t) {
    struct tm tm = {};
    ::localtime_r(&t, &tm);
    DateValue d;
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    d.hour = tm.tm_hour;
    d.minute = tm.tm_min;
    d.second = tm.tm_sec;
    return d;
}

time_t SimNow(const SimState& state) {
    DateValue d;
    if (!state.rules.now.empty() && ParseSimDate(state.rules.now, &d)) return SimToTime(d);
    return ::time(nullptr);
}

int64_t SimRate(const SimRules& rules, int32_t quality) {
    switch (quality) {
    case kEngineQualityHigh: return rules.rateHigh;
    case kEngineQualityStandard: return rules.rateStandard;
    case kEngineQualityLow: return rules.rateLow;
    default: return 0;
    }
}

bool SimIsRecording(const SimItem& item, time_t now) {
    time_t s = SimToTime(item.start), e = SimToTime(item.end);
    // The end is exclusive, and a date that converts to -1 never counts as recording.
    return s >= 0 && e >= 0 && s <= now && now < e;
}

int32_t SimCheckReservation(const SimState& state, const SimItem& c, time_t now) {
    const SimRules& r = state.rules;
    const time_t start = SimToTime(c.start);
    const time_t end = SimToTime(c.end);
    if (start < 0 || end < 0 || end <= start) return kStatusBadTime;
    if (end <= now) return kStatusPassed;
    if (end < now + r.endLeadSeconds) return kStatusEndTooClose;
    if (start < now + r.startLeadSeconds) return kStatusStartTooClose;
    if (start > now + static_cast<time_t>(r.maxAheadDays) * 86400) return kStatusStartTooFar;
    const time_t duration = end - start;
    if (duration > static_cast<time_t>(r.maxDurationMinutes) * 60) return kStatusTooLong;
    if (duration < r.minDurationSeconds) return kStatusTooShort;

    if (c.channelId <= 0 || c.channelId % kChannelIdFactor != 0) return kStatusBadChannel;
    auto ch = std::find_if(state.channels.begin(), state.channels.end(),
                           [&](const SimChannel& x) { return x.id == c.channelId; });
    if (ch == state.channels.end() || (ch->flags & kChannelUsableMask) == 0)
        return kStatusChannelNotAvailable;

    const int64_t rate = SimRate(r, c.mode);
    // A rate set to 0 in the rules ends here too, like an unknown quality.
    if (rate == 0) return kStatusUnknownMode;
    if (static_cast<uint64_t>(rate) * static_cast<uint64_t>(duration) > state.diskFree)
        return kStatusNoCapacity;

    // Most timers running at once during the new one, counting the new one.
    std::vector<std::pair<time_t, time_t>> overlapping;
    const int64_t from = CalendarMinutes(c.start) - 1440, to = CalendarMinutes(c.end) + 1440;
    for (const SimItem& o : state.reservations) {
        if (o.start.IsValid() && o.end.IsValid() &&
            (CalendarMinutes(o.end) < from || CalendarMinutes(o.start) > to))
            continue;
        time_t os = SimToTime(o.start), oe = SimToTime(o.end);
        // Half-open intervals: a timer ending exactly when the new one starts does not compete
        // with it.
        if (os < end && start < oe) overlapping.emplace_back(std::max(os, start), std::min(oe, end));
    }
    int most = 0;
    // The count can only rise where a timer starts, so testing these points finds the peak. For a
    // new timer 20:00-22:00 beside 20:00-20:30 and 21:00-22:00, each point sees one, so two tuners
    // are enough.
    std::vector<time_t> points{start};
    for (const auto& o : overlapping) points.push_back(o.first);
    for (time_t p : points) {
        int n = 0;
        for (const auto& o : overlapping)
            if (o.first <= p && p < o.second) ++n;
        most = std::max(most, n);
    }
    if (most + 1 > state.tuners) return kStatusConflict;
    return kStatusOk;
}

}  // namespace engine::sim
