// velkforPC: the tray program's entry point. Command-line commands run without a display.
#include <cstring>
#include <iostream>
#include <string>

#include "platform/Strings.h"
#include "tray/HeadlessMain.h"
#include "tray/SyncNowCommand.h"
#ifdef VELK_HAVE_TRAY_GUI
#include "tray/GuiMain.h"
#include "tray/SetAccountCommand.h"
#endif

namespace {

constexpr const char* kVersion = "1.0.0.662";

void usage(std::ostream& out) {
    out << "Usage: velkforPC [OPTION]\n"
           "Desktop client of the TV-guide service: syncs the recording jobs and programs\n"
           "them as timer recordings of the PVR.\n"
           "Without an option it runs in the desktop's tray.\n"
           "\n"
           "  --preferences          open the preferences (of the copy already running, if any)\n"
           "  --headless             run start-up, scheduler, syncs and PVR processing without\n"
           "                         a display (for recorder boxes and the systemd unit)\n"
           "  --set-account LOGIN    set up the service account without a display; the password\n"
           "                         is asked without echo, or read as one line from standard input\n"
           "  --sync-now             sync with the service once, process the jobs, print the\n"
           "                         run's summary and exit: 0 when every due job is programmed\n"
           "                         (or skipped by the priority rule), 3 when the sync worked\n"
           "                         but jobs were not programmed (refused, unassigned channel,\n"
           "                         PVR not available), 1 when the sync failed\n"
           "  --help                 show this help and exit\n"
           "  --version              show the version and exit\n"
           "\n"
           "VELKFORPC_ROOT, when set, holds a whole installation below that folder.\n";
}

}  // namespace

int main(int argc, char** argv) {
    VelkSetLanguage(VelkLanguageFromLocale());
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        usage(std::cout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "velkforPC " << kVersion << "\n";
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--sync-now") == 0) return RunSyncNowCommand(std::cerr);
    if (argc == 2 && std::strcmp(argv[1], "--headless") == 0) return VelkRunHeadless(argc, argv);
#ifdef VELK_HAVE_TRAY_GUI
    if (argc == 3 && std::strcmp(argv[1], "--set-account") == 0) return RunSetAccountCommand(argv[2], std::cin, std::cerr);
    if (argc == 1) return VelkRunTray(argc, argv, false);
    if (argc == 2 && std::strcmp(argv[1], "--preferences") == 0) return VelkRunTray(argc, argv, true);
#else
    if (argc == 1) return VelkRunHeadless(argc, argv);
#endif

    if (argc > 1) std::cerr << "velkforPC: unknown option " << argv[1] << "\n";
    usage(std::cerr);
    return 2;
}
