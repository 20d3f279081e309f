#pragma once
// The schedule's arithmetic without widgets: hour masks and the list rules.
#include <cstdint>

constexpr int kScheduleIntervalItems = 6;  // hourly .. every 6 hours
constexpr int kScheduleHourItems = 24;

// Bits s, s+i, s+2i, ... up to and including e (i in hours, at least 1); 0 when e < s.
uint32_t VelkScheduleHourMask(int intervalHours, int startHour, int endHour);
// The interval index after the interval list was chosen: at most span - 1 for span = end - start.
int VelkClampIntervalIndex(int intervalIndex, int startHour, int endHour);
