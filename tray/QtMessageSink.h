#pragma once
// The main-loop message sink on a Qt event loop (QtCore only, so the headless run uses it
// too): messages and window timers reach `handler` on the thread that made the sink.
// send() from another thread queues the message and waits until it was handled or the
// sink was closed (then 0); from the loop thread it calls the handler at once. Timers are
// single-shot and keyed by id; when one fires the handler gets message `id` with wParam `id`.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/MessageSink.h"

class QObject;
class QTimer;

class VelkQtMessageSink final : public IAppMessageSink,
                                public std::enable_shared_from_this<VelkQtMessageSink> {
public:
    using Handler = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;
    explicit VelkQtMessageSink(Handler handler);
    ~VelkQtMessageSink() override;

    intptr_t send(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    bool post(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    bool setTimer(uint32_t id, unsigned ms) override;
    void killTimer(uint32_t id) override;

    bool timerPending(uint32_t id) const;
    // How often the timer was set (or set again) so far.
    unsigned timerStarts(uint32_t id) const;
    // No more messages: waiting senders get 0, timers stop. Call on the loop thread.
    void close();
    bool closed() const;

private:
    bool onLoopThread() const { return std::this_thread::get_id() == loopThread_; }
    void dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void startTimer(uint32_t id, unsigned ms);
    void stopTimer(uint32_t id);

    Handler handler_;
    std::thread::id loopThread_;
    std::unique_ptr<QObject> context_;
    std::map<uint32_t, QTimer*> timers_;  // children of context_, loop thread only
    std::map<uint32_t, unsigned> starts_;  // loop thread only
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
    unsigned long long closeGeneration_ = 0;
};
