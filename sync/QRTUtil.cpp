#include "sync/QRTUtil.h"

#include "platform/FileWatch.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "sync/GuidexLogger.h"

int RunningAsAdministrator() { return RegistryCanWriteMachineHive() ? 1 : 0; }

std::string QRTURLWithScheme(const std::string& address) {
    if (address.compare(0, 7, "http://") == 0 || address.compare(0, 8, "https://") == 0)
        return address;
    return "http://" + address;
}

int GotoURL(const char* address, int) {
    if (!address) return 0;
    // The scheme in front also keeps the address from reading as an option of xdg-open.
    const std::string url = QRTURLWithScheme(address);
    std::string error;
    if (!velk::SpawnDetached({"xdg-open", url}, &error)) {
        GuidexLog(1, "GotoURL: could not open %s: %s", url.c_str(), error.c_str());
        return 0;
    }
    return 1;
}

uint32_t MonitorFileChanges(void* parameter) {
    auto* param = static_cast<QRTMonitorParam*>(parameter);
    if (!param || !param->path) return 1;
    velk::FileWatch watch;
    if (!watch.Open(param->path)) return 3;
    for (;;) {
        switch (watch.Wait(-1, param->stop)) {
            case velk::FileWatch::WaitResult::Changed:
                if (param->changes) param->changes->fetch_add(1);
                break;
            case velk::FileWatch::WaitResult::Stopped:
                return 0;
            case velk::FileWatch::WaitResult::Timeout:
                break;
            case velk::FileWatch::WaitResult::Error:
                return 4;
        }
    }
}

int TSSearchBytes(const char* pattern, size_t m, const char* text, size_t n) {
    if (!pattern || !text || m == 0 || m > n) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(pattern);
    const auto* t = reinterpret_cast<const unsigned char*>(text);

    size_t shift[256];
    for (size_t& s : shift) s = m + 1;
    for (size_t j = 0; j < m; ++j) shift[p[j]] = m - j;

    const unsigned char last = p[m - 1];
    size_t extra = 0;
    while (extra < m - 1 && p[m - 2 - extra] != last) ++extra;

    size_t pos = 0;
    while (pos + m <= n) {
        if (t[pos + m - 1] != last) {
            // The byte after the window decides the move; after the last window there is none.
            if (pos + m >= n) return 0;
            pos += shift[t[pos + m]];
            continue;
        }
        size_t k = m - 1;
        while (k > 0 && t[pos + k - 1] == p[k - 1]) --k;
        if (k == 0) return static_cast<int>(pos);
        // The window `extra` further on cannot match (the last byte occurs no nearer), so the
        // move continues from the byte after that one.
        pos += extra;
        if (pos + m >= n) return 0;
        pos += shift[t[pos + m]];
    }
    return 0;
}

int TSSearch(const std::string& pattern, const std::string& text) {
    return TSSearchBytes(pattern.data(), pattern.size(), text.data(), text.size());
}
