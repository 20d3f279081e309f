#pragma once
// Every delay of the tray program's start-up, commands and scheduler in one place, so that
// tests (and VELK_TRAY_TIME_SCALE for scripted runs) can shrink them all at once.
#include <chrono>

struct VelkTrayTiming {
    using ms = std::chrono::milliseconds;
    ms vorlexRetry{10000};          // wait before the second VorlexOpen
    ms schedulerStopWait{3000};     // shut-down waits this long for the scheduler thread
    ms initialSync{5000};           // IDT_INITIAL_SYNC after a finished wizard or a restart
    ms syncFinished{500};           // IDT_SYNC_FINISHED: coalesces WM_SYNC_FINISHED messages
    ms restartScheduler{3000};      // IDT_RESTART_SCHEDULER: coalesces restarts
    ms resumeGuard{8000};           // IDT_RESUME_GUARD: time changes ignored after a power event
    ms networkRetryStep{15000};     // network wait: k-th retry after k * step ...
    ms networkRetryCap{30000};      // ... while that stays at most the cap ...
    ms networkRetryLong{60000};     // ... else this long
    int networkAttempts = 6;
    ms channelDialogTimeout{900000};  // the channel question closes itself (15 minutes)
    ms powerPoll{5000};             // without logind and a clock timerfd: how often suspend is looked for
    ms suspendJump{2000};           // CLOCK_BOOTTIME growth over CLOCK_MONOTONIC that means suspend

    // Delay before network attempt k (k >= 1).
    ms networkRetryDelay(int k) const;
};

// The process-wide timing, read by every part of the tray program.
const VelkTrayTiming& VelkTiming();
// Replaces it (tests). Not for use while scheduler threads run.
void VelkSetTiming(const VelkTrayTiming& timing);
// The defaults with every delay multiplied by factor (0 < factor <= 1 shrinks them).
VelkTrayTiming VelkScaledTiming(double factor);
// Applies VELK_TRAY_TIME_SCALE from the environment when it holds a factor in (0, 1].
void VelkApplyTimingFromEnvironment();
