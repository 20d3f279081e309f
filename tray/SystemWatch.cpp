/*
 * Watches the clock, the zone folder and logind from the Qt main loop and posts what they report
 * as window messages. Start() makes a cancellable clock timer, a folder watch and a logind
 * subscription, each independent of the others, and a polling timer only when both logind and the
 * clock timer are out of reach. The notifiers call onClock() and onInotify(), which read their
 * descriptor and, without logind, also call onPoll() to compare the suspended time with the last
 * value kept in lastSuspended_.
 */
#include "tray/SystemWatch.h"

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <QDBusConnection>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/MessageSink.h"
#include "tray/TrayIds.h"
#include "tray/TrayTiming.h"

VelkSystemWatch::VelkSystemWatch(QObject* parent, const char* zoneFolder) : QObject(parent), zoneFolder_(zoneFolder) {}

VelkSystemWatch::~VelkSystemWatch() {
    // The notifiers go before the descriptors they watch are closed, so that the event loop never
    // polls a closed or reused number. poll_ needs no delete here, because its parent is this
    // object.
    delete clockNotifier_;
    delete inotifyNotifier_;
    if (clockFd_ >= 0) ::close(clockFd_);
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
}

long long VelkSystemWatch::SuspendedNanos() {
    timespec boot{}, mono{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    ::clock_gettime(CLOCK_MONOTONIC, &mono);
    // The nanosecond part may be negative and the sum still comes out right: 12 s 200000000 ns
    // against 10 s 700000000 ns gives 2000000000 - 500000000 = 1500000000.
    return (boot.tv_sec - mono.tv_sec) * 1000000000LL + (boot.tv_nsec - mono.tv_nsec);
}

void VelkSystemWatch::Start() {
    clockFd_ = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (clockFd_ >= 0) {
        armClock();
        clockNotifier_ = new QSocketNotifier(clockFd_, QSocketNotifier::Read);
        connect(clockNotifier_, &QSocketNotifier::activated, this, [this] { onClock(); });
    }
    inotifyFd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotifyFd_ >= 0) {
        if (::inotify_add_watch(inotifyFd_, zoneFolder_.constData(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0) {
            ::close(inotifyFd_);
            inotifyFd_ = -1;
        } else {
            inotifyNotifier_ = new QSocketNotifier(inotifyFd_, QSocketNotifier::Read);
            connect(inotifyNotifier_, &QSocketNotifier::activated, this, [this] { onInotify(); });
        }
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        logind_ = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                              "PrepareForSleep", this, SLOT(onPrepareForSleep(bool)));
    if (!logind_) {
        // The baseline is taken now, so that time the machine spent suspended before this start is
        // not reported as a resume.
        lastSuspended_ = SuspendedNanos();
        // A resume cancels the clock timer as a clock step does (the kernel treats it as one),
        // so the suspend is looked for then; only without that timer is it polled for.
        if (clockFd_ < 0) {
            poll_ = new QTimer(this);
            connect(poll_, &QTimer::timeout, this, [this] { onPoll(); });
            poll_->start(static_cast<int>(VelkTiming().powerPoll.count()));
        }
    }
}

void VelkSystemWatch::armClock() {
    // A far-away absolute expiry that a clock step cancels.
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(INT_MAX);
    ::timerfd_settime(clockFd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

void VelkSystemWatch::onClock() {
    uint64_t expirations = 0;
    const ssize_t n = ::read(clockFd_, &expirations, sizeof expirations);
    if (n < 0 && errno == ECANCELED) {
        // A resume first, so that its guard covers the clock change that came with it.
        if (!logind_) onPoll();
        PostAppMessage(WM_TIMECHANGE, 0, 0);
    }
    // Armed again after each wake-up, whether the timer was cancelled, had expired or held nothing
    // to read, so that the next clock step is caught too.
    armClock();
}

void VelkSystemWatch::onInotify() {
    alignas(inotify_event) char buffer[4096];
    bool zone = false;
    for (;;) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            // Records vary in length: the name follows the header and takes event->len bytes,
            // padding included. An event on the folder itself has length 0 and no name to compare.
            if (event->len > 0 && std::strcmp(event->name, "localtime") == 0) zone = true;
            p += sizeof(inotify_event) + event->len;
        }
    }
    if (!logind_) onPoll();  // awake anyway
    if (zone) PostAppMessage(WM_TIMECHANGE, 0, 0);
}

void VelkSystemWatch::onPoll() {
    const long long now = SuspendedNanos();
    // The default of 2000 ms becomes 2000000000 ns. Growth of 1.5 s posts nothing, yet
    // lastSuspended_ still moves on, so small differences do not add up to a resume.
    const long long jump = static_cast<long long>(VelkTiming().suspendJump.count()) * 1000000LL;
    if (now - lastSuspended_ > jump) PostAppMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    lastSuspended_ = now;
}

void VelkSystemWatch::onPrepareForSleep(bool start) {
    PostAppMessage(WM_POWERBROADCAST, start ? PBT_APMSUSPEND : PBT_APMRESUMEAUTOMATIC, 0);
}
