#pragma once
// The main-loop message sink: window messages between modules without windows. The GUI (or the
// headless QtCore loop) registers one sink; SendAppMessage blocks until the loop has handled the
// message and returns the handler's result, PostAppMessage queues it. With no sink registered
// nothing is sent: Send returns 0, Post returns false.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

constexpr uint32_t WM_USER = 1024;
constexpr uint32_t WM_TRAY_NOTIFY = WM_USER + 1;         // 1025
constexpr uint32_t WM_TIMER_SYNC = WM_USER + 3;          // 1027
constexpr uint32_t WM_SYNC_FINISHED = WM_USER + 101;     // 1125
constexpr uint32_t WM_RESTART_SCHEDULER = WM_USER + 103; // 1127
constexpr uint32_t WM_QUERY_UNSAVED = WM_USER + 104;     // 1128
constexpr uint32_t WM_BROWSER_CLOSED = WM_USER + 105;    // 1129

class IAppMessageSink {
public:
    virtual ~IAppMessageSink() = default;
    // Runs the handler on the loop thread and waits for it; runs it at once when called there.
    virtual intptr_t send(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
    // Queues the message for the loop thread; false when it cannot be queued.
    virtual bool post(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
    // Single-shot timer: after ms milliseconds the loop handles message `id` (wParam = id).
    // Setting an id again restarts it. Default: no timers.
    virtual bool setTimer(uint32_t id, unsigned ms) { return false; }
    virtual void killTimer(uint32_t id) {}
};

// Registers the process's sink (null unregisters). A sender keeps its sink alive until it returns.
void SetAppMessageSink(std::shared_ptr<IAppMessageSink> sink);
std::shared_ptr<IAppMessageSink> GetAppMessageSink();
intptr_t SendAppMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
bool PostAppMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
bool SetAppTimer(uint32_t id, unsigned ms);
void KillAppTimer(uint32_t id);

// A plain sink for loops without Qt (tests, tools): the thread that calls run() or
// processPending() is the loop thread. Timers are not supported.
class AppMessageLoop : public IAppMessageSink {
public:
    using Handler = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;
    explicit AppMessageLoop(Handler handler);
    ~AppMessageLoop() override;

    intptr_t send(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    bool post(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

    // Handles every queued message; returns how many. Makes the caller the loop thread.
    int processPending();
    // Handles messages until quit() is called (from any thread, also from the handler).
    void run();
    void quit();
    // Refuses further messages and releases waiting senders with 0 (at shut-down).
    void close();
    // Messages waiting to be handled.
    size_t queued();

private:
    struct Item;
    void handle(Item& item);

    Handler handler_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Item>> queue_;
    std::thread::id loopThread_;
    bool hasLoopThread_ = false;
    bool quit_ = false;
    bool closed_ = false;
};
