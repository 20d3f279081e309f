/*
 * Passes messages to syslog, opening the log once on first use, whichever thread comes first.
 */
#include "platform/SysLog.h"

#include <mutex>
#include <syslog.h>

namespace {
std::once_flag g_open;

void ensureOpen() {
    std::call_once(g_open, [] { ::openlog("velkforPC", LOG_PID | LOG_NDELAY, LOG_USER); });
}
}  // namespace

// The message is passed as an argument to "%s", so percent signs in it are printed literally.
void VelkSysLog(int priority, const std::string& message) {
    ensureOpen();
    ::syslog(priority, "%s", message.c_str());
}

void GuidexReportEvent(const char** strings) {
    if (!strings || !strings[0]) return;
    VelkSysLog(LOG_ERR, strings[0]);
}
