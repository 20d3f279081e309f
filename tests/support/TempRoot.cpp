#include "tests/support/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace velktest {

TempRoot::TempRoot() {
    std::string base = std::filesystem::temp_directory_path().string() + "/velktest-XXXXXX";
    if (char* made = ::mkdtemp(base.data())) path_ = made;
    if (const char* old = std::getenv("VELKFORPC_ROOT")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    ::setenv("VELKFORPC_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
    if (hadPrevious_)
        ::setenv("VELKFORPC_ROOT", previous_.c_str(), 1);
    else
        ::unsetenv("VELKFORPC_ROOT");
    std::error_code ec;
    if (!path_.empty() && !std::getenv("VELK_KEEP_TEST_ROOT")) std::filesystem::remove_all(path_, ec);
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds bound) {
    auto end = std::chrono::steady_clock::now() + bound;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= end) return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string sourceDir() {
    const char* s = std::getenv("VELK_SOURCE_DIR");
    return s ? s : ".";
}

std::string binaryDir() {
    const char* s = std::getenv("VELK_BINARY_DIR");
    return s ? s : ".";
}

}  // namespace velktest
