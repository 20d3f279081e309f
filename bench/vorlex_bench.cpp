// The cost of one Vorlex round trip: VorlexGetNextTimerRecording over 1,000 timers on the
// simulated recorder, beside a bare condition-variable hand-off between two threads (the floor
// of any request/answer between a caller and a worker thread). Medians over repetitions.
//
// BM_VorlexInterleaved measures the three in turn within each iteration, so that they see the
// same machine: GetNextTimerRecording, a request that the worker serves (GetDiskSpaceLeft),
// and the bare hand-off; it prints the medians and their ratios to the hand-off on one line.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "engine/sim/SimControl.h"
#include "pvrapi/Vorlex.h"

namespace {

constexpr int kTimers = 1000;

// A whole installation below a temporary folder with 1,000 timers on one channel.
struct Installation {
    std::string root;
    Installation() {
        std::string base = std::filesystem::temp_directory_path().string() + "/vorlexbench-XXXXXX";
        root = ::mkdtemp(base.data());
        ::setenv("VELKFORPC_ROOT", root.c_str(), 1);
        engine::sim::SimReset(false);
        engine::sim::SimAddChannel(1, "Bench", "");
        // One change per timer would rewrite the file 1,000 times; write them in one go.
        engine::sim::UpdateSimState([](engine::sim::SimState& s) {
            for (int i = 0; i < kTimers; ++i) {
                engine::sim::SimItem item;
                char key[32], start[32], end[32];
                std::snprintf(key, sizeof key, "SIM%06d", i + 1);
                std::snprintf(start, sizeof start, "2030-%02d-%02dT%02d:00:00", 1 + i / 280,
                              1 + (i / 10) % 28, i % 10 * 2);
                std::snprintf(end, sizeof end, "2030-%02d-%02dT%02d:30:00", 1 + i / 280,
                              1 + (i / 10) % 28, i % 10 * 2);
                item.key = key;
                engine::sim::ParseSimDate(start, &item.start);
                engine::sim::ParseSimDate(end, &item.end);
                item.channelId = 100000;
                item.title = "Timer " + std::to_string(i);
                s.reservations.push_back(item);
            }
            return true;
        });
    }
    ~Installation() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

VorlexTimerRecording EmptyRecord() {
    VorlexTimerRecording r{};
    r.version = VORLEX_VERSION_TIMER;
    r.start.version = r.end.version = VORLEX_VERSION_DATETIME;
    r.channel.version = VORLEX_VERSION_CHANNEL;
    return r;
}

// One iteration = one GetNext round trip; a fresh enumeration starts when one runs out.
void BM_VorlexGetNextTimerRecording(benchmark::State& state) {
    static Installation installation;
    uint32_t session = 0;
    if (VorlexOpen(&session) != VORLEX_OK) {
        state.SkipWithError("VorlexOpen failed");
        return;
    }
    VorlexTimerRecording r = EmptyRecord();
    int32_t cursor = 0;
    int32_t rc = VorlexGetFirstTimerRecording(session, &cursor, &r);
    for (auto _ : state) {
        if (rc != VORLEX_OK) {
            state.PauseTiming();
            rc = VorlexGetFirstTimerRecording(session, &cursor, &r);
            state.ResumeTiming();
        }
        rc = VorlexGetNextTimerRecording(session, &cursor, &r);
    }
    if (rc != VORLEX_OK && rc != VORLEX_ERR_NO_MORE) state.SkipWithError("enumeration failed");
    state.counters["timers"] = kTimers;
    VorlexClose(session);
}
BENCHMARK(BM_VorlexGetNextTimerRecording)->Iterations(kTimers - 1)->Repetitions(9)
    ->ReportAggregatesOnly(true)->UseRealTime();

// The whole enumeration of 1,000 timers, first to last.
void BM_VorlexEnumerate1000Timers(benchmark::State& state) {
    static Installation installation;
    uint32_t session = 0;
    if (VorlexOpen(&session) != VORLEX_OK) {
        state.SkipWithError("VorlexOpen failed");
        return;
    }
    for (auto _ : state) {
        VorlexTimerRecording r = EmptyRecord();
        int32_t cursor = 0;
        int n = 0;
        for (int32_t rc = VorlexGetFirstTimerRecording(session, &cursor, &r); rc == VORLEX_OK;
             rc = VorlexGetNextTimerRecording(session, &cursor, &r))
            ++n;
        if (n != kTimers) state.SkipWithError("not all timers listed");
    }
    VorlexClose(session);
}
BENCHMARK(BM_VorlexEnumerate1000Timers)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();

// A request and its answer between two threads: one mutex, two condition variables, each
// side notifying after it has let the mutex go (so the woken side does not block on it).
class BareHandOff {
public:
    BareHandOff() : worker_([this] { Serve(); }) {}
    ~BareHandOff() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        toWorker_.notify_one();
        worker_.join();
    }
    void RoundTrip() {
        {
            std::lock_guard<std::mutex> lock(m_);
            request_ = true;
        }
        toWorker_.notify_one();
        std::unique_lock<std::mutex> lock(m_);
        toCaller_.wait(lock, [&] { return answer_; });
        answer_ = false;
    }

private:
    void Serve() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            toWorker_.wait(lock, [&] { return request_ || stop_; });
            if (stop_) return;
            request_ = false;
            answer_ = true;
            lock.unlock();
            toCaller_.notify_one();
            lock.lock();
        }
    }

    std::mutex m_;
    std::condition_variable toWorker_, toCaller_;
    bool request_ = false, answer_ = false, stop_ = false;
    std::thread worker_;
};

void BM_ConditionVariableHandOff(benchmark::State& state) {
    BareHandOff handOff;
    for (auto _ : state) handOff.RoundTrip();
}
BENCHMARK(BM_ConditionVariableHandOff)->Iterations(kTimers - 1)->Repetitions(9)
    ->ReportAggregatesOnly(true)->UseRealTime();

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One of each per iteration: GetNext, a worker round trip, the bare hand-off.
void BM_VorlexInterleaved(benchmark::State& state) {
    static Installation installation;
    uint32_t session = 0;
    if (VorlexOpen(&session) != VORLEX_OK) {
        state.SkipWithError("VorlexOpen failed");
        return;
    }
    BareHandOff handOff;
    std::vector<double> next, worker, bare;
    using Clock = std::chrono::steady_clock;
    auto micros = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::micro>(b - a).count();
    };
    VorlexTimerRecording r = EmptyRecord();
    int32_t cursor = 0;
    int32_t rc = VorlexGetFirstTimerRecording(session, &cursor, &r);
    for (auto _ : state) {
        if (rc != VORLEX_OK) rc = VorlexGetFirstTimerRecording(session, &cursor, &r);
        auto t0 = Clock::now();
        rc = VorlexGetNextTimerRecording(session, &cursor, &r);
        auto t1 = Clock::now();
        uint64_t space = 0;
        if (VorlexGetDiskSpaceLeft(session, &space) != VORLEX_OK) state.SkipWithError("disk space failed");
        auto t2 = Clock::now();
        handOff.RoundTrip();
        auto t3 = Clock::now();
        next.push_back(micros(t0, t1));
        worker.push_back(micros(t1, t2));
        bare.push_back(micros(t2, t3));
    }
    VorlexClose(session);
    const double n = Median(next), w = Median(worker), b = Median(bare);
    state.counters["next_us"] = n;
    state.counters["worker_us"] = w;
    state.counters["bare_us"] = b;
    std::printf("vorlex GetNextTimerRecording %.2f us, bare hand-off %.2f us: %.2f times (goal <= 3): %s\n",
                n, b, b > 0 ? n / b : 0, b > 0 && n / b <= 3 ? "met" : "NOT met");
    std::printf("vorlex worker round trip (GetDiskSpaceLeft) %.2f us, bare hand-off %.2f us: %.2f times\n",
                w, b, b > 0 ? w / b : 0);
    std::fflush(stdout);
}
BENCHMARK(BM_VorlexInterleaved)->Iterations(20000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
