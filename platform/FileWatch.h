#pragma once
// Folder change notification on inotify. One watch per object, the folder itself only
// (not its subfolders). Wait may be ended from another thread through a StopSignal.
#include <cstdint>
#include <string>
#include <vector>

namespace velk {

// A one-shot wake-up for a blocked Wait (an eventfd); Signal is safe from any thread.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Signal();
    bool IsSignaled() const;
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

struct FileWatchEvent {
    std::string name;   // entry inside the folder; empty for the folder itself
    uint32_t mask = 0;  // inotify event bits
};

class FileWatch {
public:
    // Changes of a file's last write: written, closed after writing, attributes (touch),
    // or a file renamed into the folder (how our stores are saved).
    static const uint32_t kLastWriteEvents;

    enum class WaitResult { Changed, Stopped, Timeout, Error };

    FileWatch() = default;
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // False (and `error` set) when the folder cannot be watched.
    bool Open(const std::string& folder, uint32_t mask = kLastWriteEvents,
              std::string* error = nullptr);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Waits for changes up to timeoutMs (negative: no limit). Error when the watch is gone
    // (the folder was removed or unmounted) or reading failed.
    WaitResult Wait(int timeoutMs = -1, const StopSignal* stop = nullptr,
                    std::vector<FileWatchEvent>* events = nullptr);

private:
    int fd_ = -1;
    int wd_ = -1;
};

}  // namespace velk
