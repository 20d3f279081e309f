/*
 * Writes a changing document to its file on a background thread. Changed only records that a
 * version is waiting; Run decides when it is due, takes the text from the maker under docMutex_,
 * saves it and keeps the outcome for Collect. Flush marks the waiting version urgent and blocks
 * until nothing is waiting or being written. The flags and times are guarded by mutex_, and one
 * condition variable serves both the thread and those waiting for it. A process-wide list by path
 * lets PvrxWaitForWritesTo reach other writers of the same file.
 */
#include "tray/pvr/PvrxWriteBehind.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

namespace {

// Every writer of the process by path. Held while another writer is flushed, so that none is
// destroyed meanwhile.
std::mutex gWritersMutex;
std::unordered_map<std::string, std::vector<PvrxWriteBehind*>> gWriters;
std::atomic<long> gWrites{0};

}  // namespace

// The list stays locked during the flushes, and each flush may need that writer's docMutex. A
// caller holding one of those would deadlock.
void PvrxWaitForWritesTo(const std::string& path, PvrxWriteBehind* except) {
    std::lock_guard<std::mutex> lock(gWritersMutex);
    auto it = gWriters.find(path);
    if (it == gWriters.end()) return;
    for (PvrxWriteBehind* w : it->second)
        if (w != except) w->Flush();
}

long PvrxWriteBehind::WritesMade() { return gWrites.load(); }

PvrxWriteBehind::PvrxWriteBehind(std::string path, std::mutex& docMutex, Maker make,
                                 std::chrono::milliseconds pace)
    : path_(std::move(path)), docMutex_(docMutex), make_(std::move(make)), pace_(pace) {
    {
        std::lock_guard<std::mutex> lock(gWritersMutex);
        gWriters[path_].push_back(this);
    }
    // Started last, when the members Run uses are set up.
    thread_ = std::thread([this] { Run(); });
}

PvrxWriteBehind::~PvrxWriteBehind() {
    {
        // PvrxWaitForWritesTo flushes under the same mutex, so after this block no thread can
        // still reach this writer through the list.
        std::lock_guard<std::mutex> lock(gWritersMutex);
        std::vector<PvrxWriteBehind*>& list = gWriters[path_];
        for (auto it = list.begin(); it != list.end(); ++it)
            if (*it == this) {
                list.erase(it);
                break;
            }
        if (list.empty()) gWriters.erase(path_);
    }
    Flush();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PvrxWriteBehind::Changed(bool durable, size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_ = true;
        owed_ += bytes;
        durable_ = durable_ || durable;
        told_ = false;
    }
    // A bookkeeping change alone never makes a write due, so the thread need not wake for it.
    if (durable) changed_.notify_all();
}

bool PvrxWriteBehind::Busy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ || writing_;
}

void PvrxWriteBehind::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (waiting_) {
        // Set only when a version waits; otherwise the flag would linger and rush a later one past
        // the pace.
        urgent_ = true;
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !waiting_ && !writing_; });
}

bool PvrxWriteBehind::Collect(Outcome* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_ || writing_ || told_) return false;
    *out = last_;
    told_ = true;
    return true;
}

void PvrxWriteBehind::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // After a write of 1000 bytes worth_ is 2000: durable changes of 2000 bytes go out after
        // the 400 ms pace, 500 bytes wait for the 10 s limit. Before the first write all three
        // limits are zero, so a durable change is due at once.
        const bool due = durable_ && now >= nextAt_ && (owed_ >= worth_ || now >= lateAt_);
        if (waiting_ && (urgent_ || due)) {
            // Cleared before the text is made: a change arriving during the save sets them again
            // and gets a write of its own.
            waiting_ = durable_ = urgent_ = false;
            owed_ = 0;
            writing_ = true;
            // Changed may be called with docMutex held, so mutex_ must not be held while waiting
            // for docMutex_. It also keeps callers of Changed from waiting for the disk.
            lock.unlock();
            GuidexXmlDocText text;
            {
                std::lock_guard<std::mutex> doc(docMutex_);
                text = make_();
            }
            Outcome done;
            done.written = GuidexXmlSaveText(path_.c_str(), text);
            done.stamp = PvrxStampOf(path_);
            ++gWrites;
            lock.lock();
            last_ = done;
            writing_ = false;
            const auto end = std::chrono::steady_clock::now();
            nextAt_ = end + pace_;
            lateAt_ = end + std::max(pace_, kMaxDelay);
            worth_ = 2 * text.text.size();
            changed_.notify_all();
            continue;
        }
        // Reached only when no write is due; the destructor flushes before it sets stop_, so
        // nothing is left waiting then.
        if (stop_) return;
        if (waiting_ && durable_)
            changed_.wait_until(lock, owed_ >= worth_ ? nextAt_ : lateAt_);
        else
            changed_.wait(lock);
    }
}
