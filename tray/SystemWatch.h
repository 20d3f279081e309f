#pragma once
// Turns clock steps, zone changes and suspend/resume into the window messages the scheduler
// handles: WM_TIMECHANGE for a stepped CLOCK_REALTIME (timerfd with TFD_TIMER_CANCEL_ON_SET)
// or a replaced /etc/localtime (inotify on /etc); WM_POWERBROADCAST for logind's
// PrepareForSleep, or, without logind, when CLOCK_BOOTTIME ran ahead of CLOCK_MONOTONIC (the
// machine was suspended). That is looked at whenever a watch wakes: a resume cancels the
// clock timer like a clock step, so no polling is needed (a poll every powerPoll only where
// no such timer can be made). Messages are posted through the main-loop sink.
// Lives on the main thread and needs its Qt event loop.
#include <QObject>

class QSocketNotifier;
class QTimer;

constexpr unsigned long PBT_APMSUSPEND = 4;
constexpr unsigned long PBT_APMRESUMEAUTOMATIC = 18;

class VelkSystemWatch : public QObject {
    Q_OBJECT
public:
    // zoneFolder: where "localtime" is watched (tests give a folder of their own).
    explicit VelkSystemWatch(QObject* parent = nullptr, const char* zoneFolder = "/etc");
    ~VelkSystemWatch() override;

    // Starts the watches; each one that cannot be made is left out.
    void Start();
    bool WatchesClock() const { return clockFd_ >= 0; }
    bool WatchesZone() const { return inotifyFd_ >= 0; }
    bool UsesLogind() const { return logind_; }

    // Nanoseconds CLOCK_BOOTTIME is ahead of CLOCK_MONOTONIC (time spent suspended).
    static long long SuspendedNanos();

private slots:
    void onPrepareForSleep(bool start);

private:
    void armClock();
    void onClock();
    void onInotify();
    // Posts a resume when the machine was suspended since the last look.
    void onPoll();

    int clockFd_ = -1;
    int inotifyFd_ = -1;
    QSocketNotifier* clockNotifier_ = nullptr;
    QSocketNotifier* inotifyNotifier_ = nullptr;
    QTimer* poll_ = nullptr;
    long long lastSuspended_ = 0;
    bool logind_ = false;
    QByteArray zoneFolder_;
};
