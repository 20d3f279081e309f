#include "tray/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/Paths.h"

namespace {
constexpr const char* kPreferencesRequest = "preferences\n";
constexpr int kAnswerWaitMs = 3000;
}  // namespace

std::string VelkInstanceSocketPath() { return VelkRuntimeDir() + "/velkforPC.sock"; }

VelkInstanceLock::VelkInstanceLock() = default;

VelkInstanceLock::~VelkInstanceLock() {
    if (server_) {
        server_->close();
        server_.reset();
    }
    if (fd_ >= 0) ::close(fd_);
}

bool VelkInstanceLock::Acquire() {
    if (fd_ >= 0) return true;
    VelkMakeDirs(VelkRuntimeDir(), 0700);
    const int fd = ::open(VelkInstanceLockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool VelkInstanceLock::Listen(std::function<void()> onPreferences) {
    if (fd_ < 0) return false;
    const QString path = QString::fromStdString(VelkInstanceSocketPath());
    // We hold the lock, so a socket file left there belongs to a copy that is gone.
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        server_.reset();
        return false;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onPreferences] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onPreferences] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64) socket->disconnectFromServer();
                    return;
                }
                const QByteArray line = socket->readLine(64);
                if (line == kPreferencesRequest) {
                    socket->write("ok\n");
                    socket->flush();
                    if (onPreferences) onPreferences();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool VelkAskRunningInstanceForPreferences() {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(VelkInstanceSocketPath()));
    if (!socket.waitForConnected(kAnswerWaitMs)) return false;
    socket.write(kPreferencesRequest);
    if (!socket.waitForBytesWritten(kAnswerWaitMs)) return false;
    if (!socket.waitForReadyRead(kAnswerWaitMs)) return false;
    return socket.readLine(16) == "ok\n";
}
