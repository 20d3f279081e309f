/*
 * Brings messages and timer commands to one handler on the thread that built the sink. Calls made
 * on that thread run directly; those from other threads become queued invocations on context_, so
 * the QTimer objects are created and started where they live. mutex_ guards closed_ and the
 * results of waiting send() calls, and cv_ wakes those senders. The sink must be owned by a
 * shared_ptr, because the cross-thread calls use shared_from_this().
 */
#include "tray/QtMessageSink.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

VelkQtMessageSink::VelkQtMessageSink(Handler handler)
    : handler_(std::move(handler)), loopThread_(std::this_thread::get_id()), context_(new QObject) {}

VelkQtMessageSink::~VelkQtMessageSink() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
    timers_.clear();  // deleted with context_
}

bool VelkQtMessageSink::closed() const {
    std::lock_guard<std::mutex> g(mutex_);
    return closed_;
}

void VelkQtMessageSink::close() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        closed_ = true;
        ++closeGeneration_;
    }
    cv_.notify_all();
    for (auto& entry : timers_) entry.second->stop();
}

void VelkQtMessageSink::dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // Checked on delivery too: a message queued before close() can arrive after it.
    if (closed()) return;
    if (handler_) handler_(msg, wParam, lParam);
}

intptr_t VelkQtMessageSink::send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (closed()) return 0;
    // Queueing and waiting here would deadlock, as this thread is the one that has to run the
    // call.
    if (onLoopThread()) return handler_ ? handler_(msg, wParam, lParam) : 0;

    struct Call {
        bool done = false;
        intptr_t result = 0;
    };
    // Shared, not on the stack: after close() the sender may return while the queued call still
    // has to write its result.
    auto call = std::make_shared<Call>();
    auto self = shared_from_this();
    QMetaObject::invokeMethod(
        context_.get(),
        [self, call, msg, wParam, lParam] {
            intptr_t r = 0;
            if (!self->closed() && self->handler_) r = self->handler_(msg, wParam, lParam);
            // Locked only after the handler has returned, since the handler may itself call send()
            // or close(), which take mutex_.
            std::lock_guard<std::mutex> g(self->mutex_);
            call->result = r;
            call->done = true;
            self->cv_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait(l, [&] { return call->done || closed_; });
    return call->done ? call->result : 0;
}

bool VelkQtMessageSink::post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (closed()) return false;
    auto self = shared_from_this();
    return QMetaObject::invokeMethod(
        context_.get(), [self, msg, wParam, lParam] { self->dispatch(msg, wParam, lParam); },
        Qt::QueuedConnection);
}

void VelkQtMessageSink::startTimer(uint32_t id, unsigned ms) {
    if (closed()) return;
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(context_.get());
        timer->setSingleShot(true);
        // Captures plain `this`: the connection ends with context_, which the sink owns, while a
        // shared pointer would keep the sink alive through its own timer.
        QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id] { dispatch(id, id, 0); });
    }
    timer->start(static_cast<int>(ms));
    ++starts_[id];
}

void VelkQtMessageSink::stopTimer(uint32_t id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) it->second->stop();
}

bool VelkQtMessageSink::setTimer(uint32_t id, unsigned ms) {
    if (closed()) return false;
    if (onLoopThread()) {
        startTimer(id, ms);
        return true;
    }
    auto self = shared_from_this();
    // True means only that the request was queued; if the sink closes first, startTimer() does
    // nothing.
    return QMetaObject::invokeMethod(context_.get(), [self, id, ms] { self->startTimer(id, ms); },
                                     Qt::QueuedConnection);
}

void VelkQtMessageSink::killTimer(uint32_t id) {
    if (onLoopThread()) {
        stopTimer(id);
        return;
    }
    auto self = shared_from_this();
    // The stop is queued as well, so the timer may still fire before it takes effect.
    QMetaObject::invokeMethod(context_.get(), [self, id] { self->stopTimer(id); }, Qt::QueuedConnection);
}

bool VelkQtMessageSink::timerPending(uint32_t id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

unsigned VelkQtMessageSink::timerStarts(uint32_t id) const {
    auto it = starts_.find(id);
    return it == starts_.end() ? 0 : it->second;
}
