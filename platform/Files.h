#pragma once
// Files of the shared data folder. Every user of the client must be able to read and write
// them, so in place of a world-writable security descriptor they are created with mode 0660
// and the folder's group (the folder is setgid, so new files inherit it). Data files are
// opened without following a symbolic link in the last path element, and temporary files are
// created exclusively. Sharing modes become advisory flock locks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// A file descriptor; INVALID_HANDLE_VALUE on failure (never 0-tested: 0 is a valid descriptor).
using HANDLE = int;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

constexpr mode_t VELK_DATA_FILE_MODE = 0660;
constexpr mode_t VELK_DATA_DIR_MODE = 02770;  // setgid: files take the folder's group

enum class VelkShare {
    None,       // exclusive lock: nobody else may use the file meanwhile
    Read,       // others may read (shared lock)
    ReadWrite,  // no lock
};

// Opens a regular file with open(2) flags plus O_NOFOLLOW and O_CLOEXEC (folders, FIFOs and
// devices are refused). A file created here gets
// `mode` exactly (umask ignored) and the folder's group. The lock (non-blocking) follows share
// for writers; a reader asking for VelkShare::Read takes a shared lock. INVALID_HANDLE_VALUE
// on any failure, also when the lock is held by somebody else; errno tells why.
HANDLE VelkOpenDataFile(const std::string& path, int flags, VelkShare share = VelkShare::ReadWrite,
                        mode_t mode = VELK_DATA_FILE_MODE);
bool VelkCloseFile(HANDLE fd);

// Creates "<dir>/<prefix>XXXXXX" exclusively with `mode`; path receives the name.
HANDLE VelkCreateTempFile(const std::string& dir, const std::string& prefix, std::string* path,
                          mode_t mode = VELK_DATA_FILE_MODE);

// Temporary files made here stay flock'ed by their writer until closed, so a sweep can tell a
// live writer's file from one a killed writer left.

// Removes the temporary files of our own naming in dir that a killed writer left:
// "<name>_velktmpXXXXXX" (stores) and ".<name>.tmp-XXXXXX" (hives, atomic writes). One is
// stale when no writer holds a lock on it and it has not changed for minAgeSeconds (for
// writers that do not lock their temporary file). Call it holding the lock that orders those
// writers. Returns how many were removed.
int VelkRemoveStaleTempFiles(const std::string& dir, int minAgeSeconds);
// True for a name VelkRemoveStaleTempFiles would consider.
bool VelkIsOwnTempFileName(const std::string& name);

// Writes all bytes (retrying short writes); true when every byte went out.
bool VelkWriteAll(HANDLE fd, const void* data, size_t size);
// Reads the whole file (not following a link); false when it cannot be opened or read.
bool VelkReadWholeFile(const std::string& path, std::string* content);
// Replaces path with the bytes: temporary file in the same folder, fsync, rename, folder fsync.
// The new file keeps the old file's mode and group when it existed, else gets `mode`.
bool VelkWriteFileAtomic(const std::string& path, const void* data, size_t size,
                         mode_t mode = VELK_DATA_FILE_MODE);
bool VelkFsyncDir(const std::string& dir);

// Makes one folder level with VELK_DATA_DIR_MODE (umask ignored); true only when made now.
bool VelkMakeDataDir(const std::string& path);

std::string VelkDirName(const std::string& path);
std::string VelkBaseName(const std::string& path);

// A small file object in place of MFC's CFile (sequential read/write; not copied).
class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyNone = 0x0040,
        modeNoTruncate = 0x1000,
        modeCreate = 0x2000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    bool Open(const std::string& path, unsigned flags);
    void Close();
    bool IsOpen() const { return fd_ != INVALID_HANDLE_VALUE; }
    // Bytes read (0 at the end or on error).
    size_t Read(void* buffer, size_t count);
    bool Write(const void* data, size_t count);
    int64_t Seek(int64_t offset, SeekPosition from);
    int64_t GetPosition() const;
    uint64_t GetLength() const;
    HANDLE fd() const { return fd_; }
    const std::string& GetFilePath() const { return path_; }

private:
    HANDLE fd_ = INVALID_HANDLE_VALUE;
    std::string path_;
};
