// The simulated recorder: its rules, its state file shared between processes, its objects and
// its verdicts arriving on a thread of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngineFactory.h"
#include "engine/PropertyIds.h"
#include "engine/sim/SimControl.h"
#include "engine/sim/SimRules.h"
#include "engine/sim/SimState.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/support/TempRoot.h"

using namespace engine;
using namespace engine::sim;

namespace {

DateValue At(const char* text) {
    DateValue d;
    EXPECT_TRUE(ParseSimDate(text, &d)) << text;
    return d;
}

SimItem Item(const char* start, const char* end, int channel = 1, int32_t mode = 2) {
    SimItem i;
    i.start = At(start);
    i.end = At(end);
    i.channelId = channel * 100000;
    i.mode = mode;
    return i;
}

TEST(SimRules, VerdictsOfANewReservation) {
    SimState s = DefaultSimState();
    s.channels.push_back({700000, 0x20, "dark", "", 0, 0});
    s.tuners = 2;
    s.reservations.push_back(Item("2026-06-01 20:00", "2026-06-01 22:00", 1));
    s.reservations.push_back(Item("2026-06-01 21:00", "2026-06-01 23:00", 2));
    const time_t now = SimToTime(At("2026-06-01 12:00"));
    struct Case {
        const char* what;
        SimItem item;
        int32_t want;
    } cases[] = {
        {"fine", Item("2026-06-01 13:00", "2026-06-01 14:00"), kStatusOk},
        {"end before start", Item("2026-06-01 14:00", "2026-06-01 13:00"), kStatusBadTime},
        {"no dates", SimItem(), kStatusBadTime},
        {"passed", Item("2026-06-01 10:00", "2026-06-01 11:59"), kStatusPassed},
        {"ends within two minutes", Item("2026-06-01 11:00", "2026-06-01 12:01"), kStatusEndTooClose},
        {"already running", Item("2026-06-01 11:00", "2026-06-01 13:00"), kStatusStartTooClose},
        {"starts within a minute", Item("2026-06-01 12:00:30", "2026-06-01 13:00"), kStatusStartTooClose},
        {"one minute ahead", Item("2026-06-01 12:01", "2026-06-01 13:00"), kStatusOk},
        {"31 days ahead", Item("2026-07-02 12:00", "2026-07-02 13:00"), kStatusOk},
        {"too far", Item("2026-07-02 12:01", "2026-07-02 13:00"), kStatusStartTooFar},
        {"24 hours", Item("2026-06-02 13:00", "2026-06-03 13:00"), kStatusOk},
        {"too long", Item("2026-06-02 13:00", "2026-06-03 13:01"), kStatusTooLong},
        {"too short", Item("2026-06-01 13:00", "2026-06-01 13:01:59"), kStatusTooShort},
        {"malformed channel", Item("2026-06-01 13:00", "2026-06-01 14:00", 0), kStatusBadChannel},
        {"unknown channel", Item("2026-06-01 13:00", "2026-06-01 14:00", 9), kStatusChannelNotAvailable},
        {"unusable channel", Item("2026-06-01 13:00", "2026-06-01 14:00", 7), kStatusChannelNotAvailable},
        {"unknown mode", Item("2026-06-01 13:00", "2026-06-01 14:00", 1, 3), kStatusUnknownMode},
        {"third at once", Item("2026-06-01 21:30", "2026-06-01 21:45"), kStatusConflict},
        {"touching the end", Item("2026-06-01 22:00", "2026-06-01 22:30"), kStatusOk},
        {"between the two", Item("2026-06-01 19:00", "2026-06-01 20:59"), kStatusOk},
    };
    cases[13].item.channelId = 150000;
    for (const Case& c : cases) EXPECT_EQ(c.want, SimCheckReservation(s, c.item, now)) << c.what;

    s.diskFree = 3600ull * 500000;  // one hour at standard quality
    EXPECT_EQ(kStatusOk, SimCheckReservation(s, Item("2026-06-01 13:00", "2026-06-01 14:00"), now));
    EXPECT_EQ(kStatusNoCapacity,
              SimCheckReservation(s, Item("2026-06-01 13:00", "2026-06-01 14:01"), now));
    EXPECT_EQ(kStatusNoCapacity,
              SimCheckReservation(s, Item("2026-06-01 13:00", "2026-06-01 14:00", 1, 4), now));
}

TEST(SimState, FileRoundTripAndDefaults) {
    velktest::TempRoot root;
    SimState s;
    ASSERT_TRUE(LoadSimState(&s));
    EXPECT_EQ(6u, s.channels.size());  // a fresh recorder
    EXPECT_EQ(VelkEngineStateDir() + "/simengine.json", SimStateFile());

    ASSERT_TRUE(SimReset(false));
    ASSERT_TRUE(SimAddChannel(12, "Zw\xC3\xB6lf", "d", 3));
    std::string key;
    ASSERT_TRUE(SimAddTimer(12, "2030-01-02 20:15", "2030-01-02 21:00", "Titel \"quoted\"\ttab", &key, 4, "m"));
    EXPECT_EQ("SIM000001", key);
    ASSERT_TRUE(SimAddRecording(12, "2020-01-02T20:15:00", "2020-01-02T21:00:00", "old", &key));
    EXPECT_EQ("REC000002", key);
    ASSERT_TRUE(SimSetFault("forceStatus", "weird"));
    ASSERT_TRUE(SimSetFault("slowMs", "5"));
    ASSERT_TRUE(SimSetRule("now", "2030-01-01 10:00"));
    ASSERT_TRUE(SimSetDisk(10, 20));

    ASSERT_TRUE(LoadSimState(&s));
    ASSERT_EQ(1u, s.channels.size());
    EXPECT_EQ("Zw\xC3\xB6lf", s.channels[0].name);
    ASSERT_EQ(1u, s.reservations.size());
    EXPECT_EQ("Titel \"quoted\"\ttab", s.reservations[0].title);
    EXPECT_EQ(At("2030-01-02 20:15"), s.reservations[0].start);
    EXPECT_EQ(4, s.reservations[0].mode);
    EXPECT_EQ(1u, s.recordings.size());
    EXPECT_EQ(Variant::String("weird"), s.faults.forceStatus);
    EXPECT_EQ(5, s.faults.slowMs);
    EXPECT_EQ("2030-01-01T10:00:00", s.rules.now);
    EXPECT_EQ(10u, s.diskFree);
    EXPECT_EQ(3u, s.nextKey);

    SimState back;
    ASSERT_TRUE(SimStateFromJson(SimStateToJson(s), &back, nullptr));
    EXPECT_EQ(SimStateToJson(s), SimStateToJson(back));
}

TEST(SimState, BadInputIsRefusedWithAReason) {
    velktest::TempRoot root;
    ASSERT_TRUE(SimReset(false));
    std::string error;
    EXPECT_FALSE(SimAddTimer(5, "2030-01-02 20:15", "2030-01-02 21:00", "t", nullptr, 2, "", &error));
    EXPECT_EQ("no channel 5", error);
    EXPECT_FALSE(SimAddTimer(5, "2030-02-30 20:15", "2030-01-02 21:00", "t", nullptr, 2, "", &error));
    EXPECT_NE(std::string::npos, error.find("bad start time"));
    EXPECT_FALSE(SimSetFault("noSuchSwitch", "1", &error));
    EXPECT_NE(std::string::npos, error.find("unknown fault switch"));
    EXPECT_FALSE(SimSetFault("slowMs", "fast", &error));
    EXPECT_FALSE(SimSetRule("now", "tomorrow", &error));
    EXPECT_FALSE(SimRemoveChannel(77, &error));

    // A broken file reads as a fresh recorder and says why; a change refuses to overwrite it.
    std::ofstream(SimStateFile()) << "{ not json";
    SimState s;
    EXPECT_FALSE(LoadSimState(&s, &error));
    EXPECT_NE(std::string::npos, error.find("simengine.json"));
    EXPECT_EQ(6u, s.channels.size());
    EXPECT_FALSE(SimAddChannel(3, "x", "", 1, &error));
}

TEST(SimState, TwoProcessesChangingAtOnceLoseNothing) {
    velktest::TempRoot root;
    ASSERT_TRUE(SimReset(false));
    const int perProcess = 40;
    pid_t child = fork();
    ASSERT_NE(-1, child);
    const int base = child == 0 ? 1000 : 2000;
    bool ok = true;
    for (int i = 0; i < perProcess; ++i) ok = SimAddChannel(base + i, "c", "", 1) && ok;
    if (child == 0) _exit(ok ? 0 : 1);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    SimState s;
    ASSERT_TRUE(LoadSimState(&s));
    EXPECT_EQ(size_t(2 * perProcess), s.channels.size());
}

// A sink that counts verdicts and notes the thread they came on.
class Sink final : public EngineObject<SchedulerEvents> {
public:
    HRESULT OnEvent(int32_t arg, const Variant& status, int32_t, int32_t, int32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        args.push_back(arg);
        statuses.push_back(status);
        thread = std::this_thread::get_id();
        return S_OK;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses.size();
    }
    std::mutex mutex;
    std::vector<int32_t> args;
    std::vector<Variant> statuses;
    std::thread::id thread;
};

class SimObjects : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SimReset(true));
        ASSERT_TRUE(Succeeded(CreateInstance(CLSID_RecScheduler, CLSCTX_ALL_SERVERS, &scheduler_)));
        ASSERT_TRUE(Succeeded(scheduler_->Advise(SchedulerEvents::kIID, sink_)));
    }
    void TearDown() override {
        scheduler_.Reset();
        sink_->Release();
    }

    ComPtr<Reservation> NewReservation(const char* start, const char* end, int channel = 2) {
        ComPtr<Reservation> r;
        EXPECT_TRUE(Succeeded(CreateInstance(CLSID_Reservation, CLSCTX_INPROC_SERVER, &r)));
        r->PutProperty(kPropChannelId, Variant::Int(channel * 100000));
        r->PutProperty(kPropChannelFlags, Variant::Int(1));
        r->PutProperty(kPropStart, Variant::Date(At(start)));
        r->PutProperty(kPropEnd, Variant::Date(At(end)));
        r->PutProperty(kPropRecordingMode, Variant::Int(2));
        r->PutProperty(kPropTitle, Variant::String("t"));
        return r;
    }

    velktest::TempRoot root_;
    Sink* sink_ = new Sink;
    ComPtr<RecScheduler> scheduler_;
};

TEST_F(SimObjects, VerdictsComeOnTheEngineThreadAfterTheCall) {
    ASSERT_TRUE(SimSetRule("now", "2030-01-01 10:00"));
    Variant key;
    auto good = NewReservation("2030-01-01 20:00", "2030-01-01 21:00");
    ASSERT_EQ(S_OK, scheduler_->AddReservation(Reservation::kIID, good.get(), &key));
    EXPECT_EQ(Variant::String("SIM000001"), key);
    auto past = NewReservation("2029-12-31 20:00", "2029-12-31 21:00");
    ASSERT_EQ(S_OK, scheduler_->AddReservation(Reservation::kIID, past.get(), &key));
    ASSERT_TRUE(velktest::waitFor([&] { return sink_->count() == 2; }));
    EXPECT_EQ((std::vector<int32_t>{1, 2}), sink_->args);
    EXPECT_EQ(Variant::Int(0), sink_->statuses[0]);
    EXPECT_EQ(Variant::Int(kStatusPassed), sink_->statuses[1]);
    EXPECT_NE(std::this_thread::get_id(), sink_->thread);

    ASSERT_EQ(S_OK, scheduler_->DeleteReservation(Variant::String("SIM000001")));
    EXPECT_TRUE(Failed(scheduler_->DeleteReservation(Variant::String("SIM000001"))));
    ASSERT_TRUE(velktest::waitFor([&] { return sink_->count() == 3; }));
    SimState s;
    ASSERT_TRUE(LoadSimState(&s));
    EXPECT_TRUE(s.reservations.empty());
}

TEST_F(SimObjects, NoVerdictAfterTheSchedulerIsReleased) {
    ASSERT_TRUE(SimSetRule("now", "2030-01-01 10:00"));
    ASSERT_TRUE(SimSetFault("verdictDelayMs", "100"));
    Variant key;
    auto r = NewReservation("2030-01-01 20:00", "2030-01-01 21:00");
    ASSERT_EQ(S_OK, scheduler_->AddReservation(Reservation::kIID, r.get(), &key));
    // Keep the engine alive through another object, so that its verdict thread runs on.
    ComPtr<RecStorage> storage;
    ASSERT_TRUE(Succeeded(CreateInstance(CLSID_RecStorage, CLSCTX_ALL_SERVERS, &storage)));
    scheduler_.Reset();
    // A later verdict of a second scheduler shows that the first one's time has passed.
    ComPtr<RecScheduler> second;
    ASSERT_TRUE(Succeeded(CreateInstance(CLSID_RecScheduler, CLSCTX_ALL_SERVERS, &second)));
    Sink* other = new Sink;
    ASSERT_EQ(S_OK, second->Advise(SchedulerEvents::kIID, other));
    ASSERT_TRUE(SimSetFault("verdictDelayMs", "300"));
    auto r2 = NewReservation("2030-01-01 22:00", "2030-01-01 23:00");
    ASSERT_EQ(S_OK, second->AddReservation(Reservation::kIID, r2.get(), &key));
    ASSERT_TRUE(velktest::waitFor([&] { return other->count() == 1; }));
    EXPECT_EQ(0u, sink_->count());
    second.Reset();
    other->Release();
}

TEST_F(SimObjects, ClassesContextsAndFaults) {
    ComPtr<RecorderStatus> status;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateInstance(CLSID_RecorderStatus, CLSCTX_INPROC_SERVER, &status));
    EXPECT_TRUE(Succeeded(CreateInstance(CLSID_RecorderStatus, CLSCTX_LOCAL_SERVER, &status)));
    ComPtr<Reservation> res;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateInstance(CLSID_Reservation, CLSCTX_LOCAL_SERVER, &res));
    ComPtr<ItemList> list;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateInstance(Guid::Parse("00000000-0000-0000-0000-000000000001"),
                                                  CLSCTX_ALL_SERVERS, &list));
    ComPtr<RecStorage> storage;
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_RecStorage, nullptr, CLSCTX_ALL_SERVERS,
                                              ItemList::kIID, storage.PutVoid()));
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_RecStorage, status.get(),
                                                      CLSCTX_ALL_SERVERS, RecStorage::kIID,
                                                      storage.PutVoid()));

    ASSERT_TRUE(SimSetFault("refuseStart", "1"));
    ComPtr<RecScheduler> refused;
    EXPECT_TRUE(Failed(CreateInstance(CLSID_RecScheduler, CLSCTX_ALL_SERVERS, &refused)));
    EXPECT_FALSE(refused);

    ComPtr<ChannelSource> channels;
    ASSERT_TRUE(Succeeded(CreateInstance(CLSID_ChannelSource, CLSCTX_ALL_SERVERS, &channels)));
    ComPtr<Unknown> answer;
    EXPECT_EQ(E_UNEXPECTED, channels->GetChannels(0, ItemList::kIID, answer.PutVoid()));
    ASSERT_EQ(S_OK, channels->Open());
    ASSERT_EQ(S_OK, channels->GetChannels(0, ItemList::kIID, answer.PutVoid()));
    ASSERT_TRUE(SimSetFault("failLists", "1"));
    EXPECT_EQ(E_FAIL, channels->GetChannels(0, ItemList::kIID, answer.PutVoid()));
}

TEST(EngineFactory, EngineChosenFromTheInstallationSetting) {
    velktest::TempRoot root;
    EXPECT_EQ("sim", ReadEngineSettings().engine);
    EXPECT_EQ("localhost", ReadEngineSettings().vdrHost);
    EXPECT_EQ(6419, ReadEngineSettings().vdrPort);

    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, VelkRegCreateKey(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\Install",
                                              KEY_ALL_ACCESS, &key));
    auto set = [&](const char* name, const std::string& v) {
        ASSERT_EQ(ERROR_SUCCESS, VelkRegSetValue(key, name, REG_SZ, v.c_str(), uint32_t(v.size() + 1)));
    };
    set("pvrEngine", "vdr");
    set("vdrHost", "192.0.2.1");
    set("vdrPort", "70000");  // unusable: the default stays
    EngineSettings s = ReadEngineSettings();
    EXPECT_EQ("vdr", s.engine);
    EXPECT_EQ("192.0.2.1", s.vdrHost);
    EXPECT_EQ(6419, s.vdrPort);
    set("vdrPort", "2001");
    EXPECT_EQ(2001, ReadEngineSettings().vdrPort);

    set("pvrEngine", "nonesuch");
    ComPtr<RecStorage> storage;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateInstance(CLSID_RecStorage, CLSCTX_ALL_SERVERS, &storage));

    // A registered engine is chosen by name, and one server serves while its objects live.
    std::atomic<int> made{0};
    RegisterEngine("counted", [&](const EngineSettings& st) -> std::shared_ptr<EngineServer> {
        ++made;
        return CreateSimEngineServer(st);
    });
    set("pvrEngine", "counted");
    ComPtr<RecStorage> a, b;
    ASSERT_TRUE(Succeeded(CreateInstance(CLSID_RecStorage, CLSCTX_ALL_SERVERS, &a)));
    ASSERT_TRUE(Succeeded(CreateInstance(CLSID_RecStorage, CLSCTX_ALL_SERVERS, &b)));
    EXPECT_EQ(1, made.load());
    a.Reset();
    b.Reset();
    ASSERT_TRUE(Succeeded(CreateInstance(CLSID_RecStorage, CLSCTX_ALL_SERVERS, &a)));
    EXPECT_EQ(2, made.load());
    RegisterEngine("counted", nullptr);
    VelkRegCloseKey(key);
}

// The file as the JSON library's pretty printer lays it out: what earlier versions wrote and
// what "sim-show" has always printed.
std::string LibraryLayout(const SimState& s) {
    using nlohmann::json;
    auto item = [](const SimItem& i) {
        return json{{"key", i.key}, {"channelId", i.channelId}, {"channelFlags", i.channelFlags},
                    {"channelName", i.channelName}, {"p158", i.p158}, {"p11150", i.p11150},
                    {"start", FormatSimDate(i.start)}, {"end", FormatSimDate(i.end)},
                    {"title", i.title}, {"memo", i.memo}, {"code", i.code}, {"mode", i.mode},
                    {"type", i.type}};
    };
    json j;
    j["version"] = 1;
    j["nextKey"] = s.nextKey;
    j["tuners"] = s.tuners;
    j["disk"] = {{"free", s.diskFree}, {"total", s.diskTotal}};
    j["channels"] = json::array();
    for (const SimChannel& c : s.channels)
        j["channels"].push_back({{"id", c.id}, {"flags", c.flags}, {"name", c.name},
                                 {"detail", c.detail}, {"p158", c.p158}, {"p11150", c.p11150}});
    j["reservations"] = json::array();
    for (const SimItem& i : s.reservations) j["reservations"].push_back(item(i));
    j["recordings"] = json::array();
    for (const SimItem& i : s.recordings) j["recordings"].push_back(item(i));
    j["status"] = json::array();
    for (const SimStatusEntry& e : s.status)
        j["status"].push_back({{"kind", e.kind}, {"state", e.state}, {"name", e.name}});
    const SimFaults& f = s.faults;
    json force = f.forceStatus.type() == VT_BSTR    ? json(f.forceStatus.text())
                 : f.forceStatus.type() == VT_EMPTY ? json(nullptr)
                                                    : json(f.forceStatus.integer());
    j["faults"] = {{"slowMs", f.slowMs}, {"startDelayMs", f.startDelayMs},
                   {"verdictDelayMs", f.verdictDelayMs}, {"refuseStart", f.refuseStart},
                   {"loseVerdicts", f.loseVerdicts}, {"doubleVerdicts", f.doubleVerdicts},
                   {"failLists", f.failLists}, {"failDisk", f.failDisk}, {"forceStatus", force}};
    const SimRules& r = s.rules;
    j["rules"] = {{"maxAheadDays", r.maxAheadDays}, {"startLeadSeconds", r.startLeadSeconds},
                  {"endLeadSeconds", r.endLeadSeconds}, {"maxDurationMinutes", r.maxDurationMinutes},
                  {"minDurationSeconds", r.minDurationSeconds}, {"rateHigh", r.rateHigh},
                  {"rateStandard", r.rateStandard}, {"rateLow", r.rateLow}, {"now", r.now}};
    return j.dump(1, '\t', false, json::error_handler_t::replace) + "\n";
}

TEST(SimState, FileLayoutStaysAsTheLibraryWroteIt) {
    const std::vector<std::string> texts = {
        "plain", "", "Titel \"quoted\"\ttab", "back\\slash", "line\nbreak\r", "ctl\x01\x1f",
        "del\x7f", "Zw\xC3\xB6lf \xE2\x82\xAC", "broken \xff\xfe utf-8", "cut \xC3"};
    const std::vector<Variant> forced = {Variant(), Variant::Int(-824), Variant::String("weird \"x\"")};
    for (size_t n = 0; n < texts.size(); ++n) {
        SimState s = DefaultSimState();
        const std::string& t = texts[n];
        s.channels[0].name = t;
        s.channels[1].detail = t;
        SimItem i;
        i.key = "SIM" + t;
        i.title = t;
        i.memo = t + t;
        i.channelName = t;
        i.code = n % 2 ? t : "";
        i.start = At("2030-01-02 20:15");
        i.end = At("2030-01-02 21:15");
        i.mode = -4;
        s.reservations = {i, i};
        if (n % 3 == 0) s.recordings = {i};
        if (n % 2 == 0) s.status = {{4096, 24577, t}};
        s.faults.forceStatus = forced[n % forced.size()];
        s.faults.refuseStart = n % 2 == 1;
        s.rules.now = t;
        s.nextKey = 18446744073709551615ull - n;
        s.diskFree = n;
        EXPECT_EQ(LibraryLayout(s), SimStateToJson(s)) << n;
    }
    SimState empty;
    EXPECT_EQ(LibraryLayout(empty), SimStateToJson(empty));
}

TEST(SimState, DatesAreWrittenAsTheFormatSpellsThem) {
    const std::vector<DateValue> dates = {
        {}, {2030, 1, 2, 3, 4, 5}, {999, 12, 31, 23, 59, 59}, {9999, 99, 99, 99, 99, 99},
        {10000, 1, 1, 0, 0, 0}, {-1, 1, 1, 0, 0, 0}, {2030, 100, 1, 0, 0, 0}, {2030, 1, 1, -5, 0, 0},
        {2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647}};
    for (const DateValue& d : dates) {
        char want[32];
        std::snprintf(want, sizeof want, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second);
        EXPECT_EQ(want, FormatSimDate(d));
    }
}

}  // namespace
