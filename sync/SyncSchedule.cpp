// When the next scheduled sync is due.
#include <ctime>
#include <mutex>
#include <random>

#include "platform/Clock.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"

namespace {

// Value names of the hour masks, Monday first; the order must match the numbering of `today`
// below.
const char* const kDayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Guards the two seed variables, which belong together.
std::mutex gRandomMutex;
bool gSeeded = false;
uint32_t gSeed = 0;

// 0 to 15 whole minutes, so that the clients do not all ask the service at the same moment.
long randomMinutes() {
    uint32_t seed;
    {
        // The lock covers only the choice of the seed; the generator is local to the call.
        std::lock_guard<std::mutex> lock(gRandomMutex);
        seed = gSeeded ? gSeed : static_cast<uint32_t>(velk::ClockNow());
    }
    std::mt19937 generator(seed);
    // 16 divides the generator's range of 2^32 evenly, so each minute count is equally likely.
    return static_cast<long>(generator() % 16);
}

}  // namespace

void GuidexSeedSyncRandom(uint32_t seed) {
    std::lock_guard<std::mutex> lock(gRandomMutex);
    gSeeded = true;
    gSeed = seed;
}

void GuidexResetSyncRandom() {
    std::lock_guard<std::mutex> lock(gRandomMutex);
    gSeeded = false;
}

// Looks for the next marked hour from today on. On a day marked for hour 18, a call at 14:20 gives
// 18:00 plus the random minutes; a call at 17:30 is too close and gives 18:30 plus them.
long GetNextSyncTimeFromRegistry() {
    const time_t now = velk::ClockNow();
    struct tm local;
    localtime_r(&now, &local);

    QRTRegKey schedule;
    if (!schedule.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey, false)) return -1;
    if (schedule.queryDWORD("isAutoSync", 0) == 0) {
        GuidexLog(GUIDEX_LOG_INFO, "AutoSync is disabled!");
        return 0;
    }
    if (schedule.queryDWORD("is5MinSync", 0) != 0) {
        GuidexLog(GUIDEX_LOG_INFO, "CAUTION: 5 min sync activated!");
        // Returned as it is, without random minutes.
        return static_cast<long>(now) + 300;
    }
    QRTRegKey days;
    const bool custom = schedule.queryDWORD("isCustomSchedule", 0) != 0;
    if (!days.open(schedule, custom ? "Custom" : "Default", false)) return -1;

    const long secondsToday = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
    // tm_wday counts from Sunday 0, so Sunday becomes 6 and Wednesday (3) becomes 2.
    const int today = (local.tm_wday + 6) % 7;  // Monday 0 ... Sunday 6
    bool anyMask = false;
    bool hit = false;
    int hitDay = 0;
    int hitHour = 0;
    // Starts with today, where only hours after the current one count, and ends at the first day
    // with a hit.
    for (int d = 0; d < 7 && !hit; ++d) {
        uint32_t mask = days.queryDWORD(kDayNames[(today + d) % 7], 0);
        if (mask == 0) continue;
        anyMask = true;
        // Bit 0 is never looked at; bit 24 is midnight at the end of the day.
        for (int h = d == 0 ? local.tm_hour + 1 : 1; h <= 24; ++h) {
            if (mask & (1u << h)) {
                hit = true;
                hitDay = d;
                hitHour = h;
                break;
            }
        }
    }
    // A schedule without any sync hour means no scheduled sync.
    if (!anyMask) return 0;

    const long startOfToday = static_cast<long>(now) - secondsToday;
    const long target = hit ? startOfToday + hitDay * 86400L + hitHour * 3600L : startOfToday + 7 * 86400L;
    // A target less than about 50 minutes away is replaced by one hour from now. The random
    // minutes come afterwards and can only delay the result.
    long next = target > static_cast<long>(now) + 3000 ? target : static_cast<long>(now) + 3600;
    next += 60 * randomMinutes();
    return next;
}
