#include "engine/vdr/VdrRules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "engine/PropertyIds.h"

namespace engine::vdr {

namespace {

void Say(std::string* why, const std::string& text) {
    if (why) *why = text;
}

const VdrChannel* FindChannel(const std::vector<VdrChannel>& channels, int number) {
    for (const auto& c : channels)
        if (c.number == number) return &c;
    return nullptr;
}

}  // namespace

uint64_t RequiredBytes(uint64_t seconds) {
    // Whole MiB per started minute keeps the figure an integer and on the safe side.
    uint64_t minutes = (seconds + 59) / 60;
    double mib = static_cast<double>(minutes) * kMiBPerMinute;
    return static_cast<uint64_t>(mib * 1048576.0 + 0.5);
}

namespace {

std::string DayText(time_t t) {
    const DateValue d = TimeToLocal(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// A local date and time as minutes on the calendar (days from the civil calendar, no clock
// change counted): moves with the true time except for a clock change, which shifts it by an
// hour or two at most.
long long CalendarMinutes(int y, int m, int d, int minutes) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (era * 146097 + doe) * 1440 + minutes;
}

long long CalendarMinutes(time_t t) {
    const DateValue v = TimeToLocal(t);
    return CalendarMinutes(v.year, v.month, v.day, v.hour * 60 + v.minute);
}

int Digits(const std::string& s, size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Whether a dated timer's fields put it clear of [from, to) on the calendar by more than any
// clock change moves it; false when the fields do not read (the exact test decides then).
bool ClearOf(const VdrTimer& t, long long from, long long to) {
    constexpr long long kMargin = 3 * 60;
    const std::string& day = t.day;
    if (day.size() != 10 || day[4] != '-' || day[7] != '-' || t.start.size() != 4 || t.stop.size() != 4)
        return false;
    const int y = Digits(day, 0, 4), m = Digits(day, 5, 2), d = Digits(day, 8, 2);
    const int sh = Digits(t.start, 0, 2), sm = Digits(t.start, 2, 2);
    const int eh = Digits(t.stop, 0, 2), em = Digits(t.stop, 2, 2);
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31 || sh < 0 || sm < 0 || eh < 0 || em < 0) return false;
    const long long begin = CalendarMinutes(y, m, d, sh * 60 + sm);
    // A stop before the start is on the next day.
    const long long stop = CalendarMinutes(y, m, d, eh * 60 + em) + (eh * 60 + em < sh * 60 + sm ? 1440 : 0);
    return begin >= to + kMargin || stop + kMargin <= from;
}

}  // namespace

int TunersNeeded(time_t start, time_t end, const std::string& transponder, const VdrStateView& state) {
    // A dated timer runs on its day and ends on the next at the latest: one dated after the
    // end's day or before the day before the start's cannot overlap (a day or more before,
    // daylight saving changes included).
    const std::string lastDay = DayText(end);
    const std::string firstDay = DayText(start - 86400 - 7200);
    struct Run {
        time_t s, e;
        std::string tp;
    };
    std::vector<Run> runs;
    const long long from = CalendarMinutes(start), to = CalendarMinutes(end);
    for (const auto& t : state.timers) {
        if (!(t.flags & kTimerActive)) continue;
        if (!t.repeating() && (t.day > lastDay || t.day < firstDay || ClearOf(t, from, to))) continue;
        const auto found = TimerRuns(t, start, end);
        if (found.empty()) continue;
        int number = std::atoi(t.channel.c_str());
        // The last channel of a number, as filling a map by number leaves it.
        const VdrChannel* channel = nullptr;
        for (auto it = state.channels.rbegin(); it != state.channels.rend() && !channel; ++it)
            if (it->number == number) channel = &*it;
        // A timer whose channel we do not know still takes a tuner of its own.
        std::string key = channel ? channel->transponder() : "?" + t.channel;
        for (const auto& r : found) runs.push_back({r.first, r.second, key});
    }
    // The most at once is reached at the new run's start or at some other run's start in it.
    std::vector<time_t> instants{start};
    for (const auto& r : runs)
        if (r.s > start && r.s < end) instants.push_back(r.s);
    int most = 1;
    for (time_t at : instants) {
        std::set<std::string> needed{transponder};
        for (const auto& r : runs)
            if (r.s <= at && r.e > at) needed.insert(r.tp);
        most = std::max(most, static_cast<int>(needed.size()));
    }
    return most;
}

int32_t CheckNewTimer(const NewTimerRequest& request, const VdrStateView& state, std::string* why) {
    time_t start, end;
    if (!LocalToTime(request.start, &start) || !LocalToTime(request.end, &end)) {
        Say(why, "start or end is not a valid date and time");
        return kStatusBadTime;
    }
    if (end <= start) {
        Say(why, "the end is not after the start");
        return kStatusBadTime;
    }
    const time_t now = state.now;
    if (end <= now) {
        Say(why, "the recording time has passed");
        return kStatusPassed;
    }
    if (end < now + kMinEndLeadSeconds) {
        Say(why, "the end is too close");
        return kStatusEndTooClose;
    }
    if (start < now + kMinLeadSeconds) {
        Say(why, "the start is too close (or has passed)");
        return kStatusStartTooClose;
    }
    if (start > now + static_cast<time_t>(kMaxLeadDays) * 86400) {
        Say(why, "the start is more than " + std::to_string(kMaxLeadDays) + " days ahead");
        return kStatusStartTooFar;
    }
    const long duration = static_cast<long>(end - start);
    if (duration > kMaxDurationSeconds) {
        Say(why, "VDR cannot record 24 hours or more in one timer");
        return kStatusTooLong;
    }
    if (duration < kMinDurationSeconds) {
        Say(why, "shorter than " + std::to_string(kMinDurationSeconds / 60) + " minutes");
        return kStatusTooShort;
    }
    std::string day, startField, stopField;
    if (!TimerFieldsFor(start, end, &day, &startField, &stopField)) {
        // Only a daylight-saving change can make a run under 24 h unwritable.
        Say(why, "the run cannot be written as a VDR timer");
        return kStatusBadTime;
    }
    if (request.engineChannel <= 0 || request.engineChannel % kChannelIdFactor != 0) {
        Say(why, "no channel identifier");
        return kStatusBadChannel;
    }
    const int number = request.engineChannel / kChannelIdFactor;
    const VdrChannel* channel = FindChannel(state.channels, number);
    if (!channel) {
        Say(why, "VDR has no channel " + std::to_string(number));
        return kStatusChannelNotAvailable;
    }
    if (!request.channelId.empty() && request.channelId != channel->id) {
        Say(why, "channel " + std::to_string(number) + " is now " + channel->id + ", was " +
                     request.channelId);
        return kStatusChannelNotAvailable;
    }
    if (!channel->tv()) {
        Say(why, "channel " + std::to_string(number) + " is not a TV channel");
        return kStatusChannelNotAvailable;
    }
    if (request.engineMode != kEngineQualityHigh && request.engineMode != kEngineQualityStandard &&
        request.engineMode != kEngineQualityLow) {
        Say(why, "unknown recording mode " + std::to_string(request.engineMode));
        return kStatusUnknownMode;
    }
    uint64_t need = RequiredBytes(static_cast<uint64_t>(duration));
    uint64_t free = static_cast<uint64_t>(state.freeMiB) * 1048576ull;
    if (need > free) {
        Say(why, "needs " + std::to_string(need / 1048576) + " MiB, " +
                     std::to_string(state.freeMiB) + " MiB free");
        return kStatusNoCapacity;
    }
    int tuners = TunersNeeded(start, end, channel->transponder(), state);
    if (tuners > std::max(1, state.devices)) {
        Say(why, "needs " + std::to_string(tuners) + " tuners at once, VDR has " +
                     std::to_string(state.devices));
        return kStatusConflict;
    }
    return kStatusOk;
}

}  // namespace engine::vdr
