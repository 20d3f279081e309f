/*
 * Starts programs with posix_spawn, can collect their output through a pipe, and sees that
 * children are reaped. A ChildProcess owns one pid and the read end of that pipe: StartImpl sets
 * both, Wait reads the output while it looks for the child's end, and a child let go earlier is
 * handed to a thread that reaps it. Once a child is reaped its pid is not signalled or waited for
 * again, since the system may give the number to another process. The object has no lock of its
 * own. SplitCommandLine stands apart and turns a command text into the argument vector the others
 * take.
 */
#include "platform/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace velk {

namespace {

using Steady = std::chrono::steady_clock;

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Exit code 3 gives exited true and code 3; a death by SIGKILL gives signaled true and signal 9,
// while code stays -1.
ExitStatus decodeStatus(int raw) {
    ExitStatus s;
    if (WIFEXITED(raw)) {
        s.exited = true;
        s.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        s.signaled = true;
        s.signal = WTERMSIG(raw);
    }
    return s;
}

std::string envName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// A pidfd becomes readable when its process ends, so poll can watch the child and its output
// together. With -1, where the system call is missing or fails, Wait looks again at short
// intervals instead.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

// Without a waitpid the ended child would stay a zombie while this process lives. The thread holds
// a copy of the pid only, so the ChildProcess may be gone by then.
void reapInBackground(pid_t pid) {
    std::thread([pid] {
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (IsRunning()) Detach();
    CloseOutput();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // A child still running here is let go before its pid is overwritten, or nobody would reap
        // it.
        if (IsRunning()) Detach();
        CloseOutput();
        pid_ = other.pid_;
        reaped_ = other.reaped_;
        status_ = other.status_;
        outFd_ = other.outFd_;
        output_ = std::move(other.output_);
        // The source gives up pid and descriptor; otherwise its destructor would detach the same
        // child and close the same pipe again.
        other.pid_ = -1;
        other.reaped_ = false;
        other.outFd_ = -1;
    }
    return *this;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const SpawnOptions& options,
                         std::string* error) {
    return StartImpl(argv, options, false, error);
}

bool ChildProcess::StartCapturing(const std::vector<std::string>& argv,
                                  const SpawnOptions& options, std::string* error) {
    return StartImpl(argv, options, true, error);
}

bool ChildProcess::StartImpl(const std::vector<std::string>& argv, const SpawnOptions& options,
                             bool capture, std::string* error) {
    if (IsRunning()) {
        setError(error, "a child is still running in this object");
        return false;
    }
    // The previous child's output and status are dropped before argv is checked, so a failed start
    // leaves no old results behind.
    CloseOutput();
    output_.clear();
    pid_ = -1;
    reaped_ = false;
    status_ = ExitStatus();
    if (argv.empty() || argv[0].empty()) {
        setError(error, "no program given");
        return false;
    }

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Our variables replace inherited ones of the same name.
    std::vector<std::string> envStore(options.extraEnv);
    // With LANG=C in extraEnv an inherited LANG is skipped and the child sees the name once. Whole
    // names are compared, so LANGUAGE stays.
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        bool overridden = false;
        for (const auto& extra : options.extraEnv)
            if (envName(extra) == envName(entry)) overridden = true;
        if (!overridden) envStore.push_back(entry);
    }
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of programs started meanwhile by other threads; the copies
    // dup2 makes for this child lose the flag.
    if (capture && pipe2(pipeFds, O_CLOEXEC) != 0) {
        setError(error, std::string("pipe: ") + strerror(errno));
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.inheritStdio) {
        // The child carries these actions out in the order they are added. Without capturing,
        // stderrToOutput has no effect and standard error still goes to /dev/null.
        if (options.stdinFd < 0) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!capture) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (!(capture && options.stderrToOutput))
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (options.stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdinFd, 0);
    if (capture) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (capture && options.stderrToOutput) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

    // The child starts with default signal handling and nothing blocked, whatever we use.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    bool usePath = options.searchPath && argv[0].find('/') == std::string::npos;
    pid_t pid = -1;
    int rc = usePath ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data())
                     : posix_spawn(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Our copy of the write end must go, or read would never report the end of the output.
    if (capture) close(pipeFds[1]);
    if (rc != 0) {
        if (capture) close(pipeFds[0]);
        setError(error, "cannot start " + argv[0] + ": " + strerror(rc));
        return false;
    }
    pid_ = pid;
    if (capture) {
        outFd_ = pipeFds[0];
        // Only our end becomes non-blocking, so that DrainOutput can stop at an empty pipe; the
        // child's end still blocks when the pipe is full.
        fcntl(outFd_, F_SETFL, fcntl(outFd_, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

void ChildProcess::DrainOutput(int timeoutMs) {
    if (outFd_ < 0) return;
    if (timeoutMs > 0) {
        pollfd p{outFd_, POLLIN, 0};
        poll(&p, 1, timeoutMs);
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(outFd_, buf, sizeof buf);
        if (n > 0) {
            output_.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) CloseOutput();  // every writer is gone
        else if (errno == EINTR) continue;
        return;
    }
}

void ChildProcess::CloseOutput() {
    if (outFd_ >= 0) close(outFd_);
    outFd_ = -1;
}

bool ChildProcess::Wait(std::chrono::milliseconds bound, ExitStatus* status) {
    if (pid_ <= 0) return false;
    if (reaped_) {
        if (status) *status = status_;
        return true;
    }
    // A steady clock keeps the bound right when the system time is set during the wait.
    const auto deadline = Steady::now() + bound;
    int pidfd = openPidfd(pid_);
    for (;;) {
        int raw = 0;
        // The child is looked at before the clock, so a bound of 0 still reports one that has
        // already ended.
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = decodeStatus(raw);
            break;
        }
        if (r < 0 && errno != EINTR) {
            // Someone else reaped it; its status is lost.
            reaped_ = true;
            status_ = ExitStatus();
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        if (left.count() <= 0) break;
        pollfd fds[2];
        int n = 0;
        if (pidfd >= 0) fds[n++] = pollfd{pidfd, POLLIN, 0};
        // The output must be read during the wait: a child that fills the pipe blocks in its write
        // and would not end.
        if (outFd_ >= 0) fds[n++] = pollfd{outFd_, POLLIN, 0};
        // Without a pidfd, look again every few milliseconds.
        int slice = pidfd >= 0 ? static_cast<int>(left.count()) : std::min<int>(10, left.count());
        if (n > 0) poll(fds, n, slice);
        else std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        DrainOutput(0);
    }
    if (pidfd >= 0) close(pidfd);
    // Picks up what was written between the last drain and the child's end, before the pipe is
    // closed.
    DrainOutput(0);
    if (reaped_) {
        // What the child wrote is in the pipe now; a grandchild may keep it open, so stop here.
        CloseOutput();
        if (status) *status = status_;
    }
    return reaped_;
}

// Waits in pieces of 24 hours, as 86400000 ms still fits the int that poll takes.
bool ChildProcess::WaitForever(ExitStatus* status) {
    while (IsRunning()) Wait(std::chrono::hours(24), status);
    if (reaped_ && status) *status = status_;
    return reaped_;
}

// After the reap the pid may belong to another process, hence the refusal. True means the signal
// was sent, not that the child has ended.
bool ChildProcess::Kill(int signal) {
    if (!IsRunning()) return false;
    return ::kill(pid_, signal) == 0;
}

// IsRunning is false afterwards, so this object can start another child while the old one still
// runs.
void ChildProcess::Detach() {
    if (IsRunning()) reapInBackground(pid_);
    CloseOutput();
    pid_ = -1;
    reaped_ = false;
}

bool RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                ExitStatus* status, std::string* output, std::string* error,
                const SpawnOptions& options) {
    ChildProcess child;
    bool started = output ? child.StartCapturing(argv, options, error)
                          : child.Start(argv, options, error);
    if (!started) return false;
    ExitStatus s;
    bool ended = child.Wait(bound, &s);
    // SIGKILL cannot be caught or ignored. The second wait reaps the child and fills the status,
    // and the result stays false even if the child ended by itself just before.
    if (!ended) {
        child.Kill(SIGKILL);
        child.WaitForever(&s);
        setError(error, argv[0] + " did not end in time and was killed");
    }
    if (status) *status = s;
    if (output) *output = child.Output();
    return ended;
}

bool SpawnDetached(const std::vector<std::string>& argv, std::string* error,
                   const SpawnOptions& options) {
    ChildProcess child;
    if (!child.Start(argv, options, error)) return false;
    child.Detach();
    return true;
}

// Quoted parts join what they touch: a 'b c'"d" gives the two words a and b cd. The output is set
// only on success.
bool SplitCommandLine(const std::string& command, std::vector<std::string>* words,
                      std::string* error) {
    std::vector<std::string> out;
    std::string word;
    // Kept apart from the word being empty, so that '' gives an empty word while a run of blanks
    // gives none.
    bool inWord = false;
    size_t i = 0;
    const size_t n = command.size();
    while (i < n) {
        char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) out.push_back(word);
            word.clear();
            inWord = false;
            ++i;
        } else if (c == '\'') {
            size_t end = command.find('\'', i + 1);
            if (end == std::string::npos) {
                setError(error, "unterminated single quote");
                return false;
            }
            word.append(command, i + 1, end - i - 1);
            inWord = true;
            i = end + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                char d = command[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                // Before other characters the backslash is kept: "a\n" stays a, backslash, n.
                if (d == '\\' && i + 1 < n && (command[i + 1] == '"' || command[i + 1] == '\\')) {
                    word.push_back(command[i + 1]);
                    i += 2;
                    continue;
                }
                word.push_back(d);
                ++i;
            }
            if (!closed) {
                setError(error, "unterminated double quote");
                return false;
            }
            inWord = true;
        } else if (c == '\\') {
            if (i + 1 >= n) {
                setError(error, "backslash at the end");
                return false;
            }
            word.push_back(command[i + 1]);
            inWord = true;
            i += 2;
        } else {
            word.push_back(c);
            inWord = true;
            ++i;
        }
    }
    // The last word has no blank after it to end it. A text of blanks gives an empty list and
    // true.
    if (inWord) out.push_back(word);
    if (words) *words = std::move(out);
    return true;
}

}  // namespace velk
