/*
 * Passes numbered messages from any thread to one registered receiver, and supplies a queue-based
 * receiver that handles them on a loop thread. The global functions copy the shared pointer under
 * a lock and call through the copy, so replacing the sink does not destroy it under a running
 * call. In the loop, a sender queues an item and sleeps until the loop thread has run the handler
 * and marked it done. One mutex guards queue, flags and results, and one condition variable wakes
 * both the loop and the senders.
 */
#include "platform/MessageSink.h"

namespace {
std::mutex g_sinkMutex;
std::shared_ptr<IAppMessageSink> g_sink;
}  // namespace

void SetAppMessageSink(std::shared_ptr<IAppMessageSink> sink) {
    std::lock_guard<std::mutex> g(g_sinkMutex);
    g_sink = std::move(sink);
}

std::shared_ptr<IAppMessageSink> GetAppMessageSink() {
    std::lock_guard<std::mutex> g(g_sinkMutex);
    return g_sink;
}

intptr_t SendAppMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    auto sink = GetAppMessageSink();
    return sink ? sink->send(msg, wParam, lParam) : 0;
}

bool PostAppMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    auto sink = GetAppMessageSink();
    return sink ? sink->post(msg, wParam, lParam) : false;
}

bool SetAppTimer(uint32_t id, unsigned ms) {
    auto sink = GetAppMessageSink();
    return sink ? sink->setTimer(id, ms) : false;
}

void KillAppTimer(uint32_t id) {
    if (auto sink = GetAppMessageSink()) sink->killTimer(id);
}

struct AppMessageLoop::Item {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    bool waited = false;
    bool done = false;
    intptr_t result = 0;
};

AppMessageLoop::AppMessageLoop(Handler handler) : handler_(std::move(handler)) {}

AppMessageLoop::~AppMessageLoop() { close(); }

void AppMessageLoop::close() {
    std::lock_guard<std::mutex> g(mutex_);
    closed_ = true;
    // Senders still waiting get 0 rather than hanging on a loop that is gone.
    for (auto& item : queue_) item->done = true;
    queue_.clear();
    wake_.notify_all();
}

void AppMessageLoop::handle(Item& item) {
    // The handler runs without the mutex, so it may itself call post, send or quit.
    intptr_t r = handler_ ? handler_(item.msg, item.wParam, item.lParam) : 0;
    std::lock_guard<std::mutex> g(mutex_);
    item.result = r;
    item.done = true;
    wake_.notify_all();
}

intptr_t AppMessageLoop::send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // Shared ownership keeps the item alive for both the queue and the waiting sender, whichever
    // lets go last.
    auto item = std::make_shared<Item>(Item{msg, wParam, lParam, true, false, 0});
    {
        std::unique_lock<std::mutex> l(mutex_);
        if (closed_) return 0;
        // Waiting here on the loop thread would block the only thread that can handle the item, so
        // the handler is called directly, ahead of messages already queued.
        if (hasLoopThread_ && loopThread_ == std::this_thread::get_id()) {
            l.unlock();
            return handler_ ? handler_(msg, wParam, lParam) : 0;
        }
        queue_.push_back(item);
        wake_.notify_all();
        wake_.wait(l, [&] { return item->done; });
    }
    return item->result;
}

bool AppMessageLoop::post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> g(mutex_);
    if (closed_) return false;
    queue_.push_back(std::make_shared<Item>(Item{msg, wParam, lParam, false, false, 0}));
    wake_.notify_all();
    return true;
}

int AppMessageLoop::processPending() {
    int n = 0;
    for (;;) {
        std::shared_ptr<Item> item;
        {
            std::lock_guard<std::mutex> g(mutex_);
            loopThread_ = std::this_thread::get_id();
            hasLoopThread_ = true;
            // The queue is checked afresh each round, so messages the handler posts are handled
            // and counted in this same call.
            if (queue_.empty()) return n;
            item = queue_.front();
            queue_.pop_front();
        }
        handle(*item);
        ++n;
    }
}

void AppMessageLoop::run() {
    for (;;) {
        processPending();
        std::unique_lock<std::mutex> l(mutex_);
        if (quit_) {
            // Clearing the flag lets run() be called again later.
            quit_ = false;
            return;
        }
        wake_.wait(l, [&] { return quit_ || !queue_.empty(); });
        // If messages are queued as well, the loop goes round once more and handles them before it
        // leaves.
        if (quit_ && queue_.empty()) {
            quit_ = false;
            return;
        }
    }
}

void AppMessageLoop::quit() {
    std::lock_guard<std::mutex> g(mutex_);
    quit_ = true;
    wake_.notify_all();
}

size_t AppMessageLoop::queued() {
    std::lock_guard<std::mutex> g(mutex_);
    return queue_.size();
}
