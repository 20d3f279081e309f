// Sync runs of 1,000, 10,000 and 100,000 jobs on 500 channels against the service simulator:
// a first sync into empty stores and a re-sync after 10 % of the jobs changed, each beside
// its floor (the same replies fetched with plain libcurl, files of the stores' sizes written
// and synced). Every phase runs in a child process of its own, so its peak memory (VmHWM)
// is its own; the simulator runs in another child. The fastest of VELK_BENCH_RUNS runs
// (default 3) of each phase is reported.
//
//   build-x/bench/sync_bench                 all phases, then a summary with the ratios
//   build-x/bench/sync_bench --benchmark_filter=10000
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Net.h"
#include "sync/Connectivity.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/ServerRequest.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "tools/velk-service-sim/ServiceSim.h"

namespace {

constexpr int kChannels = 500;
const char* const kLogin = "bench";
const char* const kPassword = "bench-pw";

// ---- the simulator in a child process, driven through a pipe

class SimProcess {
public:
    explicit SimProcess(int jobs) : jobs_(jobs) {}
    // Also covers a start that failed after the fork: the child is still reaped.
    ~SimProcess() { stop(); }

    // Forks the simulator and waits for the line with its port. If the simulator cannot start, the
    // child exits without writing, the read meets the end of the pipe, and the empty line becomes
    // port 0, which is reported as failure.
    bool start() {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return false;
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            // The child must leave through _exit and not return from here, or it would go on to
            // run the benchmarks itself and flush output buffers copied from the parent.
            serve(toChild[0], toParent[1]);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        commandFd_ = toChild[1];
        replyFd_ = toParent[0];
        std::string line = readLine();
        port_ = std::atoi(line.c_str());
        return port_ > 0;
    }

    // Changes every tenth job (title and description) and moves the jobs serial on.
    bool changeTenPercent() { return command("change") == "ok"; }

    void stop() {
        // Makes a second call harmless: the destructor calls this again after an explicit stop,
        // and pid_ is -1 by then.
        if (pid_ <= 0) return;
        // Has to come before the wait, because the child sits reading commands until a line ends
        // its loop. The answer is ignored: if the child is already gone, the write fails (main
        // ignores SIGPIPE) and the wait merely reaps it.
        command("quit");
        ::waitpid(pid_, nullptr, 0);
        ::close(commandFd_);
        ::close(replyFd_);
        pid_ = -1;
    }

    int port() const { return port_; }

private:
    static velksim::Scenario build(int jobs) {
        velksim::Scenario s;
        s.targets = {{"KERU Zone", "de"}, {"Ruvo Box", "at"}};
        velksim::Account& a = s.addAccount(kLogin, kPassword);
        a.product = "17";
        a.device = {"17", "Ruvo KERU"};
        const char* countries[] = {"de", "at", "ch", "de|at", "it"};
        // Both properties follow from the number: channel 5 gets "de" and channel 1 "at", and
        // every seventh channel is "unused", 71 of the 500.
        for (int c = 1; c <= kChannels; ++c)
            a.channels.push_back({std::to_string(c), "Kanal " + std::to_string(c), "de", countries[c % 5],
                                  c % 7 ? "public" : "unused"});
        // One day ahead, so that every job still lies in the future when the syncs run, however
        // long the benchmark takes within that day.
        const std::time_t base = std::time(nullptr) + 86400;
        a.jobs.reserve(jobs);
        // Jobs start five minutes apart and last an hour, so up to twelve overlap. For i = 1234
        // the uid is 1001234, the channel 1234 % 500 + 1 = 235 and the start base + 370,200 s.
        for (int i = 0; i < jobs; ++i) {
            velksim::Job j;
            j.uid = std::to_string(1000000 + i);
            j.channelId = std::to_string(i % kChannels + 1);
            j.start = base + static_cast<std::time_t>(i) * 300;
            j.end = j.start + 3600;
            j.title = "Sendung Nummer " + std::to_string(i);
            j.priority = std::to_string(i % 3);
            j.format = i % 2 ? "16:9" : "4:3";
            j.nature = "Spielfilm";
            j.description = "Eine Beschreibung der Sendung " + std::to_string(i) + " mit etwas mehr Text.";
            a.jobs.push_back(std::move(j));
        }
        return s;
    }

    // Runs in the child until a line other than "change" arrives or the pipe ends. Each command is
    // answered with one line, which the parent waits for, so the two stay in step.
    void serve(int in, int out) {
        velksim::ServiceSim sim(build(jobs_));
        if (!sim.start()) ::_exit(1);
        std::string port = std::to_string(sim.port()) + "\n";
        (void)!::write(out, port.data(), port.size());
        FILE* commands = ::fdopen(in, "r");
        char line[64];
        while (commands && std::fgets(line, sizeof line, commands)) {
            if (std::strncmp(line, "change", 6) == 0) {
                // The answer is written after the edit has returned, so a parent that has read
                // "ok" can start a sync against the changed jobs.
                sim.edit([](velksim::Scenario& s) {
                    velksim::Account* a = s.account(kLogin);
                    // Indexes 0, 10, 20 and so on: 100 of 1,000 jobs.
                    for (size_t i = 0; i < a->jobs.size(); i += 10) {
                        // The suffixes pile up, since the simulator lives on between runs: after
                        // two changes a title ends in " (neu) (neu)". That way each change differs
                        // from the state before it.
                        a->jobs[i].title += " (neu)";
                        a->jobs[i].description += " Geaendert.";
                    }
                    ++a->jobsSerial;
                });
                (void)!::write(out, "ok\n", 3);
            } else {
                (void)!::write(out, "ok\n", 3);
                break;
            }
        }
        sim.stop();
    }

    // Sends one line and blocks until the answer is there. A failed write or a closed pipe gives
    // an empty string, which changeTenPercent takes as failure.
    std::string command(const char* what) {
        std::string line = std::string(what) + "\n";
        if (::write(commandFd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
        return readLine();
    }

    std::string readLine() {
        std::string line;
        // Reading single bytes leaves whatever follows the line end in the pipe for the next call.
        char c;
        while (::read(replyFd_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    int jobs_;
    pid_t pid_ = -1;
    int commandFd_ = -1;
    int replyFd_ = -1;
    int port_ = 0;
};

// ---- one installation per job count

std::string installationFor(int jobs) {
    // The phases of one job count share one root, so a floor finds the stores that an earlier
    // phase left. The map also lets main ask for the same roots again to delete them.
    static std::map<int, std::string> roots;
    auto it = roots.find(jobs);
    if (it != roots.end()) return it->second;
    std::string base = std::filesystem::temp_directory_path().string() + "/velk-syncbench-XXXXXX";
    // mkdtemp writes the final name into base itself, so base is the path once it succeeds; on
    // failure the root is empty.
    std::string root = ::mkdtemp(base.data()) ? base : std::string();
    roots[jobs] = root;
    return root;
}

// Called in the parent before the phases fork, so that the children inherit the environment
// variable. It runs again for every phase because each job count has its own root and its own
// simulator port.
void useInstallation(const std::string& root, int port) {
    ::setenv("VELKFORPC_ROOT", root.c_str(), 1);
    QRTRegKey install;
    install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    install.setValue("serviceHost", "127.0.0.1:" + std::to_string(port));
    QRTRegKey service;
    service.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
    service.setValue("login", std::string(kLogin));
    service.setValue("hash", velksim::accessHash(kLogin, kPassword));
    service.setValue("deviceID", std::string("17"));
    std::filesystem::create_directories(QRTGetDataFolder());
}

// Called in the phase's child, so the replaced source ends with that process. The default route
// names its interface by index, so the 2 there has to match eth.index.
void fakeLan() {
    QRTSetNetSnapshotSource([](velk::NetSnapshot* out) {
        velk::NetInterface lo, eth;
        lo.index = 1, lo.name = "lo", lo.type = 772, lo.up = lo.running = lo.loopback = true;
        eth.index = 2, eth.name = "eth0", eth.type = 1, eth.up = eth.running = true;
        out->interfaces = {lo, eth};
        out->defaultRouteInterfaces = {2};
        return true;
    });
}

// ---- a phase in a child process

struct PhaseResult {
    // The whole struct crosses a pipe as raw bytes, so its members must stay plain values; a
    // string or a pointer would mean nothing in the other process.
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
    long long bytes = 0;  // bytes of the stores written
    long long replyBytes = 0;  // bytes of the replies fetched (floors only)
    double cpuSeconds = 0;     // user and system time of the phase's process
};

// The kernel gives the peak resident size in kB. The label is six characters long and atol skips
// the blanks after it, so "VmHWM:   5120 kB" gives 5120; without such a line the result is 0.
long vmHwmKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
    return 0;
}

long long storeBytes() {
    long long total = 0;
    std::error_code ec;
    for (const char* name : {"channels.xml", "jobs.xml"})
        total += static_cast<long long>(std::filesystem::file_size(QRTGetDataFolder() + "/" + name, ec));
    return ec ? 0 : total;
}

long long gReplyBytes = 0;  // set by a floor in its child

// Runs `work` in a child; it returns the bytes it wrote (negative: failure).
template <typename Work>
PhaseResult inChild(Work work) {
    int fds[2];
    PhaseResult result;
    if (::pipe(fds) != 0) return result;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Set before the clock starts, so the time covers the work alone and neither the fork nor
        // this.
        fakeLan();
        auto start = std::chrono::steady_clock::now();
        long long bytes = work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        PhaseResult r;
        r.ok = bytes >= 0;
        r.seconds = took.count();
        // Read after the work, when the peak has been reached, and in the child, whose process
        // ends with the phase.
        r.peakKb = vmHwmKb();
        r.bytes = bytes;
        r.replyBytes = gReplyBytes;
        struct rusage usage;
        // A forked child starts with its CPU times at zero, so nothing of the parent or of earlier
        // phases is counted.
        if (::getrusage(RUSAGE_SELF, &usage) == 0)
            r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        (void)!::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own write end, so a child that dies early shows up as a short read
    // and not as a hang. The struct is small enough for a pipe to take it in one piece.
    if (pid < 0 || ::read(fds[0], &result, sizeof result) != sizeof result) result.ok = false;
    ::close(fds[0]);
    // Waiting after the read reaps the child, so no phase is still running when the next one
    // starts.
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return result;
}

// With VELK_BENCH_LOG set the runs write the shared log into the installation.
long long syncNow(uint32_t mask, int ignoreLocal) {
    std::unique_ptr<CGuidexLogger> logger;
    if (std::getenv("VELK_BENCH_LOG")) {
        // The variable was set by useInstallation in the parent and came along with the fork.
        std::string path = std::string(std::getenv("VELKFORPC_ROOT")) + "/bench.log";
        logger = std::make_unique<CGuidexLogger>(path.c_str());
        logger->SetLoggingEnabled(1);
    }
    // The logger above has to outlive this call, which is why it is held at function level and not
    // inside the if.
    GuidexError result = GuidexNow(mask, ignoreLocal, nullptr);
    if (result != 0) std::fprintf(stderr, "sync run failed: %d\n", result);
    return result == 0 ? storeBytes() : -1;
}

// libcurl may deliver a reply in several pieces, hence the append. It takes a return value other
// than the bytes offered as a write error and aborts the transfer.
size_t appendBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// The floor: the same two replies with plain libcurl, then files of `sizes` written and synced.
long long fetchAndWrite(int port, const std::vector<long long>& sizes) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/cgi-bin/WebObjects/Guidex.woa/wa/";
    const std::string hash = velksim::accessHash(kLogin, kPassword);
    std::vector<std::string> bodies;
    // The order sets the order of bodies, which matches that of currentStoreSizes: channels first,
    // then jobs.
    for (uint32_t type : {VELKCallChannelGuide, VELKCallJobs}) {
        std::string url = GuidexBuildRequestUrl(type, base, "0", "17", "0", "127.0.0.1:" + std::to_string(port),
                                                kLogin, hash, "", "");
        std::string body;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        CURLcode rc = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        // The empty body must be refused here: the write loop below would take pieces of 0 bytes
        // from it and not come to an end.
        if (rc != CURLE_OK || body.empty()) return -1;
        // Lives in the child's memory; inChild copies it into the result once the work is done.
        gReplyBytes += static_cast<long long>(body.size());
        bodies.push_back(std::move(body));
    }
    long long written = 0;
    // A folder of its own, so that the floor leaves the real stores untouched while writing below
    // the same data folder.
    std::string folder = QRTGetDataFolder() + "/floor";
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string path = folder + "/store" + std::to_string(i);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
        if (fd < 0) return -1;
        const std::string& bytes = bodies[i % bodies.size()];
        // Repeats the reply until the size is reached: 2,500 bytes from a reply of 1,000 are
        // written as 1,000, 1,000 and 500. Only the amount matters, not the content.
        for (long long left = sizes[i]; left > 0;) {
            size_t n = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(bytes.size())));
            // A partial write counts as failure too, so the floor does not report a time for fewer
            // bytes than asked.
            if (::write(fd, bytes.data(), n) != static_cast<ssize_t>(n)) {
                ::close(fd);
                return -1;
            }
            left -= static_cast<long long>(n);
            written += static_cast<long long>(n);
        }
        ::fsync(fd);
        ::close(fd);
    }
    return written;
}

std::vector<long long> currentStoreSizes() {
    std::vector<long long> sizes;
    std::error_code ec;
    // runPhase reads element 1 as the size of jobs.xml, so the order of the names must stay.
    for (const char* name : {"channels.xml", "jobs.xml"})
        sizes.push_back(static_cast<long long>(std::filesystem::file_size(QRTGetDataFolder() + "/" + name, ec)));
    return sizes;
}

// Makes the next sync a first one. Files that are not there are passed over through the error
// code.
void removeStores() {
    std::error_code ec;
    for (const char* name : {"targets.xml", "channels.xml", "jobs.xml", "common.xml"})
        std::filesystem::remove(QRTGetDataFolder() + "/" + name, ec);
}

// ---- the benchmarks

struct Figures {
    std::map<std::string, PhaseResult> byPhase;  // "first/10000", ...
};
Figures gFigures;

std::map<int, std::unique_ptr<SimProcess>>& sims() {
    static std::map<int, std::unique_ptr<SimProcess>> s;
    return s;
}

// Started on first use and then kept for the other phases of the same job count. A simulator that
// fails to start is not stored, so the next phase tries again.
SimProcess* simFor(int jobs) {
    auto& s = sims();
    auto it = s.find(jobs);
    if (it != s.end()) return it->second.get();
    auto sim = std::make_unique<SimProcess>(jobs);
    if (!sim->start()) return nullptr;
    return (s[jobs] = std::move(sim)).get();
}

void report(benchmark::State& state, const std::string& key, const PhaseResult& r) {
    if (!r.ok) {
        state.SkipWithError("phase failed");
        return;
    }
    // The benchmarks use manual time, so this value, measured in the child, is the one reported;
    // forks and preparation in the parent do not count.
    state.SetIterationTime(r.seconds);
    state.counters["peak_MB"] = static_cast<double>(r.peakKb) / 1024.0;
    state.counters["stores_MB"] = static_cast<double>(r.bytes) / (1024.0 * 1024.0);
    // Failed phases return above and so have no entry, and printSummary leaves them out.
    gFigures.byPhase[key] = r;
}

enum class Phase { First, FirstFloor, Resync, ResyncFloor };

// These names form the keys of gFigures, and printSummary looks them up by the same literals, so a
// new name has to go into both.
const char* phaseName(Phase phase) {
    switch (phase) {
    case Phase::First: return "first";
    case Phase::FirstFloor: return "first-floor";
    case Phase::Resync: return "resync";
    case Phase::ResyncFloor: return "resync-floor";
    }
    return "";
}

void runPhase(benchmark::State& state, Phase phase) {
    const int jobs = static_cast<int>(state.range(0));
    SimProcess* sim = simFor(jobs);
    if (!sim) {
        state.SkipWithError("simulator did not start");
        return;
    }
    useInstallation(installationFor(jobs), sim->port());
    // Each phase runs a few times (VELK_BENCH_RUNS, default 3); the fastest run counts, so
    // that other load on the machine weighs less.
    const char* runsText = std::getenv("VELK_BENCH_RUNS");
    // Text that is no number, or a number below 1, falls back to 3: "abc" converts to 0.
    const int runs = runsText && std::atoi(runsText) > 0 ? std::atoi(runsText) : 3;
    const std::string key = std::string(phaseName(phase)) + "/" + std::to_string(jobs);
    // jobCounts fixes the iterations at one, so the repeats are made by the inner loop, which can
    // keep the fastest.
    for (auto _ : state) {
        PhaseResult best;
        for (int run = 0; run < runs; ++run) {
            PhaseResult r;
            switch (phase) {
            case Phase::First:
                removeStores();
                r = inChild([] { return syncNow(6, 1); });
                break;
            case Phase::FirstFloor:
            case Phase::ResyncFloor: {
                if (currentStoreSizes()[1] == 0) inChild([] { return syncNow(6, 1); });
                // Taken in the parent before the fork, so that the floor writes files as large as
                // the stores now on disk.
                std::vector<long long> sizes = currentStoreSizes();
                int port = sim->port();
                r = inChild([port, sizes] { return fetchAndWrite(port, sizes); });
                break;
            }
            case Phase::Resync:
                // Untimed: stores of a first sync, then the web user changes every tenth job.
                removeStores();
                // The change must come after the preparing sync, or the stores would already hold
                // it and the timed run would find nothing new.
                if (!inChild([] { return syncNow(6, 1); }).ok || !sim->changeTenPercent()) {
                    state.SkipWithError("preparation failed");
                    return;
                }
                // The one timed sync that passes 0 for ignoreLocal; the syncs from empty stores
                // pass 1.
                r = inChild([] { return syncNow(6, 0); });
                break;
            }
            // One failed run fails the phase, even after good ones: report sees ok as false and
            // skips it.
            if (!r.ok) {
                best = r;
                break;
            }
            // The test for run 0 is needed because best starts with 0 seconds, which no real run
            // could beat.
            if (run == 0 || r.seconds < best.seconds) best = r;
        }
        report(state, key, best);
    }
}

void BM_FirstSync(benchmark::State& state) { runPhase(state, Phase::First); }
void BM_FirstSyncFloor(benchmark::State& state) { runPhase(state, Phase::FirstFloor); }
void BM_Resync10PercentChanged(benchmark::State& state) { runPhase(state, Phase::Resync); }
void BM_ResyncFloor(benchmark::State& state) { runPhase(state, Phase::ResyncFloor); }

void jobCounts(benchmark::internal::Benchmark* b) {
    // printSummary and the clean-up in main list the same three counts, so a change here has to be
    // made there too.
    for (int n : {1000, 10000, 100000}) b->Arg(n);
    // Without manual time the preparing syncs and every repeat would go into the reported figure.
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Benchmarks run in the order they are registered, so each floor follows its own phase and finds
// the stores that phase left.
BENCHMARK(BM_FirstSync)->Apply(jobCounts);
BENCHMARK(BM_FirstSyncFloor)->Apply(jobCounts);
BENCHMARK(BM_Resync10PercentChanged)->Apply(jobCounts);
BENCHMARK(BM_ResyncFloor)->Apply(jobCounts);

// One line per figure: the figure, its floor or limit, the ratio and whether the goal holds.
void printSummary() {
    const auto& f = gFigures.byPhase;
    // Empty when the filter matched nothing or every phase failed.
    if (f.empty()) return;
    std::printf("\n%-14s %8s %12s %10s %10s %12s %12s\n", "phase", "jobs", "wall ms", "cpu ms", "peak MB", "stores MB",
                "replies MB");
    for (const char* phase : {"first", "first-floor", "resync", "resync-floor"}) {
        for (int n : {1000, 10000, 100000}) {
            auto it = f.find(std::string(phase) + "/" + std::to_string(n));
            // A filter may have left out this phase or count; its row is then missing from the
            // table.
            if (it == f.end()) continue;
            const PhaseResult& r = it->second;
            std::printf("%-14s %8d %12.1f %10.1f %10.1f %12.1f %12.2f\n", phase, n, r.seconds * 1000.0,
                        r.cpuSeconds * 1000.0, r.peakKb / 1024.0,
                        static_cast<double>(r.bytes) / (1024.0 * 1024.0),
                        static_cast<double>(r.replyBytes) / (1024.0 * 1024.0));
        }
    }
    std::printf("\n");
    struct Goal {
        const char* phase;
        const char* floor;
        double times;
    } goals[] = {{"first", "first-floor", 2.0}, {"resync", "resync-floor", 3.0}};
    for (const Goal& g : goals) {
        for (int n : {1000, 10000, 100000}) {
            auto a = f.find(std::string(g.phase) + "/" + std::to_string(n));
            auto b = f.find(std::string(g.floor) + "/" + std::to_string(n));
            // The ratio needs both sides: with only the floors selected no goal is printed. The
            // test for 0 guards the division.
            if (a == f.end() || b == f.end() || b->second.seconds <= 0) continue;
            double ratio = a->second.seconds / b->second.seconds;
            std::printf("%-6s %6d jobs: %8.1f ms, floor %8.1f ms: %5.2f times (goal %.0f): %s\n", g.phase, n,
                        a->second.seconds * 1000.0, b->second.seconds * 1000.0, ratio, g.times,
                        ratio <= g.times ? "met" : "ABOVE");
            // Memory: at most 4 times the replies plus 20 MB (the floor knows the reply size).
            double replyMb = static_cast<double>(b->second.replyBytes) / (1024.0 * 1024.0);
            // With 10 MB of replies the limit is 4 x 10 + 20 = 60 MB; the fixed part keeps small
            // job counts from being judged by their tiny replies alone.
            double limit = 4.0 * replyMb + 20.0;
            double peak = a->second.peakKb / 1024.0;
            std::printf("%-6s %6d jobs: peak %6.1f MB, limit %6.1f MB (4 x %.2f MB replies + 20 MB): %5.2f times: %s\n",
                        g.phase, n, peak, limit, replyMb, peak / limit, peak <= limit ? "met" : "ABOVE");
        }
    }
    for (const char* phase : {"first", "resync"}) {
        auto a = f.find(std::string(phase) + "/10000");
        auto b = f.find(std::string(phase) + "/100000");
        if (a == f.end() || b == f.end() || a->second.seconds <= 0) continue;
        // Ten times the jobs may take up to eleven times as long: 200 ms and 2,100 ms give 10.5,
        // which meets the goal.
        double ratio = b->second.seconds / a->second.seconds;
        std::printf("%-6s 100,000 jobs take %5.2f times as long as 10,000 (goal 11): %s\n", phase, ratio,
                    ratio <= 11.0 ? "met" : "ABOVE");
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    // Done before the first fork, so the floor's child inherits an initialised libcurl and does
    // not spend its measured time on that.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    // Leaves before a simulator or an installation exists, so there is nothing to clean up.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    // Destroying the objects stops and reaps the simulators now, before the folders go, and not
    // during static destruction.
    sims().clear();
    std::error_code ec;
    // For a count that was filtered out, installationFor creates a new root here, which is removed
    // at once.
    for (int n : {1000, 10000, 100000}) std::filesystem::remove_all(installationFor(n), ec);
    curl_global_cleanup();
    return 0;
}
