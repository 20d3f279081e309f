#include "tray/RunHook.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/Process.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"
#include "tray/JsonWriter.h"
#include "tray/pvr/PvrxProcessor.h"

namespace {

// Lines of the hook's output written to the log; the rest is counted.
constexpr size_t kMaxLoggedLines = 50;

bool noteworthyJob(GuidexOutcome o) {
    return o == GuidexOutcome::Programmed || o == GuidexOutcome::Deleted || o == GuidexOutcome::Refused ||
           o == GuidexOutcome::NotReached || o == GuidexOutcome::Unassigned;
}

// The input as a file the child reads from its start: a pipe could fill before it reads.
int inputFile(const std::string& text) {
    const int fd = memfd_create("velkforPC-run", MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

void logOutput(const std::string& output) {
    std::istringstream in(output);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (++lines <= kMaxLoggedLines) GuidexLog(GUIDEX_LOG_INFO, "RunHook: > %s", line.c_str());
    }
    if (lines > kMaxLoggedLines)
        GuidexLog(GUIDEX_LOG_INFO, "RunHook: (%zu more output lines not logged)", lines - kMaxLoggedLines);
}

void runHook(std::vector<std::string> argv, std::string input, long limit) {
    const int fd = inputFile(input);
    if (fd < 0) {
        GuidexLog(GUIDEX_LOG_ERROR, "RunHook: the run's summary cannot be handed to %s: %s", argv[0].c_str(),
                  std::strerror(errno));
        return;
    }
    velk::SpawnOptions options;
    options.stdinFd = fd;
    options.stderrToOutput = true;
    velk::ChildProcess child;
    std::string error;
    const bool started = child.StartCapturing(argv, options, &error);
    ::close(fd);
    if (!started) {
        GuidexLog(GUIDEX_LOG_ERROR, "RunHook: %s", error.c_str());
        return;
    }
    GuidexLog(GUIDEX_LOG_INFO, "RunHook: started %s (process %d)", argv[0].c_str(), static_cast<int>(child.Pid()));
    velk::ExitStatus status;
    bool ended = child.Wait(std::chrono::seconds(limit), &status);
    if (!ended) {
        child.Kill(SIGTERM);
        ended = child.Wait(std::chrono::seconds(5), &status);
        if (!ended) {
            child.Kill(SIGKILL);
            child.Wait(std::chrono::seconds(5), &status);
        }
        logOutput(child.Output());
        GuidexLog(GUIDEX_LOG_ERROR, "RunHook: %s did not end within %ld s and was stopped", argv[0].c_str(), limit);
        return;
    }
    logOutput(child.Output());
    if (status.exited && status.code == 0)
        GuidexLog(GUIDEX_LOG_INFO, "RunHook: %s ended", argv[0].c_str());
    else if (status.exited)
        GuidexLog(GUIDEX_LOG_ERROR, "RunHook: %s ended with exit status %d", argv[0].c_str(), status.code);
    else
        GuidexLog(GUIDEX_LOG_ERROR, "RunHook: %s ended by signal %d", argv[0].c_str(), status.signal);
}

}  // namespace

std::string VelkRunHookInput(const PvrxRunSummary& summary, const GuidexRunOutcomes& outcomes) {
    VelkJsonWriter j;
    j.BeginObject();
    j.Key("time").Time(outcomes.when);
    j.Key("summary").Latin1(PvrxDescribeSummary(summary));
    j.Key("counts").BeginObject();
    for (const auto& [key, n] : outcomes.counts) j.Key(key).Int(n);
    j.EndObject();
    j.Key("refusedCodes").Latin1(outcomes.refusedCodes);
    j.Key("pvrUnavailable");
    if (summary.pvrUnavailable.empty()) j.Null(); else j.Latin1(summary.pvrUnavailable);
    j.Key("jobs").BeginArray();
    for (const GuidexJobOutcome& o : outcomes.jobs) {
        if (!noteworthyJob(o.outcome)) continue;
        j.BeginObject();
        j.Key("id").Latin1(o.uid).Key("start").Time(o.start).Key("end").Time(o.end);
        j.Key("channel").Latin1(o.channel).Key("title").Latin1(o.title).Key("action").Latin1(o.action);
        j.Key("state").String(GuidexOutcomeKey(o.outcome));
        j.Key("code");
        if (o.code) j.Int(o.code); else j.Null();
        j.Key("codeText");
        if (o.code) j.Latin1(o.codeText); else j.Null();
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
    return j.Text();
}

VelkRunHook::~VelkRunHook() { Wait(); }

void VelkRunHook::Wait() {
    if (thread_.joinable()) thread_.join();
}

void VelkRunHook::Start(const PvrxRunSummary& summary, const GuidexRunOutcomes& outcomes) {
    if (!summary.ran || !summary.noteworthy()) return;
    const std::string command = QRTGetInstallSetting("runHookCommand");
    if (command.empty()) return;
    std::vector<std::string> argv;
    std::string error;
    if (!velk::SplitCommandLine(command, &argv, &error) || argv.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "RunHook: runHookCommand \"%s\" cannot be split into words: %s", command.c_str(),
                  error.empty() ? "no program" : error.c_str());
        return;
    }
    // The installation settings' reader has taken the limit into 1 to 3600 seconds already.
    const long limit = std::strtol(QRTGetInstallSetting("runHookTimeLimit").c_str(), nullptr, 10);
    Wait();
    thread_ = std::thread(runHook, std::move(argv), VelkRunHookInput(summary, outcomes), limit);
}
