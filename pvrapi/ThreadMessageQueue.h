#pragma once
// A thread's message queue: posted messages are taken in order; a quit request is taken once
// the messages posted before it are served. After Close every post fails.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

struct ThreadMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class ThreadMessageQueue {
public:
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Like PostQuitMessage: Get returns VORLEX_WM_QUIT with the code once the queue is empty.
    void PostQuit(int exitCode);
    // Blocks until a message is there.
    ThreadMessage Get();
    // Refuses further posts and hands back what is still queued.
    std::deque<ThreadMessage> Close();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<ThreadMessage> queue_;
    bool quit_ = false;
    int exitCode_ = 0;
    bool closed_ = false;
    std::atomic<bool> waiting_{false};  // something queued, as a spinning Get may read it
};
