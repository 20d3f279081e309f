/*
 * Holds the one set of delays that the tray program reads, together with the means to shrink it. A
 * scale factor from the environment is applied to a fresh set of defaults, which then replaces the
 * current one, so factors do not add up over repeated calls.
 */
#include "tray/TrayTiming.h"

#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_mutex;
VelkTrayTiming g_timing;
}  // namespace

// With the defaults k = 1 gives 15 s and k = 2 gives 30 s; k = 3 would be 45 s, above the cap, so
// it gives 60 s.
VelkTrayTiming::ms VelkTrayTiming::networkRetryDelay(int k) const {
    const ms d = networkRetryStep * k;
    return d <= networkRetryCap ? d : networkRetryLong;
}

const VelkTrayTiming& VelkTiming() {
    std::lock_guard<std::mutex> g(g_mutex);
    return g_timing;
}

void VelkSetTiming(const VelkTrayTiming& timing) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_timing = timing;
}

VelkTrayTiming VelkScaledTiming(double factor) {
    VelkTrayTiming t;
    auto scale = [factor](VelkTrayTiming::ms& v) {
        v = VelkTrayTiming::ms(static_cast<long long>(static_cast<double>(v.count()) * factor));
        // Small factors would cut a delay to nothing: 500 ms times 0.001 is 0.5, which truncates
        // to 0 and is raised to 1 ms.
        if (v.count() < 1) v = VelkTrayTiming::ms(1);
    };
    scale(t.vorlexRetry);
    scale(t.schedulerStopWait);
    scale(t.initialSync);
    scale(t.syncFinished);
    scale(t.restartScheduler);
    scale(t.resumeGuard);
    scale(t.networkRetryStep);
    scale(t.networkRetryCap);
    scale(t.networkRetryLong);
    scale(t.channelDialogTimeout);
    scale(t.powerPoll);
    scale(t.suspendJump);
    return t;
}

void VelkApplyTimingFromEnvironment() {
    const char* text = std::getenv("VELK_TRAY_TIME_SCALE");
    if (!text || !*text) return;
    char* end = nullptr;
    const double factor = std::strtod(text, &end);
    // Text after the number, as in "0.5x", makes the value ignored.
    if (end && *end == '\0' && factor > 0.0 && factor <= 1.0) VelkSetTiming(VelkScaledTiming(factor));
}
