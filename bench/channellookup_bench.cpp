// Matching service channels to local ones: one look-up against n local channels, and a
// whole lookup file (n service channels against n local ones, quadratic by design).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sync/LocalChannelLookup.h"

namespace {

// The index keeps the names distinct while the eight words repeat: with an empty prefix, i = 12
// gives "RTL 12".
QRTChannelLookupMap channels(int n, const char* prefix) {
    QRTChannelLookupMap m;
    const char* words[] = {"Das Erste", "ZDF", "Sat.1", "ProSieben", "RTL", "arte", "Kabel", "Eins"};
    for (int i = 0; i < n; ++i)
        CalcChannel(std::string(prefix) + words[i % 8] + " " + std::to_string(i), &m);
    return m;
}

// The map is filled before the loop, so the look-up alone is timed. No generated name equals the
// one sought, since the index 12 goes with "RTL" and not with "ZDF".
void BM_OneLookUp(benchmark::State& state) {
    QRTChannelLookupMap local = channels(static_cast<int>(state.range(0)), "");
    for (auto _ : state) benchmark::DoNotOptimize(GetLocalChannelForVELKChannel("ZDF HD 12", &local));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OneLookUp)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);

void BM_WholeLookupFile(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The prefix keeps service names from equalling local ones: "web ZDF 1" stands against "ZDF
    // 1".
    QRTChannelLookupMap service = channels(n, "web ");
    QRTChannelLookupMap local = channels(n, "");
    char path[] = "/tmp/velk-lookup-bench-XXXXXX";
    int fd = ::mkstemp(path);
    // The unique path is what counts, so the descriptor is closed at once; each iteration passes
    // the same path.
    if (fd >= 0) ::close(fd);
    for (auto _ : state) benchmark::DoNotOptimize(CreateChannelLookupTable(&service, &local, path));
    std::remove(path);
    state.SetComplexityN(n);
}
BENCHMARK(BM_WholeLookupFile)->RangeMultiplier(4)->Range(16, 1024)->Complexity(benchmark::oNSquared);

}  // namespace

BENCHMARK_MAIN();
