#pragma once
// Runs a program as users pay for it and measures the whole process: wall time, CPU, bytes it
// handed to write calls (/proc/PID/io "wchar", read at its exit, all threads included), bytes
// that reached the block layer ("write_bytes"), fsync-type calls, and peak resident memory.
// The fsync-type calls are counted by a seccomp filter that stops only those calls for us, so
// the program runs at full speed otherwise.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace runbench {

struct RunFigures {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    uint64_t writtenBytes = 0;  // wchar
    uint64_t diskBytes = 0;     // write_bytes
    uint64_t fsyncs = 0;        // fsync, fdatasync, syncfs, sync, sync_file_range
    long peakKb = 0;            // ru_maxrss
    int exitCode = -1;
    // With byFile: bytes and fsync-type calls per file (x86-64 only; the write calls are
    // stopped too then, so the run is slower).
    struct PerFile {
        uint64_t bytes = 0;
        uint64_t writes = 0;
        uint64_t fsyncs = 0;
    };
    std::map<std::string, PerFile> files;
};

// Runs argv (argv[0] a path) to its end, its standard output to /dev/null; false with *why when it could not be traced.
bool RunTraced(const std::vector<std::string>& argv, RunFigures* out, std::string* why, bool byFile = false);

}  // namespace runbench
