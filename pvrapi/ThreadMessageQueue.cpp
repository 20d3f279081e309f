/*
 * Passes messages between threads under one mutex: posts append and wake a waiting Get, which
 * takes them first in, first out, while a quit flag kept outside the queue is reported once
 * nothing is queued.
 */
#include "pvrapi/ThreadMessageQueue.h"

#include "pvrapi/VorlexMessages.h"

bool ThreadMessageQueue::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        queue_.push_back(ThreadMessage{message, wParam, lParam});
    }
    cv_.notify_one();
    return true;
}

void ThreadMessageQueue::PostQuit(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        exitCode_ = exitCode;
    }
    cv_.notify_one();
}

ThreadMessage ThreadMessageQueue::Get() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !queue_.empty() || quit_; });
    if (!queue_.empty()) {
        ThreadMessage m = queue_.front();
        queue_.pop_front();
        return m;
    }
    // Clearing the flag makes each quit request count once; a second PostQuit before this point
    // merely replaces the exit code.
    quit_ = false;
    return ThreadMessage{VORLEX_WM_QUIT, static_cast<uintptr_t>(exitCode_), 0};
}

std::deque<ThreadMessage> ThreadMessageQueue::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    std::deque<ThreadMessage> left;
    left.swap(queue_);
    return left;
}
