#pragma once
// Child processes started from an argument vector through posix_spawn; never a shell,
// so nothing in an argument (quotes, blanks, $(...), ;) is interpreted.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace velk {

struct ExitStatus {
    bool exited = false;    // ended normally; `code` holds its exit code
    int code = -1;
    bool signaled = false;  // ended by a signal; `signal` holds its number
    int signal = 0;
};

struct SpawnOptions {
    // Extra variables "NAME=value" put in front of the inherited environment.
    std::vector<std::string> extraEnv;
    // Working folder of the child; empty keeps ours.
    std::string workingDir;
    // Standard input, output and error go to /dev/null unless captured or inherited.
    bool inheritStdio = false;
    // Search PATH for argv[0] when it holds no '/'.
    bool searchPath = true;
    // When not -1: the child's standard input (the descriptor itself stays ours).
    int stdinFd = -1;
    // While capturing: standard error goes into the captured output too.
    bool stderrToOutput = false;
};

class ChildProcess {
public:
    ChildProcess() = default;
    // A child that was never waited for is reaped by a background thread, never killed.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with the arguments as given. False (and `error` set) when argv is
    // empty or the program cannot be started.
    bool Start(const std::vector<std::string>& argv, const SpawnOptions& options = {},
               std::string* error = nullptr);
    // Like Start, with the child's standard output readable through ReadOutput.
    bool StartCapturing(const std::vector<std::string>& argv, const SpawnOptions& options = {},
                        std::string* error = nullptr);

    bool IsRunning() const { return pid_ > 0 && !reaped_; }
    pid_t Pid() const { return pid_; }

    // Waits up to `bound` for the end of the child; true when it ended (status filled).
    // While capturing, output is collected during the wait.
    bool Wait(std::chrono::milliseconds bound, ExitStatus* status = nullptr);
    // Waits without bound.
    bool WaitForever(ExitStatus* status = nullptr);
    // Sends a signal to the child (SIGTERM unless told).
    bool Kill(int signal = 15);
    // Leaves the child alone; a background thread reaps it when it ends.
    void Detach();

    // Captured output so far (complete after a successful Wait).
    const std::string& Output() const { return output_; }

private:
    bool StartImpl(const std::vector<std::string>& argv, const SpawnOptions& options,
                   bool capture, std::string* error);
    void DrainOutput(int timeoutMs);
    void CloseOutput();

    pid_t pid_ = -1;
    bool reaped_ = false;
    ExitStatus status_;
    int outFd_ = -1;
    std::string output_;
};

// Starts the program, waits up to `bound`, and kills it (SIGKILL) when it is still running
// then. True when it ran and ended by itself; `status` and `output` (when given: the
// child's standard output) are filled.
bool RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                ExitStatus* status = nullptr, std::string* output = nullptr,
                std::string* error = nullptr, const SpawnOptions& options = {});

// Starts the program and lets it run on its own (reaped in the background).
bool SpawnDetached(const std::vector<std::string>& argv, std::string* error = nullptr,
                   const SpawnOptions& options = {});

// Splits a command setting into words: blanks and tabs separate words; '...' keeps its
// text literally; "..." keeps its text with \" and \\ as escapes; outside quotes a
// backslash takes the next character literally. Nothing is expanded ($, `, ~, *, ;, |
// are ordinary characters). False for an unterminated quote or a trailing backslash.
bool SplitCommandLine(const std::string& command, std::vector<std::string>* words,
                      std::string* error = nullptr);

}  // namespace velk
