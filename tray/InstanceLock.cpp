#include "tray/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AdminGroup.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Strings.h"
#include "sync/Settings.h"

namespace {
// A store is written and renamed within moments; one unchanged this long has no writer left.
constexpr int kStaleTempAgeSeconds = 120;
}  // namespace

std::string VelkInstanceLockPath() {
    struct stat st;
    // Reading a missing hive would seed it; a refused start must leave nothing behind.
    if (::stat(VelkMachineHiveFile().c_str(), &st) != 0) return VelkInstanceLockFile();
    const std::string folder = QRTGetDataFolder();
    return VelkInstanceLockFile(folder);
}

VelkInstanceLock::VelkInstanceLock() = default;

VelkInstanceLock::~VelkInstanceLock() {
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
