/*
 * Wraps POSIX file calls so that data files are opened, locked, replaced and swept under one set
 * of rules. Opening runs in a fixed order: open without following a link, check for a regular
 * file, set mode and group if new, take the lock, and only then truncate. Replacing a file goes
 * through a locked temporary file beside the target, which is synced and renamed over it; the
 * sweep uses that lock and the file's age to recognise leftovers. The file object at the end keeps
 * one descriptor and sends its opens and writes through the same functions.
 */
#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A new file takes the folder's group even where the folder is not setgid (e.g. made by hand).
void giveFolderGroup(int fd, const std::string& path) {
    struct stat dir;
    struct stat file;
    if (::stat(VelkDirName(path).c_str(), &dir) != 0 || ::fstat(fd, &file) != 0) return;
    // The uid of -1 leaves the owner as it is. The result is dropped on purpose: a process that
    // may not give the file to that group still gets a usable file, with the group it was created
    // with.
    if (file.st_gid != dir.st_gid) (void)!::fchown(fd, static_cast<uid_t>(-1), dir.st_gid);
}

// Maps the sharing mode to a flock that fails at once instead of waiting. With VelkShare::Read a
// reader takes LOCK_SH, so several readers coexist, while a writer takes LOCK_EX and is refused as
// long as one of them holds the file. ReadWrite takes no lock and so is not refused by one either,
// since flock is advisory.
bool lockFor(int fd, int accmode, VelkShare share) {
    int op = 0;
    if (share == VelkShare::None)
        op = LOCK_EX;
    else if (share == VelkShare::Read)
        op = (accmode == O_RDONLY) ? LOCK_SH : LOCK_EX;
    else
        return true;
    while (::flock(fd, op | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

// Cuts at the last slash: "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result
// can be opened as a folder in each case.
std::string VelkDirName(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A path that ends in a slash gives an empty name.
std::string VelkBaseName(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

HANDLE VelkOpenDataFile(const std::string& path, int flags, VelkShare share, mode_t mode) {
    if (path.empty()) {
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    // The access mode is a field of values, not separate bits, and O_RDONLY is 0 on Linux, so it
    // has to be masked out and compared.
    const int accmode = flags & O_ACCMODE;
    // Truncation waits until the lock is ours, so a refused open destroys nothing.
    const bool truncate = (flags & O_TRUNC) != 0;
    // O_NONBLOCK: a FIFO planted in the data folder must not hang the open; cleared below.
    int openFlags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    bool created = false;
    int fd = -1;
    // O_EXCL makes the first open succeed only for a file that did not exist. On EEXIST the second
    // open drops O_CREAT, so it cannot make a file without `created` being set.
    if (flags & O_CREAT) {
        // Tell whether we made the file, to give it the data files' mode and group.
        fd = ::open(path.c_str(), (openFlags | O_EXCL), mode);
        if (fd >= 0)
            created = true;
        else if (errno == EEXIST && !(flags & O_EXCL))
            fd = ::open(path.c_str(), openFlags & ~O_CREAT);
    } else {
        fd = ::open(path.c_str(), openFlags);
    }
    if (fd < 0) return INVALID_HANDLE_VALUE;
    // Zeroed so that a failed fstat leaves no file type in st_mode; the S_ISDIR test below is then
    // false and errno becomes EINVAL.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = e;
        return INVALID_HANDLE_VALUE;
    }
    // Only a caller that asked for O_NONBLOCK itself keeps it.
    if (!(flags & O_NONBLOCK)) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (created) {
        (void)::fchmod(fd, mode);
        giveFolderGroup(fd, path);
    }
    if (!lockFor(fd, accmode, share)) {
        // errno is saved because close may overwrite it, and callers read it to learn why the open
        // was refused.
        int e = errno;
        ::close(fd);
        errno = e;
        return INVALID_HANDLE_VALUE;
    }
    // ftruncate needs a writable descriptor, so O_TRUNC together with O_RDONLY leaves the content
    // alone.
    if (truncate && accmode != O_RDONLY && ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return INVALID_HANDLE_VALUE;
    }
    return fd;
}

bool VelkCloseFile(HANDLE fd) { return fd >= 0 && ::close(fd) == 0; }

HANDLE VelkCreateTempFile(const std::string& dir, const std::string& prefix, std::string* path,
                          mode_t mode) {
    // mkostemp overwrites the six X characters in place, so from then on `name` is the real path
    // of the file.
    std::string name = dir + "/" + prefix + "XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL is implied
    if (fd < 0) return INVALID_HANDLE_VALUE;
    // Held until the writer closes it: a sweep leaves the file of a live writer alone.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    (void)::fchmod(fd, mode);
    giveFolderGroup(fd, name);
    if (path) *path = name;
    return fd;
}

namespace {

// Accepts exactly six ASCII letters or digits, the form that mkostemp puts in place of the X
// characters.
bool isTempSuffix(const std::string& s) {
    if (s.size() != 6) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

bool VelkIsOwnTempFileName(const std::string& name) {
    // "<name>_velktmpXXXXXX"
    static const std::string store = "_velktmp";
    // At least one character must precede the marker. "a_velktmpAb12Z9" has 15 characters, so `at`
    // is 15 - 6 - 8 = 1 and the name matches; without the "a" it has 14 and is passed over.
    if (name.size() > store.size() + 6) {
        const size_t at = name.size() - 6 - store.size();
        if (name.compare(at, store.size(), store) == 0 && isTempSuffix(name.substr(name.size() - 6))) return true;
    }
    // ".<name>.tmp-XXXXXX"
    static const std::string atomic = ".tmp-";
    // Here too something must stand between the leading dot and ".tmp-": ".x.tmp-Ab12Z9" has 13
    // characters and puts the marker at index 2.
    if (name.size() > 1 + atomic.size() + 6 && name[0] == '.') {
        const size_t at = name.size() - 6 - atomic.size();
        if (at > 1 && name.compare(at, atomic.size(), atomic) == 0 && isTempSuffix(name.substr(name.size() - 6)))
            return true;
    }
    return false;
}

// Judges each candidate through an open descriptor rather than by its name, so type, age and lock
// all belong to the same inode. A folder that cannot be opened counts as nothing removed.
int VelkRemoveStaleTempFiles(const std::string& dir, int minAgeSeconds) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (struct dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!VelkIsOwnTempFileName(name)) continue;
        // Never follow a link planted under such a name; a link itself is not ours either.
        const int fd = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        // A live writer holds the lock until it has renamed or removed its file.
        const bool unlocked = regular && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // With minAgeSeconds 60 and now 1000, an mtime of 940 is old enough and 941 is not. A file
        // changed after `now` was taken has a negative age and stays when the limit is zero or
        // more.
        const bool old = regular && now - st.st_mtim.tv_sec >= minAgeSeconds;
        if (unlocked && old) {
            // Still the file we judged (not replaced meanwhile): remove it while we hold its lock.
            struct stat again;
            // Device and inode number together identify a file. AT_SYMLINK_NOFOLLOW makes a link
            // put under this name show its own inode, so it does not match.
            if (::fstatat(::dirfd(d), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == st.st_dev &&
                again.st_ino == st.st_ino && ::unlinkat(::dirfd(d), name.c_str(), 0) == 0)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

// Advances past what each write accepted: if 4 of 10 bytes go out, the next call starts at byte 4
// with 6 left. After a failure the file may hold part of the data.
bool VelkWriteAll(HANDLE fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing would otherwise repeat forever.
        if (n == 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Collects the bytes in a local string and hands them over only at the end of the file, so a
// failed read leaves the caller's string untouched. O_NONBLOCK keeps the open from waiting on a
// FIFO, which the type check then refuses.
bool VelkReadWholeFile(const std::string& path, std::string* content) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (content) *content = std::move(out);
    return true;
}

// Syncing the folder makes a rename or a new entry in it durable; syncing the file alone does not
// cover its name.
bool VelkFsyncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool VelkWriteFileAtomic(const std::string& path, const void* data, size_t size, mode_t mode) {
    const std::string dir = VelkDirName(path);
    struct stat old;
    // lstat sees a link as a link, so one at `path` does not count as an old file and lends no
    // mode or group; the rename replaces the link itself, not its target.
    const bool hadOld = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string temp;
    // The temporary file must share the target's folder because rename cannot cross file systems.
    // The mask strips the type bits: 0100660 becomes 0660.
    int fd = VelkCreateTempFile(dir, "." + VelkBaseName(path) + ".tmp-", &temp,
                                hadOld ? (old.st_mode & 07777) : mode);
    if (fd < 0) return false;
    if (hadOld) (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // The data is synced before the rename so that after a crash the name does not lead to content
    // that never reached the disk.
    bool ok = VelkWriteAll(fd, data, size) && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even when writing
    // failed; an error it reports also stops the rename.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The new content is already in place here, so the result of this sync does not change the
    // return value.
    VelkFsyncDir(dir);
    return true;
}

bool VelkMakeDataDir(const std::string& path) {
    // Starting at 0700 keeps other users out until the chmod sets the final mode. An existing
    // folder makes mkdir fail, hence false.
    if (path.empty() || ::mkdir(path.c_str(), 0700) != 0) return false;
    // chmod after mkdir: the umask must not take the group's rights away.
    (void)::chmod(path.c_str(), VELK_DATA_DIR_MODE);
    return true;
}

CFile::~CFile() { Close(); }

// The old file is closed first, so a failed Open leaves the object closed. modeCreate | modeWrite
// | shareDenyWrite, for example, becomes O_WRONLY | O_CREAT | O_TRUNC with VelkShare::Read, which
// locks exclusively. modeReadWrite wins over modeWrite and shareExclusive over shareDenyWrite;
// without either share flag no lock is taken.
bool CFile::Open(const std::string& path, unsigned flags) {
    Close();
    int oflags = O_RDONLY;
    if (flags & modeReadWrite)
        oflags = O_RDWR;
    else if (flags & modeWrite)
        oflags = O_WRONLY;
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
    }
    VelkShare share = VelkShare::ReadWrite;
    if (flags & shareExclusive)
        share = VelkShare::None;
    else if (flags & shareDenyWrite)
        share = VelkShare::Read;
    fd_ = VelkOpenDataFile(path, oflags, share);
    if (fd_ == INVALID_HANDLE_VALUE) return false;
    path_ = path;
    return true;
}

// Resetting the descriptor makes a second call harmless, as when the destructor follows an
// explicit Close. Closing also gives up the lock taken by Open.
void CFile::Close() {
    if (fd_ != INVALID_HANDLE_VALUE) ::close(fd_);
    fd_ = INVALID_HANDLE_VALUE;
    path_.clear();
}

// Makes one successful read at most, so fewer than `count` bytes may come back before the end of
// the file.
size_t CFile::Read(void* buffer, size_t count) {
    if (fd_ == INVALID_HANDLE_VALUE) return 0;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, count);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return 0;
    }
}

bool CFile::Write(const void* data, size_t count) {
    return fd_ != INVALID_HANDLE_VALUE && VelkWriteAll(fd_, data, count);
}

// Returns the new offset from the start of the file, or -1 when closed or when lseek refuses.
int64_t CFile::Seek(int64_t offset, SeekPosition from) {
    if (fd_ == INVALID_HANDLE_VALUE) return -1;
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    return ::lseek(fd_, offset, whence);
}

int64_t CFile::GetPosition() const {
    return fd_ == INVALID_HANDLE_VALUE ? -1 : ::lseek(fd_, 0, SEEK_CUR);
}

// Asks fstat rather than seeking to the end, so the read/write position does not move. 0 can also
// mean a closed file or a failed fstat.
uint64_t CFile::GetLength() const {
    struct stat st;
    if (fd_ == INVALID_HANDLE_VALUE || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}
