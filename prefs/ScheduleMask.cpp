/*
 * Turns schedule hours into bit masks and limits the interval index.
 */
#include "prefs/ScheduleMask.h"

uint32_t VelkScheduleHourMask(int intervalHours, int startHour, int endHour)
{
    if (intervalHours < 1 || startHour < 0 || endHour > 23)
        return 0;
    uint32_t mask = 0;
    // Hours 8 to 14 every 3 set bits 8, 11 and 14.
    for (int h = startHour; h <= endHour; h += intervalHours)
        mask |= 1u << h;
    return mask;
}

int VelkClampIntervalIndex(int intervalIndex, int startHour, int endHour)
{
    // A span of 3 turns index 4 into 2; a span of 0 or less changes nothing.
    const int span = endHour - startHour;
    if (intervalIndex >= span && span - 1 >= 0 && span - 1 <= kScheduleIntervalItems - 1)
        return span - 1;
    return intervalIndex;
}
