/*
 * Edits the stored state of the simulated recorder, one whole change per call. Arguments that can
 * be judged alone are checked first; then a lambda goes through Change to UpdateSimState, where it
 * edits the state or refuses with a reason. Checks that depend on stored data, such as whether a
 * channel exists, run inside that lambda, so they see the very state the edit applies to. Timers
 * and recordings share AddItem and differ in key prefix and target list.
 */
#include "engine/sim/SimControl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/PropertyIds.h"

namespace engine::sim {

namespace {

// Returning false lets a caller refuse in one statement; with a null `error` the reason is
// dropped.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The whole text must be a number: "12" gives 12, while "12ms" and a value beyond 64 bits fail and
// leave *out alone. The empty text needs its own test because strtoll would read it as 0 with
// nothing left over.
bool ParseInt64(const std::string& s, int64_t* out) {
    if (s.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

// Matches these exact lower-case words; for other text *out keeps its value.
bool ParseBool(const std::string& s, bool* out) {
    if (s == "1" || s == "true" || s == "on" || s == "yes") return *out = true, true;
    if (s == "0" || s == "false" || s == "off" || s == "no") return *out = false, true;
    return false;
}

// Runs a change; a refusal carries its reason in `why`.
bool Change(std::string* error, const std::function<bool(SimState&, std::string&)>& change) {
    // Two reasons are kept apart: the change fills `why`, UpdateSimState fills `ioError`. An empty
    // `why` means the change did not refuse, so the storage error is reported instead.
    std::string why;
    std::string ioError;
    if (UpdateSimState([&](SimState& s) { return change(s, why); }, &ioError)) return true;
    return Fail(error, why.empty() ? ioError : why);
}

bool AddItem(bool timer, int channel, const std::string& start, const std::string& end,
             const std::string& title, std::string* key, int32_t mode, const std::string& memo,
             std::string* error) {
    // Both times are parsed before Change runs, so bad text leaves the state untouched.
    // SimCheckReservation is not consulted here.
    SimItem item;
    if (!ParseSimDate(start, &item.start)) return Fail(error, "bad start time: " + start);
    if (!ParseSimDate(end, &item.end)) return Fail(error, "bad end time: " + end);
    item.title = title;
    item.memo = memo;
    item.mode = mode;
    item.type = 2;
    return Change(error, [&](SimState& s, std::string& why) {
        auto ch = std::find_if(s.channels.begin(), s.channels.end(), [&](const SimChannel& c) {
            return c.id == channel * kChannelIdFactor;
        });
        if (ch == s.channels.end()) {
            why = "no channel " + std::to_string(channel);
            return false;
        }
        // The channel's values are copied into the item, so it still carries its channel name
        // after SimRemoveChannel has dropped the channel.
        item.channelId = ch->id;
        item.channelFlags = ch->flags;
        item.channelName = ch->name;
        item.p158 = ch->p158;
        item.p11150 = ch->p11150;
        char buf[32];
        // One stored counter serves both kinds: with nextKey at 7 a timer becomes SIM000007 and a
        // recording made next REC000008. Six digits is the minimum width, not a limit.
        std::snprintf(buf, sizeof buf, "%s%06llu", timer ? "SIM" : "REC",
                      static_cast<unsigned long long>(s.nextKey++));
        item.key = buf;
        (timer ? s.reservations : s.recordings).push_back(item);
        // Set while the change is still running, so the key counts only if the call returns true.
        if (key) *key = item.key;
        return true;
    });
}

}  // namespace

bool SimReset(bool defaultChannels, std::string* error) {
    return Change(error, [&](SimState& s, std::string&) {
        // Replaces everything, including timers, recordings, rules, fault switches and the key
        // counter.
        s = DefaultSimState();
        if (!defaultChannels) s.channels.clear();
        return true;
    });
}

bool SimAddChannel(int number, const std::string& name, const std::string& detail, int32_t flags,
                   std::string* error) {
    if (number < 0 || number > 65535) return Fail(error, "channel number out of range");
    return Change(error, [&](SimState& s, std::string&) {
        SimChannel c;
        c.id = number * kChannelIdFactor;
        c.flags = flags;
        c.name = name;
        c.detail = detail;
        // Both values are derived from the number: channel 12 gets 12 and 1012.
        c.p158 = number;
        c.p11150 = 1000 + number;
        auto it = std::find_if(s.channels.begin(), s.channels.end(),
                               [&](const SimChannel& x) { return x.id == c.id; });
        // The same name at the same number is the same channel; anything else is a new one.
        c.key = it != s.channels.end() && it->name == name ? it->key : SimNewChannelKey(s.channels, number, name);
        // The old entry may be overwritten only now, after its name and key were read. It keeps
        // its place in the list; a new channel goes to the end.
        if (it != s.channels.end())
            *it = c;
        else
            s.channels.push_back(c);
        return true;
    });
}

bool SimMoveChannel(int from, int to, std::string* error) {
    return Change(error, [&](SimState& s, std::string& why) {
        std::vector<int32_t> ids;  // the numbers in use, as identifiers, in order
        for (const SimChannel& c : s.channels) ids.push_back(c.id);
        std::sort(ids.begin(), ids.end());
        // An unknown number yields ids.size(), which the check below treats as missing.
        const auto at = [&](int number) {
            return std::find(ids.begin(), ids.end(), number * kChannelIdFactor) - ids.begin();
        };
        const size_t f = static_cast<size_t>(at(from)), t = static_cast<size_t>(at(to));
        if (f == ids.size() || t == ids.size()) {
            why = "no channel " + std::to_string(f == ids.size() ? from : to);
            return false;
        }
        // As VDR's MOVC: the channel takes the place of `to`, the ones between move up or down
        // by one place; timers keep their channel.
        std::vector<int32_t> order = ids;
        // With channels 1, 2, 5 and 7, moving 1 to 5 gives the order 2, 5, 1, 7. Laid over the
        // sorted numbers, 2 becomes 1, 5 becomes 2, 1 becomes 5 and 7 stays. The set of numbers in
        // use does not change.
        const int32_t moved = order[f];
        order.erase(order.begin() + static_cast<long>(f));
        order.insert(order.begin() + static_cast<long>(t), moved);
        // Going through a map of old identifiers renumbers each channel once, even where its new
        // number was another channel's old one.
        std::map<int32_t, int32_t> renumbered;  // old identifier -> new one
        for (size_t i = 0; i < order.size(); ++i) renumbered[order[i]] = ids[i];
        for (SimChannel& c : s.channels) c.id = renumbered[c.id];
        // Listed in number order, as VDR lists them.
        std::stable_sort(s.channels.begin(), s.channels.end(),
                         [](const SimChannel& a, const SimChannel& b) { return a.id < b.id; });
        // A timer whose channel is no longer listed has no entry in the map and keeps its
        // identifier. Recordings are left as they were made.
        for (SimItem& i : s.reservations) {
            auto it = renumbered.find(i.channelId);
            if (it != renumbered.end()) i.channelId = it->second;
        }
        return true;
    });
}

bool SimRemoveChannel(int number, std::string* error) {
    return Change(error, [&](SimState& s, std::string& why) {
        // remove_if merely moves the kept channels forward and returns the new end; the old end
        // means nothing matched. Timers on the removed channel stay.
        auto it = std::remove_if(s.channels.begin(), s.channels.end(), [&](const SimChannel& c) {
            return c.id == number * kChannelIdFactor;
        });
        if (it == s.channels.end()) {
            why = "no channel " + std::to_string(number);
            return false;
        }
        s.channels.erase(it, s.channels.end());
        return true;
    });
}

bool SimAddTimer(int channel, const std::string& start, const std::string& end,
                 const std::string& title, std::string* key, int32_t mode, const std::string& memo,
                 std::string* error) {
    return AddItem(true, channel, start, end, title, key, mode, memo, error);
}

bool SimAddRecording(int channel, const std::string& start, const std::string& end,
                     const std::string& title, std::string* key, int32_t mode,
                     const std::string& memo, std::string* error) {
    return AddItem(false, channel, start, end, title, key, mode, memo, error);
}

bool SimSetDisk(uint64_t freeBytes, uint64_t totalBytes, std::string* error) {
    return Change(error, [&](SimState& s, std::string&) {
        s.diskFree = freeBytes;
        // Keeps the total at least as large as the free space: 500 free of 300 is stored as 500 of
        // 500.
        s.diskTotal = std::max(totalBytes, freeBytes);
        return true;
    });
}

bool SimSetTuners(int32_t tuners, std::string* error) {
    if (tuners < 0) return Fail(error, "tuners must not be negative");
    return Change(error, [&](SimState& s, std::string&) {
        s.tuners = tuners;
        return true;
    });
}

bool SimSetFault(const std::string& name, const std::string& value, std::string* error) {
    int64_t n = 0;
    bool b = false;
    // The value is read both ways before the name is looked at; the branch for the name decides
    // which reading must have worked. Delays may reach 3600000 ms, one hour.
    const bool isInt = ParseInt64(value, &n) && n >= 0 && n <= 3600000;
    const bool isBool = ParseBool(value, &b);
    return Change(error, [&](SimState& s, std::string& why) {
        SimFaults& f = s.faults;
        // At most one of the two pointers is set, and it points into the state being changed, so
        // it must be looked up inside the lambda.
        int32_t* number = name == "slowMs" ? &f.slowMs
                        : name == "startDelayMs" ? &f.startDelayMs
                        : name == "verdictDelayMs" ? &f.verdictDelayMs : nullptr;
        bool* flag = name == "refuseStart" ? &f.refuseStart
                   : name == "loseVerdicts" ? &f.loseVerdicts
                   : name == "doubleVerdicts" ? &f.doubleVerdicts
                   : name == "failLists" ? &f.failLists
                   : name == "failDisk" ? &f.failDisk : nullptr;
        if (number) {
            if (!isInt) return why = name + " needs a number of milliseconds", false;
            *number = static_cast<int32_t>(n);
        } else if (flag) {
            if (!isBool) return why = name + " needs 0 or 1", false;
            *flag = b;
        } else if (name == "forceStatus") {
            // "off" or an empty text clears the switch, "821" forces the integer 821, and "abc"
            // forces a text status. The range tested by isInt is for delays and is not applied
            // here.
            int64_t code = 0;
            if (value == "off" || value.empty())
                f.forceStatus = Variant();
            else if (ParseInt64(value, &code))
                f.forceStatus = Variant::Int(static_cast<int32_t>(code));
            else
                f.forceStatus = Variant::String(value);
        } else {
            return why = "unknown fault switch: " + name, false;
        }
        return true;
    });
}

bool SimSetRule(const std::string& name, const std::string& value, std::string* error) {
    int64_t n = 0;
    const bool isInt = ParseInt64(value, &n) && n >= 0;
    return Change(error, [&](SimState& s, std::string& why) {
        SimRules& r = s.rules;
        // Handled before the numeric rules because its value is a date. It is stored as
        // FormatSimDate writes it, whichever accepted spelling came in.
        if (name == "now") {
            DateValue d;
            if (value == "off" || value.empty())
                r.now.clear();
            else if (ParseSimDate(value, &d))
                r.now = FormatSimDate(d);
            else
                return why = "bad time: " + value, false;
            return true;
        }
        // Rates are 64-bit and the other rules 32-bit, so 3000000000 is accepted for rateHigh but
        // refused for maxAheadDays.
        int64_t* wide = name == "rateHigh" ? &r.rateHigh
                      : name == "rateStandard" ? &r.rateStandard
                      : name == "rateLow" ? &r.rateLow : nullptr;
        int32_t* number = name == "maxAheadDays" ? &r.maxAheadDays
                        : name == "startLeadSeconds" ? &r.startLeadSeconds
                        : name == "endLeadSeconds" ? &r.endLeadSeconds
                        : name == "maxDurationMinutes" ? &r.maxDurationMinutes
                        : name == "minDurationSeconds" ? &r.minDurationSeconds : nullptr;
        if (!wide && !number) return why = "unknown rule: " + name, false;
        if (!isInt || (number && n > INT32_MAX)) return why = name + " needs a number", false;
        if (wide) *wide = n;
        else *number = static_cast<int32_t>(n);
        return true;
    });
}

bool SimAddStatus(int32_t kind, int32_t state, const std::string& name, std::string* error) {
    return Change(error, [&](SimState& s, std::string&) {
        // Entries add up: the same one given twice is reported twice.
        s.status.push_back({kind, state, name});
        return true;
    });
}

}  // namespace engine::sim
