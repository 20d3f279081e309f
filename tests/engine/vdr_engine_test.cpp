// The VDR engine through the engine interfaces, against a real VDR: channels, adding, listing
// and deleting timers with their verdicts, our own checks before NEWT, the delete check after
// VDR renumbered its timers, recordings, disk and the recording state.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

#include "engine/EngineFactory.h"
#include "engine/PropertyIds.h"
#include "engine/vdr/SvdrpClient.h"
#include "engine/vdr/VdrEngine.h"
#include "engine/vdr/VdrRules.h"
#include "engine/vdr/VdrScheduler.h"
#include "engine/vdr/VdrTimer.h"
#include "tests/support/VdrServer.h"
#include "tests/support/VdrTestSink.h"

using namespace engine;
using engine::vdr::SvdrpClient;
using engine::vdr::SvdrpReply;
using velktest::VdrServer;
using velktest::VerdictSink;

namespace {

// The next full minute plus offset minutes, as a local date-time.
DateValue MinutesAhead(int minutes) {
    // Integer division drops the seconds and the added 1 moves to the next minute: at 12:00:20
    // offset 0 gives 12:01:00, and at exactly 12:00:00 it also gives 12:01:00. Timers carry no
    // seconds, so only times on a full minute can be compared with what a listing gives back.
    time_t now = time(nullptr);
    time_t t = (now / 60 + 1) * 60 + minutes * 60;
    return vdr::TimeToLocal(t);
}

time_t ToTime(const DateValue& d) {
    time_t t = 0;
    vdr::LocalToTime(d, &t);
    return t;
}

// The defaults are values a good add does not leave behind. When no verdict arrives in time,
// status stays -1, which matches neither 0 nor one of the refusal statuses the tests expect.
struct Added {
    HRESULT hr = E_FAIL;
    std::string key;
    int32_t status = -1;
    int32_t arg = -1;
};

// A new VDR is started for each test, so its timer list begins empty and its numbers begin at 1.
// Tests build on that when they send "DELT 1" or expect a listing of exact size. The server has to
// run before Connect(), which asks it for its port.
class VdrEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!VdrServer::available(&why)) GTEST_SKIP() << why;
        vdr_ = std::make_unique<VdrServer>();
        ASSERT_TRUE(vdr_->start(&why)) << why;
        Connect();
    }

    // Replaces the engine, its interfaces and the sink together. A test that restarts VDR calls it
    // again, because the old engine holds the old port. Keys kept from before the call stay plain
    // strings and can be tried against the new engine.
    void Connect() {
        EngineSettings settings;
        settings.engine = "vdr";
        settings.vdrHost = "127.0.0.1";
        settings.vdrPort = vdr_->port();
        server_ = CreateVdrEngineServer(settings);
        ASSERT_TRUE(server_);
        ASSERT_EQ(server_->CreateObject(CLSID_RecScheduler, 7, RecScheduler::kIID,
                                        reinterpret_cast<void**>(scheduler_.Put())), S_OK);
        ASSERT_EQ(server_->CreateObject(CLSID_ChannelSource, 7, ChannelSource::kIID,
                                        reinterpret_cast<void**>(channels_.Put())), S_OK);
        ASSERT_EQ(server_->CreateObject(CLSID_RecStorage, 7, RecStorage::kIID,
                                        reinterpret_cast<void**>(storage_.Put())), S_OK);
        ASSERT_EQ(server_->CreateObject(CLSID_RecorderStatus, 4, RecorderStatus::kIID,
                                        reinterpret_cast<void**>(status_.Put())), S_OK);
        sink_ = ComPtr<VerdictSink>::Attach(new VerdictSink);
        // The sink is registered before a test can add a timer, so the first verdict already lands
        // at index 0.
        ASSERT_EQ(scheduler_->Advise(SchedulerEvents::kIID, sink_.get()), S_OK);
        ASSERT_EQ(channels_->Open(), S_OK);
        // The new sink starts counting at 0, so the index has to go back with it. Otherwise the
        // next Add() or Delete() would wait for a verdict the new sink will not number that way.
        verdicts_ = 0;
    }

    // Builds the request only; nothing goes to the scheduler here. Channel numbers become ids by
    // kChannelIdFactor, as in the channel list. Creation is checked with EXPECT because gtest's
    // ASSERT macros can't be used in a function that returns a value.
    ComPtr<Reservation> MakeReservation(int channel, const DateValue& start, const DateValue& end,
                                        const std::string& title, int32_t mode = 4) {
        ComPtr<Reservation> r;
        EXPECT_EQ(server_->CreateObject(CLSID_Reservation, 1, Reservation::kIID,
                                        reinterpret_cast<void**>(r.Put())), S_OK);
        r->PutProperty(kPropChannelId, Variant::Int(channel * kChannelIdFactor));
        r->PutProperty(kPropTitle, Variant::String(title));
        r->PutProperty(kPropStart, Variant::Date(start));
        r->PutProperty(kPropEnd, Variant::Date(end));
        r->PutProperty(kPropRecordingMode, Variant::Int(mode));
        r->PutProperty(kPropRecordingType, Variant::Int(2));
        return r;
    }

    // Turns the two-step answer into one result: the call gives the HRESULT and the key, then the
    // sink gives status and arg for the same request. The pairing goes by order alone, so a test
    // that calls the scheduler directly must do its own counting and not mix the two ways.
    Added Add(int channel, const DateValue& start, const DateValue& end,
              const std::string& title = "Test", int32_t mode = 4) {
        ComPtr<Reservation> r = MakeReservation(channel, start, end, title, mode);
        Added a;
        Variant key;
        a.hr = scheduler_->AddReservation(Reservation::kIID, r.get(), &key);
        key.ToString(&a.key);
        if (Succeeded(a.hr)) {
            VerdictSink::Verdict v;
            // The index moves on even when the wait fails, so a verdict that comes late is not
            // taken for the answer to the next request.
            if (sink_->waitFor(verdicts_++, &v)) {
                v.status.ToInt32(&a.status);
                a.arg = v.arg;
            }
        }
        return a;
    }

    // Delete by key: the verdict's status, or the failing HRESULT's marker -2.
    int32_t Delete(const std::string& key) {
        HRESULT hr = scheduler_->DeleteReservation(Variant::String(key));
        // A call that fails outright is counted as bringing no verdict, so the index stays where
        // it is. The malformed-key test needs this: after six results of -2 the next Delete still
        // reads the right verdict.
        if (Failed(hr)) return -2;
        return sink_->status(verdicts_++);
    }

    struct Listed {
        std::string key, title;
        DateValue start, end;
        int32_t channelId = 0, flags = -1;
    };

    // Makes a real listing through the engine on each call, which can use up a reading ahead and
    // renew what the engine keeps. Calling it is therefore a step of the test, not just a look. A
    // null list gives an empty vector, so callers check the size before they index.
    std::vector<Listed> Timers() {
        ComPtr<ItemList> list;
        EXPECT_EQ(scheduler_->GetReservations(ItemList::kIID, list.PutVoid()), S_OK);
        std::vector<Listed> out;
        if (!list) return out;
        int32_t n = 0;
        list->GetCount(&n);
        for (int32_t i = 0; i < n; ++i) out.push_back(Read(list.get(), i));
        return out;
    }

    // Static and given the list, so that it can also read the list of a second engine. A property
    // that can't be read leaves its default, such as flags -1, and then shows up as a difference
    // in the comparison.
    static Listed Read(ItemList* list, int32_t i) {
        Listed l;
        Variant v;
        if (Succeeded(list->GetItemProperty(i, kPropKey, &v))) v.ToString(&l.key);
        if (Succeeded(list->GetItemProperty(i, kPropTitle, &v))) v.ToString(&l.title);
        if (Succeeded(list->GetItemProperty(i, kPropStart, &v))) v.ToDate(&l.start);
        if (Succeeded(list->GetItemProperty(i, kPropEnd, &v))) v.ToDate(&l.end);
        if (Succeeded(list->GetItemProperty(i, kPropChannelId, &v))) v.ToInt32(&l.channelId);
        if (Succeeded(list->GetItemProperty(i, kPropChannelFlags, &v))) v.ToInt32(&l.flags);
        return l;
    }

    // Talks to VDR past the engine, with a client of its own for each call. The tests use it in
    // two roles: as an independent look at what VDR really holds, and as another client that
    // changes timers without the engine's knowledge. Only the exchange is checked here; callers
    // check the reply code, where 550 to LSTT means there are no timers.
    SvdrpReply Raw(const std::string& command) {
        SvdrpClient client("127.0.0.1", vdr_->port());
        SvdrpReply reply;
        std::string error;
        EXPECT_TRUE(client.command(command, reply, false, &error)) << command << ": " << error;
        return reply;
    }

    // Declared first and so destroyed last: the sink and the engine interfaces are released while
    // the VDR they talk to still exists.
    std::unique_ptr<VdrServer> vdr_;
    std::shared_ptr<EngineServer> server_;
    ComPtr<RecScheduler> scheduler_;
    ComPtr<ChannelSource> channels_;
    ComPtr<RecStorage> storage_;
    ComPtr<RecorderStatus> status_;
    ComPtr<VerdictSink> sink_;
    // Index of the next verdict to wait for. It goes up by one for each request the scheduler
    // accepted for an answer, whether that answer is yes or no.
    size_t verdicts_ = 0;
};

TEST_F(VdrEngineTest, ChannelsFromLstcWithOnlyTvChannelsUsable) {
    ComPtr<ItemList> list;
    ASSERT_EQ(channels_->GetChannels(0, ItemList::kIID, list.PutVoid()), S_OK);
    int32_t n = 0;
    ASSERT_EQ(list->GetCount(&n), S_OK);
    ASSERT_EQ(n, 6);
    struct Expect {
        int32_t number;
        const char* name;
        bool usable;
    };
    // Radio and data channels stay in the list and only lack the usable bit, which is why all six
    // are expected. The last letter of "Süd" is a literal of its own because a hex escape takes as
    // many hex digits as follow, and "d" is one.
    const Expect expect[] = {{1, "Alpha TV", true},      {2, "Beta TV", true},
                             {3, "Gamma HD", true},      {4, "Delta Radio", false},
                             {5, "Epsilon S\xc3\xbc" "d", true}, {6, "Zeta Data", false}};
    for (int32_t i = 0; i < n; ++i) {
        Variant v;
        int32_t id = 0, flags = 0;
        std::string name, detail;
        ASSERT_EQ(list->GetItemProperty(i, kPropChannelId, &v), S_OK);
        v.ToInt32(&id);
        ASSERT_EQ(list->GetItemProperty(i, kPropChannelFlags, &v), S_OK);
        v.ToInt32(&flags);
        ASSERT_EQ(list->GetItemProperty(i, kPropChannelName, &v), S_OK);
        v.ToString(&name);
        ASSERT_EQ(list->GetItemProperty(i, kPropChannelDetail, &v), S_OK);
        v.ToString(&detail);
        EXPECT_EQ(id, expect[i].number * kChannelIdFactor) << i;
        EXPECT_EQ(name, expect[i].name) << i;
        EXPECT_EQ(detail, "Test") << i;
        EXPECT_EQ((flags & kChannelUsableMask) != 0, expect[i].usable) << name;
    }
    Variant v;
    // The valid indexes are 0 to 5, so 6 is the first one past the end and has to fail instead of
    // giving a value.
    EXPECT_TRUE(Failed(list->GetItemProperty(6, kPropChannelId, &v)));
    EXPECT_EQ(list->CloseList(), S_OK);
}

TEST_F(VdrEngineTest, AddListAndDeleteWithVerdictsFromTheEngineThread) {
    // Both times are taken once and kept. Asking MinutesAhead again for the comparison below could
    // give another minute.
    DateValue start = MinutesAhead(60), end = MinutesAhead(90);
    Added a = Add(2, start, end, "Evening News");
    ASSERT_EQ(a.hr, S_OK);
    ASSERT_EQ(a.status, 0) << a.key;
    std::string identity;
    int id = 0;
    // The number after '#' in the key is VDR's timer number, and the verdict's arg has to carry
    // the same one. The raw LSTT below uses it to fetch the timer from VDR itself.
    ASSERT_TRUE(vdr::ParseTimerKey(a.key, &identity, &id)) << a.key;
    EXPECT_EQ(a.arg, id);

    SvdrpReply raw = Raw("LSTT " + std::to_string(id));
    ASSERT_EQ(raw.code, 250);
    vdr::VdrTimer t;
    ASSERT_TRUE(vdr::ParseTimerLine(raw.lines[0], &t)) << raw.lines[0];
    EXPECT_EQ(t.channel, "2");
    EXPECT_EQ(t.file, "Evening News");
    // Only the active bit is looked at, so other flags in the line don't matter here.
    EXPECT_EQ(t.flags & vdr::kTimerActive, vdr::kTimerActive);

    auto timers = Timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].key, a.key);
    EXPECT_EQ(timers[0].title, "Evening News");
    EXPECT_EQ(timers[0].start, start);
    EXPECT_EQ(timers[0].end, end);
    EXPECT_EQ(timers[0].channelId, 2 * kChannelIdFactor);
    EXPECT_EQ(timers[0].flags & kChannelUsableMask, 1);

    EXPECT_EQ(Delete(a.key), 0);
    EXPECT_EQ(Raw("LSTT").code, 550);
    // VDR answers 550 when it has no timers, yet the engine's listing has to be S_OK with a count
    // of 0, not an error. The count starts at -1 so that a GetCount that writes nothing is
    // noticed.
    ComPtr<ItemList> list;
    ASSERT_EQ(scheduler_->GetReservations(ItemList::kIID, list.PutVoid()), S_OK);
    int32_t n = -1;
    list->GetCount(&n);
    EXPECT_EQ(n, 0);
}

TEST_F(VdrEngineTest, PumpedVerdictsComeOnceEachAndInOrder) {
    ComPtr<EventPump> pump;
    ASSERT_EQ(scheduler_->QueryInterface(EventPump::kIID, pump.PutVoid()), S_OK);
    // Accepted and refused (too short) in turn; every other one pumped at once, the rest
    // left to the next pump or the engine's thread, which runs beside the pump.
    std::vector<int32_t> wantArgs, wantStatus;
    // Every third request, i = 2, 5, 8 and 11, lasts a single minute and is refused; the others
    // last five. For i = 2 that is minute 80 to 81, for i = 3 minute 90 to 95. The starts lie ten
    // minutes apart, so no two overlap and no conflict gets mixed in.
    for (int i = 0; i < 12; ++i) {
        const bool refused = i % 3 == 2;
        ComPtr<Reservation> r = MakeReservation(1, MinutesAhead(60 + 10 * i),
                                                MinutesAhead(refused ? 61 + 10 * i : 65 + 10 * i),
                                                "Pumped " + std::to_string(i));
        Variant key;
        ASSERT_EQ(scheduler_->AddReservation(Reservation::kIID, r.get(), &key), S_OK);
        std::string text;
        key.ToString(&text);
        std::string identity;
        int id = 0;
        // The key of a refused request doesn't parse as a timer key, and its verdict is expected
        // to carry 0 as arg. Accepted ones carry the number from their key, which ties each
        // verdict to its own request.
        wantArgs.push_back(vdr::ParseTimerKey(text, &identity, &id) ? id : 0);
        wantStatus.push_back(refused ? 809 : 0);
        if (i % 2 == 0) {
            ASSERT_EQ(pump->DeliverEvents(), S_OK);
        }
    }
    // The last round, i = 11, is odd and did not pump, so this call delivers whatever the engine's
    // thread has not yet taken.
    ASSERT_EQ(pump->DeliverEvents(), S_OK);
    VerdictSink::Verdict last;
    ASSERT_TRUE(sink_->waitFor(wantArgs.size() - 1, &last));
    // The twelfth verdict is in, but a second delivery of one by the engine's thread could still
    // be under way. The pause gives it time to arrive before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(sink_->count(), wantArgs.size()) << "a verdict came twice";
    for (size_t i = 0; i < wantArgs.size(); ++i) {
        VerdictSink::Verdict v;
        ASSERT_TRUE(sink_->waitFor(i, &v));
        int32_t status = -1;
        v.status.ToInt32(&status);
        EXPECT_EQ(v.arg, wantArgs[i]) << "verdict " << i;
        EXPECT_EQ(status, wantStatus[i]) << "verdict " << i;
    }
}

TEST_F(VdrEngineTest, TimersReadAheadServeOneListingWhileNothingChanged) {
    ComPtr<ReservationPrefetch> prefetch;
    ASSERT_EQ(scheduler_->QueryInterface(ReservationPrefetch::kIID, prefetch.PutVoid()), S_OK);
    // Sorted, so the comparison is about which timers are listed and not about their order. Each
    // call makes one listing.
    auto titles = [&] {
        std::vector<std::string> out;
        for (const Listed& l : Timers()) out.push_back(l.title);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto rawNewt = [&](const char* title, int from) {
        vdr::VdrTimer t;
        t.flags = vdr::kTimerActive;
        t.channel = "1";
        vdr::TimerFieldsFor(ToTime(MinutesAhead(from)), ToTime(MinutesAhead(from + 5)), &t.day,
                            &t.start, &t.stop);
        t.file = title;
        ASSERT_EQ(Raw("NEWT " + t.ToLine()).code, 250);
    };
    ASSERT_EQ(Add(1, MinutesAhead(60), MinutesAhead(70), "Ours").status, 0);

    // Read ahead, then another client adds a timer: the one listing after it may or may not
    // show it, the next one does.
    ASSERT_EQ(prefetch->PrefetchReservations(), S_OK);
    rawNewt("Theirs", 100);
    // The result is dropped on purpose. This listing may still be served from the reading ahead,
    // and with that used up the next one has to come from VDR and show "Theirs".
    Timers();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Ours", "Theirs"}));

    // A timer made through us after the reading ahead is listed.
    ASSERT_EQ(prefetch->PrefetchReservations(), S_OK);
    ASSERT_EQ(Add(1, MinutesAhead(130), MinutesAhead(140), "Ours too").status, 0);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Ours", "Ours too", "Theirs"}));

    // So is one deleted through us.
    ASSERT_EQ(prefetch->PrefetchReservations(), S_OK);
    std::string tooKey;
    // This search is a listing too and uses up the reading ahead made just before it. That is why
    // another one follows before the delete: the delete has to meet a reading ahead that still
    // contains the timer.
    for (const Listed& l : Timers()) {
        if (l.title == "Ours too") tooKey = l.key;
    }
    ASSERT_EQ(prefetch->PrefetchReservations(), S_OK);
    ASSERT_EQ(Delete(tooKey), 0);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Ours", "Theirs"}));

    // A reading ahead that has waited too long is not taken.
    ASSERT_EQ(prefetch->PrefetchReservations(), S_OK);
    // The wait ends 100 ms past the age limit, and only then is "Late" added. A listing that still
    // took the old reading ahead would lack it.
    std::this_thread::sleep_for(vdr::VdrBackend::kTimerReadAheadAge + std::chrono::milliseconds(100));
    rawNewt("Late", 160);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Late", "Ours", "Theirs"}));
}

// A listing takes over what it read from the lines the listing before showed, and the timers
// made and deleted through us are applied to the kept one: after every kind of change, ours
// and another client's, on every side of the list, it reads as an engine that keeps nothing.
TEST_F(VdrEngineTest, KeptListingsReadAsAFreshEngineAfterEveryKindOfChange) {
    // One line for each timer with its key, times, channel and flags, in the order of the list.
    // Comparing the whole text also catches a wrong order or a timer listed twice, and a failure
    // prints both lists.
    auto text = [](const std::vector<Listed>& timers) {
        std::string out;
        for (const Listed& l : timers) {
            char when[64];
            std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d / %02d:%02d", l.start.year, l.start.month,
                          l.start.day, l.start.hour, l.start.minute, l.end.hour, l.end.minute);
            out += l.key + " | " + l.title + " | " + when + " | " + std::to_string(l.channelId) + " | " +
                   std::to_string(l.flags) + "\n";
        }
        return out;
    };
    // Builds a new engine for each call. It has no earlier listing to take anything from, so its
    // answer is what VDR's timers read as right now and serves as the measure for the engine under
    // test.
    auto fresh = [&] {
        EngineSettings settings;
        settings.engine = "vdr";
        settings.vdrHost = "127.0.0.1";
        settings.vdrPort = vdr_->port();
        std::shared_ptr<EngineServer> other = CreateVdrEngineServer(settings);
        ComPtr<RecScheduler> scheduler;
        EXPECT_EQ(other->CreateObject(CLSID_RecScheduler, 7, RecScheduler::kIID,
                                      reinterpret_cast<void**>(scheduler.Put())), S_OK);
        ComPtr<ItemList> list;
        EXPECT_EQ(scheduler->GetReservations(ItemList::kIID, list.PutVoid()), S_OK);
        std::vector<Listed> out;
        int32_t n = 0;
        if (list) list->GetCount(&n);
        for (int32_t i = 0; i < n; ++i) out.push_back(Read(list.get(), i));
        return text(out);
    };
    // Returns the line without a command, so that the same text can follow NEWT as well as MODT
    // with a number.
    auto rawLine = [&](int channel, int from, const std::string& title) {
        vdr::VdrTimer t;
        t.flags = vdr::kTimerActive;
        t.channel = std::to_string(channel);
        vdr::TimerFieldsFor(ToTime(MinutesAhead(from)), ToTime(MinutesAhead(from + 5)), &t.day, &t.start,
                            &t.stop);
        t.file = title;
        return t.ToLine();
    };
    auto rawNewt = [&](int channel, int from, const std::string& title) {
        SvdrpReply made = Raw("NEWT " + rawLine(channel, from, title));
        EXPECT_EQ(made.code, 250) << made.text();
        // The reply to NEWT begins with the number VDR gave the timer, and atoi stops at the first
        // character after it. The number is needed later to delete this timer by a raw DELT.
        return made.lines.empty() ? 0 : std::atoi(made.lines[0].c_str());
    };
    // Looks the key up in a fresh listing, so it is current even after earlier steps. An unknown
    // title gives an empty key, which Delete() answers with -2, and the step fails instead of
    // passing unnoticed.
    auto keyOf = [&](const std::string& title) {
        for (const Listed& l : Timers())
            if (l.title == title) return l.key;
        return std::string();
    };
    ComPtr<ReservationPrefetch> prefetch;
    ASSERT_EQ(scheduler_->QueryInterface(ReservationPrefetch::kIID, prefetch.PutVoid()), S_OK);
    // The six timers start at minutes 60, 80, 100 and so on to 160 and last ten minutes each, so
    // one tuner is enough. The timer from the other client at 75 to 80 then falls between the
    // first two.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Add(1 + i % 2, MinutesAhead(60 + 20 * i), MinutesAhead(70 + 20 * i),
                                             "Ours " + std::to_string(i)).status, 0);
    const int theirs = rawNewt(3, 75, "Theirs between");
    ASSERT_EQ(text(Timers()), fresh());

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps run in this order on the same engine and build on each other: titles and the
    // number deleted later must still exist when their step comes. A new step has to keep its
    // times clear of the others, or the engine refuses it as a conflict.
    const std::vector<Step> steps = {
        {"ours added last", [&] { ASSERT_EQ(Add(1, MinutesAhead(300), MinutesAhead(310), "Ours last").status, 0); }},
        {"ours added first", [&] { ASSERT_EQ(Add(2, MinutesAhead(20), MinutesAhead(25), "Ours first").status, 0); }},
        {"theirs added", [&] { rawNewt(4, 130, "Theirs late"); }},
        {"ours deleted in the middle", [&] { ASSERT_EQ(Delete(keyOf("Ours 2")), 0); }},
        {"theirs deleted", [&] { ASSERT_EQ(Raw("DELT " + std::to_string(theirs)).code, 250); }},
        {"two next to each other deleted", [&] {
             ASSERT_EQ(Delete(keyOf("Ours 3")), 0);
             ASSERT_EQ(Delete(keyOf("Ours 4")), 0);
         }},
        {"one changed by another client", [&] {
             std::string identity;
             int id = 0;
             // Only the number is wanted from the key. MODT keeps that number and replaces
             // channel, time and title, so an entry kept by number alone would go on showing "Ours
             // 5".
             ASSERT_TRUE(vdr::ParseTimerKey(keyOf("Ours 5"), &identity, &id));
             ASSERT_EQ(Raw("MODT " + std::to_string(id) + " " + rawLine(2, 200, "Renamed")).code, 250);
         }},
        {"ours added after a reading ahead", [&] {
             ASSERT_EQ(prefetch->PrefetchReservations(), S_OK);
             ASSERT_EQ(Add(1, MinutesAhead(400), MinutesAhead(405), "Ours ahead").status, 0);
         }},
        {"theirs added after a reading ahead", [&] {
             ASSERT_EQ(prefetch->PrefetchReservations(), S_OK);
             rawNewt(1, 500, "Theirs ahead");
             // Uses up the reading ahead, so that the comparison after the step is made on a
             // listing that has to show the other client's timer.
             Timers();  // may be the reading ahead, without it
         }},
        {"all deleted", [&] {
             // The keys come from one listing taken before the first delete. They stay good
             // through the loop because VDR does not renumber its timers while it runs. Timers
             // made by the other client are deleted here as well.
             for (const Listed& l : Timers()) ASSERT_EQ(Delete(l.key), 0);
         }},
        {"one again", [&] { ASSERT_EQ(Add(1, MinutesAhead(60), MinutesAhead(70), "Ours 0").status, 0); }},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(text(Timers()), fresh()) << step.what;
        // Nothing changed since the listing before, so this one can rest on kept entries. It shows
        // that serving a listing leaves the kept one whole.
        EXPECT_EQ(text(Timers()), fresh()) << step.what << ", listed again";
    }
}

TEST_F(VdrEngineTest, OvernightTimerGetsTheStartDayAndAnEarlierStop) {
    // 23:30 to 00:45 on the next day, whatever today is.
    DateValue base = MinutesAhead(24 * 60);
    // The day is taken from a time 24 hours ahead, so 23:30 on it is still to come at whatever
    // hour the test runs.
    DateValue start{base.year, base.month, base.day, 23, 30, 0};
    time_t s = ToTime(start);
    // Adding 75 minutes to the time_t and converting back lets the date roll over by itself, also
    // at the end of a month or year.
    DateValue end = vdr::TimeToLocal(s + 75 * 60);
    Added a = Add(1, start, end, "Late Film");
    ASSERT_EQ(a.status, 0);
    std::string identity;
    int id = 0;
    ASSERT_TRUE(vdr::ParseTimerKey(a.key, &identity, &id));
    vdr::VdrTimer t;
    ASSERT_TRUE(vdr::ParseTimerLine(Raw("LSTT " + std::to_string(id)).lines.at(0), &t));
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", start.year, start.month, start.day);
    // A VDR timer has one day and two clock times. The day is that of the start, and a stop of
    // 0045 below the start of 2330 means the next day. The listing has to add that day again for
    // the end to compare equal.
    EXPECT_EQ(t.day, day);
    EXPECT_EQ(t.start, "2330");
    EXPECT_EQ(t.stop, "0045");
    auto timers = Timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].end, end);
}

TEST_F(VdrEngineTest, NastyTitlesReachVdrAsOneSafeFileField) {
    struct Case {
        const char* title;
        const char* file;  // as LSTT shows it
    };
    // A colon separates the fields of a timer line, so it becomes '|'. Carriage return and line
    // feed each become a space, hence the two spaces before NEWT. TITLE and EPISODE are words VDR
    // replaces in a file name, so they are written in another case. Other control characters and a
    // leading '{' are dropped, UTF-8 is kept, and an empty title ends up as the channel's name.
    const Case cases[] = {
        {"News: Evening", "News| Evening"},
        {"1:1:2026-01-01:0000:2359:99:99:evil:", "1|1|2026-01-01|0000|2359|99|99|evil|"},
        {"x\r\nNEWT 1:1:MTWTFSS:0000:2359:99:99:flood:", "x  NEWT 1|1|MTWTFSS|0000|2359|99|99|flood|"},
        {"{pattern}Film", "pattern}Film"},
        {"TITLE - EPISODE", "Title - Episode"},
        {"\x01" "bell\x07", "bell"},
        {"Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac"},
        {"", "Alpha TV"},
    };
    int i = 0;
    for (const auto& c : cases) {
        // Five minutes long and ten apart, so the cases never overlap. The counter goes up only in
        // the last check of the loop, where it is also the number of timers VDR should have by
        // then.
        DateValue start = MinutesAhead(60 + 10 * i), end = MinutesAhead(65 + 10 * i);
        Added a = Add(1, start, end, c.title);
        ASSERT_EQ(a.status, 0) << c.title;
        SvdrpReply raw = Raw("LSTT " + std::to_string(a.arg));
        ASSERT_EQ(raw.code, 250) << c.title;
        ASSERT_EQ(raw.lines.size(), 1u) << c.title;
        vdr::VdrTimer t;
        ASSERT_TRUE(vdr::ParseTimerLine(raw.lines[0], &t)) << raw.lines[0];
        EXPECT_EQ(t.file, c.file) << c.title;
        // A title that broke out of its field would show here: in the aux field behind the file
        // name, in another channel or in other flags.
        EXPECT_EQ(t.aux, "") << c.title;
        EXPECT_EQ(t.channel, "1") << c.title;
        EXPECT_EQ(t.flags, vdr::kTimerActive) << c.title;
        char hhmm[8];
        std::snprintf(hhmm, sizeof hhmm, "%02d%02d", start.hour, start.minute);
        EXPECT_EQ(t.start, hhmm) << c.title;
        // Exactly one more timer for each case. A title whose line break got through would have
        // sent a second NEWT and made two.
        EXPECT_EQ(Raw("LSTT").lines.size(), static_cast<size_t>(++i)) << c.title;
    }
    auto timers = Timers();
    ASSERT_EQ(timers.size(), std::size(cases));
    // The listing turns '|' back into ':', so the user sees the title as it was given, although
    // VDR stores it the other way.
    EXPECT_EQ(timers[0].title, "News: Evening");
    EXPECT_EQ(timers[1].title, "1:1:2026-01-01:0000:2359:99:99:evil:");
}

TEST_F(VdrEngineTest, OwnChecksBeforeNewtGiveTheRecorderStatuses) {
    DateValue in1h = MinutesAhead(60), in2h = MinutesAhead(120);
    struct Case {
        const char* what;
        int channel;
        DateValue start, end;
        int32_t mode;
        int32_t status;
    };
    // Each case breaks one rule and has its own status. "ends too soon" began 30 minutes ago just
    // like "running already", but ends within the next minute, so the end has to be judged before
    // the start. A span of exactly 24 hours is already too long. Channel 0 is a bad number, while
    // 99 is a number no channel has.
    const Case cases[] = {
        {"past", 1, MinutesAhead(-120), MinutesAhead(-60), 4, kStatusPassed},
        {"running already", 1, MinutesAhead(-30), MinutesAhead(30), 4, kStatusStartTooClose},
        {"ends too soon", 1, MinutesAhead(-30), MinutesAhead(0), 4, kStatusEndTooClose},
        {"too far ahead", 1, MinutesAhead(40 * 24 * 60), MinutesAhead(40 * 24 * 60 + 30), 4,
         kStatusStartTooFar},
        {"24 hours", 1, in1h, MinutesAhead(60 + 24 * 60), 4, kStatusTooLong},
        {"end before start", 1, in2h, in1h, 4, kStatusBadTime},
        {"no such date", 1, DateValue{2030, 2, 30, 20, 0, 0}, DateValue{2030, 2, 30, 21, 0, 0}, 4,
         kStatusBadTime},
        {"radio channel", 4, in1h, in2h, 4, kStatusChannelNotAvailable},
        {"data channel", 6, in1h, in2h, 4, kStatusChannelNotAvailable},
        {"no such channel", 99, in1h, in2h, 4, kStatusChannelNotAvailable},
        {"no channel", 0, in1h, in2h, 4, kStatusBadChannel},
        {"unknown mode", 1, in1h, in2h, 0, kStatusUnknownMode},
    };
    for (const auto& c : cases) {
        Added a = Add(c.channel, c.start, c.end, c.what, c.mode);
        // A refusal is not a failed call: AddReservation returns S_OK with the fixed refused key,
        // and the reason comes only with the verdict.
        EXPECT_EQ(a.hr, S_OK) << c.what;
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.key, vdr::VdrScheduler::kRefusedKey) << c.what;
    }
    // Nothing reached VDR.
    EXPECT_EQ(Raw("LSTT").code, 550);
}

TEST_F(VdrEngineTest, ConflictsCountTunersPerTransponder) {
    // One satip device. Channels 1 and 5 share a transponder, channel 2 is on another.
    DateValue s = MinutesAhead(60), e = MinutesAhead(120);
    // The first timer takes minutes 60 to 120 and the second 90 to 150 on the same transponder, so
    // one tuner serves both. The third, 110 to 130 on another transponder, overlaps both and would
    // need a second tuner.
    ASSERT_EQ(Add(1, s, e, "First").status, 0);
    EXPECT_EQ(Add(5, MinutesAhead(90), MinutesAhead(150), "Same transponder").status, 0);
    EXPECT_EQ(Add(2, MinutesAhead(110), MinutesAhead(130), "Other transponder").status,
              kStatusConflict);
    // Starts in the very minute the second timer ends, 150. Times that only touch are no overlap.
    EXPECT_EQ(Add(2, MinutesAhead(150), MinutesAhead(170), "After them").status, 0);
    // An inactive timer takes no tuner.
    SvdrpReply off = Raw("MODT 1 off");
    ASSERT_EQ(off.code, 250) << off.text();
    // Both have to be off, since 110 to 130 overlaps each of them. The refused timer never got a
    // number, so 1 and 2 are the first two. They are switched off by another client, so the engine
    // must not judge by its own older view of them.
    Raw("MODT 2 off");
    EXPECT_EQ(Add(2, MinutesAhead(110), MinutesAhead(130), "Now free").status, 0);
}

TEST_F(VdrEngineTest, DiskSpaceFromStatDiskAndTheSdEstimate) {
    Variant space;
    ASSERT_EQ(storage_->GetFreeSpace(&space), S_OK);
    long long total = 0, freeMiB = 0;
    ASSERT_TRUE(vdr::ParseDiskLine(Raw("STAT DISK").lines.at(0), &total, &freeMiB));
    EXPECT_EQ(space.type(), VT_UI8);
    // The disk may change a little between the two questions.
    EXPECT_NEAR(static_cast<double>(space.Payload()) / 1048576.0, static_cast<double>(freeMiB), 64.0);
    Variant need;
    ASSERT_EQ(storage_->GetRequiredSpace(2, 0, Variant::UInt64(3600), &need), S_OK);
    // 3600 seconds are 60 minutes at 25.75 MiB each: 1545 MiB or 1620049920 bytes.
    EXPECT_EQ(need.Payload(), static_cast<uint64_t>(60 * 25.75 * 1048576));
}

TEST_F(VdrEngineTest, DeleteRefusesATimerThatVdrRenumbered) {
    Added a = Add(1, MinutesAhead(60), MinutesAhead(90), "Alpha Show");
    Added b = Add(2, MinutesAhead(100), MinutesAhead(130), "Beta Show");
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.arg, 1);
    EXPECT_EQ(b.arg, 2);
    // These keys are kept across the restart. Each holds what the timer was as well as its number,
    // which is what lets the engine notice that a number now belongs to another timer.
    auto listed = Timers();
    ASSERT_EQ(listed.size(), 2u);
    // Someone deletes the first timer in VDR; VDR keeps numbers while it runs ...
    ASSERT_EQ(Raw("DELT 1").code, 250);
    // ... and numbers afresh when it starts: "Beta Show" becomes timer 1.
    ASSERT_TRUE(velktest::waitFor([&] {
        // VDR reads its timers from this file when it starts. Restarting before the delete was
        // written would bring "Alpha Show" back as timer 1, and the test would no longer have a
        // renumbered timer.
        std::string saved = vdr_->timersConf();
        return saved.find("Beta Show") != std::string::npos &&
               saved.find("Alpha Show") == std::string::npos;
    })) << vdr_->timersConf();
    std::string why;
    ASSERT_TRUE(vdr_->restart(&why)) << why;
    Connect();  // the port may differ after the restart
    vdr::VdrTimer t;
    SvdrpReply one = Raw("LSTT 1");
    ASSERT_TRUE(vdr::ParseTimerLine(one.lines.at(0), &t)) << one.text() << vdr_->logTail();
    ASSERT_EQ(t.file, "Beta Show");
    // The old key of timer 1 names "Alpha Show": timer 1 is now another one and stays.
    EXPECT_EQ(Delete(listed[0].key), kStatusFailed);
    // The old key of timer 2: VDR has no timer 2 any more.
    EXPECT_EQ(Delete(listed[1].key), kStatusFailed);
    // "Beta Show" is still there, so neither of the two refused deletes touched it.
    EXPECT_EQ(Raw("LSTT").lines.size(), 1u);
    // Listed again, the same timer is deleted.
    auto fresh = Timers();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(Delete(fresh[0].key), 0);
    EXPECT_EQ(Raw("LSTT").code, 550);
}

TEST_F(VdrEngineTest, WeekPatternTimersAreListedButNeverDeleted) {
    // Sent raw because a reservation has a date, not weekdays. The single line stands for a
    // recording on every day of the week, so deleting it for one entry in the list would drop all
    // the later ones too.
    SvdrpReply made = Raw("NEWT 1:1:MTWTFSS:2000:2100:50:99:Daily Soap:");
    ASSERT_EQ(made.code, 250) << made.text();
    auto timers = Timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].title, "Daily Soap");
    EXPECT_EQ(timers[0].start.hour, 20);
    EXPECT_EQ(timers[0].end.hour, 21);
    time_t start = ToTime(timers[0].start);
    // The listed date is that of the current or next showing. Its end, one hour after the start,
    // must lie ahead, and the start must be less than 25 hours away, which leaves room beyond a
    // plain day.
    EXPECT_GT(start + 3600, time(nullptr));
    EXPECT_LT(start, time(nullptr) + 86400 + 3600);
    // The key itself is well formed, so the call succeeds and the refusal comes as a verdict. A
    // malformed key would give -2.
    EXPECT_EQ(Delete(timers[0].key), kStatusFailed);
    EXPECT_EQ(Raw("LSTT").code, 250);
}

TEST_F(VdrEngineTest, MalformedKeysAreNotDeleted) {
    ASSERT_EQ(Add(1, MinutesAhead(60), MinutesAhead(90)).status, 0);
    for (const char* key : {"", "1", "vdr-recording#1", "vdr-timer:#", "vdr-timer:x#0", "foo#1"})
        EXPECT_EQ(Delete(key), -2) << key;
    // This key has the right form and timer 1 exists, but it describes a different one. It gets as
    // far as a verdict and is refused there, unlike the keys above, for which the call itself
    // fails.
    EXPECT_EQ(Delete("vdr-timer:1:2020-01-01:1000:1100:Other#1"), kStatusFailed);
    EXPECT_EQ(Raw("LSTT").lines.size(), 1u);
}

TEST_F(VdrEngineTest, IsRecordingFromTimerFlag8) {
    std::vector<int32_t> kinds, states;
    std::vector<Variant> names;
    ASSERT_EQ(status_->GetStatus(&kinds, &states, &names), S_OK);
    EXPECT_TRUE(kinds.empty());
    // A timer that runs now, made behind the engine's back (our checks would refuse it).
    time_t now = time(nullptr);
    // Started a minute ago and ending in ten, so VDR should begin to record as soon as it looks at
    // the timer.
    DateValue s = vdr::TimeToLocal(now - 60), e = vdr::TimeToLocal(now + 600);
    char line[128];
    std::snprintf(line, sizeof line, "NEWT 1:1:%04d-%02d-%02d:%02d%02d:%02d%02d:50:99:Running:",
                  s.year, s.month, s.day, s.hour, s.minute, e.hour, e.minute);
    // The line has one day and clock times only. Across midnight the simple form above no longer
    // fits this test, so it stops before anything is sent.
    if (e.day != s.day) GTEST_SKIP() << "too close to midnight";
    ASSERT_EQ(Raw(line).code, 250);
    // VDR starts the recording in its own time after NEWT has been answered, so the status is
    // asked again until one entry shows up.
    ASSERT_TRUE(velktest::waitFor([&] {
        return Succeeded(status_->GetStatus(&kinds, &states, &names)) && kinds.size() == 1;
    }, std::chrono::seconds(30))) << vdr_->logTail();
    EXPECT_EQ(kinds[0], kStatusKindRecorder);
    EXPECT_EQ(states[0], kRecStateActive);
    // The listed timer carries the same key; deleting it stops the recording.
    auto timers = Timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(names[0].text(), timers[0].key);
    EXPECT_EQ(Delete(timers[0].key), 0);
    // Asked once and without waiting: when the delete verdict is in, the recording must already be
    // gone from the status.
    ASSERT_EQ(status_->GetStatus(&kinds, &states, &names), S_OK);
    EXPECT_TRUE(kinds.empty());
}

TEST_F(VdrEngineTest, UnreachableVdrFailsAndComesBack) {
    ASSERT_EQ(Add(1, MinutesAhead(60), MinutesAhead(90)).status, 0);
    // The timer has to be in VDR's file before VDR is stopped, because the last check expects it
    // to be there after the new start.
    ASSERT_TRUE(velktest::waitFor([&] { return !vdr_->timersConf().empty(); }));
    vdr_->stop(false);
    // Nothing listens on the port: each call says the connection was refused.
    ComPtr<ItemList> list;
    EXPECT_EQ(scheduler_->GetReservations(ItemList::kIID, list.PutVoid()), E_CONNECTION_REFUSED);
    EXPECT_EQ(channels_->GetChannels(0, ItemList::kIID, list.PutVoid()), E_CONNECTION_REFUSED);
    Variant space;
    EXPECT_EQ(storage_->GetFreeSpace(&space), E_CONNECTION_REFUSED);
    ComPtr<Reservation> r = MakeReservation(1, MinutesAhead(100), MinutesAhead(130), "x");
    Variant key;
    // With no connection the call itself fails, so there is no verdict to wait for.
    EXPECT_EQ(scheduler_->AddReservation(Reservation::kIID, r.get(), &key), E_CONNECTION_REFUSED);
    std::string why;
    uint16_t port = vdr_->port();
    ASSERT_TRUE(vdr_->start(&why)) << why;
    // The engine still holds the port it was made with, so it can only find VDR again on the same
    // one. On another port the last check would say nothing about reconnecting.
    if (vdr_->port() != port) GTEST_SKIP() << "port taken meanwhile";
    EXPECT_EQ(Timers().size(), 1u);  // the same engine objects, a new connection
}

// Doesn't use the fixture, because the recording has to be in the video folder before VDR starts
// and the fixture would have started it already.
TEST(VdrRecordings, ListedFromLstrWithChannelAndDescription) {
    std::string why;
    if (!VdrServer::available(&why)) GTEST_SKIP() << why;
    VdrServer vdr;
    ASSERT_FALSE(vdr.addRecording("Old Film", "2026-03-04 20:15", 95, "S19.2E-1-1107-17500",
                                  "A film about films.").empty());
    ASSERT_TRUE(vdr.start(&why)) << why;
    EngineSettings settings;
    settings.engine = "vdr";
    settings.vdrHost = "127.0.0.1";
    settings.vdrPort = vdr.port();
    auto server = CreateVdrEngineServer(settings);
    ComPtr<RecScheduler> scheduler;
    ASSERT_EQ(server->CreateObject(CLSID_RecScheduler, 7, RecScheduler::kIID,
                                   reinterpret_cast<void**>(scheduler.Put())), S_OK);
    ComPtr<ItemList> list;
    // VDR reads the video folder in the background after its start.
    ASSERT_TRUE(velktest::waitFor([&] {
        // A listing made too early is valid but empty, so each try fetches a new list instead of
        // counting the old one again.
        int32_t n = 0;
        return Succeeded(scheduler->GetRecordings(ItemList::kIID, list.PutVoid())) &&
               Succeeded(list->GetCount(&n)) && n == 1;
    })) << vdr.logTail();
    Variant v;
    std::string title, description, key;
    DateValue start, end;
    int32_t channel = 0;
    ASSERT_EQ(list->GetItemProperty(0, kPropKey, &v), S_OK);
    v.ToString(&key);
    ASSERT_EQ(list->GetItemProperty(0, kPropTitle, &v), S_OK);
    v.ToString(&title);
    ASSERT_EQ(list->GetItemProperty(0, kPropDescription, &v), S_OK);
    v.ToString(&description);
    ASSERT_EQ(list->GetItemProperty(0, kPropStart, &v), S_OK);
    v.ToDate(&start);
    ASSERT_EQ(list->GetItemProperty(0, kPropEnd, &v), S_OK);
    v.ToDate(&end);
    ASSERT_EQ(list->GetItemProperty(0, kPropChannelId, &v), S_OK);
    v.ToInt32(&channel);
    // rfind with position 0 asks whether the key starts with this text. The prefix sets recordings
    // apart from timers: a key of this kind is turned down by DeleteReservation.
    EXPECT_EQ(key.rfind("vdr-recording#", 0), 0u) << key;
    EXPECT_EQ(title, "Old Film");
    EXPECT_EQ(description, "A film about films.");
    EXPECT_EQ(start, (DateValue{2026, 3, 4, 20, 15, 0}));
    // The end is worked out from start and length: 20:15 plus 95 minutes is 21:50.
    EXPECT_EQ(end, (DateValue{2026, 3, 4, 21, 50, 0}));
    // The recording names its channel by VDR's id string, and the engine has to find the number of
    // that channel in the channel list, here 2.
    EXPECT_EQ(channel, 2 * kChannelIdFactor);
}

}  // namespace
