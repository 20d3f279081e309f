#pragma once
// Helpers of the store, reader and sync run suites: a whole installation in a temporary root
// with its data folder, a log file to read back, a fixed zone and clock.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "tests/support/ScopedTz.h"
#include "platform/Paths.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/support/TempRoot.h"

namespace storetest {

using velktest::ScopedTz;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// Names in a folder that start with `prefix`.
inline std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    return names;
}

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Seconds since 1970 of a local wall-clock reading under the current TZ.
inline time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

inline void setMachineValue(const std::string& key, const std::string& name, const std::string& text) {
    QRTRegKey k;
    k.create(HKEY_LOCAL_MACHINE, key);
    ASSERT_TRUE(k.isOpen()) << key;
    k.setValue(name, text);
}

inline void setMachineValue(const std::string& key, const std::string& name, uint32_t value) {
    QRTRegKey k;
    k.create(HKEY_LOCAL_MACHINE, key);
    ASSERT_TRUE(k.isOpen()) << key;
    k.setValue(name, value);
}

// A temporary installation with its data folder and a log file that tests read back.
class Installation {
public:
    Installation() {
        folder_ = QRTGetDataFolder();
        VelkMakeDirs(folder_);
        logPath_ = root_.file("test.log");
        logger_ = std::make_unique<CGuidexLogger>(logPath_.c_str());
        logger_->SetLoggingEnabled(1);
    }
    ~Installation() { logger_.reset(); }

    const std::string& folder() const { return folder_; }
    std::string store(const std::string& name) const { return folder_ + "/" + name; }
    std::string log() const { return readFile(logPath_); }
    void clearLog() const { writeFile(logPath_, ""); }
    const velktest::TempRoot& root() const { return root_; }

private:
    velktest::TempRoot root_;
    std::string folder_;
    std::string logPath_;
    std::unique_ptr<CGuidexLogger> logger_;
};

}  // namespace storetest
