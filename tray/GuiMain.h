#pragma once
// `velkforPC` with the desktop's tray (QApplication). With openPreferences (--preferences) a
// running copy is asked to open its preferences; without one this copy starts and opens them.
int VelkRunTray(int argc, char** argv, bool openPreferences);
