#pragma once
// What the tray program needs of the system: timerfd (the scheduler's timer and the clock
// watch), eventfd (its events) and inotify (the zone watch). False, with `missing` naming
// the first one absent, when the kernel lacks one.
#include <string>

bool VelkPlatformSupported(std::string* missing = nullptr);
