// The whole `velkforPC --sync-now` as users pay for it, on the simulated recorder (verdict delay
// 0) with 200, 2,000 and 10,000 jobs from the service simulator: the first run (sync, every job
// programmed), the confirming run (every timer seen again and confirmed) and an unchanged run.
// Each run is the real program in a process of its own below a fresh installation; per run it
// prints wall time, CPU, bytes written (what the process handed to write calls), bytes that
// reached the disk, fsync-type calls and peak memory, beside the size of the stores (every file
// of the installation but the log) after the run. Then one line per goal with met / NOT met:
//
//   bytes      first run <= 4 x stores, later runs <= 3 x stores (at 2,000 jobs)
//   fsyncs     <= 20 in a run with a stable job list (the confirming and unchanged runs)
//   growth     bytes of each run from 200 to 2,000 jobs at most 12 times
//   memory     peak of every run at 10,000 jobs <= 4 x stores + 20 MB
//
//   build/bench/run_bench
//   build/bench/run_bench --benchmark_filter=jobs:2000/
//   VELK_RUN_BENCH_FILES=1 build/bench/run_bench ...   adds bytes and fsyncs per file
//   VELK_RUN_BENCH_WRAP="/usr/bin/heaptrack -o /tmp/h" build/bench/run_bench ...
//                                 runs each run under a profiler (its figures then include it;
//                                 the program path must be absolute);
//                                 VELK_RUN_BENCH_WRAP_RUN=unchanged wraps that run only
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/RunTrace.h"
#include "engine/sim/SimState.h"
#include "platform/Paths.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tools/velk-service-sim/ServiceSim.h"
#include "tray/pvr/PvrxChannelDB.h"

#ifndef VELK_TRAY_PROGRAM
#error "VELK_TRAY_PROGRAM names the velkforPC program to run"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogin = "bench";
constexpr const char* kPassword = "bench-pw";
constexpr int kChannels = 100;
constexpr long kSpacing = 600;  // a job every ten minutes, five minutes long: none overlap

class BenchRoot {
public:
    BenchRoot() {
        std::string base = fs::temp_directory_path().string() + "/velkrun-XXXXXX";
        if (char* made = ::mkdtemp(base.data())) path_ = made;
        ::setenv("VELKFORPC_ROOT", path_.c_str(), 1);
    }
    ~BenchRoot() {
        ::unsetenv("VELKFORPC_ROOT");
        std::error_code ec;
        if (!std::getenv("VELK_KEEP_BENCH_ROOT")) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Every file of the installation but the log and the lock files.
uint64_t StoresSize(const std::string& root) {
    uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec || !it->is_regular_file(ec)) continue;
        const std::string name = it->path().filename().string();
        if (name == "velkforPC.log" || (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0)) continue;
        total += it->file_size(ec);
    }
    return total;
}

bool Prepare(int jobs, velksim::ServiceSim& service, std::string& why) {
    const time_t base = (std::time(nullptr) / 3600 + 2) * 3600;
    velksim::Scenario scenario;
    velksim::Account& account = scenario.addAccount(kLogin, kPassword);
    for (int c = 1; c <= kChannels; ++c)
        account.channels.push_back({std::to_string(c), "Channel " + std::to_string(c), "de", "de", "bench"});
    for (int i = 0; i < jobs; ++i) {
        velksim::Job job;
        job.uid = std::to_string(500000 + i);
        job.channelId = std::to_string(1 + i % kChannels);
        job.start = base + i * kSpacing;
        job.end = job.start + kSpacing / 2;
        job.title = "Job " + std::to_string(i);
        account.jobs.push_back(job);
    }
    service.setScenario(scenario);
    if (!service.start()) return why = "service simulator did not start", false;

    QRTRegKey key;
    key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
    key.setValue("login", std::string(kLogin));
    key.setValue("hash", velksim::accessHash(kLogin, kPassword));
    key.setValue("deviceID", std::string("17"));
    key.setValue("LoggingEnabled", uint32_t{1});
    key.setValue("isFirstRun", uint32_t{0});
    key.close();
    QRTRegKey schedule;
    schedule.create(HKEY_LOCAL_MACHINE, kVelkScheduleKey);
    schedule.close();
    QRTRegKey install;
    install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    install.setValue("serviceHost", service.hostPort());
    install.setValue("serviceScheme", std::string("http"));
    install.setValue("pvrEngine", std::string("sim"));
    install.close();

    std::string error;
    const bool recorder = engine::sim::UpdateSimState(
        [&](engine::sim::SimState& st) {
            st = engine::sim::DefaultSimState();
            st.channels.clear();
            st.tuners = 100000;
            st.diskFree = st.diskTotal = 1ull << 60;
            st.faults.verdictDelayMs = 0;
            st.rules.maxAheadDays = 3650;
            for (int c = 1; c <= kChannels; ++c) {
                engine::sim::SimChannel ch;
                ch.id = c * 100000;
                ch.flags = 1;
                ch.name = "PVR " + std::to_string(c);
                ch.p158 = c;
                ch.p11150 = 1000 + c;
                st.channels.push_back(ch);
            }
            return true;
        },
        &error);
    if (!recorder) return why = "recorder: " + error, false;

    VelkMakeDirs(QRTGetAllUserDataPath() + "/velkforPC");
    for (int c = 1; c <= kChannels; ++c) {
        VorlexChannel pvr{};
        pvr.version = VORLEX_VERSION_CHANNEL;
        pvr.chNumber = pvr.displayNumber = static_cast<uint16_t>(c);
        VELKChannel svc{};
        std::snprintf(svc.id, sizeof svc.id, "%d", c);
        std::snprintf(svc.sname, sizeof svc.sname, "Channel %d", c);
        std::snprintf(svc.country, sizeof svc.country, "de");
        std::snprintf(svc.category, sizeof svc.category, "bench");
        if (PvrxChannelDbAdd(pvr, svc) != 0) return why = "channel database", false;
    }
    return true;
}

const char* const kRunNames[] = {"first", "confirming", "unchanged"};
std::string prefixOf(int run) { return kRunNames[run]; }

struct Measured {
    runbench::RunFigures run[3];
    uint64_t stores[3] = {0, 0, 0};
};
std::map<int, Measured> g_measured;

double MB(double bytes) { return bytes / 1e6; }

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

void PrintGoals() {
    auto m2000 = g_measured.find(2000);
    if (m2000 != g_measured.end()) {
        const Measured& m = m2000->second;
        for (int r = 0; r < 3; ++r) {
            const double limit = (r == 0 ? 4.0 : 3.0) * static_cast<double>(m.stores[r]);
            const double bytes = static_cast<double>(m.run[r].writtenBytes);
            std::printf("goal bytes 2000 jobs %s run: %.2f MB written, %.2f MB stores, %.2f x (goal <= %d x): %s\n",
                        kRunNames[r], MB(bytes), MB(static_cast<double>(m.stores[r])),
                        bytes / static_cast<double>(m.stores[r]), r == 0 ? 4 : 3, Verdict(bytes <= limit));
        }
    }
    for (const auto& [jobs, m] : g_measured)
        for (int r = 1; r < 3; ++r)
            std::printf("goal fsyncs %d jobs %s run: %llu (goal <= 20): %s\n", jobs, kRunNames[r],
                        static_cast<unsigned long long>(m.run[r].fsyncs), Verdict(m.run[r].fsyncs <= 20));
    auto m200 = g_measured.find(200);
    if (m200 != g_measured.end() && m2000 != g_measured.end())
        for (int r = 0; r < 3; ++r) {
            const double growth = static_cast<double>(m2000->second.run[r].writtenBytes) /
                                  static_cast<double>(std::max<uint64_t>(1, m200->second.run[r].writtenBytes));
            std::printf("goal growth 200 -> 2000 jobs %s run: bytes %.1f times (goal <= 12): %s\n", kRunNames[r],
                        growth, Verdict(growth <= 12));
        }
    auto m10000 = g_measured.find(10000);
    if (m10000 != g_measured.end())
        for (int r = 0; r < 3; ++r) {
            const Measured& m = m10000->second;
            const double limit = 4.0 * static_cast<double>(m.stores[r]) + 20e6;
            const double peak = m.run[r].peakKb * 1024.0;
            std::printf("goal memory 10000 jobs %s run: peak %.1f MB, limit %.1f MB (4 x %.2f MB stores + 20 MB): %s\n",
                        kRunNames[r], MB(peak), MB(limit), MB(static_cast<double>(m.stores[r])),
                        Verdict(peak <= limit));
        }
    std::fflush(stdout);
}

void BM_SyncNowRuns(benchmark::State& state) {
    const int jobs = static_cast<int>(state.range(0));
    // The profile: bytes and fsyncs per file (slower; the figures above stay those of the
    // untraced writes only when this is off).
    const bool byFile = std::getenv("VELK_RUN_BENCH_FILES") != nullptr;
    for (auto _ : state) {
        BenchRoot root;
        velksim::ServiceSim service;
        std::string why;
        if (!Prepare(jobs, service, why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        Measured m;
        for (int r = 0; r < 3; ++r) {
            runbench::RunFigures& f = m.run[r];
            std::vector<std::string> argv = {VELK_TRAY_PROGRAM, "--sync-now"};
            const char* only = std::getenv("VELK_RUN_BENCH_WRAP_RUN");  // first, confirming or unchanged
            const char* wrap = std::getenv("VELK_RUN_BENCH_WRAP");
            if (wrap && (!only || prefixOf(r) == only)) {
                std::vector<std::string> words;
                std::istringstream in(wrap);
                for (std::string w; in >> w;) words.push_back(w);
                argv.insert(argv.begin(), words.begin(), words.end());
            }
            if (!runbench::RunTraced(argv, &f, &why, byFile)) {
                state.SkipWithError(why.c_str());
                return;
            }
            m.stores[r] = StoresSize(root.path());
            std::printf("run %d jobs %-10s: exit %d, wall %.2f s, CPU %.2f s, written %.2f MB, to disk %.2f MB,"
                        " fsyncs %llu, peak %.1f MB, stores %.2f MB\n",
                        jobs, kRunNames[r], f.exitCode, f.wallSeconds, f.cpuSeconds,
                        MB(static_cast<double>(f.writtenBytes)), MB(static_cast<double>(f.diskBytes)),
                        static_cast<unsigned long long>(f.fsyncs), MB(f.peakKb * 1024.0),
                        MB(static_cast<double>(m.stores[r])));
            for (const auto& [path, file] : f.files)
                std::printf("    %-60s %9.3f MB in %6llu writes, %5llu fsyncs\n",
                            path.compare(0, root.path().size(), root.path()) == 0 ? path.c_str() + root.path().size()
                                                                               : path.c_str(),
                            MB(static_cast<double>(file.bytes)), static_cast<unsigned long long>(file.writes),
                            static_cast<unsigned long long>(file.fsyncs));
            std::fflush(stdout);
            if (f.exitCode != 0) {
                state.SkipWithError(("velkforPC --sync-now exited with " + std::to_string(f.exitCode)).c_str());
                return;
            }
            const std::string prefix = prefixOf(r);
            state.counters[prefix + "_s"] = f.wallSeconds;
            state.counters[prefix + "_MB"] = MB(static_cast<double>(f.writtenBytes));
            state.counters[prefix + "_fsyncs"] = static_cast<double>(f.fsyncs);
        }
        g_measured[jobs] = m;
    }
}

BENCHMARK(BM_SyncNowRuns)
    ->ArgName("jobs")
    ->Arg(200)
    ->Arg(2000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintGoals();
    return 0;
}
