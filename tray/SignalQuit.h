#pragma once
// SIGTERM, SIGINT and SIGHUP become a call on the main thread (a self-pipe read by a
// QSocketNotifier), so `systemctl stop` and Ctrl+C shut the program down in order.
#include <functional>

// Installs the handlers once; `onSignal` runs on the thread of the Qt event loop.
bool VelkInstallQuitSignals(std::function<void()> onSignal);
