#pragma once
// One tray program per installation: an flock'ed lock file in the data folder, where every
// user of the installation (the service's account, an administrator's `--sync-now`, a
// desktop user's tray program) meets the same file, unlike a per-user runtime folder or a
// service's private temporary folder. The holder also listens on a local socket beside the
// lock (tray/InstanceSocket.h) for the orders of later starts.
#include <string>

// Why the lock was or was not taken.
enum class VelkLockOutcome {
    Acquired,
    AlreadyRunning,  // another process holds it
    NoPermission,    // the data folder or the lock file may not be used by this user
    NotAFile,        // a symbolic link or something other than a plain file is in its place
    Failed,          // any other error (see the message)
};

class VelkInstanceLock {
public:
    VelkInstanceLock();
    ~VelkInstanceLock();
    VelkInstanceLock(const VelkInstanceLock&) = delete;
    VelkInstanceLock& operator=(const VelkInstanceLock&) = delete;

    // Takes the lock. The holder then removes the temporary files killed writers left in the
    // data folder and beside the hives, since nobody else may be writing them now.
    VelkLockOutcome Take();
    // True when this process now holds the lock.
    bool Acquire() { return Take() == VelkLockOutcome::Acquired; }
    bool Held() const { return fd_ >= 0; }
    // The lock file of the last Take(), and errno of its failure.
    const std::string& Path() const { return path_; }
    int Error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

// The lock file: in the data folder the machine hive names, or the default one while there
// is no hive yet (so that looking does not create it).
std::string VelkInstanceLockPath();
// What to tell the user about a lock that was not taken (UTF-8, from the string tables);
// empty for Acquired and AlreadyRunning, which each caller words itself.
std::string VelkInstanceLockMessage(const VelkInstanceLock& lock, VelkLockOutcome outcome);
