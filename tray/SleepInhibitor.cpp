/*
 * Asks logind over the system bus for a block on sleep and holds it as a file descriptor. The
 * block lasts while a copy of that descriptor is open, so closing it, or the end of the process,
 * lifts it.
 */
#include "tray/SleepInhibitor.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include "sync/GuidexLogger.h"

namespace {

class LogindInhibitor final : public IVelkSleepInhibitor {
public:
    ~LogindInhibitor() override { Release(); }

    bool Acquire() override {
        // One descriptor at most: a repeated call reports success without asking logind again, and
        // a single Release ends it.
        if (fd_ >= 0) return true;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return false;
        QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", bus);
        if (!manager.isValid()) return false;
        QDBusReply<QDBusUnixFileDescriptor> reply =
            manager.call("Inhibit", "sleep", "velkforPC", "Synchronising with the TV-guide service", "block");
        if (!reply.isValid() || !reply.value().isValid()) {
            GuidexLog(GUIDEX_LOG_INFO, "Sleep inhibitor not available: %s",
                      reply.error().message().toLocal8Bit().constData());
            return false;
        }
        // The reply's descriptor closes with it; keep a copy of our own.
        fd_ = ::dup(reply.value().fileDescriptor());
        // A failed dup leaves -1, which the other methods read as not held.
        return fd_ >= 0;
    }

    void Release() override {
        if (fd_ >= 0) ::close(fd_);
        // Reset so that a second Release, or the destructor, does not close a reused descriptor
        // number.
        fd_ = -1;
    }

    bool Held() const override { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<IVelkSleepInhibitor> VelkCreateLogindInhibitor() { return std::make_unique<LogindInhibitor>(); }
