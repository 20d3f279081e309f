#include "sync/GuidexLogger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/SysLog.h"

namespace {

// Lines are written under a shared lock on the registration, so that deleting the logger
// waits until no thread is inside Log any more.
std::shared_mutex g_registration;
CGuidexLogger* g_logger = nullptr;
std::atomic<GuidexLogMirror> g_mirror{nullptr};

std::string vformat(const char* format, va_list args) {
    if (!format) return std::string();
    char small[4096];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

void logThroughRegistered(int level, const std::string& message) {
    std::shared_lock<std::shared_mutex> lock(g_registration);
    if (g_logger) g_logger->Log(level, message);
}

// Mistyped hive lines go to our log while it is on, else to the system log.
void reportHiveProblem(const std::string& message) {
    std::shared_lock<std::shared_mutex> lock(g_registration);
    if (g_logger && g_logger->IsLoggingEnabled())
        g_logger->Log(1, message);
    else
        VelkSysLog(LOG_WARNING, message);
}

// Appending with O_APPEND: one write per line lands whole at the end, whoever else appends.
int openForAppending(const std::string& path) {
    return VelkOpenDataFile(path, O_WRONLY | O_CREAT | O_APPEND, VelkShare::ReadWrite);
}

int lockFile(int fd, int how) {
    int r;
    while ((r = flock(fd, how)) != 0 && errno == EINTR) {
    }
    return r;
}

bool readAll(int fd, size_t size, std::string* out) {
    out->assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, &(*out)[done], size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    out->resize(done);
    return true;
}

// Control bytes from outside (a title with a bare LF, an ESC sequence) would forge lines or
// reach a terminal that shows the log: they are written as \xNN, so every record starts a
// line of its own. What the system's own texts hold stays: a line feed that ends a message,
// and CR LF before a continuation indented by four blanks (which no record line starts with).
void appendEscaped(std::string& line, const std::string& message) {
    static const char kHex[] = "0123456789ABCDEF";
    const size_t keepLast = !message.empty() && message.back() == '\n' ? message.size() - 1 : message.size();
    for (size_t i = 0; i < message.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        const bool continuation = c == '\r' && message.compare(i, 6, "\r\n    ") == 0;
        if (continuation) {
            line += "\r\n";
            ++i;
            continue;
        }
        if ((c < 0x20 && c != '\t' && i != keepLast) || c == 0x7F) {
            line += "\\x";
            line += kHex[c >> 4];
            line += kHex[c & 15];
        } else {
            line += static_cast<char>(c);
        }
    }
}

}  // namespace

CGuidexLogger::CGuidexLogger(const char* path, int) : path_(path ? path : "") {
    int fd;
    {
        std::lock_guard<std::mutex> lock(fileMutex_);
        fd = keptFile();
    }
    if (fd == INVALID_HANDLE_VALUE) {
        // Reaches a logger registered before, if any.
        GuidexLog(1, "Could not open file at path: %s !\n", path_.c_str());
        loggingEnabled_ = 0;
    } else {
        loggingEnabled_ = 1;
    }
    {
        std::unique_lock<std::shared_mutex> lock(g_registration);
        g_logger = this;
    }
    VelkRegSetProblemReporter(reportHiveProblem);
}

CGuidexLogger::~CGuidexLogger() {
    bool wasRegistered = false;
    {
        std::unique_lock<std::shared_mutex> lock(g_registration);
        if (g_logger == this) {
            g_logger = nullptr;
            wasRegistered = true;
        }
    }
    if (wasRegistered) VelkRegSetProblemReporter({});
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int CGuidexLogger::keptFile() {
    struct stat st {};
    if (fd_ >= 0 && lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) return fd_;
    if (fd_ >= 0) close(fd_);
    fd_ = openForAppending(path_);
    if (fd_ != INVALID_HANDLE_VALUE && fstat(fd_, &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
    return fd_;
}

void CGuidexLogger::SetLoggingEnabled(int enabled) { loggingEnabled_ = enabled; }
int CGuidexLogger::IsLoggingEnabled() const { return loggingEnabled_; }
void CGuidexLogger::SetMaxFileSize(uint32_t bytes) { maxFileSize_ = bytes; }
uint32_t CGuidexLogger::MaxFileSize() const { return maxFileSize_; }

void CGuidexLogger::Log(int level, const std::string& message) {
    const time_t now = velk::ClockNow();
    if (!loggingEnabled_) return;
    if (GuidexLogMirror mirror = g_mirror.load()) mirror(level, message);

    if (lineCounter_.fetch_add(1) > 4) {
        // Reset first: a failing check logs a line itself and must not check again.
        lineCounter_ = 0;
        CheckCurrentFileSize();
    }

    struct tm t {};
    localtime_r(&now, &t);
    char stamp[64];
    int n = std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                          t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string line;
    line.reserve(static_cast<size_t>(n) + message.size() + 10);
    line.append(stamp, static_cast<size_t>(n));
    line.append(level ? " ERROR:" : " ");
    appendEscaped(line, message);
    line.append("\r\n");

    std::lock_guard<std::mutex> lock(fileMutex_);
    const int fd = keptFile();
    if (fd == INVALID_HANDLE_VALUE) return;  // this line is lost
    // A shared lock lets every writer append at once but keeps them out while a cut rewrites;
    // released after the line, as a cut (ours too) opens the file anew.
    lockFile(fd, LOCK_SH);
    ssize_t written;
    while ((written = write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
    }
    lockFile(fd, LOCK_UN);
}

void CGuidexLogger::LogMsg(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    logThroughRegistered(level, message);
}

void CGuidexLogger::CheckCurrentFileSize() {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) <= maxFileSize_) return;

    int fd = VelkOpenDataFile(path_, O_RDWR, VelkShare::ReadWrite);
    if (fd == INVALID_HANDLE_VALUE) {
        char text[64 + 4096];
        std::snprintf(text, sizeof text, "Could not open file at path: %s !\n", path_.c_str());
        Log(1, text);
        return;
    }
    // Exclusive while the file is rewritten in place, so no line is appended into the gap.
    lockFile(fd, LOCK_EX);
    std::string content;
    if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > maxFileSize_ &&
        readAll(fd, static_cast<size_t>(st.st_size), &content) && content.size() > 1024) {
        const size_t start = content.size() - 1024;
        size_t cut = start;
        for (size_t i = start; i >= 1; --i) {
            if (content[i] == '\r' || content[i] == '\n') {
                cut = i + 1;
                // Keep a CR LF pair together, so the file starts at a line boundary.
                if (content[i] == '\r' && cut < content.size() && content[cut] == '\n') ++cut;
                break;
            }
        }
        if (ftruncate(fd, 0) == 0) {
            const char* p = content.data() + cut;
            size_t left = content.size() - cut;
            off_t at = 0;
            while (left > 0) {
                ssize_t w = pwrite(fd, p, left, at);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;
                p += w;
                at += w;
                left -= static_cast<size_t>(w);
            }
        }
    }
    close(fd);
}

void GuidexLog(int level, const char* format, ...) {
    {
        // Nothing to format for a missing or switched-off logger.
        std::shared_lock<std::shared_mutex> lock(g_registration);
        if (!g_logger || !g_logger->IsLoggingEnabled()) return;
    }
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    logThroughRegistered(level, message);
}

void GuidexLogEnabled(int enabled) {
    std::shared_lock<std::shared_mutex> lock(g_registration);
    if (g_logger) g_logger->SetLoggingEnabled(enabled);
}

void GuidexSetLogMirror(GuidexLogMirror mirror) { g_mirror.store(mirror); }

CGuidexLogger* GuidexGetLogger() {
    std::shared_lock<std::shared_mutex> lock(g_registration);
    return g_logger;
}
