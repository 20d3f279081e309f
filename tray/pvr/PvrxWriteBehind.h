#pragma once
// Successive versions of one store, written behind the thread that makes them, on a thread of
// its own: each write is durable (through the store writer) and holds every change made before
// it, so versions reach the file in order. A writer that finds several versions waiting writes
// only the newest. Writes are paced: after one, the next waits at least `pace`, so a run with
// many changes makes a few writes per second however fast it changes, and until the changes
// since the last write amount to twice what it wrote (or kMaxDelay passed), so that the bytes
// written stay about 1.5 times the file's size however long the run takes (the next run finds
// the timers of changes a kill lost by their identity on the recorder). A change
// that is only bookkeeping (losing it costs the next run a second look, nothing more) waits
// for the next durable change or the end.
//
// The versions are not copied when they are made: the writer takes the text from its maker
// (`make`, called on the writer's thread with `docMutex` held), so the maker holds `docMutex`
// while it changes the document and never while it waits here.
//
// Whoever else in this process is about to read such a file has the waiting versions written
// first and waits for them (PvrxWaitForWritesTo).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sync/XmlStore.h"
#include "tray/pvr/PvrxXml.h"

class PvrxWriteBehind {
public:
    using Maker = std::function<GuidexXmlDocText()>;
    static constexpr std::chrono::milliseconds kPace{400};
    static constexpr std::chrono::milliseconds kMaxDelay{10000};

    PvrxWriteBehind(std::string path, std::mutex& docMutex, Maker make,
                    std::chrono::milliseconds pace = kPace);
    // Writes the version waiting, if any, and waits for it.
    ~PvrxWriteBehind();
    PvrxWriteBehind(const PvrxWriteBehind&) = delete;
    PvrxWriteBehind& operator=(const PvrxWriteBehind&) = delete;

    // The document changed by about `bytes`. durable: written within the pace; else with the
    // next durable change or Flush.
    void Changed(bool durable, size_t bytes);
    // A version is waiting or being written.
    bool Busy();
    // Writes the version waiting now, whatever the pace, and waits until it is in place. The
    // caller must not hold docMutex.
    void Flush();

    struct Outcome {
        bool written = false;
        PvrxFileStamp stamp;  // the file's right after this version was put in place
    };
    // What became of the last version written, once it is done; false while one is waiting
    // or being written, or when that was told already.
    bool Collect(Outcome* out);

    // Counts of this process, for tests: versions written.
    static long WritesMade();

private:
    void Run();

    const std::string path_;
    std::mutex& docMutex_;
    const Maker make_;
    const std::chrono::milliseconds pace_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;  // a version not yet taken by the writer
    bool durable_ = false;  // ... and it holds a durable change
    bool urgent_ = false;   // ... to be written now
    bool writing_ = false;
    bool told_ = true;      // last_ was collected
    bool stop_ = false;
    std::chrono::steady_clock::time_point nextAt_{};  // no write before this
    std::chrono::steady_clock::time_point lateAt_{};  // a durable change is written by then
    size_t owed_ = 0;       // bytes changed since the last write
    size_t worth_ = 0;      // ... that make the next write worth its bytes
    Outcome last_;
    std::thread thread_;
};

// Has the versions of this path waiting at other writers of this process written now, and
// waits until none is waiting or being written; `except` (the caller's own) is left alone.
void PvrxWaitForWritesTo(const std::string& path, PvrxWriteBehind* except = nullptr);
