/*
 * Turns the arguments into a Choice and stores it under the schedule key of HKEY_LOCAL_MACHINE.
 * Parsing comes first, so bad input ends the command before a value is touched. An hourly choice
 * then has its interval clamped to the span, and the clamped value decides what follows: the
 * flags, the subkey, the hour masks and the message. The flags go on the key itself, the hours and
 * masks into its Default or Custom subkey.
 */
#include "tray/commands/SetScheduleCommand.h"

#include <ostream>

#include "prefs/ScheduleMask.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tray/commands/CommandSupport.h"

namespace {

constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// The page's default schedule: hourly from 6:00 to 22:00 on every day.
constexpr int kDefaultIntervalIndex = 0, kDefaultStart = 6, kDefaultEnd = 22;
// One bit for each entry of kDays, seven in all.
constexpr uint32_t kAllDays = 0x7F;

struct Choice {
    bool off = false;
    bool fiveMinutes = false;
    int intervalIndex = 0;  // list index: hours - 1
    int start = 0, end = 0;
};

// "6", "06", "6:00", "06:00".
bool parseHour(std::string text, int* hour) {
    // "06:00" loses its last three characters and becomes "06". The size test keeps a bare ":00"
    // from shrinking to an empty text, and "6:30" keeps its minutes and then fails the length
    // check below.
    if (text.size() > 3 && text.compare(text.size() - 3, 3, ":00") == 0) text.resize(text.size() - 3);
    long value = 0;
    if (text.size() > 2 || !VelkParseNumber(text, 0, 23, &value)) return false;
    *hour = static_cast<int>(value);
    return true;
}

// A key that cannot be opened and a missing value both count as not allowed.
bool fiveMinutesAllowed() {
    QRTRegKey key;
    return key.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey) && key.queryDWORD("enable5MinSync", 0) != 0;
}

std::string hourText(int h) { return std::to_string(h) + ":00"; }

// Reads the arguments; false with the message on err.
bool parse(const std::vector<std::string>& args, Choice* c, std::ostream& err) {
    if (args.size() == 1 && args[0] == "off") {
        c->off = true;
        return true;
    }
    if (args.empty() || args.size() > 3) {
        VelkCommandError(err, 63401);
        return false;
    }
    const std::string& interval = args[0];
    if (interval == "5min") {
        if (!fiveMinutesAllowed()) {
            VelkCommandError(err, 63402);
            return false;
        }
        c->fiveMinutes = true;
    } else if (interval.size() == 2 && interval[1] == 'h' && interval[0] >= '1' && interval[0] <= '6') {
        // '1' - '1' gives index 0 for 1h, and 6h gives index 5.
        c->intervalIndex = interval[0] - '1';
    } else {
        VelkCommandError(err, 63403, {interval});
        return false;
    }
    // Only 5min may stand alone. Two arguments are refused for every interval, because a start
    // needs its end.
    if (c->fiveMinutes && args.size() == 1) return true;
    if (args.size() != 3) {
        VelkCommandError(err, 63401);
        return false;
    }
    if (!parseHour(args[1], &c->start)) {
        VelkCommandError(err, 63404, {args[1]});
        return false;
    }
    if (!parseHour(args[2], &c->end)) {
        VelkCommandError(err, 63404, {args[2]});
        return false;
    }
    // The span cannot run over midnight: 22 to 6 is refused, while 6 to 6 passes.
    if (c->end < c->start) {
        VelkCommandError(err, 63405, {hourText(c->end), hourText(c->start)});
        return false;
    }
    return true;
}

// Opens the subkey or creates it on first use, then stores one set of hours for the whole week.
// The result is true only if every value was stored.
bool writeDetails(QRTRegKey& schedule, const Choice& c, bool custom) {
    const char* subKey = custom ? "Custom" : "Default";
    QRTRegKey details;
    if (!details.open(schedule, subKey, true)) details.create(schedule, subKey);
    if (!details.isOpen()) return false;
    const uint32_t index = static_cast<uint32_t>(c.intervalIndex);
    // The mask function takes hours, the registry values take the list index, hence the + 1: index
    // 0 is an interval of 1 hour.
    const uint32_t mask = VelkScheduleHourMask(c.intervalIndex + 1, c.start, c.end);
    bool ok = details.setValue("weekDays", kAllDays);
    // setValue stands left of && so that it still runs after an earlier write has failed; swapping
    // the operands would skip the remaining values.
    for (const char* name : {"intervalW", "intervalD"}) ok = details.setValue(name, index) && ok;
    for (const char* name : {"startW", "startD"}) ok = details.setValue(name, static_cast<uint32_t>(c.start)) && ok;
    for (const char* name : {"endW", "endD"}) ok = details.setValue(name, static_cast<uint32_t>(c.end)) && ok;
    for (const char* day : kDays) ok = details.setValue(day, mask) && ok;
    return ok;
}

}  // namespace

int RunSetScheduleCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Choice c;
    if (!parse(args, &c, err)) return kVelkCommandUsage;
    if (!VelkCommandMayWrite(err)) return kVelkCommandFailed;

    if (!c.off && !c.fiveMinutes) {
        // The page never lets the interval exceed the span between start and end.
        const int clamped = VelkClampIntervalIndex(c.intervalIndex, c.start, c.end);
        if (clamped != c.intervalIndex) {
            out << VelkCommandText(63406, {std::to_string(c.intervalIndex + 1), std::to_string(clamped + 1)}) << "\n";
            c.intervalIndex = clamped;
        }
    }

    GuidexCheckRegistry();
    QRTRegKey schedule;
    if (!schedule.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey, true)) schedule.create(HKEY_LOCAL_MACHINE, kVelkScheduleKey);
    if (!schedule.isOpen()) {
        VelkCommandError(err, 63407);
        return kVelkCommandFailed;
    }
    bool ok = true;
    if (c.off) {
        // As the page with its check box cleared; the schedule itself stays for later.
        ok = schedule.setValue("isAutoSync", uint32_t{0});
    } else {
        // Only 1h from 6 to 22 counts as the default; 2h from 6 to 22 is already custom. This flag
        // and the subkey written below must agree, since a reader picks Default or Custom by
        // isCustomSchedule.
        const bool custom = !c.fiveMinutes && !(c.intervalIndex == kDefaultIntervalIndex &&
                                                c.start == kDefaultStart && c.end == kDefaultEnd);
        // The hidden automatic-dial choice is written back as it was, as the page does.
        const uint32_t autoDial = schedule.queryDWORD("isAutoDial", 0) != 0 ? 1 : 0;
        ok = schedule.setValue("isCustomSchedule", uint32_t{custom ? 1u : 0u}) && ok;
        ok = schedule.setValue("isAutoDial", autoDial) && ok;
        ok = schedule.setValue("isAutoSync", uint32_t{1}) && ok;
        ok = schedule.setValue("is5MinSync", uint32_t{c.fiveMinutes ? 1u : 0u}) && ok;
        // The 5-minute schedule has no hours of its own, so the stored details of both subkeys
        // stay as they are.
        if (!c.fiveMinutes) ok = writeDetails(schedule, c, custom) && ok;
    }
    if (!ok) {
        VelkCommandError(err, 63407);
        return kVelkCommandFailed;
    }
    if (c.off)
        out << VelkCommandText(63408) << "\n";
    else if (c.fiveMinutes)
        out << VelkCommandText(63409) << "\n";
    else
        out << VelkCommandText(63410, {std::to_string(c.intervalIndex + 1), hourText(c.start), hourText(c.end)}) << "\n";
    return kVelkCommandDone;
}
