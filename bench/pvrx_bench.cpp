// PvrxProcessJobs on the simulated recorder: 200 new jobs against 200 timers already on the
// recorder (100 channels), and 2,000 against 2,000 (500 channels). The jobs come through a
// real sync from the service simulator; the timers are recordings made on the recorder that
// collide with no job, so every job is scanned against every timer and then added.
//
// BM_ProcessJobsAgain: the next run over the same jobs, each reconciled with the recorder's
// timers, beside one listing of them as its floor.
//
// Reported beside the wall time: the PVR calls made, the calls the algorithm needs at least
// (one full scan per job, including the call that ends it, and one set), their ratio, and the
// peak memory of the run (VmHWM, reset before the run).
//
// The floor, measured in the same run: the same comparisons in memory (every job against every
// timer the recorder holds when the job is scanned) plus the engine's own cost of the same sets
// made straight on the simulated engine, waiting for each verdict as the run does; the
// engine's verdict delay is part of that cost and is printed apart. One line per case gives
// run, floor and ratio; after both cases a line gives the growth from 200 to 2,000 jobs.
//
//   build-x/bench/pvrx_bench
//   build-x/bench/pvrx_bench --benchmark_filter=200/
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/EngineFactory.h"
#include "engine/PropertyIds.h"
#include "bench/PvrRunSetup.h"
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
#include "tray/pvr/PvrxRules.h"

namespace {

using pvrbench::kSlot;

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
    const time_t base = pvrbench::BaseTime();
    if (!pvrbench::PrepareService(s.jobs, s.channels, base, service, why)) return false;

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

    return pvrbench::AssignChannels(s.channels, why);
}

double SecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A recorder item as the access library lists it (what the comparisons look at).
VorlexTimerRecording AsRecord(const engine::sim::SimItem& i) {
    VorlexTimerRecording r{};
    r.version = VORLEX_VERSION_TIMER;
    r.start.version = r.end.version = VORLEX_VERSION_DATETIME;
    r.channel.version = VORLEX_VERSION_CHANNEL;
    r.start.year = static_cast<uint16_t>(i.start.year);
    r.start.month = static_cast<uint8_t>(i.start.month);
    r.start.day = static_cast<uint8_t>(i.start.day);
    r.start.hour = static_cast<uint8_t>(i.start.hour);
    r.start.minute = static_cast<uint8_t>(i.start.minute);
    r.end.year = static_cast<uint16_t>(i.end.year);
    r.end.month = static_cast<uint8_t>(i.end.month);
    r.end.day = static_cast<uint8_t>(i.end.day);
    r.end.hour = static_cast<uint8_t>(i.end.hour);
    r.end.minute = static_cast<uint8_t>(i.end.minute);
    r.channel.chNumber = r.channel.displayNumber = static_cast<uint16_t>(i.channelId / 100000);
    std::snprintf(r.title, sizeof r.title, "%s", i.title.c_str());
    return r;
}

// Every job against every timer the recorder holds when it is scanned, in memory: the same
// channel test and overlap flags as the run, on times converted once beforehand.
double CompareFloor(const std::vector<VorlexTimerRecording>& timers, size_t base) {
    struct Window {
        CQRTTime start, end;
        const VorlexChannel* channel;
    };
    std::vector<Window> w;
    for (const auto& t : timers)
        w.push_back({PvrxRecordingTime(t.start), PvrxRecordingTime(t.end), &t.channel});
    volatile int sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t j = base; j < w.size(); ++j)
        for (size_t t = 0; t < j; ++t) {
            int flags = PvrxSameChannel(*w[t].channel, *w[j].channel) ? kPvrxSameChannel : 0;
            sink = sink + (flags | PvrxOverlapFlags(w[t].start, w[t].end, w[j].start, w[j].end));
        }
    return SecondsSince(t0);
}

// Receives the engine's verdicts.
class VerdictWaiter final : public engine::EngineObject<engine::SchedulerEvents> {
public:
    engine::HRESULT OnEvent(int32_t, const engine::Variant&, int32_t, int32_t, int32_t) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++verdicts_;
        }
        cv_.notify_all();
        return engine::S_OK;
    }
    void WaitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return verdicts_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int verdicts_ = 0;
};

// The same sets straight on the engine, each waited for as the run waits for its verdict;
// the recorder first holds what it held before the run. -1 when the engine fails.
double EngineSetsFloor(const engine::sim::SimState& before, const std::vector<engine::sim::SimItem>& added) {
    using namespace engine;
    sim::UpdateSimState([&](sim::SimState& s) {
        s = before;
        return true;
    });
    ComPtr<RecScheduler> scheduler;
    if (Failed(CreateInstance(CLSID_RecScheduler, CLSCTX_ALL_SERVERS, &scheduler))) return -1;
    auto* waiter = new VerdictWaiter;
    scheduler->Advise(SchedulerEvents::kIID, waiter);
    const auto t0 = std::chrono::steady_clock::now();
    int n = 0;
    for (const sim::SimItem& i : added) {
        ComPtr<Reservation> r;
        if (Failed(CreateInstance(CLSID_Reservation, CLSCTX_INPROC_SERVER, &r))) return -1;
        r->PutProperty(kPropChannelName, Variant::String(i.channelName));
        r->PutProperty(kPropChannel158, Variant::Int(i.p158));
        r->PutProperty(kPropChannelFlags, Variant::Int(i.channelFlags));
        r->PutProperty(kPropChannelId, Variant::Int(i.channelId));
        r->PutProperty(kPropChannel11150, Variant::Int(i.p11150));
        r->PutProperty(kPropTitle, Variant::String(i.title));
        r->PutProperty(kPropDescription, Variant::String(i.memo));
        r->PutProperty(kPropStart, Variant::Date(i.start));
        r->PutProperty(kPropEnd, Variant::Date(i.end));
        r->PutProperty(kPropRecordingType, Variant::Int(i.type));
        r->PutProperty(kPropRecordingMode, Variant::Int(i.mode));
        Variant key;
        if (Failed(scheduler->AddReservation(Reservation::kIID, r.get(), &key))) return -1;
        waiter->WaitFor(++n);
    }
    const double seconds = SecondsSince(t0);
    scheduler.Reset();
    waiter->Release();
    return seconds;
}

double g_run200 = 0;

void BM_ProcessJobs(benchmark::State& state) {
    Setup s;
    s.jobs = static_cast<int>(state.range(0));
    s.timers = static_cast<int>(state.range(1));
    s.channels = static_cast<int>(state.range(2));
    pvrbench::UpNetwork network;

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
        pvrbench::HeadlessRun headless;
        if (!headless.open()) {
            state.SkipWithError("VorlexOpen failed");
            break;
        }
        engine::sim::SimState before;
        engine::sim::LoadSimState(&before);
        PvrxResetPvrCallCount();
        ResetHwm();
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        const int rc = PvrxProcessJobs(headless.context);
        const double run = SecondsSince(t0);

        state.PauseTiming();
        const uint64_t calls = PvrxPvrCallCount();
        const long hwm = ReadHwmKb();
        engine::sim::SimState recorder;
        engine::sim::LoadSimState(&recorder);
        headless.Close();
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

        // The floor of the same work, measured now (after the run, outside its timing).
        std::vector<VorlexTimerRecording> records;
        for (const auto& item : recorder.reservations) records.push_back(AsRecord(item));
        const size_t base = before.reservations.size();
        const std::vector<engine::sim::SimItem> added(recorder.reservations.begin() + static_cast<long>(base),
                                                      recorder.reservations.end());
        const double compare = CompareFloor(records, base);
        const double sets = EngineSetsFloor(before, added);
        const double delay = added.size() * before.faults.verdictDelayMs / 1000.0;
        const double floor = compare + sets;
        const double ratio = floor > 0 ? run / floor : 0;
        state.counters["floor_s"] = floor;
        state.counters["vs_floor"] = ratio;
        std::printf("pvrx %d jobs x %d timers: run %.3f s, floor %.3f s (comparisons %.2f ms, engine sets"
                    " %.3f s of which verdict delay %.3f s), run/floor %.2f (goal <= 2): %s\n",
                    s.jobs, s.timers, run, floor, compare * 1000, sets, delay, ratio,
                    ratio <= 2 ? "met" : "NOT met");
        if (s.jobs == 200) g_run200 = run;
        if (s.jobs == 2000 && g_run200 > 0)
            std::printf("pvrx growth 2000/200 jobs: %.1f times (goal <= 15): %s\n", run / g_run200,
                        run / g_run200 <= 15 ? "met" : "NOT met");
        std::fflush(stdout);
        state.ResumeTiming();
    }
}

// The next run over the same jobs, all of them programmed: every entry is reconciled with the
// recorder's timers. The floor is one listing of every timer through the library, the least
// that can tell whether each job still has its timer.
void BM_ProcessJobsAgain(benchmark::State& state) {
    Setup s;
    s.jobs = static_cast<int>(state.range(0));
    s.timers = static_cast<int>(state.range(1));
    s.channels = static_cast<int>(state.range(2));
    pvrbench::UpNetwork network;

    for (auto _ : state) {
        state.PauseTiming();
        BenchRoot root;
        velksim::ServiceSim service;
        std::string why;
        if (!Prepare(s, service, why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        pvrbench::HeadlessRun headless;
        if (!headless.open()) {
            state.SkipWithError("VorlexOpen failed");
            break;
        }
        if (PvrxProcessJobs(headless.context) != 0 || headless.context.summary.programmed != s.jobs) {
            state.SkipWithError("the first run did not program every job");
            break;
        }
        PvrxResetPvrCallCount();
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        const int rc = PvrxProcessJobs(headless.context);
        const double run = SecondsSince(t0);

        state.PauseTiming();
        const uint64_t calls = PvrxPvrCallCount();
        const PvrxRunSummary summary = headless.context.summary;
        if (rc != 0 || summary.alreadyProgrammed != s.jobs)
            state.SkipWithError(("second run: " + PvrxDescribeSummary(summary)).c_str());

        const uint32_t session = headless.context.state->session;
        VorlexJobTimerRecording r{};
        r.recording.version = VORLEX_VERSION_JOB_TIMER;
        r.recording.start.version = r.recording.end.version = VORLEX_VERSION_DATETIME;
        r.recording.channel.version = VORLEX_VERSION_CHANNEL;
        int32_t cursor = 0;
        const auto f0 = std::chrono::steady_clock::now();
        for (int32_t c = VorlexGetFirstTimerRecording(session, &cursor, &r.recording); c == 0;
             c = VorlexGetNextTimerRecording(session, &cursor, &r.recording))
            r.recording.channel.version = VORLEX_VERSION_CHANNEL;
        const double floor = SecondsSince(f0);
        headless.Close();
        const double minimum = s.timers + s.jobs + 1;  // one listing, and the call that ends it
        state.counters["pvr_calls"] = static_cast<double>(calls);
        state.counters["min_calls"] = minimum;
        state.counters["calls_vs_min"] = calls / minimum;
        state.counters["floor_s"] = floor;
        std::printf("pvrx again %d jobs x %d timers: run %.3f s, floor (one listing) %.3f s, %llu PVR calls "
                    "(one listing: %.0f)\n",
                    s.jobs, s.timers + s.jobs, run, floor, static_cast<unsigned long long>(calls), minimum);
        std::fflush(stdout);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ProcessJobsAgain)
    ->Args({200, 200, 100})
    ->Args({2000, 2000, 500})
    ->ArgNames({"jobs", "timers", "channels"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_ProcessJobs)
    ->Args({200, 200, 100})
    ->Args({2000, 2000, 500})
    ->ArgNames({"jobs", "timers", "channels"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
