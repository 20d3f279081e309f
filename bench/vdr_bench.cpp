// Programming and deleting 200 timers on a real VDR three ways: through Vorlex (with all our
// checks and read-backs), with Debian's svdrpsend (one process and connection per command),
// and as raw SVDRP commands on one kept-open connection. Run by hand:
//   build-x/bench/vdr_bench            (medians of the repetitions are printed)
// The bench starts its own VDR on a free loopback port with a temporary configuration.
//
// One line gives the medians of BM_Vorlex and BM_RawSvdrp and their ratio (goal <= 1.5).
//
// BM_PvrRun: the PVR job processor with 200 new jobs against 200 timers on VDR (100 channels),
// beside its raw SVDRP floor on one connection: the channel list once, then per job the timer
// list its scan needs and the NEWT of its timer, in alternating rounds. One line gives the
// medians of both and their ratio. A line after it gives the ratio to the same floor sent with
// the run's own NEWT lines, whose aux field (the job's identity) VDR takes longer to handle.
//
// BM_FrozenVdrSession: a session on a VDR stopped with SIGSTOP (accepts, never answers): the
// open, the first channel call and the close, against one request limit plus a few seconds.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/PvrRunSetup.h"
#include "engine/vdr/SvdrpClient.h"
#include "engine/vdr/VdrTimer.h"
#include "platform/Registry.h"
#include "pvrapi/Vorlex.h"
#include "sync/GuidexLogger.h"
#include "tests/support/VorlexTime.h"
#include "tray/pvr/PvrxInterfaces.h"
#include "tray/pvr/PvrxProcessor.h"
// The fixture is test code, not a library; the bench builds it in.
#include "tests/support/VdrServer.cpp"

extern char** environ;

namespace {

constexpr int kTimers = 200;

velktest::VdrServer* g_vdr = nullptr;
std::string g_root;
// Each repetition's time (program and delete, s) of BM_Vorlex and BM_RawSvdrp.
std::vector<double> g_vorlexRuns, g_rawRuns;

// Timer i: channel 1, 5 minutes every 10 minutes from two hours ahead (no overlaps).
time_t StartOf(int i) { return (time(nullptr) / 3600 + 2) * 3600 + i * 600; }

std::string NewtLine(int i) {
    engine::vdr::VdrTimer t;
    t.flags = 1;
    t.channel = "S19.2E-1-1089-12003";
    engine::vdr::TimerFieldsFor(StartOf(i), StartOf(i) + 300, &t.day, &t.start, &t.stop);
    t.file = "Bench " + std::to_string(i);
    return "NEWT " + t.ToLine();
}

int IdFromReply(const std::string& text) {
    // "250 17 1:S19.2E-...": the number after the code
    if (text.size() < 5 || text.compare(0, 4, "250 ") != 0) return 0;
    return std::atoi(text.c_str() + 4);
}

VorlexDateTime When(time_t t) { return velktest::VorlexLocalTime(t); }

double Seconds(const timespec& a, const timespec& b) {
    return static_cast<double>(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
}

timespec Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

void BM_Vorlex(benchmark::State& state) {
    uint32_t session = 0;
    if (VorlexOpen(&session) != 0) {
        state.SkipWithError("VorlexOpen failed");
        return;
    }
    double program = 0, remove = 0;
    for (auto _ : state) {
        timespec t0 = Now();
        for (int i = 0; i < kTimers; ++i) {
            VorlexTimerRecording r;
            std::memset(&r, 0, sizeof r);
            r.version = VORLEX_VERSION_TIMER;
            r.start = When(StartOf(i));
            r.end = When(StartOf(i) + 300);
            r.recordingMode = 1;
            r.recordingType = 8;
            r.mappedCode = r.reservedCode = VORLEX_NO_CODE;
            r.channel.version = VORLEX_VERSION_CHANNEL;
            r.channel.chNumber = r.channel.displayNumber = 1;
            std::snprintf(r.title, sizeof r.title, "Bench %d", i);
            if (VorlexSetTimerRecording(session, &r) != 0) {
                state.SkipWithError("VorlexSetTimerRecording failed");
                break;
            }
        }
        timespec t1 = Now();
        // A delete takes an id of the session's last listing.
        std::vector<uint32_t> ids;
        VorlexTimerRecording r;
        std::memset(&r, 0, sizeof r);
        r.version = VORLEX_VERSION_TIMER;
        r.channel.version = VORLEX_VERSION_CHANNEL;
        r.start.version = r.end.version = VORLEX_VERSION_DATETIME;
        int32_t cursor = 0;
        for (int32_t rc = VorlexGetFirstTimerRecording(session, &cursor, &r); rc == 0;
             rc = VorlexGetNextTimerRecording(session, &cursor, &r))
            ids.push_back(r.id);
        for (uint32_t id : ids)
            if (VorlexDeleteTimerRecording(session, id) != 0) {
                state.SkipWithError("VorlexDeleteTimerRecording failed");
                break;
            }
        timespec t2 = Now();
        program += Seconds(t0, t1);
        remove += Seconds(t1, t2);
        g_vorlexRuns.push_back(Seconds(t0, t2));
    }
    VorlexClose(session);
    state.counters["program_ms_per_timer"] =
        benchmark::Counter(program * 1000 / kTimers, benchmark::Counter::kAvgIterations);
    state.counters["delete_ms_per_timer"] =
        benchmark::Counter(remove * 1000 / kTimers, benchmark::Counter::kAvgIterations);
}

// Runs svdrpsend with one command and returns its output.
std::string Svdrpsend(const std::string& command) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string port = std::to_string(g_vdr->port());
    std::vector<std::string> args = {"/usr/bin/svdrpsend", "-d", "127.0.0.1", "-p", port, command};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while (rc == 0 && (n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    if (rc == 0) waitpid(pid, nullptr, 0);
    return text;
}

void BM_Svdrpsend(benchmark::State& state) {
    double program = 0, remove = 0;
    for (auto _ : state) {
        std::vector<int> ids;
        timespec t0 = Now();
        for (int i = 0; i < kTimers; ++i) {
            // The output holds the greeting line first, then NEWT's reply.
            std::string out = Svdrpsend(NewtLine(i));
            auto line = out.find("\n250 ");
            int id = line == std::string::npos ? 0 : IdFromReply(out.substr(line + 1));
            if (id == 0) {
                state.SkipWithError(("svdrpsend NEWT failed: " + out).c_str());
                break;
            }
            ids.push_back(id);
        }
        timespec t1 = Now();
        for (int id : ids) Svdrpsend("DELT " + std::to_string(id));
        timespec t2 = Now();
        program += Seconds(t0, t1);
        remove += Seconds(t1, t2);
    }
    state.counters["program_ms_per_timer"] =
        benchmark::Counter(program * 1000 / kTimers, benchmark::Counter::kAvgIterations);
    state.counters["delete_ms_per_timer"] =
        benchmark::Counter(remove * 1000 / kTimers, benchmark::Counter::kAvgIterations);
}

void BM_RawSvdrp(benchmark::State& state) {
    engine::vdr::SvdrpClient client("127.0.0.1", g_vdr->port());
    std::string error;
    if (!client.connect(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double program = 0, remove = 0;
    for (auto _ : state) {
        std::vector<int> ids;
        engine::vdr::SvdrpReply reply;
        timespec t0 = Now();
        for (int i = 0; i < kTimers; ++i) {
            if (!client.command(NewtLine(i), reply, false, &error) || reply.code != 250) {
                state.SkipWithError(("NEWT failed: " + error + reply.text()).c_str());
                break;
            }
            ids.push_back(std::atoi(reply.lines[0].c_str()));
        }
        timespec t1 = Now();
        for (int id : ids) client.command("DELT " + std::to_string(id), reply, false, &error);
        timespec t2 = Now();
        program += Seconds(t0, t1);
        remove += Seconds(t1, t2);
        g_rawRuns.push_back(Seconds(t0, t2));
    }
    state.counters["program_ms_per_timer"] =
        benchmark::Counter(program * 1000 / kTimers, benchmark::Counter::kAvgIterations);
    state.counters["delete_ms_per_timer"] =
        benchmark::Counter(remove * 1000 / kTimers, benchmark::Counter::kAvgIterations);
}

// The run's channels follow VDR's own six: channel 6 + N carries service channel N.
constexpr int kRunChannels = 100;
constexpr int kRunJobs = 200;
constexpr int kFirstRunChannel = 7;

std::string RunChannelsConf() {
    std::string conf = velktest::VdrServer::defaultChannels();
    for (int n = 1; n <= kRunChannels; ++n)
        conf += "Bench " + std::to_string(n) + ";Test:12187:HC34M2S0:S19.2E:27500:" +
                std::to_string(1000 + n) + "=2:" + std::to_string(2000 + n) + "=deu@3:0:0:" +
                std::to_string(30000 + n) + ":1:1089:0\n";
    return conf;
}

std::string RunNewt(int channel, time_t start, const std::string& title) {
    engine::vdr::VdrTimer t;
    t.flags = 1;
    t.channel = "S19.2E-1-1089-" + std::to_string(30000 + channel);
    engine::vdr::TimerFieldsFor(start, start + pvrbench::kSlot / 2, &t.day, &t.start, &t.stop);
    t.file = title;
    return "NEWT " + t.ToLine();
}

// CPU seconds of the calling thread, and of the whole process (threads that have ended
// included).
double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Deletes every timer VDR holds.
void DeleteAllTimers(engine::vdr::SvdrpClient& client) {
    engine::vdr::SvdrpReply reply;
    std::string error;
    if (!client.command("LSTT", reply, true, &error) || reply.code != 250) return;
    std::vector<int> ids;
    for (const auto& line : reply.lines) ids.push_back(std::atoi(line.c_str()));
    for (int id : ids) client.command("DELT " + std::to_string(id), reply, false, &error);
}

bool SetInstall(const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (VelkRegCreateKey(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\Install", KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return false;
    RegStatus rc = VelkRegSetValue(key, name, REG_SZ, value.c_str(),
                                   static_cast<uint32_t>(value.size() + 1));
    VelkRegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Installation settings that point Vorlex at our VDR, below the current root.
bool PointAtVdr() {
    return SetInstall("pvrEngine", "vdr") && SetInstall("vdrHost", "127.0.0.1") &&
           SetInstall("vdrPort", std::to_string(g_vdr->port()));
}

// A whole installation below a fresh root for one round, pointed at our VDR; the bench's own
// root comes back with the end of the round.
class RoundRoot {
public:
    RoundRoot() {
        std::string base = g_root + "/round-XXXXXX";
        if (char* made = ::mkdtemp(base.data())) path_ = made;
        ::setenv("VELKFORPC_ROOT", path_.c_str(), 1);
    }
    ~RoundRoot() {
        ::setenv("VELKFORPC_ROOT", g_root.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

private:
    std::string path_;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One round: a processor run from fresh stores, then its floor on one connection. Both are
// timed; false with a message when the run did not do the work.
struct RoundFigures {
    double run = 0, floor = 0, runCpu = 0, runMainCpu = 0, floorCpu = 0;
    int floorStalls = 0;  // floor commands VDR held for 50 ms or more
    // The floor again with the run's own NEWT lines, the job's identity in their aux field
    // included, which VDR takes longer to make and to list.
    double ownLinesFloor = 0;
};

// The NEWT lines of the run's timers from a listing that follows the local ones: channel by
// id, as the run sends them.
std::vector<std::string> RunNewtLines(const std::vector<std::string>& listed, size_t from) {
    std::vector<std::string> out;
    for (size_t k = from; k < listed.size(); ++k) {
        engine::vdr::VdrTimer t;
        if (!engine::vdr::ParseTimerLine(listed[k], &t)) continue;
        const int service = std::atoi(t.channel.c_str()) - (kFirstRunChannel - 1);
        t.channel = "S19.2E-1-1089-" + std::to_string(30000 + service);
        out.push_back("NEWT " + t.ToLine());
    }
    return out;
}

bool PvrRunRound(benchmark::State& state, engine::vdr::SvdrpClient& client, RoundFigures& out,
                 std::string& why) {
    using namespace engine::vdr;
    SvdrpReply reply;
    std::string error;
    RoundRoot root;
    if (!PointAtVdr()) return why = "cannot write the installation settings", false;
    pvrbench::UpNetwork network;
    velksim::ServiceSim service;
    const time_t base = pvrbench::BaseTime();
    if (!pvrbench::PrepareService(kRunJobs, kRunChannels, base, service, why) ||
        !pvrbench::AssignChannels(kRunChannels, why, kFirstRunChannel - 1))
        return false;
    DeleteAllTimers(client);
    // The local timers, one between each two jobs.
    for (int i = 0; i < kRunJobs; ++i)
        client.command(RunNewt(1 + i % kRunChannels, base + (2L * i + 1) * pvrbench::kSlot,
                               "Local " + std::to_string(i)),
                       reply, false, &error);
    // VDR serves its connections in turn and waits 100 ms on each idle one for more input, so
    // an idle connection of ours would slow the run's answers; the floor runs alone on its
    // connection too. The next command connects again.
    client.close();
    {
        pvrbench::HeadlessRun headless;
        if (!headless.open()) return why = "VorlexOpen failed", false;
        state.ResumeTiming();
        const double cpu0 = ProcessCpu(), main0 = ThreadCpu();
        timespec t0 = Now();
        const int rc = PvrxProcessJobs(headless.context);
        out.run = Seconds(t0, Now());
        state.PauseTiming();
        out.runCpu = ProcessCpu() - cpu0;
        out.runMainCpu = ThreadCpu() - main0;
        if (rc != 0) return why = "run returned " + std::to_string(rc), false;
    }
    client.command("LSTT", reply, true, &error);
    const size_t added = reply.lines.size() - kRunJobs;
    if (added != static_cast<size_t>(kRunJobs))
        return why = "run added " + std::to_string(added) + " timers", false;

    // The floor: the same listings and NEWTs on one connection, from the same local timers.
    const std::vector<std::string> ownLines = RunNewtLines(reply.lines, kRunJobs);
    std::vector<int> ids;
    for (const auto& line : reply.lines) ids.push_back(std::atoi(line.c_str()));
    for (size_t k = kRunJobs; k < ids.size(); ++k)
        client.command("DELT " + std::to_string(ids[k]), reply, false, &error);
    const double floor0 = ThreadCpu();
    timespec f0 = Now();
    client.command("LSTC :ids", reply, true, &error);
    for (int i = 0; i < kRunJobs; ++i) {
        timespec c0 = Now();
        client.command("LSTT", reply, true, &error);
        client.command(RunNewt(1 + i % kRunChannels, base + 2L * i * pvrbench::kSlot,
                               "Job " + std::to_string(i)),
                       reply, false, &error);
        if (Seconds(c0, Now()) >= 0.05) ++out.floorStalls;
    }
    out.floor = Seconds(f0, Now());
    out.floorCpu = ThreadCpu() - floor0;

    // Beside it: the same with the run's own NEWT lines, from the same local timers again.
    client.command("LSTT", reply, true, &error);
    ids.clear();
    for (const auto& line : reply.lines) ids.push_back(std::atoi(line.c_str()));
    for (size_t k = kRunJobs; k < ids.size(); ++k)
        client.command("DELT " + std::to_string(ids[k]), reply, false, &error);
    timespec o0 = Now();
    client.command("LSTC :ids", reply, true, &error);
    for (const std::string& line : ownLines) {
        client.command("LSTT", reply, true, &error);
        client.command(line, reply, false, &error);
    }
    out.ownLinesFloor = Seconds(o0, Now());
    DeleteAllTimers(client);
    if (ownLines.size() != static_cast<size_t>(kRunJobs))
        return why = "run listed " + std::to_string(ownLines.size()) + " timers of its own", false;
    return true;
}

// VDR now and then holds a command for about 100 ms, and the machine's wake-ups swing, so
// one pair of timings can land anywhere between 0.7 and 2.5 times. Rounds of run and floor
// alternate, and the ratio is that of their medians. The case's time is the rounds' runs.
constexpr int kPvrRunRounds = 5;

void BM_PvrRun(benchmark::State& state) {
    using namespace engine::vdr;
    SvdrpClient client("127.0.0.1", g_vdr->port());
    std::string error;
    if (!client.connect(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<RoundFigures> rounds;
        std::string why;
        for (int r = 0; r < kPvrRunRounds; ++r) {
            RoundFigures f;
            if (!PvrRunRound(state, client, f, why)) break;
            rounds.push_back(f);
        }
        if (rounds.size() != static_cast<size_t>(kPvrRunRounds)) {
            state.SkipWithError(why.c_str());
            break;
        }
        std::vector<double> runs, floors, cpus, mainCpus, floorCpus, ownFloors;
        std::string each;
        for (const auto& f : rounds) {
            runs.push_back(f.run), floors.push_back(f.floor);
            cpus.push_back(f.runCpu), mainCpus.push_back(f.runMainCpu);
            floorCpus.push_back(f.floorCpu);
            ownFloors.push_back(f.ownLinesFloor);
            char text[96];
            std::snprintf(text, sizeof text, "%s%.3f/%.3f (%d)", each.empty() ? "" : ", ", f.run,
                          f.floor, f.floorStalls);
            each += text;
        }
        const double run = Median(runs), floor = Median(floors);
        const double ratio = floor > 0 ? run / floor : 0;
        state.counters["run_s"] = run;
        state.counters["floor_s"] = floor;
        state.counters["vs_floor"] = ratio;
        std::printf("vdr run %d jobs x %d timers: run %.3f s, raw SVDRP floor %.3f s (LSTC, then LSTT"
                    " and NEWT per job), run/floor %.2f (goal <= 1.2): %s\n",
                    kRunJobs, kRunJobs, run, floor, ratio, ratio <= 1.2 ? "met" : "NOT met");
        std::printf("vdr run rounds, run/floor s (floor commands VDR held 50 ms or more): %s;"
                    " medians of %d\n", each.c_str(), kPvrRunRounds);
        // CPU moves less than wall time on a busy machine: the run's own threads against the
        // floor's one.
        std::printf("vdr run CPU: %.3f s (processor thread %.3f s, others %.3f s), floor CPU %.3f s\n",
                    Median(cpus), Median(mainCpus), Median(cpus) - Median(mainCpus),
                    Median(floorCpus));
        const double ownFloor = Median(ownFloors);
        std::printf("vdr run beside a floor with the run's own NEWT lines (the job's identity in aux): floor"
                    " %.3f s, run/floor %.2f\n",
                    ownFloor, ownFloor > 0 ? run / ownFloor : 0);
        std::fflush(stdout);
        state.ResumeTiming();
    }
}

// A VDR that accepts connections and never answers (SIGSTOP): what one session costs its
// caller, opened, asked for its channels once, and closed, against the goal of one request
// limit (15 s) plus a few seconds. The open must not wait on VDR at all.
void BM_FrozenVdrSession(benchmark::State& state) {
    for (auto _ : state) {
        if (kill(g_vdr->pid(), SIGSTOP) != 0) {
            state.SkipWithError("cannot stop VDR");
            break;
        }
        const timespec t0 = Now();
        uint32_t session = 0;
        const int32_t opened = VorlexOpen(&session);
        const timespec t1 = Now();
        VorlexChannel c;
        std::memset(&c, 0, sizeof c);
        c.version = VORLEX_VERSION_CHANNEL;
        int32_t cursor = 0;
        const int32_t listed = opened == 0 ? VorlexGetFirstChannel(session, &cursor, &c) : opened;
        const timespec t2 = Now();
        if (opened == 0) VorlexClose(session);
        const timespec t3 = Now();
        kill(g_vdr->pid(), SIGCONT);
        const double total = Seconds(t0, t3);
        state.counters["open_s"] = Seconds(t0, t1);
        state.counters["call_s"] = Seconds(t1, t2);
        state.counters["close_s"] = Seconds(t2, t3);
        std::printf("frozen vdr session: open %.1f s, first call %.1f s (result %d), close %.1f s, total %.1f s"
                    " (goal <= 15 s + 3 s): %s\n",
                    Seconds(t0, t1), Seconds(t1, t2), listed, Seconds(t2, t3), total, total <= 18 ? "met" : "NOT met");
        std::fflush(stdout);
    }
}

BENCHMARK(BM_Vorlex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Svdrpsend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)
    ->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawSvdrp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PvrRun)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FrozenVdrSession)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string why;
    if (!velktest::VdrServer::available(&why)) {
        std::fprintf(stderr, "vdr_bench: %s\n", why.c_str());
        return 1;
    }
    // A whole installation below a temporary folder, pointing Vorlex at our VDR.
    char root[] = "/tmp/velk-vdrbench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    g_root = root;
    setenv("VELKFORPC_ROOT", root, 1);
    velktest::VdrServer vdr(RunChannelsConf());
    if (!vdr.start(&why)) {
        std::fprintf(stderr, "vdr_bench: VDR did not start: %s\n", why.c_str());
        return 1;
    }
    g_vdr = &vdr;
    if (!PointAtVdr()) {
        std::fprintf(stderr, "vdr_bench: cannot write the installation settings below %s\n", root);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (!g_vorlexRuns.empty() && !g_rawRuns.empty()) {
        const double vorlex = Median(g_vorlexRuns), raw = Median(g_rawRuns);
        const double ratio = raw > 0 ? vorlex / raw : 0;
        std::printf("vdr %d timers set and deleted: Vorlex %.1f ms, raw SVDRP on one connection %.1f ms"
                    " (medians of %zu and %zu), Vorlex/raw %.2f (goal <= 1.5): %s\n",
                    kTimers, vorlex * 1000, raw * 1000, g_vorlexRuns.size(), g_rawRuns.size(), ratio,
                    ratio <= 1.5 ? "met" : "NOT met");
        std::fflush(stdout);
    }
    benchmark::Shutdown();
    vdr.stop(false);
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return 0;
}
