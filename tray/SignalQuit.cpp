/*
 * Carries a signal from its handler to the Qt event loop through a pipe, because a handler may
 * call only async-signal-safe functions such as write.
 */
#include "tray/SignalQuit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Nothing more can be done in a handler when the pipe is full.
    if (::write(g_pipe[1], &byte, 1) < 0) {
    }
}
}  // namespace

bool VelkInstallQuitSignals(std::function<void()> callback) {
    // A second call keeps the first callback and ignores the new one.
    if (g_pipe[0] >= 0) return true;
    // Non-blocking, so the handler cannot hang and the draining loop below ends once the pipe is
    // empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [callback] {
        char buffer[16];
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        if (callback) callback();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    return true;
}
