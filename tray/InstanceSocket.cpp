#include "tray/InstanceSocket.h"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "platform/AdminGroup.h"
#include "platform/Files.h"
#include "platform/Strings.h"
#include "sync/GuidexLogger.h"
#include "tray/InstanceLock.h"

namespace {

constexpr const char* kPreferencesRequest = "preferences\n";
constexpr const char* kSyncRequest = "sync-now\n";
constexpr int kAnswerWaitMs = 3000;
constexpr size_t kMaxRequestBytes = 64;
// A sync fetches three replies (each within "transferTimeLimit") and runs the PVR: minutes,
// not hours. The client says it still waits this often.
constexpr std::chrono::minutes kSyncAnswerBound{30};
constexpr std::chrono::seconds kStillWaitingEvery{30};

// Texts of the client.
constexpr int kIdAskingRunningCopy = 63700;  // "velkforPC is already running; it syncs now ..."
constexpr int kIdStillWaiting = 63701;       // "... still waiting (%1 s)"
constexpr int kIdNotReached = 63702;         // "... could not be reached (%1)"
constexpr int kIdBusy = 63703;               // "... is busy ..."
constexpr int kIdPeerRefused = 63704;        // "... takes orders only from ..."
constexpr int kIdNoAnswer = 63705;           // "... gave no answer within %1 minutes"
constexpr int kIdConnectionLost = 63706;     // "... ended the connection before the sync was done"

std::string text(int id, const std::string& arg = std::string()) {
    std::string t = VelkLoadStringUtf8(id);
    const std::string::size_type at = t.find("%1");
    if (at != std::string::npos) t.replace(at, 2, arg);
    return t;
}

std::vector<gid_t> peerGroups(int fd) {
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
            groups.resize(len / sizeof(gid_t));
            return groups;
        }
        if (errno != ERANGE) break;
        groups.resize(len / sizeof(gid_t) + 1);
    }
    return {};
}

// One line written whole, or nothing when the client has gone.
void writeLine(QLocalSocket* socket, const std::string& line) {
    if (!socket || socket->state() != QLocalSocket::ConnectedState) return;
    std::string l = line;
    for (char& c : l)
        if (c == '\n' || c == '\r') c = ' ';
    l += '\n';
    socket->write(l.data(), static_cast<qint64>(l.size()));
    socket->flush();
}

class SocketSyncOrder final : public VelkSyncOrder {
public:
    explicit SocketSyncOrder(QLocalSocket* socket) : socket_(socket) {}
    ~SocketSyncOrder() override {
        if (!answered_) Refuse("busy");
    }
    void Finish(const VelkSyncAnswer& answer) override {
        if (answered_) return;
        answered_ = true;
        writeLine(socket_, "status " + std::to_string(answer.status));
        for (const std::string& l : answer.out) writeLine(socket_, "out " + l);
        for (const std::string& l : answer.err) writeLine(socket_, "err " + l);
        writeLine(socket_, "end");
        if (socket_) socket_->disconnectFromServer();
    }
    void Refuse(const std::string& reason) override {
        if (answered_) return;
        answered_ = true;
        writeLine(socket_, "refused " + reason);
        if (socket_) socket_->disconnectFromServer();
    }

private:
    QPointer<QLocalSocket> socket_;
    bool answered_ = false;
};

// ---- client ----------------------------------------------------------------------------

class Connection {
public:
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    // errno-like reason on failure.
    bool Connect(const std::string& path, std::string* why) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) {
            *why = std::strerror(ENAMETOOLONG);
            return false;
        }
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            *why = std::strerror(errno);
            return false;
        }
        return true;
    }
    bool Send(const char* line) {
        const size_t n = std::strlen(line);
        return ::send(fd_, line, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
    }
    // 1: a line; 0: the time ran out; -1: the connection ended.
    int ReadLine(std::string* line, std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const std::string::size_type nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                *line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return 1;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return 0;
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return r == 0 ? 0 : -1;
            char chunk[4096];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return -1;
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace

std::string VelkInstanceSocketPath() { return VelkDirName(VelkInstanceLockPath()) + "/velkforPC.sock"; }

bool VelkCredentialsMayOrder(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, uid_t ownUid) {
    if (uid == 0 || uid == ownUid) return true;
    const struct group* gr = ::getgrnam(kVelkAdminGroup);
    if (!gr) return false;
    return gid == gr->gr_gid || std::find(groups.begin(), groups.end(), gr->gr_gid) != groups.end();
}

bool VelkPeerMayOrder(int fd, uid_t* peerUid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    if (peerUid) *peerUid = cred.uid;
    return VelkCredentialsMayOrder(cred.uid, cred.gid, peerGroups(fd), ::geteuid());
}

VelkInstanceServer::VelkInstanceServer() = default;

VelkInstanceServer::~VelkInstanceServer() {
    if (server_) {
        server_->close();
        server_.reset();
    }
}

bool VelkInstanceServer::Listen(VelkOrderHandlers handlers) {
    handlers_ = std::move(handlers);
    const std::string file = VelkInstanceSocketPath();
    const QString path = QString::fromStdString(file);
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    if (!server_->listen(path)) {
        GuidexLog(GUIDEX_LOG_ERROR, "Instance socket %s cannot be made: %s", file.c_str(),
                  server_->errorString().toLocal8Bit().constData());
        server_.reset();
        return false;
    }
    // As every file of the data folder: its group, read and write for owner and group. The
    // peer check below is what decides; the mode only keeps others from connecting at all.
    struct stat folder {};
    if (::stat(VelkDirName(file).c_str(), &folder) == 0 && ::chown(file.c_str(), static_cast<uid_t>(-1), folder.st_gid) != 0) {
        // Not a member of the folder's group: the file keeps ours.
    }
    ::chmod(file.c_str(), VELK_DATA_FILE_MODE);

    QLocalServer* server = server_.get();
    const VelkOrderHandlers* h = &handlers_;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, h] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, h] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > static_cast<qint64>(kMaxRequestBytes)) socket->disconnectFromServer();
                    return;
                }
                const QByteArray line = socket->readLine(kMaxRequestBytes);
                QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
                uid_t peer = static_cast<uid_t>(-1);
                const bool allowed = VelkPeerMayOrder(static_cast<int>(socket->socketDescriptor()), &peer);
                if (line == kPreferencesRequest) {
                    // The preferences open on this copy's desktop: for its own user only.
                    const bool own = allowed && peer == ::geteuid() && h->onPreferences;
                    writeLine(socket, own ? "ok" : "no");
                    socket->disconnectFromServer();
                    if (own) h->onPreferences();
                    return;
                }
                if (line != kSyncRequest) {
                    socket->disconnectFromServer();
                    return;
                }
                if (!allowed) {
                    GuidexLog(GUIDEX_LOG_ERROR, "Refused a sync order of user %u: not root, not the service's user, "
                              "not in the group %s.", static_cast<unsigned>(peer), kVelkAdminGroup);
                    writeLine(socket, "refused peer");
                    socket->disconnectFromServer();
                    return;
                }
                if (!h->onSyncNow) {
                    writeLine(socket, "refused busy");
                    socket->disconnectFromServer();
                    return;
                }
                writeLine(socket, "accepted");
                auto order = std::make_shared<SocketSyncOrder>(socket);
                // The sync runs from the loop, not inside this socket's signal.
                QMetaObject::invokeMethod(
                    socket, [h, order] { h->onSyncNow(order); }, Qt::QueuedConnection);
            });
        }
    });
    return true;
}

bool VelkAskRunningInstanceForPreferences() {
    Connection c;
    std::string why, line;
    if (!c.Connect(VelkInstanceSocketPath(), &why) || !c.Send(kPreferencesRequest)) return false;
    return c.ReadLine(&line, std::chrono::milliseconds(kAnswerWaitMs)) == 1 && line == "ok";
}

int VelkHandSyncNowToRunningCopy(std::ostream& out, std::ostream& err) {
    Connection c;
    std::string why;
    const std::string path = VelkInstanceSocketPath();
    if (!c.Connect(path, &why) || !c.Send(kSyncRequest)) {
        err << "velkforPC: " << text(kIdNotReached, path + ": " + why) << std::endl;
        return kVelkExitNotReached;
    }
    err << "velkforPC: " << text(kIdAskingRunningCopy) << std::endl;
    const auto start = std::chrono::steady_clock::now();
    VelkSyncAnswer answer;
    bool haveStatus = false;
    for (;;) {
        std::string line;
        const int r = c.ReadLine(&line, kStillWaitingEvery);
        if (r == 0) {
            const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
            if (waited >= kSyncAnswerBound) {
                err << "velkforPC: " << text(kIdNoAnswer, std::to_string(kSyncAnswerBound.count())) << std::endl;
                return kVelkExitNotReached;
            }
            err << "velkforPC: " << text(kIdStillWaiting, std::to_string(waited.count())) << std::endl;
            continue;
        }
        if (r < 0) {
            err << "velkforPC: " << text(kIdConnectionLost) << std::endl;
            return kVelkExitNotReached;
        }
        if (line == "accepted") continue;
        if (line.compare(0, 8, "refused ") == 0) {
            err << "velkforPC: " << text(line == "refused peer" ? kIdPeerRefused : kIdBusy) << std::endl;
            return kVelkExitNotReached;
        }
        if (line.compare(0, 7, "status ") == 0) {
            answer.status = std::atoi(line.c_str() + 7);
            haveStatus = true;
        } else if (line.compare(0, 4, "out ") == 0) {
            out << line.substr(4) << "\n";
        } else if (line.compare(0, 4, "err ") == 0) {
            err << line.substr(4) << "\n";
        } else if (line == "end" && haveStatus) {
            out.flush();
            return answer.status;
        }
    }
}
