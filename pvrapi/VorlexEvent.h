#pragma once
// An event in the manner of a Win32 event object: auto-reset (a successful wait clears it) or
// manual-reset, set from any thread.
#include <chrono>
#include <condition_variable>
#include <mutex>

class VorlexEvent {
public:
    explicit VorlexEvent(bool manualReset = false) : manual_(manualReset) {}
    VorlexEvent(const VorlexEvent&) = delete;
    VorlexEvent& operator=(const VorlexEvent&) = delete;

    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            set_ = true;
        }
        cv_.notify_all();
    }
    // Looks without clearing.
    bool IsSet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return set_;
    }
    // True when it was set within the limit (an auto-reset event is cleared again).
    bool Wait(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, limit, [this] { return set_; })) return false;
        if (!manual_) set_ = false;
        return true;
    }

private:
    const bool manual_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};
