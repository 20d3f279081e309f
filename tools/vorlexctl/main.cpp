// vorlexctl: reads and programs the PVR through the Vorlex functions, and sets up the
// simulated recorder for tests and the demo.
#include <cstdio>
#include <string>

#include "platform/Strings.h"
#include "platform/Version.h"
#include "tools/vorlexctl/Commands.h"

namespace {

// One text serves both a request for help and a usage error; the caller picks the stream. The list
// is kept by hand, so a command added to main needs its line here, while PrintSimUsage supplies
// the part on the simulated recorder.
void PrintUsage(FILE* to) {
    std::fprintf(to,
        "Usage: vorlexctl COMMAND [ARGS]\n"
        "  or:  vorlexctl --help | --version\n"
        "Reads and programs the PVR's timer recordings through the Vorlex functions, and sets up\n"
        "the simulated recorder for tests and the demo.\n"
        "\n"
        "Commands:\n"
        "  channels                      list the channels (number, name, detail)\n"
        "  timers                        list the timer recordings (id, channel, start, end, mode, title, job)\n"
        "  recordings                    list the recorded video capsules\n"
        "  add CHANNEL START END TITLE [--mode 1|2|3] [--memo TEXT] [--job UID]\n"
        "                                set a timer; START/END \"YYYY-MM-DD HH:MM\", local time;\n"
        "                                UID: the web job the timer belongs to\n"
        "  delete ID                     delete a timer recording\n"
        "  disk [--required MODE SECONDS]\n"
        "                                free disk space, or the space a recording needs (bytes)\n"
        "  recording                     whether a recording runs now\n"
        "  -h, --help                    show this help and exit\n"
        "  --version                     show the version and exit\n"
        "\n");
    PrintSimUsage(to);
    std::fprintf(to, "\nExit status: 0 done, 1 the library or the recorder failed, 2 bad usage.\n");
}

// The bare word help counts only in the command's place: main tests the first argument after a
// command for --help alone, so "delete help" still reaches CmdDelete.
bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

}  // namespace

int main(int argc, char** argv) {
    VelkSetLanguage(VelkLanguageFromLocale());
    if (argc < 2) {
        // Usage errors go to standard error, so a pipe of the output stays clean.
        PrintUsage(stderr);
        return 2;
    }
    const std::string cmd = argv[1];
    // argc is at least 2 here, so argv + 2 never passes argv + argc; for a lone command the two
    // are equal and args is empty.
    Args args(argv + 2, argv + argc);
    // "--help" anywhere asks for the usage; it is never an argument of a command.
    if (IsHelp(cmd) || (cmd.rfind("-", 0) != 0 && !args.empty() && args[0] == "--help")) {
        PrintUsage(stdout);
        return 0;
    }
    if (cmd == "--version" || cmd == "-V") {
        // "--version --help" ends here too, since a command that starts with a dash skips the
        // --help test above.
        if (!args.empty()) return Fail(2, "--version takes no arguments (try --help)");
        std::printf("vorlexctl %s\n", kVelkVersion);
        return 0;
    }
    // From here on the command's return value is the exit status, and args no longer holds the
    // command name.
    if (cmd == "channels") return CmdChannels(args);
    if (cmd == "timers") return CmdTimers(args);
    if (cmd == "recordings") return CmdRecordings(args);
    if (cmd == "add") return CmdAdd(args);
    if (cmd == "delete") return CmdDelete(args);
    if (cmd == "disk") return CmdDisk(args);
    if (cmd == "recording") return CmdRecording(args);
    // rfind with position 0 can match only at the start, which makes it a prefix test. CmdSim
    // serves each name with this prefix, so it alone gets cmd as well.
    if (cmd.rfind("sim-", 0) == 0) return CmdSim(cmd, args);
    if (cmd.rfind("-", 0) == 0) return Fail(2, "unknown option: " + cmd + " (try --help)");
    return Fail(2, "unknown command: " + cmd + " (try --help)");
}
