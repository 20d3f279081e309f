/*
 * Passes messages between threads: Post and PostQuit change the state under mutex_ and then wake
 * Get, which first spins on waiting_ without the lock and then blocks on cv_. waiting_ merely ends
 * the spin early; the queue and quit_ decide under the lock.
 */
#include "pvrapi/ThreadMessageQueue.h"

#include "pvrapi/SpinWait.h"
#include "pvrapi/VorlexMessages.h"

bool ThreadMessageQueue::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        queue_.push_back(ThreadMessage{message, wParam, lParam});
        waiting_.store(true, std::memory_order_release);
    }
    cv_.notify_one();
    return true;
}

void ThreadMessageQueue::PostQuit(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        exitCode_ = exitCode;
        waiting_.store(true, std::memory_order_release);
    }
    cv_.notify_one();
}

ThreadMessage ThreadMessageQueue::Get() {
    // The caller's next request often follows within microseconds of the last answer.
    VorlexSpinFor(kVorlexSpin, [this] { return waiting_.load(std::memory_order_acquire); });
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !queue_.empty() || quit_; });
    if (!queue_.empty()) {
        ThreadMessage m = queue_.front();
        queue_.pop_front();
        // Stays true while a message or a quit is left, so the next Get does not spin for nothing.
        waiting_.store(!queue_.empty() || quit_, std::memory_order_relaxed);
        return m;
    }
    // A quit is handed out once; a later Get blocks again.
    quit_ = false;
    waiting_.store(false, std::memory_order_relaxed);
    return ThreadMessage{VORLEX_WM_QUIT, static_cast<uintptr_t>(exitCode_), 0};
}

std::deque<ThreadMessage> ThreadMessageQueue::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    std::deque<ThreadMessage> left;
    left.swap(queue_);
    return left;
}
