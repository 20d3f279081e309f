#pragma once
// The shared text log "velkforPC.log". One logger per process: constructing a
// CGuidexLogger registers it as the process-wide logger, deleting it unregisters it.
// Code everywhere writes through GuidexLog(level, format, ...) without holding the object;
// before a logger exists or after it is gone, GuidexLog does nothing.
//
//   auto logger = std::make_unique<CGuidexLogger>(QRTGetAllUserDataPath() + "/velkforPC/velkforPC.log");
//   logger->SetLoggingEnabled(loggingEnabledSetting);
//   ...
//   logger.reset();   // at shut-down
//
// The file stays open between lines (appending, O_APPEND); it is opened again when its path
// no longer names the open file (removed, replaced), so one line costs no open.
//
// Threads: GuidexLog may be called from any thread and any process at the same time. Each
// line is appended with one write call, so lines never mix; a short lock guards the open file
// while one line is written (and a shared lock on the registration, so that deleting the
// logger waits for lines being written). While a logger is registered, mistyped hive lines that the
// registry reports are written to it as error lines.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Level 0 is a normal line, every other value an error line.
enum { GUIDEX_LOG_INFO = 0, GUIDEX_LOG_ERROR = 1 };

class CGuidexLogger {
public:
    // Opens (creating when missing) the file once to test it; logging is enabled when that
    // worked. The second argument is not used.
    explicit CGuidexLogger(const char* path, int unused = 0);
    virtual ~CGuidexLogger();
    CGuidexLogger(const CGuidexLogger&) = delete;
    CGuidexLogger& operator=(const CGuidexLogger&) = delete;

    void SetLoggingEnabled(int enabled);
    int IsLoggingEnabled() const;
    void SetMaxFileSize(uint32_t bytes);
    uint32_t MaxFileSize() const;
    const std::string& Path() const { return path_; }

    // Writes one line: "YYYY-MM-DD hh:mm:ss" + (" ERROR:" | " ") + message + "\r\n".
    void Log(int level, const std::string& message);
    // Formats like printf and writes through the registered logger (whichever it is).
    void LogMsg(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Cuts the file to its newest lines (a little more than 1 KB) once it is above the cap.
    void CheckCurrentFileSize();

    static constexpr uint32_t kDefaultMaxFileSize = 500000;

private:
    // The open file, opened again when the path names another file or none; -1 when it
    // cannot be opened. fileMutex_ held.
    int keptFile();

    std::string path_;
    std::mutex fileMutex_;
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::atomic<int> loggingEnabled_{0};
    std::atomic<int> lineCounter_{0};
    std::atomic<uint32_t> maxFileSize_{kDefaultMaxFileSize};
};

// Formats like printf and hands the line to the registered logger; no logger: no effect.
void GuidexLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// SetLoggingEnabled on the registered logger, if any.
void GuidexLogEnabled(int enabled);
// The registered logger or null (for tests and the log viewer).
CGuidexLogger* GuidexGetLogger();
// A second place for every line the logger writes (the headless run's standard error): called
// with the level and the bare message of each line while logging is enabled, also when the
// file cannot be opened. Null switches it off. The function must be safe on any thread.
using GuidexLogMirror = void (*)(int level, const std::string& message);
void GuidexSetLogMirror(GuidexLogMirror mirror);
