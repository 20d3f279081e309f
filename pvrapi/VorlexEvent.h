#pragma once
// An event in the manner of a Win32 event object: auto-reset (a successful wait clears it) or
// manual-reset, set from any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "pvrapi/SpinWait.h"

class VorlexEvent {
public:
    explicit VorlexEvent(bool manualReset = false) : manual_(manualReset) {}
    VorlexEvent(const VorlexEvent&) = delete;
    VorlexEvent& operator=(const VorlexEvent&) = delete;

    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            set_ = true;
            seen_.store(true, std::memory_order_release);
        }
        cv_.notify_all();
    }
    // Tells a blocked waiter that the Set follows within moments: it wakes now and looks for
    // it, so its own wake-up overlaps the setter's last work. Sets nothing.
    void Nudge() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (set_) return;
            nudged_ = true;
        }
        cv_.notify_all();
    }
    // Looks without clearing.
    bool IsSet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return set_;
    }
    // True when it was set within the limit (an auto-reset event is cleared again).
    bool Wait(std::chrono::milliseconds limit) { return Wait(limit, std::chrono::microseconds(0)); }
    // The same, looking for up to `spin` before it blocks (a wait that is answered at once).
    bool Wait(std::chrono::milliseconds limit, std::chrono::microseconds spin) {
        if (spin.count() > 0) VorlexSpinFor(spin, [this] { return seen_.load(std::memory_order_acquire); });
        const auto until = std::chrono::steady_clock::now() + limit;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!cv_.wait_until(lock, until, [this] { return set_ || nudged_; })) return false;
            if (set_) break;
            nudged_ = false;
            lock.unlock();
            VorlexSpinFor(kVorlexSpin, [this] { return seen_.load(std::memory_order_acquire); });
            lock.lock();
        }
        nudged_ = false;
        if (!manual_) {
            set_ = false;
            seen_.store(false, std::memory_order_relaxed);
        }
        return true;
    }

private:
    const bool manual_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
    bool nudged_ = false;  // a Nudge not yet seen by a waiter
    std::atomic<bool> seen_{false};  // set_ as a spinning waiter may read it without the lock
};
