#include "tray/GuiMain.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>

#include "platform/MessageSink.h"
#include "platform/Strings.h"
#include "prefs/QtTranslations.h"
#include "tray/GuiUi.h"
#include "tray/InstanceSocket.h"
#include "tray/SignalQuit.h"
#include "tray/TrayIds.h"
#include "tray/TrayTiming.h"
#include "tray/VELKApp.h"

namespace {
bool haveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}
}  // namespace

int VelkRunTray(int argc, char** argv, bool openPreferences) {
    if (!haveDisplay()) {
        std::cerr << "velkforPC: " << VelkLoadStringUtf8(4624) << "\n";
        return 1;
    }
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName("velkforPC");
    QApplication::setApplicationVersion(kVelkVersion);
    // Qt's own buttons and dialogs speak the language of our tables.
    VelkLoadQtTranslationsForCurrentLanguage();
    VelkApplyTimingFromEnvironment();
    // A copy already running on this user's desktop shows its preferences instead: what a
    // second start from the menu means, and what --preferences asks for.
    if (VelkAskRunningInstanceForPreferences()) return 0;

    CVELKApp app(nullptr);
    VelkGuiUi ui(&app.pvr.channelDialogOpen);
    app.SetUi(&ui);
    if (!app.InitInstance()) {
        app.ExitInstance();
        return 1;
    }
    VelkInstallQuitSignals([&app] { app.QuitApp(); });
    if (openPreferences) PostAppMessage(WM_TRAY_NOTIFY, IDI_TRAY_IDLE, WM_LBUTTONUP);
    const int rc = qapp.exec();
    app.ExitInstance();
    return rc;
}
