// Line parser throughput over service rows, beside a plain memchr split of the same bytes.
// Both report bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sync/CStringParser.h"

namespace {

// About 4 MB of job rows as the service sends them: 17 fields, quoted texts with commas,
// escaped quotes and backslashes, empty fields.
const std::vector<std::string>& serviceRows() {
    // Built once, on the first call, and then shared by the benchmarks. Each of them calls this
    // before its timed loop, so building the rows is not measured.
    static const std::vector<std::string> rows = [] {
        // The fixed seed gives the same rows in every run, which keeps the figures of two runs
        // comparable.
        std::mt19937 rng(42);
        const char* channels[] = {"Das Erste", "ZDF", "arte", "3sat", "RTL", "ProSieben", "SAT.1", "BR Fernsehen"};
        // The accented letters are single bytes, not UTF-8. A hex escape takes in every hex digit
        // that follows it, so a new word must not have a letter from a to f or a digit right after
        // one.
        const char* words[] = {"Tatort", "Nachrichten", "Der", "die", "und", "Wetter", "Krimi", "Film",
                               "Dokumentation", "Sport", "live", "aus", "M\xfcnchen", "Z\xfcrich", "Gen\xe8ve"};
        auto text = [&](int n) {
            std::string s;
            for (int i = 0; i < n; ++i) {
                // About one gap in nine gets a comma. It lies inside a quoted field, so a parser
                // that honours quotes keeps the field whole while the memchr split cuts it.
                if (i) s += (rng() % 9 == 0) ? ", " : " ";
                s += words[rng() % (sizeof words / sizeof *words)];
                // In the row this reads as a backslash before each quote, so the quotes belong to
                // the text and do not end the field.
                if (rng() % 23 == 0) s += " \\\"Spezial\\\"";
            }
            return s;
        };
        std::vector<std::string> out;
        size_t total = 0;
        // The size is tested before each row, so the total passes 4 MB by at most one row.
        for (int id = 1; total < 4 * 1024 * 1024; ++id) {
            std::string row;
            row += std::to_string(100 + rng() % 60) + ",";                             // channelID
            row += "\"" + std::string(channels[rng() % 8]) + "\",";                    // channel
            row += std::to_string(5000000 + id) + ",";                                 // uid
            row += "\"2005-07-01 20:15:00 +0200\",\"2005-07-01 21:45:00 +0200\",";    // times
            row += "\"" + text(3 + rng() % 5) + "\",";                                 // title
            row += std::to_string(rng() % 3) + ",";                                    // action
            // Nothing stands before this comma, which makes the field empty; dropping the line
            // would leave 16 fields.
            row += ",";                                                                // pq (empty)
            row += std::to_string(rng() % 4) + "," + std::to_string(id % 7) + ",";    // quality, sequence
            row += std::to_string(rng() % 2) + ",0,";                                  // priority, protection
            row += "\"Spielfilm\",\"16:9\",\"20:15\",";                                // nature, format, vps
            row += "\"" + text(20 + rng() % 40) + "\",";                               // description
            row += "\"" + text(2 + rng() % 4) + "\"";                                  // persons
            // The size has to be added before the move, which leaves the row's content
            // unspecified.
            total += row.size();
            out.push_back(std::move(row));
        }
        return out;
    }();
    return rows;
}

int64_t totalBytes(const std::vector<std::string>& rows) {
    int64_t n = 0;
    for (const auto& r : rows) n += static_cast<int64_t>(r.size());
    return n;
}

void BM_CStringParserEscapedComma(benchmark::State& state) {
    const auto& rows = serviceRows();
    // One parser serves all rows and iterations, so its construction stays out of the time.
    CStringParser parser;
    int64_t fields = 0;
    for (auto _ : state) {
        for (const auto& row : rows) fields += parser.Parse(row.c_str(), kEscapedCommaOptions);
        benchmark::DoNotOptimize(fields);
    }
    // The rate needs the bytes of all passes together, hence one pass times the iterations.
    state.SetBytesProcessed(state.iterations() * totalBytes(rows));
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_CStringParserEscapedComma)->Unit(benchmark::kMillisecond);

// Same rows and loop as BM_CStringParserEscapedComma with other options, so the gap between the
// two figures is what the options cost.
void BM_CStringParserComma(benchmark::State& state) {
    const auto& rows = serviceRows();
    CStringParser parser;
    int64_t fields = 0;
    for (auto _ : state) {
        for (const auto& row : rows) fields += parser.Parse(row.c_str(), kCommaOptions);
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(rows));
}
BENCHMARK(BM_CStringParserComma)->Unit(benchmark::kMillisecond);

// The floor: find every comma with memchr and note where each field starts, no quoting.
void BM_MemchrSplit(benchmark::State& state) {
    const auto& rows = serviceRows();
    std::vector<std::pair<const char*, size_t>> spans;
    // Clearing a vector keeps its capacity, so the timed loop does not allocate. A row has at most
    // 84 commas (16 between fields, 68 inside texts), hence 85 spans, well below 256.
    spans.reserve(256);
    int64_t fields = 0;
    for (auto _ : state) {
        for (const auto& row : rows) {
            spans.clear();
            const char* p = row.data();
            const char* end = p + row.size();
            for (;;) {
                const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
                // The rest after the last comma is a field too, even when empty: "a,,b" gives "a",
                // "" and "b".
                if (!comma) {
                    spans.emplace_back(p, static_cast<size_t>(end - p));
                    break;
                }
                spans.emplace_back(p, static_cast<size_t>(comma - p));
                p = comma + 1;
            }
            fields += static_cast<int64_t>(spans.size());
        }
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(rows));
}
BENCHMARK(BM_MemchrSplit)->Unit(benchmark::kMillisecond);

void BM_QRTStringSeparatedBy(benchmark::State& state) {
    const auto& rows = serviceRows();
    int64_t fields = 0;
    for (auto _ : state) {
        // The count comes from the size of the returned container, so the cost of building that
        // container is part of the time.
        for (const auto& row : rows) fields += static_cast<int64_t>(QRTStringSeparatedBy(row, ',').size());
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(rows));
}
BENCHMARK(BM_QRTStringSeparatedBy)->Unit(benchmark::kMillisecond);

// Reading the rows back out of one reply buffer, line by line.
void BM_ReadLineOverReply(benchmark::State& state) {
    const auto& rows = serviceRows();
    std::string reply;
    // The line ends add two bytes per row, which is why the rate below uses the size of the reply
    // and not totalBytes.
    for (const auto& r : rows) reply += r + "\r\n";
    int64_t lines = 0;
    for (auto _ : state) {
        // Reading moves the file to its end, so each iteration needs a new one; its construction
        // is timed along with the reading.
        CMemFile file(reply);
        while (!file.AtEnd()) {
            benchmark::DoNotOptimize(ReadLine(file));
            ++lines;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
    benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_ReadLineOverReply)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
