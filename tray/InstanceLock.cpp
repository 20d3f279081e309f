#include "tray/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/AdminGroup.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Strings.h"
#include "sync/Settings.h"

namespace {
constexpr const char* kPreferencesRequest = "preferences\n";
constexpr int kAnswerWaitMs = 3000;
// A store is written and renamed within moments; one unchanged this long has no writer left.
constexpr int kStaleTempAgeSeconds = 120;
}  // namespace

std::string VelkInstanceSocketPath() { return VelkRuntimeDir() + "/velkforPC.sock"; }

std::string VelkInstanceLockPath() {
    struct stat st;
    // Reading a missing hive would seed it; a refused start must leave nothing behind.
    if (::stat(VelkMachineHiveFile().c_str(), &st) != 0) return VelkInstanceLockFile();
    const std::string folder = QRTGetDataFolder();
    return VelkInstanceLockFile(folder);
}

VelkInstanceLock::VelkInstanceLock() = default;

VelkInstanceLock::~VelkInstanceLock() {
    if (server_) {
        server_->close();
        server_.reset();
    }
    if (fd_ >= 0) ::close(fd_);
}

VelkLockOutcome VelkInstanceLock::Take() {
    if (fd_ >= 0) return VelkLockOutcome::Acquired;
    path_ = VelkInstanceLockPath();
    error_ = 0;
    const std::string folder = VelkDirName(path_);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
        VelkMakeDirs(VelkDirName(folder));
        VelkMakeDataDir(folder);
    }
    // Read-only is enough for flock; the file is the data folder's like every data file.
    const int fd = VelkOpenDataFile(path_, O_RDONLY | O_CREAT, VelkShare::ReadWrite, VELK_DATA_FILE_MODE);
    if (fd < 0) {
        error_ = errno;
        if (error_ == EACCES || error_ == EPERM || error_ == EROFS) return VelkLockOutcome::NoPermission;
        // O_NOFOLLOW refuses a link with ELOOP; a folder, FIFO or device is refused too.
        if (error_ == ELOOP || error_ == EISDIR || error_ == EINVAL || error_ == ENXIO)
            return VelkLockOutcome::NotAFile;
        return VelkLockOutcome::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        ::close(fd);
        return error_ == EWOULDBLOCK ? VelkLockOutcome::AlreadyRunning : VelkLockOutcome::Failed;
    }
    fd_ = fd;
    // Whoever holds the lock is the only writer of the stores and the hives' users: what
    // temporary files are left there belong to writers that were killed.
    VelkRemoveStaleTempFiles(folder, kStaleTempAgeSeconds);
    VelkRegRemoveStaleTempFiles();
    return VelkLockOutcome::Acquired;
}

std::string VelkInstanceLockMessage(const VelkInstanceLock& lock, VelkLockOutcome outcome) {
    auto fill = [&](int id) {
        std::string text = VelkLoadStringUtf8(id);
        for (const std::string& arg : {lock.Path(), std::string(std::strerror(lock.Error()))}) {
            const std::string::size_type at = text.find("%s");
            if (at == std::string::npos) break;
            text.replace(at, 2, arg);
        }
        return text;
    };
    switch (outcome) {
        case VelkLockOutcome::NoPermission: return fill(63500) + "\n" + VelkAdminGroupHint();
        case VelkLockOutcome::NotAFile: return fill(63501);
        case VelkLockOutcome::Failed: return fill(63502);
        default: return std::string();
    }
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
