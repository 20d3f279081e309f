// The command-line table and its parse.
#include "tray/commands/CommandLine.h"

#include <cstddef>
#include <iostream>

namespace {

// A row tells the parse an option's mode, how many arguments it takes and how a missing one is
// named. The rows keep minArgs <= maxArgs <= 3, the length of values.
struct KnownOption {
    const char* name;
    VelkMode mode;
    // Bounds only, so a count in between passes the parse: "--set-schedule 2h 6" yields two
    // arguments and status 0, and their meaning is left to the command.
    size_t minArgs, maxArgs;
    // Null only in rows with maxArgs 0. The parse appends it to a string, which null would break,
    // but those rows do not get that far: an attached value is refused earlier, and zero arguments
    // are enough.
    const char* needs;  // what a missing argument is called
    // The fixed words each argument may be, blank-separated, for the shell completion; null
    // where it is free (a login, a host). The commands check them; a test holds both together.
    const char* values[3];
};

constexpr const char* kHours = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23";
constexpr const char* kRollMinutes = "0 1 3 5 10 15 30 60 90 120";

// VelkOptionTable hands the rows out in this order. Names must be unique, because the parse keeps
// the last match. An alias such as -h is a row of its own with the same mode.
constexpr KnownOption kOptions[] = {
    {"--help", VelkMode::Help, 0, 0, nullptr, {}},
    {"-h", VelkMode::Help, 0, 0, nullptr, {}},
    {"--version", VelkMode::Version, 0, 0, nullptr, {}},
    {"--preferences", VelkMode::Preferences, 0, 0, nullptr, {}},
    {"--headless", VelkMode::Headless, 0, 0, nullptr, {}},
    {"--sync-now", VelkMode::SyncNow, 0, 0, nullptr, {}},
    {"--set-account", VelkMode::SetAccount, 1, 1, "a LOGIN", {}},
    {"--set-schedule", VelkMode::SetSchedule, 1, 3, "INTERVAL START END (for example 2h 6 22) or off",
     {"off 1h 2h 3h 4h 5h 6h 5min", kHours, kHours}},
    {"--set-pvr", VelkMode::SetPvr, 1, 3, "sim, or vdr HOST PORT", {"sim vdr"}},
    {"--channels", VelkMode::Channels, 0, 0, nullptr, {}},
    {"--assign-channel", VelkMode::AssignChannel, 2, 2, "a SERVICE_ID and a PVR_NUMBER", {}},
    {"--unassign-channel", VelkMode::UnassignChannel, 1, 1, "a SERVICE_ID", {}},
    {"--assign-channels-auto", VelkMode::AssignChannelsAuto, 0, 0, nullptr, {}},
    {"--set-rolls", VelkMode::SetRolls, 2, 2, "PRE POST in minutes (for example 5 10)", {kRollMinutes, kRollMinutes}},
    {"--set-priority", VelkMode::SetPriority, 1, 1, "web or local", {"web local"}},
    {"--set-quality", VelkMode::SetQuality, 1, 1, "SP or HQ", {"SP HQ"}},
    {"--set-proxy", VelkMode::SetProxy, 1, 2, "HOST PORT, or off", {"off"}},
    {"--set-website", VelkMode::SetWebsite, 1, 1, "a HOST, one of the service's web sites", {}},
    {"--set-logging", VelkMode::SetLogging, 1, 1, "on or off", {"on off"}},
    {"--jobs", VelkMode::Jobs, 0, 0, nullptr, {}},
    {"--status", VelkMode::Status, 0, 0, nullptr, {}},
    {"--plan", VelkMode::Plan, 0, 0, nullptr, {}},
};

// Switches that go with some modes, anywhere on the line.
struct KnownSwitch {
    const char* name;
    // The bool of VelkCommandLine that the switch sets. The parse writes and reads it through this
    // pointer, so a new switch needs a bool there and a row here, but no branch of its own.
    bool VelkCommandLine::*flag;
    // Decides by mode whether the switch is allowed. The parse's final check and VelkOptionTable
    // both ask it, so completion and parse follow one rule.
    bool (*fits)(VelkMode);
    // Nothing derives this text from fits, so a change to one needs the other changed too.
    const char* modes;  // for the usage error
};
constexpr KnownSwitch kSwitches[] = {
    {"--all", &VelkCommandLine::all, [](VelkMode m) { return m == VelkMode::Jobs || m == VelkMode::Plan; },
     "--jobs and --plan"},
    {"--json", &VelkCommandLine::json,
     [](VelkMode m) { return m == VelkMode::Jobs || m == VelkMode::Status || m == VelkMode::Plan; },
     "--jobs, --status and --plan"},
};

// Decides where an option's arguments stop. A lone "-" is an ordinary argument, while "-5" counts
// as an option, so "--set-rolls -5 10" finds no arguments and is refused. An empty string fails
// the first test, so arg[1] is not read past its end.
bool isOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

// Splits at blanks: "off 1h" gives {"off", "1h"}. Null gives an empty list, which stands for free
// text in VelkOptionInfo; leading or doubled blanks add no empty words.
std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = text; p && *p; ++p) {
        if (*p != ' ') {
            word += *p;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

}  // namespace

std::vector<VelkOptionInfo> VelkOptionTable() {
    std::vector<VelkOptionInfo> table;
    for (const KnownOption& o : kOptions) {
        VelkOptionInfo info;
        info.name = o.name;
        info.maxArgs = o.maxArgs;
        // One list per possible argument: --set-schedule gives three, --set-proxy two, the second
        // empty because its slot in the row is null. The test against 3 keeps the index inside
        // values whatever maxArgs says.
        for (size_t i = 0; i < o.maxArgs && i < 3; ++i) info.values.push_back(words(o.values[i]));
        for (const KnownSwitch& k : kSwitches)
            if (k.fits(o.mode)) info.switches.push_back(k.name);
        table.push_back(info);
    }
    return table;
}

std::vector<std::string> VelkSwitchNames() {
    std::vector<std::string> names;
    for (const KnownSwitch& k : kSwitches) names.push_back(k.name);
    return names;
}

// Fixed text, not built from kOptions or kSwitches, so a changed row has to be repeated here by
// hand. It goes to the caller's stream, while usage errors go to standard error.
void VelkPrintUsage(std::ostream& out) {
    out << "Usage: velkforPC [OPTION]\n"
           "Desktop client of the TV-guide service: syncs the recording jobs and programs\n"
           "them as timer recordings of the PVR.\n"
           "Without an option it runs in the desktop's tray.\n"
           "\n"
           "Running:\n"
           "  --preferences          open the preferences (of the copy already running, if any)\n"
           "  --headless             run start-up, scheduler, syncs and PVR processing without\n"
           "                         a display (for recorder boxes and the systemd unit); every\n"
           "                         log line also goes to standard error, for the journal;\n"
           "                         exit status 78: not set up (no account yet)\n"
           "  --sync-now             sync with the service once, process the jobs, print the\n"
           "                         run's summary and exit: 0 when every due job is programmed\n"
           "                         (or skipped by the priority rule), 3 when the sync worked\n"
           "                         but jobs were not programmed (refused, unassigned channel,\n"
           "                         PVR not available), 1 when the sync failed (service not\n"
           "                         reached), 5 when the service refused the account (wrong\n"
           "                         password) or its settings; while another copy runs (the\n"
           "                         service), that copy syncs and answers, and 4 means it\n"
           "                         could not be reached\n"
           "\n"
           "Setting up without a display (each change needs write access to the settings:\n"
           "root, or membership of the group \"velkforpc\"):\n"
           "  --set-account LOGIN    set up the service account; the password is asked without\n"
           "                         echo, or read as one line from standard input\n"
           "  --set-schedule INTERVAL START END\n"
           "                         sync automatically every day from START to END (full hours,\n"
           "                         e.g. 6 or 06:00) every INTERVAL: 1h, 2h, 3h, 4h, 5h, 6h, or\n"
           "                         5min where the installation allows it\n"
           "  --set-schedule off     switch automatic syncing off (the schedule is kept)\n"
           "  --set-pvr sim          use the built-in simulated recorder\n"
           "  --set-pvr vdr HOST PORT\n"
           "                         use the VDR at HOST:PORT (SVDRP); its channels are listed\n"
           "                         before the setting is saved\n"
           "  --channels             list the service's channels with their PVR channel, or the\n"
           "                         PVR channel whose name is most alike and its likeness\n"
           "  --assign-channel SERVICE_ID PVR_NUMBER\n"
           "                         record the service channel on that PVR channel\n"
           "  --unassign-channel SERVICE_ID\n"
           "                         remove the service channel's assignment\n"
           "  --assign-channels-auto\n"
           "                         assign every unassigned channel whose most alike PVR\n"
           "                         channel is clear (likeness above 0.4, no other as alike)\n"
           "  --set-rolls PRE POST   minutes recorded before and after each web job: 0, 1, 3, 5,\n"
           "                         10, 15, 30, 60, 90 or 120 (default 0 0)\n"
           "  --set-priority web|local\n"
           "                         who wins when a web job and a local recording collide\n"
           "  --set-quality SP|HQ    recording quality of the web jobs\n"
           "  --set-proxy HOST PORT  reach the service through that proxy (the account is\n"
           "                         checked through it first); --set-proxy off: directly\n"
           "  --set-website HOST     the service's web site the account belongs to (one of the\n"
           "                         sites the service lists)\n"
           "  --set-logging on|off   write the log file velkforPC.log\n"
           "\n"
           "Looking at a box (changes nothing):\n"
           "  --jobs [--all]         the upcoming jobs (--all: past ones too) with what the last\n"
           "                         recorder run did with each and why\n"
           "  --status               account, schedule, last sync and run, the PVR, unassigned\n"
           "                         channels, the log and settings files; exit status 0 all is\n"
           "                         well, 3 something needs you, 1 it cannot tell\n"
           "  --plan [--all]         what the next run would do with each stored job and why;\n"
           "                         reads the PVR's timers, changes nothing\n"
           "  --json                 with --jobs, --status or --plan: one JSON object instead\n"
           "                         of the table (keys in the README)\n"
           "\n"
           "  -h, --help             show this help and exit\n"
           "  --version              show the version and exit\n"
           "\n"
           "The setting-up commands exit with 0 when done, 1 when it could not be done (service,\n"
           "PVR or settings not reachable), 2 for bad input, which changes nothing, and 5 when\n"
           "the service refused the account (--set-account, --set-proxy).\n"
           "VELKFORPC_ROOT, when set, holds a whole installation below that folder.\n";
}

int VelkUsageError(const std::string& message) {
    std::cerr << "velkforPC: " << message << "\n"
              << "Try 'velkforPC --help' for more information.\n";
    return kVelkUsageError;
}

// Reads left to right in one pass and returns at the first error, when *line may already be partly
// filled. It expects a fresh VelkCommandLine: arguments are appended to args, and a mode other
// than Tray is taken as already chosen.
int VelkParseCommandLine(int argc, char** argv, VelkCommandLine* line) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An option's arguments are consumed further down together with it, so a plain word met
        // here belongs to none: "--channels foo" ends on foo, because --channels takes no
        // arguments.
        if (!isOption(arg)) return VelkUsageError(std::string("unexpected argument '") + arg + "'");
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        const std::string::size_type eq = name.find('=');
        // Only long names are split, and at the first '=': "--set-account=a=b" gives the value
        // a=b, while "-h=1" stays whole and is reported as unknown.
        if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        const KnownSwitch* flag = nullptr;
        // Switches are looked up before options and leave the mode alone, so they may stand on
        // either side of the option they go with.
        for (const KnownSwitch& k : kSwitches)
            if (name == k.name) flag = &k;
        if (flag) {
            if (hasValue) return VelkUsageError(name + " takes no argument");
            line->*(flag->flag) = true;
            continue;
        }
        const KnownOption* known = nullptr;
        for (const KnownOption& o : kOptions)
            if (name == o.name) known = &o;
        if (!known) return VelkUsageError("unknown option '" + name + "'");
        // Tray doubles as "no option seen yet", which works because no row of kOptions has that
        // mode. Repeating an option is refused as well, as in "--jobs --jobs".
        if (line->mode != VelkMode::Tray) return VelkUsageError(line->option + " and " + name + " cannot be combined");
        line->mode = known->mode;
        line->option = name;
        // An attached value is the first argument; the loop after it takes the following words
        // until maxArgs is reached, an option comes or the line ends. "--set-pvr=vdr box 2001"
        // fills args with vdr, box and 2001. A surplus word is left for the next round, which
        // refuses it.
        if (hasValue) {
            if (known->maxArgs == 0) return VelkUsageError(name + " takes no argument");
            line->args.push_back(value);
        }
        while (line->args.size() < known->maxArgs && i + 1 < argc && !isOption(argv[i + 1])) line->args.push_back(argv[++i]);
        // "--set-account=" does push one argument, so the count alone would accept it; the second
        // test catches the empty value.
        if (line->args.size() < known->minArgs || (hasValue && value.empty()))
            return VelkUsageError(name + " needs " + known->needs);
    }
    // Checked after the loop because the option may follow the switch: "--all --plan" passes,
    // "--status --all" fails, and "--json" alone fails too since the mode is still Tray.
    for (const KnownSwitch& k : kSwitches)
        if (line->*(k.flag) && !k.fits(line->mode)) return VelkUsageError(std::string(k.name) + " goes only with " + k.modes);
    return 0;
}

