/*
 * Forks a child that puts a seccomp filter on itself, stops, and then becomes the measured
 * program, while the parent follows it with ptrace until that process is gone. The filter decides
 * which calls stop; the wait loop in RunTraced turns those stops into counts and, with byFile,
 * into per-file entries through CallOf and FdPath. The I/O totals come from /proc at the exit
 * stop, CPU time and peak memory from the rusage of the final wait. The order matters: filter,
 * SIGSTOP, tracer options, then exec.
 */
#include "bench/RunTrace.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/user.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace runbench {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "run_bench knows the audit architecture of x86-64 and arm64 only"
#endif

// Stops the fsync-type calls for the tracer, lets everything else through.
const long kSyncCalls[] = {SYS_fsync, SYS_fdatasync, SYS_syncfs, SYS_sync, SYS_sync_file_range};
// SyncCallFilter and IsWrite share this list, so a call stopped as a write is also sorted as one.
const long kWriteCalls[] = {SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev};

std::vector<sock_filter> SyncCallFilter(bool writesToo) {
    std::vector<long> calls(std::begin(kSyncCalls), std::end(kSyncCalls));
    if (writesToo) calls.insert(calls.end(), std::begin(kWriteCalls), std::end(kWriteCalls));
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    // Call numbers differ between architectures, so a call made under another one is let through
    // before its number is compared.
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    const size_t n = calls.size();
    // Jump offsets count from the next instruction. With the five sync calls alone, the
    // comparisons sit at 4 to 8, ALLOW at 9 and TRACE at 10: the first jumps 5 on from 5, the last
    // 1 on from 9. The offset is one byte, so the list may hold at most 255 calls.
    for (size_t i = 0; i < n; ++i)
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(calls[i]),
                             static_cast<uint8_t>(n - i), 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    return f;
}

bool ReadIo(pid_t pid, uint64_t* wchar, uint64_t* writeBytes) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    if (!in) return false;
    std::string key;
    uint64_t value = 0;
    bool any = false;
    while (in >> key >> value) {
        if (key == "wchar:") *wchar = value, any = true;
        if (key == "write_bytes:") *writeBytes = value;
    }
    // Success rests on wchar alone; without a write_bytes line *writeBytes keeps the caller's
    // value.
    return any;
}

bool IsWrite(long nr) {
    for (long c : kWriteCalls)
        if (c == nr) return true;
    return false;
}

std::string FdPath(pid_t pid, long fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/%d/fd/%ld", static_cast<int>(pid), fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return "?";
    std::string path(target, static_cast<size_t>(n));
    // Temporary files count as the file they replace (names as the writers make them:
    // "store_velktmpXXXXXX", ".system.reg.tmp-XXXXXX", ".simengine.XXXXXX").
    const size_t slash = path.rfind('/') + 1;
    // A target without a slash, such as pipe:[123], makes npos + 1 wrap to 0, so the whole target
    // is the name.
    std::string name = path.substr(slash);
    size_t at;
    // For ".system.reg.tmp-XXXXXX" the second branch finds at = 11, and substr(1, 10) leaves
    // "system.reg".
    if ((at = name.find("_velktmp")) != std::string::npos) name = name.substr(0, at);
    else if ((at = name.find(".tmp-")) != std::string::npos && name[0] == '.') name = name.substr(1, at - 1);
    else if (name.rfind(".simengine.", 0) == 0) name = "simengine.json";
    else return path;
    return path.substr(0, slash) + name + " (via temporary files)";
}

// The call a seccomp stop is about, its first and third argument (fd, count); false where
// that is not known here.
bool CallOf(pid_t pid, long* nr, long* fd, long* count) {
#if defined(__x86_64__)
    user_regs_struct regs{};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
    *nr = static_cast<long>(regs.orig_rax);
    *fd = static_cast<long>(regs.rdi);
    *count = static_cast<long>(regs.rdx);
    return true;
#else
    (void)pid, (void)nr, (void)fd, (void)count;
    return false;
#endif
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

// The loop waits for any child of this process, so the caller must not have other children whose
// exit status it still needs.
bool RunTraced(const std::vector<std::string>& argv, RunFigures* out, std::string* why, bool byFile) {
    *out = RunFigures();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<sock_filter> filter = SyncCallFilter(byFile);
    // Points into filter's storage, which must stay unchanged until the child has installed it
    // from its copy of the memory.
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};

    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return *why = std::string("fork: ") + std::strerror(errno), false;
    if (child == 0) {
        // Only system calls between fork and exec: the parent has threads.
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        // From here until the parent sets PTRACE_O_TRACESECCOMP no filtered call may run, since
        // SECCOMP_RET_TRACE without that option fails the call with ENOSYS.
        if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1);
        ::raise(SIGSTOP);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A child that left with 126 shows up here as exited instead of stopped.
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        return *why = "the program did not start under the tracer", false;
    }
    // New threads and processes are traced from their start, and EXITKILL ends them all if the
    // tracer dies.
    const long options = PTRACE_O_TRACESECCOMP | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
                         PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options));
    ::ptrace(PTRACE_CONT, child, nullptr, nullptr);

    std::set<pid_t> known{child};
    bool ioRead = false;
    for (;;) {
        rusage ru{};
        // __WALL includes threads and other clone children, which a plain wait would pass over.
        const pid_t pid = ::wait4(-1, &status, __WALL, &ru);
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            known.erase(pid);
            if (pid == child) {
                out->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                out->cpuSeconds = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
                out->peakKb = ru.ru_maxrss;
                // Death by a signal follows the shell's convention: SIGKILL, 9, gives 137.
                out->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        // The ptrace event sits above the low 16 bits; an ordinary signal stop gives 0.
        const int event = status >> 16;
        int deliver = 0;
        if (event == PTRACE_EVENT_SECCOMP) {
            long nr = -1, fd = -1, count = 0;
            const bool known = byFile && CallOf(pid, &nr, &fd, &count);
            if (!known || !IsWrite(nr)) ++out->fsyncs;
            if (known) {
                RunFigures::PerFile& file = out->files[FdPath(pid, fd)];
                if (IsWrite(nr)) {
                    // writev: the vector's length, not its bytes; our stores write plainly.
                    file.bytes += nr == SYS_write || nr == SYS_pwrite64 ? static_cast<uint64_t>(count) : 0;
                    ++file.writes;
                } else {
                    ++file.fsyncs;
                }
            }
        } else if (event == PTRACE_EVENT_EXIT) {
            // The leader's exit: every thread's writes are in its figures now.
            if (pid == child) ioRead = ReadIo(child, &out->writtenBytes, &out->diskBytes) || ioRead;
        } else if (event != 0) {
            // clone, fork, vfork: the new task arrives with a stop of its own.
        } else if (WSTOPSIG(status) == SIGSTOP && known.insert(pid).second) {
            // A new task's first stop.
        } else if (WSTOPSIG(status) != SIGTRAP) {
            // Other signals are passed on so that the program behaves as it would untraced.
            // SIGTRAP is held back because a successful exec raises one for the tracer, and
            // delivering it would kill the program.
            deliver = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    if (!ioRead) return *why = "the program's I/O figures could not be read", false;
    return true;
}

}  // namespace runbench
