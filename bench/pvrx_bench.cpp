// PvrxProcessJobs on the simulated recorder: 200 new jobs against 200 timers already on the
// recorder (100 channels), and 2,000 against 2,000 (500 channels). The jobs come through a
// real sync from the service simulator; the timers are recordings made on the recorder that
// collide with no job, so every job is scanned against every timer and then added.
//
// Reported beside the wall time: the PVR calls made, the calls the algorithm needs at least
// (one full scan per job, including the call that ends it, and one set), their ratio, and the
// peak memory of the run (VmHWM, reset before the run).
//
//   build-x/bench/pvrx_bench
//   build-x/bench/pvrx_bench --benchmark_filter=200/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/sim/SimState.h"
#include "platform/Net.h"
#include "pvrapi/Vorlex.h"
#include "sync/Connectivity.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "tools/velk-service-sim/ServiceSim.h"
#include "tray/pvr/PvrxChannelDB.h"
#include "tray/pvr/PvrxInterfaces.h"
#include "tray/pvr/PvrxProcessor.h"
#include "tray/pvr/PvrxPvrCalls.h"

namespace {

constexpr const char* kLogin = "bench";
constexpr const char* kPassword = "bench-pw";
constexpr long kSlot = 600;  // one job or timer every ten minutes, five minutes long

long ReadHwmKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void ResetHwm() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string SimDate(time_t t) {
    char buf[32];
    struct tm tm;
    ::localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// A whole installation below a fresh temporary root, for the life of the object.
class BenchRoot {
public:
    BenchRoot() {
        std::string base = std::filesystem::temp_directory_path().string() + "/velkbench-XXXXXX";
        if (char* made = ::mkdtemp(base.data())) path_ = made;
        ::setenv("VELKFORPC_ROOT", path_.c_str(), 1);
    }
    ~BenchRoot() {
        ::unsetenv("VELKFORPC_ROOT");
        std::error_code ec;
        if (!std::getenv("VELK_KEEP_BENCH_ROOT")) std::filesystem::remove_all(path_, ec);
    }

private:
    std::string path_;
};

struct Setup {
    int jobs = 0;
    int timers = 0;
    int channels = 0;
};

// Prepares service, stores, recorder and channel database; false with a message on failure.
bool Prepare(const Setup& s, velksim::ServiceSim& service, std::string& why) {
    const time_t base = (std::time(nullptr) / 3600 + 2) * 3600;
    velksim::Scenario scenario;
    velksim::Account& account = scenario.addAccount(kLogin, kPassword);
    for (int c = 1; c <= s.channels; ++c)
        account.channels.push_back({std::to_string(c), "Channel " + std::to_string(c), "de", "de", "bench"});
    for (int i = 0; i < s.jobs; ++i) {
        velksim::Job job;
        job.uid = std::to_string(500000 + i);
        job.channelId = std::to_string(1 + i % s.channels);
        job.start = base + 2L * i * kSlot;
        job.end = job.start + kSlot / 2;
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
    key.close();
    QRTRegKey schedule;
    schedule.create(HKEY_LOCAL_MACHINE, kVelkScheduleKey);
    QRTRegKey install;
    install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    install.setValue("serviceHost", service.hostPort());
    install.close();
    const int sync = GuidexNow(7, 1, nullptr);
    if (sync != 0) return why = "sync failed: " + std::to_string(sync), false;

    // The recorder in one write: channels, plenty of tuners and disk, the timers between the jobs.
    std::string error;
    const bool recorder = engine::sim::UpdateSimState(
        [&](engine::sim::SimState& st) {
            st = engine::sim::DefaultSimState();
            st.channels.clear();
            st.tuners = 100000;
            st.diskFree = st.diskTotal = 1ull << 60;
            for (int c = 1; c <= s.channels; ++c) {
                engine::sim::SimChannel ch;
                ch.id = c * 100000;
                ch.name = "PVR " + std::to_string(c);
                ch.p158 = c;
                ch.p11150 = 1000 + c;
                st.channels.push_back(ch);
            }
            for (int i = 0; i < s.timers; ++i) {
                const time_t start = base + (2L * i + 1) * kSlot;
                const engine::sim::SimChannel& ch = st.channels[static_cast<size_t>(i % s.channels)];
                engine::sim::SimItem item;
                engine::sim::ParseSimDate(SimDate(start), &item.start);
                engine::sim::ParseSimDate(SimDate(start + kSlot / 2), &item.end);
                item.title = "Local " + std::to_string(i);
                item.channelId = ch.id;
                item.channelFlags = ch.flags;
                item.channelName = ch.name;
                item.p158 = ch.p158;
                item.p11150 = ch.p11150;
                char key[32];
                std::snprintf(key, sizeof key, "SIM%06llu", static_cast<unsigned long long>(st.nextKey++));
                item.key = key;
                st.reservations.push_back(item);
            }
            return true;
        },
        &error);
    if (!recorder) return why = "recorder: " + error, false;

    for (int c = 1; c <= s.channels; ++c) {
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

void BM_ProcessJobs(benchmark::State& state) {
    Setup s;
    s.jobs = static_cast<int>(state.range(0));
    s.timers = static_cast<int>(state.range(1));
    s.channels = static_cast<int>(state.range(2));
    QRTSetNetSnapshotSource([](velk::NetSnapshot* out) {
        velk::NetInterface lo, eth;
        lo.index = 1, lo.name = "lo", lo.type = 772, lo.up = lo.running = lo.loopback = true;
        eth.index = 2, eth.name = "eth0", eth.type = 1, eth.up = eth.running = true;
        out->interfaces = {lo, eth};
        out->defaultRouteInterfaces = {2};
        return true;
    });

    for (auto _ : state) {
        state.PauseTiming();
        BenchRoot root;
        velksim::ServiceSim service;
        std::string why;
        if (!Prepare(s, service, why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        // The run logs as the tray program's does.
        CGuidexLogger logger((QRTGetAllUserDataPath() + "/velkforPC/velkforPC.log").c_str());
        logger.SetLoggingEnabled(1);
        PvrxAppState app;
        if (VorlexOpen(&app.session) != 0) {
            state.SkipWithError("VorlexOpen failed");
            break;
        }
        PvrxHeadlessChannelAssigner assigner;
        PvrxHeadlessDiskFullNotice notice;
        PvrxContext context;
        context.state = &app;
        context.channelAssigner = &assigner;
        context.diskFullNotice = &notice;
        PvrxResetPvrCallCount();
        ResetHwm();
        state.ResumeTiming();

        const int rc = PvrxProcessJobs(context);

        state.PauseTiming();
        const uint64_t calls = PvrxPvrCallCount();
        const long hwm = ReadHwmKb();
        engine::sim::SimState recorder;
        engine::sim::LoadSimState(&recorder);
        VorlexClose(app.session);
        if (rc != 0) state.SkipWithError(("PvrxProcessJobs returned " + std::to_string(rc)).c_str());

        // One scan per job over the timers the recorder holds by then (plus the call that
        // ends it) and one set.
        double minimum = 0;
        for (int i = 0; i < s.jobs; ++i) minimum += (s.timers + i) + 1 + 1;
        state.counters["pvr_calls"] = static_cast<double>(calls);
        state.counters["min_calls"] = minimum;
        state.counters["calls_vs_min"] = calls / minimum;
        state.counters["peak_MB"] = hwm / 1024.0;
        state.counters["jobs_added"] = static_cast<double>(recorder.reservations.size()) - s.timers;
        state.ResumeTiming();
    }
    QRTSetNetSnapshotSource(nullptr);
}

BENCHMARK(BM_ProcessJobs)
    ->Args({200, 200, 100})
    ->Args({2000, 2000, 500})
    ->ArgNames({"jobs", "timers", "channels"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
