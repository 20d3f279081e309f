/*
 * Implements a flag whose state is mirrored into eventfd counters, so that threads can sleep on it
 * through a condition variable or through poll(). mutex_ guards set_, generation_ and
 * subscribers_. set() writes to fd_ only on the change from clear to set but to the subscribers'
 * descriptors on each call, and reset() empties only fd_.
 */
#include "tray/TrayEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

void Signal(int fd) {
    const uint64_t one = 1;
    if (fd >= 0 && ::write(fd, &one, sizeof one) != sizeof one) {
        // Only a counter at its limit refuses; it is readable then anyway.
    }
}

}  // namespace

VelkEvent::VelkEvent(bool signalled) {
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalled) set();
}

VelkEvent::~VelkEvent() {
    if (fd_ >= 0) ::close(fd_);
}

void VelkEvent::set() {
    std::lock_guard<std::mutex> g(mutex_);
    if (!set_) {
        set_ = true;
        ++generation_;
        Signal(fd_);
    }
    for (int fd : subscribers_) Signal(fd);
    cv_.notify_all();
}

void VelkEvent::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    if (set_) {
        set_ = false;
        // One read takes the whole counter back to 0, so fd_ stops being readable however much was
        // written to it.
        uint64_t value = 0;
        if (fd_ >= 0 && ::read(fd_, &value, sizeof value) != sizeof value) {
            // Already drained.
        }
    }
}

bool VelkEvent::isSet() const {
    std::lock_guard<std::mutex> g(mutex_);
    return set_;
}

unsigned long VelkEvent::generation() const {
    std::lock_guard<std::mutex> g(mutex_);
    return generation_;
}

bool VelkEvent::wait(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> l(mutex_);
    return cv_.wait_for(l, bound, [this] { return set_; });
}

VelkEvent::Subscription::Subscription(VelkEvent& event) : event_(event) {
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without a descriptor the subscription stays out of the list, and Drain() and the destructor
    // do nothing.
    if (fd_ < 0) return;
    std::lock_guard<std::mutex> g(event_.mutex_);
    event_.subscribers_.push_back(fd_);
}

VelkEvent::Subscription::~Subscription() {
    if (fd_ < 0) return;
    {
        // The number leaves the list under the mutex before it is closed, so that a concurrent
        // set() cannot write into a descriptor the system has since given to something else. The
        // event must outlive its subscriptions, as event_ is a reference.
        std::lock_guard<std::mutex> g(event_.mutex_);
        auto& s = event_.subscribers_;
        s.erase(std::remove(s.begin(), s.end(), fd_), s.end());
    }
    ::close(fd_);
}

void VelkEvent::Subscription::Drain() {
    uint64_t value = 0;
    if (fd_ >= 0 && ::read(fd_, &value, sizeof value) != sizeof value) {
        // Nothing was there.
    }
}
