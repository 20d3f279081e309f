// velkforPC: the tray program's entry point. Command-line commands run without a display.
#include <iostream>
#include <string>
#include <vector>

#include "platform/Memory.h"
#include "platform/Strings.h"
#include "tray/HeadlessMain.h"
#include "tray/StderrLog.h"
#include "tray/commands/AssignChannelCommand.h"
#include "tray/commands/AssignChannelsAutoCommand.h"
#include "tray/commands/ChannelsCommand.h"
#include "tray/commands/CommandLine.h"
#include "tray/commands/JobsCommand.h"
#include "tray/commands/PlanCommand.h"
#include "tray/commands/StatusCommand.h"
#include "tray/commands/SetPvrCommand.h"
#include "tray/commands/SetScheduleCommand.h"
#include "tray/commands/SyncNowCommand.h"
#include "tray/commands/UnassignChannelCommand.h"
#include "tray/commands/SetLoggingCommand.h"
#include "tray/commands/SetPriorityCommand.h"
#include "tray/commands/SetQualityCommand.h"
#include "tray/commands/SetRollsCommand.h"
#include "tray/commands/SetWebsiteCommand.h"
#ifdef VELK_HAVE_TRAY_GUI
#include "tray/GuiMain.h"
#include "tray/commands/SetAccountCommand.h"
#include "tray/commands/SetProxyCommand.h"
#endif

namespace {

#ifndef VELK_HAVE_TRAY_GUI
// Built just in the variant without the desktop front end. The message goes to stderr and the
// returned 1 becomes the exit code, so a calling script sees a failure and not an ignored option.
int noDesktopFrontEnd(const std::string& option) {
    std::cerr << "velkforPC: " << option << " needs the desktop front end, which this build lacks\n";
    return 1;
}
#endif

}  // namespace

// Turns the command line into one mode and runs the one command for it, whose result becomes the
// process's exit code. The modes of the desktop front end have cases in both branches of the
// #ifdef, so a new mode of that kind needs a case in each.
int main(int argc, char** argv) {
    VelkTuneProcessHeap();
    VelkSetLanguage(VelkLanguageFromLocale());
    VelkCommandLine line;
    // A non-zero code ends the program here, so no case below works on a half-filled `line`.
    if (int rc = VelkParseCommandLine(argc, argv, &line)) return rc;
    // The cases index `a` without looking at its size: AssignChannel relies on the parser for two
    // arguments, UnassignChannel, SetPriority and the like for one.
    const std::vector<std::string>& a = line.args;
    switch (line.mode) {
        case VelkMode::Help:
            VelkPrintUsage(std::cout);
            return 0;
        case VelkMode::Version:
            std::cout << "velkforPC " << kVelkVersion << "\n";
            return 0;
        case VelkMode::SyncNow:
            return RunSyncNowCommand(std::cout, std::cerr);
        case VelkMode::Headless:
            // Mirroring is switched on before the run starts, so that its first log lines reach
            // stderr too.
            VelkMirrorLogToStderr();
            return VelkRunHeadless(argc, argv);
        case VelkMode::SetSchedule:
            return RunSetScheduleCommand(a, std::cout, std::cerr);
        case VelkMode::SetPvr:
            return RunSetPvrCommand(a, std::cout, std::cerr);
        case VelkMode::Channels:
            return RunChannelsCommand(std::cout, std::cerr);
        case VelkMode::AssignChannel:
            return RunAssignChannelCommand(a[0], a[1], std::cout, std::cerr);
        case VelkMode::UnassignChannel:
            return RunUnassignChannelCommand(a[0], std::cout, std::cerr);
        case VelkMode::AssignChannelsAuto:
            return RunAssignChannelsAutoCommand(std::cout, std::cerr);
        case VelkMode::SetRolls:
            return RunSetRollsCommand(a, std::cout, std::cerr);
        case VelkMode::SetPriority:
            return RunSetPriorityCommand(a[0], std::cout, std::cerr);
        case VelkMode::SetQuality:
            return RunSetQualityCommand(a[0], std::cout, std::cerr);
        case VelkMode::SetWebsite:
            return RunSetWebsiteCommand(a[0], std::cout, std::cerr);
        case VelkMode::SetLogging:
            return RunSetLoggingCommand(a[0], std::cout, std::cerr);
        case VelkMode::Jobs:
            return RunJobsCommand(line.all, line.json, std::cout, std::cerr);
        case VelkMode::Status:
            return RunStatusCommand(line.json, std::cout, std::cerr);
        case VelkMode::Plan:
            return RunPlanCommand(line.all, line.json, std::cout, std::cerr);
#ifdef VELK_HAVE_TRAY_GUI
        case VelkMode::SetAccount:
            // This command is handed std::cin in place of std::cout: it can read input from there,
            // and stderr is the one stream it gets to write to.
            return RunSetAccountCommand(a[0], std::cin, std::cerr);
        case VelkMode::SetProxy:
            return RunSetProxyCommand(a, std::cout, std::cerr);
        case VelkMode::Preferences:
            // Preferences and Tray start the same program; the last argument alone tells them
            // apart.
            return VelkRunTray(argc, argv, true);
        case VelkMode::Tray:
            return VelkRunTray(argc, argv, false);
#else
        case VelkMode::SetAccount:
        case VelkMode::SetProxy:
        case VelkMode::Preferences:
            return noDesktopFrontEnd(line.option);
        // Without the front end a plain start does the same as Headless, where the three modes
        // above are refused.
        case VelkMode::Tray:
            VelkMirrorLogToStderr();
            return VelkRunHeadless(argc, argv);
#endif
    }
    // Every case returns, so this is reached only by a mode that has no case in this build.
    return kVelkUsageError;
}
