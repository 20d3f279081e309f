// The "sim-..." commands: set up the simulated recorder of this installation.
#include <cstdio>
#include <cstdlib>

#include "engine/PropertyIds.h"
#include "engine/sim/SimControl.h"
#include "engine/sim/SimState.h"
#include "tools/vorlexctl/Commands.h"

using namespace engine::sim;

namespace {

bool Number(const std::string& s, long long min, long long max, long long* out) {
    // An empty text would otherwise come out of strtoll as a valid 0.
    if (s.empty()) return false;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // The whole text must be a decimal number within min..max: "7x" stops at 'x' and is refused.
    // On refusal *out keeps its value, which lets callers preset a default.
    if (*end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

// Callers write Done(SimX(..., &error), error), where the order in which the two arguments are
// evaluated is not fixed. Taking error by reference makes this work: the text is read here, after
// the call has filled it. By value, it could be copied while still empty.
int Done(bool ok, const std::string& error) { return ok ? 0 : Fail(1, error); }

// Splits off "--name value" options; the rest stays positional.
bool Options(const Args& args, Args* pos, std::vector<std::pair<std::string, std::string>>* opts) {
    for (size_t i = 0; i < args.size(); ++i) {
        // rfind with position 0 tests for the prefix alone. "--empty" is a switch without a value,
        // so it stays positional and can't swallow the next argument.
        if (args[i].rfind("--", 0) == 0 && args[i] != "--empty") {
            if (i + 1 >= args.size()) return false;
            // The following argument is taken as the value whatever it looks like. Names are not
            // checked here; the callers refuse the ones they don't know. "5 News --flags 3" gives
            // the positionals 5 and News and the pair (--flags, 3).
            opts->emplace_back(args[i], args[i + 1]);
            ++i;
        } else {
            pos->push_back(args[i]);
        }
    }
    return true;
}

int AddItem(bool timer, const Args& args) {
    Args pos;
    std::vector<std::pair<std::string, std::string>> opts;
    long long channel = 0, mode = engine::kEngineQualityStandard;
    std::string memo;
    const char* usage = timer ? "usage: sim-add-timer CHANNEL START END TITLE [--mode 4|2|1] [--memo TEXT]"
                              : "usage: sim-add-recording CHANNEL START END TITLE [--mode 4|2|1] [--memo TEXT]";
    if (!Options(args, &pos, &opts) || pos.size() != 4) return Fail(2, usage);
    // When an option is repeated, the last one wins.
    for (auto& o : opts) {
        // A known name with a bad number doesn't continue: it falls through to the usage error
        // below, just like an unknown option.
        if (o.first == "--mode" && Number(o.second, 0, 1000, &mode)) continue;
        if (o.first == "--memo") {
            memo = o.second;
            continue;
        }
        return Fail(2, usage);
    }
    if (!Number(pos[0], 0, 65535, &channel)) return Fail(2, "bad channel number: " + pos[0]);
    std::string key, error;
    // START and END are passed on as text, unlike in CmdAdd, which parses them itself; a failure
    // reported by these calls ends in exit code 1, not 2.
    bool ok = timer ? SimAddTimer(int(channel), pos[1], pos[2], pos[3], &key, int32_t(mode), memo, &error)
                    : SimAddRecording(int(channel), pos[1], pos[2], pos[3], &key, int32_t(mode), memo, &error);
    if (!ok) return Fail(1, error);
    // The key goes to stdout only after success, so a script can capture it for later use.
    std::printf("%s\n", key.c_str());
    return 0;
}

}  // namespace

void PrintSimUsage(FILE* to) {
    // This text is the format string itself, with no arguments after it, so a percent sign added
    // here must be doubled.
    std::fprintf(to,
        "Simulated recorder (this installation's state file):\n"
        "  sim-reset [--empty]           a fresh recorder (default channels, or none)\n"
        "  sim-add-channel NUMBER NAME [DETAIL] [--flags N]\n"
        "                                a channel of the recorder (flags default 1; low five bits 0: not usable)\n"
        "  sim-remove-channel NUMBER     remove the channel\n"
        "  sim-add-timer CHANNEL START END TITLE [--mode 4|2|1] [--memo TEXT]\n"
        "                                a timer made on the recorder itself; prints its key\n"
        "  sim-add-recording CHANNEL START END TITLE [--mode 4|2|1] [--memo TEXT]\n"
        "                                a recorded video capsule; prints its key\n"
        "  sim-set-disk FREE [TOTAL]     disk space in bytes\n"
        "  sim-set-tuners N              how many timers may overlap\n"
        "  sim-fault NAME VALUE          slowMs, startDelayMs, verdictDelayMs (ms); refuseStart,\n"
        "                                loseVerdicts, doubleVerdicts, failLists, failDisk (0/1);\n"
        "                                forceStatus (code|off|text)\n"
        "  sim-rule NAME VALUE           maxAheadDays, startLeadSeconds, endLeadSeconds,\n"
        "                                maxDurationMinutes, minDurationSeconds, rateHigh,\n"
        "                                rateStandard, rateLow, now (\"YYYY-MM-DD HH:MM\"|off)\n"
        "  sim-status KIND STATE NAME    add a raw recorder-status entry\n"
        "  sim-show                      print the state file's path and content\n");
}

// A chain of name tests in which each matching branch returns. a and b are scratch numbers shared
// by the branches, and error is filled by the simulator call and printed through Done or Fail.
int CmdSim(const std::string& name, const Args& args) {
    std::string error;
    long long a = 0, b = 0;
    if (name == "sim-reset") {
        if (args.size() > 1 || (args.size() == 1 && args[0] != "--empty"))
            return Fail(2, "usage: sim-reset [--empty]");
        // No argument means true, a recorder with the default channels; "--empty" makes it false.
        return Done(SimReset(args.empty(), &error), error);
    }
    if (name == "sim-add-channel") {
        Args pos;
        std::vector<std::pair<std::string, std::string>> opts;
        // Matches the default in the usage text. By that text the low five bits decide whether a
        // channel is usable: 1 has one of them set, while 32 has none.
        long long flags = 1;
        if (!Options(args, &pos, &opts) || pos.size() < 2 || pos.size() > 3)
            return Fail(2, "usage: sim-add-channel NUMBER NAME [DETAIL] [--flags N]");
        // The range is that of int32_t, negative values included, so the cast below keeps the
        // number.
        for (auto& o : opts)
            if (o.first != "--flags" || !Number(o.second, INT32_MIN, INT32_MAX, &flags))
                return Fail(2, "usage: sim-add-channel NUMBER NAME [DETAIL] [--flags N]");
        if (!Number(pos[0], 0, 65535, &a)) return Fail(2, "bad channel number: " + pos[0]);
        // A channel without DETAIL gets an empty one.
        return Done(SimAddChannel(int(a), pos[1], pos.size() > 2 ? pos[2] : "", int32_t(flags), &error), error);
    }
    if (name == "sim-remove-channel") {
        if (args.size() != 1 || !Number(args[0], 0, 65535, &a)) return Fail(2, "usage: sim-remove-channel NUMBER");
        return Done(SimRemoveChannel(int(a), &error), error);
    }
    if (name == "sim-add-timer") return AddItem(true, args);
    if (name == "sim-add-recording") return AddItem(false, args);
    if (name == "sim-set-disk") {
        // The count is checked before args[0] is read, and args[1] is parsed only when it is
        // there.
        if (args.empty() || args.size() > 2 || !Number(args[0], 0, INT64_MAX, &a) ||
            (args.size() == 2 && !Number(args[1], 0, INT64_MAX, &b)))
            return Fail(2, "usage: sim-set-disk FREE [TOTAL]");
        // Without TOTAL the disk counts as completely free: "sim-set-disk 1000" sets both free and
        // total to 1000.
        return Done(SimSetDisk(uint64_t(a), args.size() == 2 ? uint64_t(b) : uint64_t(a), &error), error);
    }
    if (name == "sim-set-tuners") {
        // 0 is accepted as well as the upper limit of 64.
        if (args.size() != 1 || !Number(args[0], 0, 64, &a)) return Fail(2, "usage: sim-set-tuners N");
        return Done(SimSetTuners(int32_t(a), &error), error);
    }
    if (name == "sim-fault") {
        if (args.size() != 2) return Fail(2, "usage: sim-fault NAME VALUE");
        // Name and value go on as plain text, since some faults take words such as "off"; the
        // simulator call decides what is valid, and its refusal exits with 1. sim-rule works the
        // same way.
        return Done(SimSetFault(args[0], args[1], &error), error);
    }
    if (name == "sim-rule") {
        if (args.size() != 2) return Fail(2, "usage: sim-rule NAME VALUE");
        return Done(SimSetRule(args[0], args[1], &error), error);
    }
    if (name == "sim-status") {
        if (args.size() != 3 || !Number(args[0], INT32_MIN, INT32_MAX, &a) ||
            !Number(args[1], INT32_MIN, INT32_MAX, &b))
            return Fail(2, "usage: sim-status KIND STATE NAME");
        return Done(SimAddStatus(int32_t(a), int32_t(b), args[2], &error), error);
    }
    if (name == "sim-show") {
        SimState state;
        bool ok = LoadSimState(&state, &error);
        // Printed even when loading failed, with whatever state then holds; the path comes first
        // on its own line. The error follows on stderr and sets the exit code to 1.
        std::printf("%s\n%s", SimStateFile().c_str(), SimStateToJson(state).c_str());
        return ok ? 0 : Fail(1, error);
    }
    // Reached when no name above matched; counts as bad usage, so the exit code is 2.
    return Fail(2, "unknown command: " + name + " (try --help)");
}
