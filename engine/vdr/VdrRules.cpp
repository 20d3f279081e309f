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
    for (const auto& t : state.timers) {
        if (!(t.flags & kTimerActive)) continue;
        if (!t.repeating() && (t.day > lastDay || t.day < firstDay)) continue;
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
