#pragma once
// Who holds the instance lock, for a refused second start: the kernel's table of file locks
// (/proc/locks) names the process that holds the flock on the lock file.
#include <sys/types.h>

#include <string>

struct VelkRunningCopy {
    pid_t pid = 0;        // 0: not found (no such lock, or a process outside our view)
    uid_t uid = 0;
    std::string user;     // its user's name, or the number when the name is unknown
    bool headless = false;  // started with --headless: it has no desktop to show anything on
};

// The holder of the flock on `lockFile`, read from `locksTable` (the text of /proc/locks).
VelkRunningCopy VelkFindLockHolder(const std::string& lockFile, const std::string& locksTable);
// The same from the running system.
VelkRunningCopy VelkFindRunningCopy(const std::string& lockFile);

// The refused start's text (UTF-8): "Already running!" and where the running copy is.
std::string VelkAlreadyRunningText(const VelkRunningCopy& copy, uid_t ownUid);
