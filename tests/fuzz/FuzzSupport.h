#pragma once
// Shared by the fuzz targets: a scratch installation below a temporary root, files written
// from the input, and property checks that stop the run with a readable reason.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace velkfuzz {

[[noreturn]] inline void fail(const char* property, const char* file, int line, const std::string& detail) {
    std::fprintf(stderr, "\n*** property failed: %s (%s:%d)\n%s\n", property, file, line, detail.c_str());
    std::fflush(stderr);
    abort();
}

// One temporary root per process: every hive, store and statistic lands below it.
inline const std::string& root() {
    static const std::string dir = [] {
        // In memory where there is room: the targets save stores, and each save syncs.
        char shm[] = "/dev/shm/velkfuzz-XXXXXX";
        char templ[] = "/tmp/velkfuzz-XXXXXX";
        const char* made = mkdtemp(shm);
        if (!made) made = mkdtemp(templ);
        std::string d = made ? made : "/tmp";
        setenv("VELKFORPC_ROOT", d.c_str(), 1);
        return d;
    }();
    return dir;
}

inline std::string file(const std::string& name) { return root() + "/" + name; }

inline void write(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Removes the copies of damaged stores that loads keep beside them ("<name>.damaged-..."): a
// run makes many in a second, and a hundred in one second make a load give up.
inline void removeDamagedCopies(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d))
        if (std::string(e->d_name).find(".damaged-") != std::string::npos) unlink((folder + "/" + e->d_name).c_str());
    closedir(d);
}

// Shows an input in a report: printable bytes as they are, the rest as \xNN.
inline std::string shown(const std::string& s, size_t max = 400) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size() && i < max; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (s.size() > max) out += "...";
    return out;
}

}  // namespace velkfuzz

#define VELK_FUZZ_CHECK(cond, detail)                                              \
    do {                                                                           \
        if (!(cond)) velkfuzz::fail(#cond, __FILE__, __LINE__, (detail));          \
    } while (0)
