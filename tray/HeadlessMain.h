#pragma once
// The two ways the tray program runs: headless (QCoreApplication) and with the desktop's tray
// (QApplication, in tray/GuiMain.h). Both return the process's exit status.

// `velkforPC --headless`: start-up, scheduler, syncs and PVR processing without a display.
int VelkRunHeadless(int argc, char** argv);
