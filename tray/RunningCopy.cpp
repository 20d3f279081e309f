#include "tray/RunningCopy.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Strings.h"

namespace {

constexpr int kIdAlreadyRunning = 4079;     // "Already running!"
constexpr int kIdOtherUser = 64361;         // "It runs as process %1 of the user %2; ..."
constexpr int kIdNoDesktop = 64362;         // "It runs as process %1 without a desktop ..."
constexpr int kIdNotAsked = 64363;          // "It runs as process %1 but could not be asked ..."
constexpr int kIdFromTerminal = 64364;      // "Its settings can also be made from a terminal ..."

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string fill(int id, const std::string& a, const std::string& b = std::string()) {
    std::string text = VelkLoadStringUtf8(id);
    for (const auto& [mark, value] : {std::pair<const char*, const std::string&>{"%1", a}, {"%2", b}}) {
        const std::string::size_type at = text.find(mark);
        if (at != std::string::npos) text.replace(at, 2, value);
    }
    return text;
}

}  // namespace

VelkRunningCopy VelkFindLockHolder(const std::string& lockFile, const std::string& locksTable) {
    VelkRunningCopy copy;
    struct stat st {};
    if (::stat(lockFile.c_str(), &st) != 0) return copy;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters ("1: -> FLOCK ...") hold nothing.
    std::istringstream lines(locksTable);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK") continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode != st.st_ino || major != ::major(st.st_dev) || minor != ::minor(st.st_dev)) continue;
        copy.pid = static_cast<pid_t>(std::atol(pid.c_str()));
        break;
    }
    if (copy.pid <= 0) {
        copy.pid = 0;
        return copy;
    }
    const std::string proc = "/proc/" + std::to_string(copy.pid);
    struct stat procSt {};
    if (::stat(proc.c_str(), &procSt) == 0) {
        copy.uid = procSt.st_uid;
        const struct passwd* pw = ::getpwuid(copy.uid);
        copy.user = pw ? pw->pw_name : std::to_string(copy.uid);
    }
    // The arguments, each ended by a zero byte.
    const std::string cmdline = readWhole(proc + "/cmdline");
    copy.headless = cmdline.find(std::string("--headless\0", 11)) != std::string::npos;
    return copy;
}

VelkRunningCopy VelkFindRunningCopy(const std::string& lockFile) {
    return VelkFindLockHolder(lockFile, readWhole("/proc/locks"));
}

std::string VelkAlreadyRunningText(const VelkRunningCopy& copy, uid_t ownUid) {
    std::string where;
    const std::string pid = std::to_string(copy.pid);
    // A copy without a desktop (the service) has no preferences to show on anyone's.
    if (copy.pid == 0)
        where = VelkLoadStringUtf8(kIdFromTerminal);
    else if (copy.headless)
        where = fill(kIdNoDesktop, pid);
    else if (copy.uid != ownUid)
        where = fill(kIdOtherUser, pid, copy.user);
    else
        where = fill(kIdNotAsked, pid);
    return VelkLoadStringUtf8(kIdAlreadyRunning) + "\n" + where;
}
