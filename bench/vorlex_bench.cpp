// The cost of one Vorlex round trip: VorlexGetNextTimerRecording over 1,000 timers on the
// simulated recorder, beside a bare condition-variable hand-off between two threads (the floor
// of any request/answer between a caller and a worker thread). Medians over repetitions.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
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

// A request and its answer between two threads through one mutex and two condition variables.
void BM_ConditionVariableHandOff(benchmark::State& state) {
    std::mutex m;
    std::condition_variable toWorker, toCaller;
    bool request = false, answer = false, stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            toWorker.wait(lock, [&] { return request || stop; });
            if (stop) return;
            request = false;
            answer = true;
            toCaller.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(m);
        request = true;
        toWorker.notify_one();
        toCaller.wait(lock, [&] { return answer; });
        answer = false;
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    toWorker.notify_one();
    worker.join();
}
BENCHMARK(BM_ConditionVariableHandOff)->Iterations(kTimers - 1)->Repetitions(9)
    ->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
