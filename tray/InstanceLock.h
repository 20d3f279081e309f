#pragma once
// One tray program per installation: an flock'ed lock file in the runtime folder (the same
// file `--sync-now` takes). The holder also listens on a local socket beside it, where a
// second start with --preferences asks it to open its preferences.
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

class VelkInstanceLock {
public:
    VelkInstanceLock();
    ~VelkInstanceLock();
    VelkInstanceLock(const VelkInstanceLock&) = delete;
    VelkInstanceLock& operator=(const VelkInstanceLock&) = delete;

    // True when this process now holds the lock; false when another process holds it (or
    // the lock file cannot be made).
    bool Acquire();
    bool Held() const { return fd_ >= 0; }
    // Listens for requests of later starts; `onPreferences` runs on the main thread.
    // Needs a Qt event loop. False when the socket cannot be made.
    bool Listen(std::function<void()> onPreferences);

private:
    int fd_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

// Path of the socket the running instance listens on.
std::string VelkInstanceSocketPath();
// Asks a running instance to open its preferences; true when one took the request.
bool VelkAskRunningInstanceForPreferences();
