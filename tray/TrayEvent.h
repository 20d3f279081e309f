#pragma once
// A manual-reset event that a thread can wait on together with a file descriptor (the wake
// timer): set() makes it readable until reset(). Any thread may set, reset or wait.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class VelkEvent {
public:
    explicit VelkEvent(bool signalled);
    ~VelkEvent();
    VelkEvent(const VelkEvent&) = delete;
    VelkEvent& operator=(const VelkEvent&) = delete;

    void set();
    void reset();
    bool isSet() const;
    // Counts the calls of set() that found the event clear; a waiter compares it with the
    // value it saw before it began, so a set() followed at once by reset() still wakes it.
    unsigned long generation() const;
    // True when the event was (or became) set within the bound.
    bool wait(std::chrono::milliseconds bound);
    // Readable while the event is set (for poll together with other descriptors).
    int fd() const { return fd_; }

    // A descriptor of one waiter's own that every set() makes readable, also a set() of an
    // event that is set already, and that no reset() clears: a set() followed at once by
    // reset() still wakes a poll on it, and a waiter sleeps without a time slice. The waiter
    // drains it (Drain) and then looks at what changed.
    class Subscription {
    public:
        explicit Subscription(VelkEvent& event);
        ~Subscription();
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        int fd() const { return fd_; }  // -1 when no descriptor could be made
        void Drain();

    private:
        VelkEvent& event_;
        int fd_ = -1;
    };

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
    unsigned long generation_ = 0;
    int fd_ = -1;
    std::vector<int> subscribers_;
};
