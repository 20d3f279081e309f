#pragma once
// System log (syslog with ident "velkforPC"), the stand-in for the event log.
#include <string>

// Writes one error entry with the first string of the list (a null list or entry writes nothing).
void GuidexReportEvent(const char** strings);

// priority: a syslog(3) level such as LOG_ERR or LOG_WARNING.
void VelkSysLog(int priority, const std::string& message);
