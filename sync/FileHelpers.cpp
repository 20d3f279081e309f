/*
 * Opens, reads, writes and deletes files by path, turning null paths and failed system calls into
 * plain result values. The open functions differ in access flags and sharing mode, and a handle
 * they return belongs to the caller until it goes to QRTCloseFile. Two line readers with different
 * line-end rules serve raw handles and CFile objects. The version look-up chains open, line read,
 * close and parse, while the reset at the end deletes and recreates a fixed set of names.
 */
#include "sync/FileHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sync/CParseOptions.h"
#include "sync/CStringParser.h"
#include "sync/GuidexLogger.h"

const char* const kQRTDataFileNames[7] = {"velkforPC.log", "targets.xml", "seJobDB.xml",
                                          "seChannelDB.xml", "jobs.xml", "common.xml",
                                          "channels.xml"};

// lstat looks at a symbolic link itself, so a dangling link still counts as present and
// QRTDeleteFile can remove it.
bool QRTCheckFilePath(const char* path) {
    struct stat st;
    return path && *path && ::lstat(path, &st) == 0;
}

bool QRTCheckDirPath(const char* path, bool create) {
    if (!create || !path || !*path) return false;
    return VelkMakeDataDir(path);
}

HANDLE QRTOpenFileForReading(const char* path) {
    if (!path) return INVALID_HANDLE_VALUE;
    HANDLE fd = VelkOpenDataFile(path, O_RDONLY, VelkShare::Read);
    if (fd != INVALID_HANDLE_VALUE) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

int QRTOpenFileForReading(const char* path, CFile& file) {
    return path && file.Open(path, CFile::modeRead | CFile::shareDenyWrite) ? 1 : 0;
}

HANDLE QRTOpenFileForWriting(const char* path) {
    if (!path) return INVALID_HANDLE_VALUE;
    return VelkOpenDataFile(path, O_WRONLY | O_CREAT | O_TRUNC, VelkShare::ReadWrite);
}

HANDLE QRTOpenFileForAppendingAndShare(const char* path) {
    if (!path) return INVALID_HANDLE_VALUE;
    // O_APPEND: every write goes to the end, so writers of several processes never overlap.
    return VelkOpenDataFile(path, O_WRONLY | O_CREAT | O_APPEND, VelkShare::ReadWrite);
}

int QRTCloseFile(HANDLE handle) { return VelkCloseFile(handle) ? 1 : 0; }

int QRTCloseFile(CFile& file) {
    file.Close();
    return 1;
}

std::string ReadLineFromFile(HANDLE handle) {
    std::string line;
    if (handle == INVALID_HANDLE_VALUE) return line;
    // Counts bytes consumed, not characters kept. With 1024 bytes and no line end, 1023 are kept,
    // the last is dropped, and the next call continues mid-line.
    for (int count = 0; count < 1024; ++count) {
        char c;
        ssize_t n = ::read(handle, &c, 1);
        if (n < 0 && errno == EINTR) {
            // An interrupted read consumed nothing, so it must not use up the byte limit.
            --count;
            continue;
        }
        if (n != 1) break;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (line.size() < 1023) line += c;
    }
    return line;
}

std::string QRTReadLineFromFile(CFile& file) {
    std::string line;
    bool afterCR = false;
    char c;
    // There is no length limit here. "ab\rxy\ncd\r\n" reads as "ab", then "cd".
    while (file.Read(&c, 1) == 1) {
        if (afterCR) {
            if (c == '\n') break;
            continue;  // bytes between a CR and its LF are dropped
        }
        if (c == '\r') {
            afterCR = true;
            continue;
        }
        line += c;
    }
    return line;
}

bool QRTWriteFileData(HANDLE handle, const void* data, uint32_t size) {
    return handle != INVALID_HANDLE_VALUE && VelkWriteAll(handle, data, size);
}

bool QRTWriteGuidexFile(const char* path, const char* data, uint32_t size) {
    if (!path || (size && !data)) return false;
    HANDLE fd = VelkOpenDataFile(path, O_WRONLY | O_CREAT | O_TRUNC, VelkShare::None);
    if (fd == INVALID_HANDLE_VALUE) return false;
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The sync runs only after a complete write. On failure the old content is already gone,
    // because the open truncated it.
    bool ok = VelkWriteAll(fd, data, size) && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

bool QRTDeleteFile(const char* path) {
    if (!QRTCheckFilePath(path)) return false;
    return ::unlink(path) == 0;
}

std::string QRTContentOfFileAtPath(const char* path) {
    std::string content;
    if (!path || !VelkReadWholeFile(path, &content)) {
        GuidexLog(GUIDEX_LOG_ERROR, "Can't open file %s\n", path ? path : "");
        return std::string();
    }
    return content;
}

uint32_t QRTGetVersionFromFile(const char* path) {
    HANDLE fd = QRTOpenFileForReading(path);
    if (fd == INVALID_HANDLE_VALUE) return 0;
    std::string line = ReadLineFromFile(fd);
    QRTCloseFile(fd);
    CStringParser parser;
    // The header "0,1234,csv,2" gives 1234. QRTWriteJobsFile reads this before it truncates the
    // file, and a 0 makes its header take the current time instead.
    if (parser.Parse(line, kCommaOptions) < 2) return 0;
    const char* field = parser.GetAt(1);
    return field ? static_cast<uint32_t>(std::strtoul(field, nullptr, 10)) : 0;
}

void QRTFileCreateNew(const char* folder) {
    // An empty folder would otherwise put the files in the root directory.
    if (!folder || !*folder) return;
    const std::string base(folder);
    for (const char* name : kQRTDataFileNames) {
        const std::string path = base + "/" + name;
        // Deleted first so that the new file takes the data files' mode and group.
        QRTDeleteFile(path.c_str());
        // O_TRUNC still empties a file that could not be deleted. A name that fails to open is
        // skipped and the loop goes on.
        HANDLE fd = VelkOpenDataFile(path, O_WRONLY | O_CREAT | O_TRUNC, VelkShare::ReadWrite);
        if (fd != INVALID_HANDLE_VALUE) ::close(fd);
    }
}
