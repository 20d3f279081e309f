// vorlexctl: reads and programs the PVR through the Vorlex functions, and sets up the
// simulated recorder for tests and the demo.
#include <cstdio>
#include <string>

#include "platform/Strings.h"
#include "tools/vorlexctl/Commands.h"

namespace {

void PrintUsage() {
    std::printf(
        "usage: vorlexctl COMMAND [ARGS]\n"
        "  channels                      list the channels (number, name, detail)\n"
        "  timers                        list the timer recordings (id, channel, start, end, mode, title)\n"
        "  recordings                    list the recorded video capsules\n"
        "  add CHANNEL START END TITLE [--mode 1|2|3] [--memo TEXT]\n"
        "                                set a timer; START/END \"YYYY-MM-DD HH:MM\", local time\n"
        "  delete ID                     delete a timer recording\n"
        "  disk [--required MODE SECONDS] free disk space, or the space a recording needs (bytes)\n"
        "  recording                     whether a recording runs now\n");
    PrintSimUsage();
}

}  // namespace

int main(int argc, char** argv) {
    VelkSetLanguage(VelkLanguageFromLocale());
    if (argc < 2) {
        PrintUsage();
        return 2;
    }
    const std::string cmd = argv[1];
    Args args(argv + 2, argv + argc);
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        PrintUsage();
        return 0;
    }
    if (cmd == "channels") return CmdChannels(args);
    if (cmd == "timers") return CmdTimers(args);
    if (cmd == "recordings") return CmdRecordings(args);
    if (cmd == "add") return CmdAdd(args);
    if (cmd == "delete") return CmdDelete(args);
    if (cmd == "disk") return CmdDisk(args);
    if (cmd == "recording") return CmdRecording(args);
    if (cmd.rfind("sim-", 0) == 0) return CmdSim(cmd, args);
    return Fail(2, "unknown command: " + cmd + " (try --help)");
}
