/*
 * Opens a descriptor for each kernel facility in turn and closes it at once; the first open that
 * fails ends the probing and supplies the name.
 */
#include "tray/PlatformCheck.h"

#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <ctime>

bool VelkPlatformSupported(std::string* missing) {
    struct Probe {
        const char* name;
        int (*open)();
    };
    const Probe probes[] = {
        {"timerfd", [] { return ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC); }},
        {"eventfd", [] { return ::eventfd(0, EFD_CLOEXEC); }},
        {"inotify", [] { return ::inotify_init1(IN_CLOEXEC); }},
    };
    for (const Probe& p : probes) {
        const int fd = p.open();
        if (fd < 0) {
            if (missing) *missing = p.name;
            return false;
        }
        ::close(fd);
    }
    // `missing` is left untouched when every probe succeeds.
    return true;
}
