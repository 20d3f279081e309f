// The simulated recorder's cost of one change (a timer added, then deleted again) as the number
// of timers it holds grows: 200 and 4,000 timers. BM_SimSet lets every state go at once, as the
// engine's calls do; BM_SimSetWhileListed holds the state a listing took, so that every change
// has to start from a copy of the state. The summary prints the real and CPU time per change of
// each size and 4,000 against 200. The real time is mostly the fsync of the change, which the
// machine's other work moves about, so the goal is on CPU: at most 5 times for 20 times the
// timers. What still grows is the comparison that finds what a change changed (a change is any
// function of the state), of the order of the engine's own conflict scan on every add.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/sim/SimState.h"

namespace {

using engine::sim::SimItem;
using engine::sim::SimState;

SimItem Timer(int n) {
    SimItem item;
    char key[32], start[32], end[32];
    std::snprintf(key, sizeof key, "SIM%06d", n + 1);
    std::snprintf(start, sizeof start, "2030-%02d-%02dT%02d:00:00", 1 + n / 280 % 12, 1 + (n / 10) % 28,
                  n % 10 * 2);
    std::snprintf(end, sizeof end, "2030-%02d-%02dT%02d:30:00", 1 + n / 280 % 12, 1 + (n / 10) % 28,
                  n % 10 * 2);
    item.key = key;
    engine::sim::ParseSimDate(start, &item.start);
    engine::sim::ParseSimDate(end, &item.end);
    item.channelId = 100000 * (1 + n % 6);
    item.channelName = "Channel " + std::to_string(1 + n % 6);
    item.title = "Timer number " + std::to_string(n) + " of the benchmark";
    item.memo = "A programme description of some length, as the guide sends them.";
    return item;
}

// A recorder below a temporary folder holding `timers` timers.
struct Recorder {
    std::string root;
    explicit Recorder(int timers) {
        std::string base = std::filesystem::temp_directory_path().string() + "/simstatebench-XXXXXX";
        root = ::mkdtemp(base.data());
        ::setenv("VELKFORPC_ROOT", root.c_str(), 1);
        engine::sim::UpdateSimState([&](SimState& s) {
            s = engine::sim::DefaultSimState();
            for (int i = 0; i < timers; ++i) s.reservations.push_back(Timer(i));
            s.nextKey = static_cast<uint64_t>(timers) + 1;
            return true;
        });
    }
    ~Recorder() {
        ::unsetenv("VELKFORPC_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Seconds per change by case: real time, and the process's CPU time.
std::map<std::string, std::pair<double, double>> g_perChange;

void RunChanges(benchmark::State& state, bool listed) {
    const int timers = static_cast<int>(state.range(0));
    Recorder recorder(timers);
    std::shared_ptr<const SimState> listing;
    int64_t changes = 0;
    for (auto _ : state) {
        if (listed) listing = engine::sim::LoadSimStateShared();
        const bool added = engine::sim::UpdateSimState([&](SimState& s) {
            s.reservations.push_back(Timer(static_cast<int>(s.nextKey++)));
            return true;
        });
        if (listed) listing = engine::sim::LoadSimStateShared();
        const bool deleted = engine::sim::UpdateSimState([&](SimState& s) {
            s.reservations.pop_back();
            return true;
        });
        if (!added || !deleted) {
            state.SkipWithError("UpdateSimState failed");
            break;
        }
        changes += 2;
    }
    state.SetItemsProcessed(changes);
}

void BM_SimSet(benchmark::State& state) { RunChanges(state, false); }
void BM_SimSetWhileListed(benchmark::State& state) { RunChanges(state, true); }

BENCHMARK(BM_SimSet)->ArgName("timers")->Arg(200)->Arg(4000)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SimSetWhileListed)->ArgName("timers")->Arg(200)->Arg(4000)->MinTime(2.0)->UseRealTime();

// Keeps each run's real time per change for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    Summary() : ConsoleReporter(::isatty(1) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end() && it->second.value > 0 && r.iterations > 0)
                g_perChange[r.benchmark_name()] = {
                    1.0 / it->second.value,
                    r.cpu_accumulated_time / static_cast<double>(2 * r.iterations)};
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintSummary(const char* name) {
    const std::string small = std::string(name) + "/timers:200/min_time:2.000/real_time";
    const std::string large = std::string(name) + "/timers:4000/min_time:2.000/real_time";
    if (!g_perChange.count(small) || !g_perChange.count(large)) return;
    const auto a = g_perChange[small], b = g_perChange[large];
    const double growth = b.second / a.second;
    std::printf("%s: one change %.3f ms at 200 timers (CPU %.3f ms), %.3f ms at 4,000 (CPU %.3f ms); "
                "4,000/200 %.2f times, CPU %.2f times (goal CPU <= 5): %s\n",
                name, a.first * 1000, a.second * 1000, b.first * 1000, b.second * 1000,
                b.first / a.first, growth, growth <= 5 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary("BM_SimSet");
    PrintSummary("BM_SimSetWhileListed");
    benchmark::Shutdown();
    return 0;
}
