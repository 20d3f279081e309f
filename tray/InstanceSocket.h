#pragma once
// The running copy's local socket, beside the instance lock in the data folder, where later
// starts hand it their orders: a desktop user's `--preferences`, and an administrator's
// `--sync-now` while the service runs. The socket file gets the data folder's group and mode
// 0660, and every connection's peer is checked (SO_PEERCRED) before an order is taken.
//
// Protocol: one request line ("preferences", "sync-now"). Answers: "ok" / "no" for the
// preferences; for a sync "accepted", later "status N", then "out TEXT" and "err TEXT" lines
// and "end"; or "refused REASON" (busy, peer).
//
// Threads: the server and its handlers run on the main thread (a Qt event loop); the client
// functions block their caller and need no event loop.
#include <sys/types.h>

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

// The socket file: "velkforPC.sock" in the folder of the instance lock.
std::string VelkInstanceSocketPath();

// Who may give orders: root, the running copy's own user, or a member of the group
// "velkforpc" (primary or supplementary group of the peer's credentials).
bool VelkCredentialsMayOrder(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, uid_t ownUid);
// The same for the peer of a connected local socket; its uid in *peerUid.
bool VelkPeerMayOrder(int fd, uid_t* peerUid);

// What the running copy sends back for a sync order.
struct VelkSyncAnswer {
    int status = 0;
    std::vector<std::string> out;  // lines for standard output (UTF-8)
    std::vector<std::string> err;  // lines for standard error (UTF-8)
};

// One sync order; Finish (or Refuse) answers it, once. A client that left is not written to.
class VelkSyncOrder {
public:
    virtual ~VelkSyncOrder() = default;
    virtual void Finish(const VelkSyncAnswer& answer) = 0;
    virtual void Refuse(const std::string& reason) = 0;
};

struct VelkOrderHandlers {
    // Opens the preferences (asked by the copy's own user only); null: refused.
    std::function<void()> onPreferences;
    // Runs a sync; the order is answered later, through the object.
    std::function<void(std::shared_ptr<VelkSyncOrder>)> onSyncNow;
};

class VelkInstanceServer {
public:
    VelkInstanceServer();
    ~VelkInstanceServer();
    VelkInstanceServer(const VelkInstanceServer&) = delete;
    VelkInstanceServer& operator=(const VelkInstanceServer&) = delete;

    // Call while holding the instance lock (a socket file left there is a dead copy's).
    bool Listen(VelkOrderHandlers handlers);

private:
    std::unique_ptr<QLocalServer> server_;
    VelkOrderHandlers handlers_;
};

// Asks a running copy to open its preferences; true when it took the request.
bool VelkAskRunningInstanceForPreferences();

// Exit status when the running copy could not be reached or would not take the order.
inline constexpr int kVelkExitNotReached = 4;

// Hands `--sync-now` to the running copy and waits for its answer (saying on `err` that it
// waits, and again every while); prints the answer's lines and returns its status, or
// kVelkExitNotReached with the reason on `err`.
int VelkHandSyncNowToRunningCopy(std::ostream& out, std::ostream& err);
