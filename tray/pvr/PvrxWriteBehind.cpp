#include "tray/pvr/PvrxWriteBehind.h"

#include <unordered_map>

namespace {

// Versions in hand per path, over all writers of the process.
std::mutex gHandMutex;
std::condition_variable gHandChanged;
std::unordered_map<std::string, int> gInHand;

void handOver(const std::string& path) {
    std::lock_guard<std::mutex> lock(gHandMutex);
    ++gInHand[path];
}

void putInPlace(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(gHandMutex);
        auto it = gInHand.find(path);
        if (it != gInHand.end() && --it->second <= 0) gInHand.erase(it);
    }
    gHandChanged.notify_all();
}

}  // namespace

void PvrxWaitForWritesTo(const std::string& path) {
    std::unique_lock<std::mutex> lock(gHandMutex);
    gHandChanged.wait(lock, [&] { return gInHand.find(path) == gInHand.end(); });
}

PvrxWriteBehind::PvrxWriteBehind(std::string path)
    : path_(std::move(path)), thread_([this] { Run(); }) {}

PvrxWriteBehind::~PvrxWriteBehind() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PvrxWriteBehind::Write(GuidexXmlDocText text) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        next_ = std::move(text);
        busy_ = true;
        told_ = false;
        handOver(path_);
    }
    changed_.notify_all();
}

bool PvrxWriteBehind::Busy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
}

void PvrxWriteBehind::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
}

bool PvrxWriteBehind::Collect(Outcome* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_ || told_) return false;
    *out = last_;
    told_ = true;
    return true;
}

void PvrxWriteBehind::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || busy_; });
        if (busy_) {
            GuidexXmlDocText text = std::move(next_);
            lock.unlock();
            Outcome done;
            done.written = GuidexXmlSaveText(path_.c_str(), text);
            done.stamp = PvrxStampOf(path_);
            lock.lock();
            last_ = done;
            busy_ = false;
            putInPlace(path_);
            changed_.notify_all();
            continue;
        }
        if (stop_) return;
    }
}
