/*
 * Gives a test its own installation root and finds the source and build folders. The root is
 * handed over through an environment variable of the whole process: the constructor saves the old
 * value and the destructor puts it back, so nested objects have to end in reverse order. The
 * folder lookups try their own variable first, then search upwards from the running program for
 * the CMake cache, and end at the current folder.
 */
#include "tests/support/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velktest {

TempRoot::TempRoot() {
    std::string base = std::filesystem::temp_directory_path().string() + "/velktest-XXXXXX";
    // mkdtemp replaces the XXXXXX inside the string itself, so base must be writable; path_ is set
    // only when the folder was made.
    if (char* made = ::mkdtemp(base.data())) path_ = made;
    if (const char* old = std::getenv("VELKFORPC_ROOT")) {
        // Copied at once, because the setenv below may invalidate the pointer that getenv
        // returned.
        previous_ = old;
        hadPrevious_ = true;
    }
    ::setenv("VELKFORPC_ROOT", path_.c_str(), 1);
    // The folders an installed system has before the client first runs.
    std::error_code ec;
    for (const char* dir : {"var/lib", "tmp", "run", "home/.config", "etc"})
        std::filesystem::create_directories(path_ + "/" + dir, ec);
}

TempRoot::~TempRoot() {
    if (hadPrevious_)
        ::setenv("VELKFORPC_ROOT", previous_.c_str(), 1);
    else
        ::unsetenv("VELKFORPC_ROOT");
    std::error_code ec;
    // Setting VELK_KEEP_TEST_ROOT to any value, even an empty one, leaves the folder in place. The
    // error_code form keeps a failed removal from throwing out of the destructor.
    if (!path_.empty() && !std::getenv("VELK_KEEP_TEST_ROOT")) std::filesystem::remove_all(path_, ec);
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds bound) {
    auto end = std::chrono::steady_clock::now() + bound;
    while (!predicate()) {
        // The predicate gets one last look after the bound, so a condition that came true during
        // the final sleep still counts.
        if (std::chrono::steady_clock::now() >= end) return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

namespace {

// The build folder holding this test program: the nearest parent with a CMakeCache.txt.
std::string buildDirOfThisProgram() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    for (p = p.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
        if (std::filesystem::exists(p / "CMakeCache.txt", ec)) return p.string();
    return ".";
}

// Cache lines have the form NAME:TYPE=VALUE. The colon in the prefix stops a longer name with the
// same start from matching: CMAKE_HOME_DIRECTORY:INTERNAL=/src gives "/src". An unreadable cache
// or a missing entry gives an empty string.
std::string cacheEntry(const std::string& build, const std::string& name) {
    std::ifstream cache(build + "/CMakeCache.txt");
    std::string line;
    const std::string prefix = name + ":";
    while (std::getline(cache, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::string::size_type eq = line.find('=');
        if (eq != std::string::npos) return line.substr(eq + 1);
    }
    return std::string();
}

}  // namespace

std::string sourceDir() {
    const char* s = std::getenv("VELK_SOURCE_DIR");
    // A variable that is set but empty counts as unset.
    if (s && *s) return s;
    std::string fromCache = cacheEntry(binaryDir(), "CMAKE_HOME_DIRECTORY");
    return fromCache.empty() ? "." : fromCache;
}

std::string binaryDir() {
    const char* s = std::getenv("VELK_BINARY_DIR");
    if (s && *s) return s;
    return buildDirOfThisProgram();
}

}  // namespace velktest
