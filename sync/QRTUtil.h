#pragma once
// Small helpers shared by the tray program and the preferences: digest and Base64 for the
// access hash, the administrator test, opening a web address, a folder-watching thread
// routine and a substring search.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sync/Base64.h"
#include "sync/MD5.h"

namespace velk {
class StopSignal;
}

// 1 when this process may change the system settings (write the machine hive), else 0.
int RunningAsAdministrator();

// Show command of the original interface; kept for the callers, unused on Linux.
constexpr int QRT_SW_SHOW = 5;

// The address GotoURL opens: "http://" put in front unless it starts with "http://" (or
// "https://").
std::string QRTURLWithScheme(const std::string& address);
// Opens the address in the desktop's browser through xdg-open, started without a shell and
// not waited for. Returns 1 when xdg-open was started, 0 when not (logged).
int GotoURL(const char* address, int showCommand = QRT_SW_SHOW);

// The record MonitorFileChanges is started with; its first member is the folder path.
struct QRTMonitorParam {
    char* path = nullptr;
    // When given, signalling it ends the routine (result 0).
    velk::StopSignal* stop = nullptr;
    // When given, counts the notifications seen.
    std::atomic<unsigned>* changes = nullptr;
};

// Thread routine: watches the folder (not its subfolders) for writes until stopped.
// 1: no parameter or path; 3: the folder cannot be watched; 4: the watch broke; 0: stopped.
uint32_t MonitorFileChanges(void* parameter);

// Position of `pattern` in `text` (quick-search variant of Boyer-Moore); 0 when it does not
// occur (a match at the very start also gives 0). Never reads past the text.
int TSSearch(const std::string& pattern, const std::string& text);
// The same over bytes that need no terminator.
int TSSearchBytes(const char* pattern, size_t patternLength, const char* text, size_t textLength);
