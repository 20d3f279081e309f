/*
 * Waits for changes in one folder with poll over two descriptors, the inotify one and the optional
 * eventfd of a StopSignal. Open must succeed before Wait can return anything but Error; it drops
 * any earlier watch, so it also serves to start over. The eventfd is never read, so a StopSignal
 * once signalled stays so for later Waits too.
 */
#include "platform/FileWatch.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>

namespace velk {

const uint32_t FileWatch::kLastWriteEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO;

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0) close(fd_);
}

void StopSignal::Signal() {
    uint64_t one = 1;
    if (fd_ >= 0) {
        // The descriptor does not block, and a full counter is readable anyway, so a write refused
        // for that reason loses no wake-up.
        ssize_t ignored = write(fd_, &one, sizeof one);
        (void)ignored;
    }
}

bool StopSignal::IsSignaled() const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

FileWatch::~FileWatch() { Close(); }

bool FileWatch::Open(const std::string& folder, uint32_t mask, std::string* error) {
    Close();
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ < 0) {
        if (error) *error = std::string("inotify_init1: ") + strerror(errno);
        return false;
    }
    // The self events are added to whatever mask the caller chose, since Wait needs them to notice
    // that the folder was deleted or moved.
    wd_ = inotify_add_watch(fd_, folder.c_str(), mask | IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF);
    if (wd_ < 0) {
        if (error) *error = "cannot watch " + folder + ": " + strerror(errno);
        Close();
        return false;
    }
    return true;
}

void FileWatch::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    wd_ = -1;
}

FileWatch::WaitResult FileWatch::Wait(int timeoutMs, const StopSignal* stop,
                                      std::vector<FileWatchEvent>* events) {
    if (fd_ < 0) return WaitResult::Error;
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
        int wait = -1;
        if (timeoutMs >= 0) {
            // Recomputed on each pass, so interrupted polls do not stretch the wait: 200 ms into a
            // 500 ms wait, 300 are left.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        int r = poll(fds, stop ? 2 : 1, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Error;
        }
        // Tested before the changes are read, so a stop wins when both are ready.
        if (stop && (fds[1].revents & POLLIN)) return WaitResult::Stopped;
        if (r == 0) return WaitResult::Timeout;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return WaitResult::Error;

        alignas(inotify_event) char buf[8192];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return WaitResult::Error;
        }
        bool changed = false;
        bool gone = false;
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            // An overflow counts as a change but adds nothing to events, so on Changed the list
            // may be empty or incomplete.
            if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_Q_OVERFLOW)) {
                if (!(ev->mask & IN_Q_OVERFLOW)) gone = true;
                else changed = true;  // too many to list, but something changed
            } else {
                changed = true;
                if (events) events->push_back({ev->len ? std::string(ev->name) : std::string(), ev->mask});
            }
            // ev->len counts the name with its zero padding: a 16-byte header and a len of 16
            // advance by 32.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
        if (gone) return WaitResult::Error;
        if (changed) return WaitResult::Changed;
    }
}

}  // namespace velk
