#pragma once
// The two ways the tray program runs: headless (QCoreApplication) and with the desktop's tray
// (QApplication, in tray/GuiMain.h). Both return the process's exit status.

// `velkforPC --headless`: start-up, scheduler, syncs and PVR processing without a display.
int VelkRunHeadless(int argc, char** argv);

// Exit status of `--headless` when the installation is not set up (no complete account): a
// service manager must not restart it until somebody sets it up (sysexits' EX_CONFIG).
inline constexpr int kVelkExitNotSetUp = 78;
