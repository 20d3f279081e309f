/*
 * Keeps a flag, a counter and an eventfd in step under one mutex, so that a thread can wait on the
 * condition variable or poll the descriptor. The set() that finds the flag clear writes 1 to the
 * eventfd, and the matching reset() reads it back to zero. Further calls in the same state leave
 * descriptor and counter alone.
 */
#include "tray/TrayEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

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
        const uint64_t one = 1;
        if (fd_ >= 0 && ::write(fd_, &one, sizeof one) != sizeof one) {
            // The counter cannot overflow with one write per set; nothing to do.
        }
    }
    cv_.notify_all();
}

void VelkEvent::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    if (set_) {
        set_ = false;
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

// The predicate is tested before sleeping and after every wake-up, so an event already set returns
// at once and a spurious wake-up does not end the wait.
bool VelkEvent::wait(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> l(mutex_);
    return cv_.wait_for(l, bound, [this] { return set_; });
}
