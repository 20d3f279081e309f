#pragma once
// Helpers for tests of the service requests: settings written into the temporary
// installation, the shared log captured in a file of it, and a fake LAN so that requests
// do not depend on the machine's network.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/support/FakeNet.h"
#include "tests/support/TempRoot.h"

namespace velktest {

inline bool SetMachineString(const char* key, const std::string& name, const std::string& value) {
    QRTRegKey k;
    k.create(HKEY_LOCAL_MACHINE, key);
    return k.isOpen() && k.setValue(name, value);
}

inline bool SetMachineDword(const char* key, const std::string& name, uint32_t value) {
    QRTRegKey k;
    k.create(HKEY_LOCAL_MACHINE, key);
    return k.isOpen() && k.setValue(name, value);
}

inline bool SetInstallSetting(const std::string& name, const std::string& value) {
    return SetMachineString(kVelkInstallKey, name, value);
}

// Loopback requests must not be sent to a proxy of the environment.
inline void ClearProxyEnvironment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
}

// The shared log of the process, written to a file of the temporary root.
class LogCapture {
public:
    explicit LogCapture(const TempRoot& root)
        : path_(root.file("capture.log")), logger_(path_.c_str()) {
        logger_.SetLoggingEnabled(1);
    }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The message occurs as an error line / as a normal line / at all.
    bool hasError(const std::string& message) const {
        return text().find(" ERROR:" + message) != std::string::npos ||
               text().find(" ERROR: " + message) != std::string::npos;
    }
    bool has(const std::string& message) const { return text().find(message) != std::string::npos; }
    int count(const std::string& message) const {
        int n = 0;
        std::string t = text();
        for (size_t pos = t.find(message); pos != std::string::npos; pos = t.find(message, pos + 1)) ++n;
        return n;
    }
    // Number of lines written so far.
    int lines() const {
        int n = 0;
        for (char c : text()) n += (c == '\n');
        return n;
    }

private:
    std::string path_;
    CGuidexLogger logger_;
};

}  // namespace velktest
