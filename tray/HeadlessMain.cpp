/*
 * Runs the program on an event loop without widgets; ExitInstance follows both the loop and a
 * failed start.
 */
#include "tray/HeadlessMain.h"

#include <QCoreApplication>

#include <iostream>

#include "tray/HeadlessUi.h"
#include "tray/SignalQuit.h"
#include "tray/TrayTiming.h"
#include "tray/VELKApp.h"

int VelkRunHeadless(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    VelkApplyTimingFromEnvironment();
    VelkHeadlessUi ui(std::cerr);
    VelkAppOptions options;
    options.listenForPreferences = false;  // nothing to show here
    CVELKApp app(&ui, options);
    if (!app.InitInstance()) {
        app.ExitInstance();
        return 1;
    }
    VelkInstallQuitSignals([&app] { app.QuitApp(); });
    const int rc = qapp.exec();
    app.ExitInstance();
    // A requested quit with incomplete settings returns 78; otherwise the loop's own status is
    // passed on.
    return app.QuitRequested() && !app.settingsComplete ? kVelkExitNotSetUp : rc;
}
