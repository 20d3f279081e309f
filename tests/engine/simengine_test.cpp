// The simulated recorder: its rules, its state file shared between processes, its objects and
// its verdicts arriving on a thread of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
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

// Drives the simulated recorder at three levels: the rule check on states built in memory, the
// state file with its journal, and the engine's objects with the verdicts they send back. Dates in
// text go through this parser into items, items go into states, and states are compared by their
// JSON text, which covers what the file holds. The journal tests change the store and a model
// alike, then ask for the state both as this process sees it and as a first reader would. Tests
// that touch files set up a temporary root first, because the state, journal and settings are
// found through process-wide paths.
DateValue At(const char* text) {
    DateValue d;
    EXPECT_TRUE(ParseSimDate(text, &d)) << text;
    return d;
}

// The channel number is multiplied by 100000 to give the id, so channel 2 becomes 200000. The
// order of start and end is not checked, which lets a test build an interval that runs backwards.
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
    // This channel is in the list, yet the "unusable channel" case expects the same verdict for it
    // as for channel 9, which is not listed.
    s.channels.push_back({700000, 0x20, "dark", "", 0, 0, "SIMCH7/dark"});
    // With two tuners and the two reservations below overlapping from 21:00 to 22:00, both tuners
    // are taken in that hour and one is free on either side. "Third at once" at 21:30 must
    // conflict, while 22:00 to 22:30 meets only the second reservation, because an end that
    // touches a start is no overlap.
    s.tuners = 2;
    s.reservations.push_back(Item("2026-06-01 20:00", "2026-06-01 22:00", 1));
    s.reservations.push_back(Item("2026-06-01 21:00", "2026-06-01 23:00", 2));
    // The clock is fixed at noon on 1 June so that the limits can be tested to the minute. A start
    // at 12:01 passes and one at 12:00:30 does not; June has 30 days, so 31 days ahead is 2 July
    // 12:00, and one minute later is too far.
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
    // Item() can only make multiples of 100000, so the malformed id is put in by hand. The index
    // counts from 0 and must still point at "malformed channel" after a case is added or removed
    // above it.
    cases[13].item.channelId = 150000;
    for (const Case& c : cases) EXPECT_EQ(c.want, SimCheckReservation(s, c.item, now)) << c.what;

    // 3600 seconds at 500000 bytes are 1,800,000,000 bytes. A 60 minute item fits exactly, and 61
    // minutes would need 1,830,000,000. The four hours already reserved in this state do not
    // reduce the free space, or the first check would fail too.
    s.diskFree = 3600ull * 500000;  // one hour at standard quality
    EXPECT_EQ(kStatusOk, SimCheckReservation(s, Item("2026-06-01 13:00", "2026-06-01 14:00"), now));
    EXPECT_EQ(kStatusNoCapacity,
              SimCheckReservation(s, Item("2026-06-01 13:00", "2026-06-01 14:01"), now));
    // The same hour that fits in mode 2 is refused in mode 4, so the space needed depends on the
    // mode and not on the duration alone.
    EXPECT_EQ(kStatusNoCapacity,
              SimCheckReservation(s, Item("2026-06-01 13:00", "2026-06-01 14:00", 1, 4), now));
}

TEST(SimState, FileRoundTripAndDefaults) {
    velktest::TempRoot root;
    SimState s;
    // Nothing has been written under this root yet. A missing file counts as success and gives the
    // default state, unlike a damaged one, which makes the load fail.
    ASSERT_TRUE(LoadSimState(&s));
    EXPECT_EQ(6u, s.channels.size());  // a fresh recorder
    EXPECT_EQ(VelkEngineStateDir() + "/simengine.json", SimStateFile());

    // With false the recorder starts without channels, so the one added next is the only one found
    // after loading. Tests that need the six default channels pass true.
    ASSERT_TRUE(SimReset(false));
    ASSERT_TRUE(SimAddChannel(12, "Zw\xC3\xB6lf", "d", 3));
    std::string key;
    // Timers and recordings draw their numbers from one counter and differ only in the prefix: the
    // timer gets SIM000001, the recording REC000002, and nextKey is then 3.
    ASSERT_TRUE(SimAddTimer(12, "2030-01-02 20:15", "2030-01-02 21:00", "Titel \"quoted\"\ttab", &key, 4, "m"));
    EXPECT_EQ("SIM000001", key);
    ASSERT_TRUE(SimAddRecording(12, "2020-01-02T20:15:00", "2020-01-02T21:00:00", "old", &key));
    EXPECT_EQ("REC000002", key);
    // forceStatus takes a word and keeps it as a string Variant, whereas slowMs has to be a
    // number; "fast" is refused for it in a later test.
    ASSERT_TRUE(SimSetFault("forceStatus", "weird"));
    ASSERT_TRUE(SimSetFault("slowMs", "5"));
    // The time is given without seconds and with a blank, but is stored in the file's own form,
    // 2030-01-01T10:00:00.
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

    // Comparing the two texts checks every value that is written, including those without an
    // expectation of their own above.
    SimState back;
    ASSERT_TRUE(SimStateFromJson(SimStateToJson(s), &back, nullptr));
    EXPECT_EQ(SimStateToJson(s), SimStateToJson(back));
}

// The file holds whole numbers only; one with a fraction or an exponent is damage, refused
// as such instead of being squeezed into a counter (1e300 does not fit one).
TEST(SimState, NumbersWithAFractionAreDamage) {
    for (const char* number : {"1e300", "-1e300", "2.5", "1E2"}) {
        SCOPED_TRACE(number);
        const std::string text = std::string("{\"rules\": {\"rateHigh\": ") + number + "}, \"channels\": []}";
        SimState s;
        std::string error;
        EXPECT_FALSE(SimStateFromJson(text, &s, &error));
        EXPECT_FALSE(error.empty());
    }
    // The same document with a whole number is accepted, which shows that the refusals above come
    // from the number and not from the rest of the text.
    SimState s;
    EXPECT_TRUE(SimStateFromJson("{\"rules\": {\"rateHigh\": 100}, \"channels\": []}", &s, nullptr));
    EXPECT_EQ(100, s.rules.rateHigh);
}

// Timers and recordings are taken from the parser one at a time; the file reads as the whole
// document would: a list named twice is the last one, a list written as an object gives its
// values, a key of that name deeper down is no list, and anything in a list that is not an
// item (or an item of the wrong types, or one with a fraction) is damage.
TEST(SimState, ListsReadAsTheWholeDocumentWould) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::string> reservations;  // titles
        std::vector<std::string> recordings;
    };
    const Case cases[] = {
        {R"({"reservations": [{"title": "a"}, {"title": "b"}], "recordings": [{"title": "r"}]})", true,
         {"a", "b"}, {"r"}},
        {R"({"reservations": [{"title": "old"}], "reservations": [{"title": "new"}]})", true, {"new"}, {}},
        {R"({"reservations": [{"title": "old"}], "reservations": []})", true, {}, {}},
        {R"({"reservations": {"x": {"title": "a"}, "y": {"title": "b"}}})", true, {"a", "b"}, {}},
        {R"({"rules": {"reservations": [{"title": "a"}]}, "reservations": [{"title": "b"}]})", true, {"b"}, {}},
        {R"({"status": [{"name": "s", "reservations": [{"title": "a"}]}]})", true, {}, {}},
        {R"({"reservations": [{"title": "a"}, 5]})", false, {}, {}},
        {R"({"reservations": [5, {"title": "a"}]})", false, {}, {}},
        {R"({"reservations": [[{"title": "a"}]]})", false, {}, {}},
        {R"({"reservations": [{"title": 5}]})", false, {}, {}},
        {R"({"reservations": [{"title": "a", "mode": 2.5}]})", false, {}, {}},
        {R"({"reservations": 5})", false, {}, {}},
        {R"({"reservations": [{"title": "a"}])", false, {}, {}},
        {R"([{"reservations": [{"title": "a"}]}])", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SimState s;
        std::string error;
        ASSERT_EQ(c.ok, SimStateFromJson(c.text, &s, &error)) << error;
        // After a refusal only the result and the reason are checked. What the state holds then is
        // left open here, so callers should not build on it.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        std::vector<std::string> titles, recorded;
        for (const SimItem& i : s.reservations) titles.push_back(i.title);
        for (const SimItem& i : s.recordings) recorded.push_back(i.title);
        EXPECT_EQ(c.reservations, titles);
        EXPECT_EQ(c.recordings, recorded);
    }
}
TEST(SimState, BadInputIsRefusedWithAReason) {
    velktest::TempRoot root;
    ASSERT_TRUE(SimReset(false));
    std::string error;
    // The reset left no channels, so a timer with good dates fails at the channel. The exact
    // message is compared.
    EXPECT_FALSE(SimAddTimer(5, "2030-01-02 20:15", "2030-01-02 21:00", "t", nullptr, 2, "", &error));
    EXPECT_EQ("no channel 5", error);
    // Two things are wrong here, 30 February and the missing channel 5. The message must name the
    // date, so the dates are checked before the channel.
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
    // The load returns false but still fills the state with the six default channels. A caller
    // that ignores the result would therefore see a fresh recorder, which is why the result and
    // the message are both checked.
    EXPECT_FALSE(LoadSimState(&s, &error));
    EXPECT_NE(std::string::npos, error.find("simengine.json"));
    EXPECT_EQ(6u, s.channels.size());
    EXPECT_FALSE(SimAddChannel(3, "x", "", 1, &error));
}

TEST(SimState, TwoProcessesChangingAtOnceLoseNothing) {
    velktest::TempRoot root;
    ASSERT_TRUE(SimReset(false));
    const int perProcess = 40;
    // After the fork, parent and child work on the same state file without any signal between
    // them, so only the store's own locking keeps one from overwriting the other's change.
    pid_t child = fork();
    ASSERT_NE(-1, child);
    // The child adds channels 1000 to 1039 and the parent 2000 to 2039. The numbers do not meet,
    // so a final count below 80 means that a change was lost.
    const int base = child == 0 ? 1000 : 2000;
    bool ok = true;
    // The call stands before "&& ok" so that it is still made after an earlier failure; the other
    // way round, the first failure would end the adding.
    for (int i = 0; i < perProcess; ++i) ok = SimAddChannel(base + i, "c", "", 1) && ok;
    // _exit leaves without running destructors or the rest of the test program, so the child
    // neither clears away the root that the parent still uses nor reports test results a second
    // time.
    if (child == 0) _exit(ok ? 0 : 1);
    int status = 0;
    // The file is read only once the child has ended, as its last additions could otherwise still
    // be on their way.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    SimState s;
    ASSERT_TRUE(LoadSimState(&s));
    EXPECT_EQ(size_t(2 * perProcess), s.channels.size());
}

// ---- Changes kept as a journal beside the state file ----

std::string Slurp(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a caller that must tell missing
    // from empty has to ask Exists().
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// What another process does when it writes a file whole: a new file renamed into place.
void PutRenamed(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".new";
    {
        // The inner block closes the stream before the rename, so that all bytes have left the
        // buffer when the file appears under its real name. The result is a new inode, unlike with
        // PutInPlace.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ASSERT_EQ(0, std::rename(tmp.c_str(), path.c_str()));
}

// Cuts the existing file to nothing and fills it again, so the inode stays the same and only
// content and times change. The store has to notice this kind of change as well.
void PutInPlace(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string JournalFile() { return VelkEngineStateDir() + "/simengine.journal"; }

// The state as this process reads it, in the file's text.
std::string Shown() {
    // This process may still hold what it read earlier, so the result also shows whether the store
    // notices that the files have changed since. ShownFresh() gives the answer without such a
    // memory.
    SimState s;
    std::string error;
    EXPECT_TRUE(LoadSimState(&s, &error)) << error;
    return SimStateToJson(s);
}

// The state as a process that never read it before finds it: the same state file (linked, as the
// journal is tied to that very file) and a copy of the journal in a folder of their own.
std::string ShownFresh() {
    // The counter gives each call a folder not used before (".fresh1", ".fresh2"), so nothing kept
    // for an earlier folder can answer for this one. The folders lie beside the state folder, not
    // in it.
    static int made = 0;
    const std::string dir = VelkEngineStateDir() + ".fresh" + std::to_string(++made);
    EXPECT_EQ(0, ::mkdir(dir.c_str(), 0700));
    // A hard link keeps the inode, which a copy would not; with a copied state file the journal
    // would no longer belong to it and its changes would be missing. Either file may be absent, as
    // some cases remove one.
    if (Exists(SimStateFile())) {
        EXPECT_EQ(0, ::link(SimStateFile().c_str(), (dir + "/simengine.json").c_str()));
    }
    if (Exists(JournalFile())) PutRenamed(dir + "/simengine.journal", Slurp(JournalFile()));
    SimState s;
    std::string error;
    EXPECT_TRUE(LoadSimState(&s, &error, dir)) << error;
    return SimStateToJson(s);
}

// The item depends on nothing but its arguments, so a model, a second process and the store all
// get the same timer for the same n. Timer(7) is on channel 2, has the key SIM100007 and a title
// filled with "h"; n % 6 keeps to the six default channels.
SimItem Timer(int n, size_t titleLength = 40) {
    SimItem i = Item("2030-01-02 20:15", "2030-01-02 21:00", 1 + n % 6);
    i.key = "SIM" + std::to_string(100000 + n);
    i.title = "Timer " + std::to_string(n) + " " + std::string(titleLength, static_cast<char>('a' + n % 26));
    return i;
}

// Returning true from the callback asks the store to keep the change. A failure is recorded here
// with its reason and also returned, so that a caller can stop with ASSERT_TRUE.
bool Change(const std::function<void(SimState&)>& change) {
    std::string error;
    const bool ok = UpdateSimState([&](SimState& s) {
        change(s);
        return true;
    }, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// Works out the expected text from a text alone, without going through the store, so an error in
// the store's update path cannot hide in the expectation.
std::string WithTimer(const std::string& state, int n) {
    SimState s;
    EXPECT_TRUE(SimStateFromJson(state, &s, nullptr));
    s.reservations.push_back(Timer(n));
    return SimStateToJson(s);
}

// A recorder changed a few times since its file was last written whole.
struct History {
    std::string base;          // the state file
    std::string journal;       // the journal before the last change
    std::string journalAfter;  // and after it
    std::string before;        // the state before the last change
    std::string after;         // and after it
};

// Leaves a state file, a journal with earlier changes and one last change on top, and keeps copies
// of the bytes and states around that last change. The cases can then rebuild any moment of a
// write from those copies.
History MakeHistory() {
    History h;
    EXPECT_TRUE(SimReset(true));
    Change([](SimState& s) {
        for (int n = 0; n < 3; ++n) s.reservations.push_back(Timer(n));
    });
    Change([](SimState& s) {
        s.faults.slowMs = 3;
        s.channels[0].name = "Eins";
    });
    h.base = Slurp(SimStateFile());
    h.journal = Slurp(JournalFile());
    h.before = Shown();
    // One change of everything: an edit, a delete and an add in the timers, the other lists and values.
    Change([](SimState& s) {
        // The edit comes before the erase, so the edited timer moves from index 1 to index 0. The
        // list ends as the edited one, Timer(2) and Timer(7), which mixes a moved, a changed, a
        // removed and a new item in one record.
        s.reservations[1].title = "edited";
        s.reservations.erase(s.reservations.begin());
        s.reservations.push_back(Timer(7));
        s.recordings.push_back(Timer(8));
        s.status.push_back({4096, 1, "st"});
        s.nextKey = 99;
        s.rules.now = "2030-01-01T10:00:00";
    });
    h.journalAfter = Slurp(JournalFile());
    h.after = Shown();
    EXPECT_NE(h.before, h.after);
    EXPECT_EQ(h.base, Slurp(SimStateFile()));  // the changes went to the journal
    EXPECT_GT(h.journalAfter.size(), h.journal.size());
    // The journal before the change must be an exact prefix of the one after it. The tests rely on
    // this when they take everything past the old length as the last record.
    EXPECT_EQ(0, h.journalAfter.compare(0, h.journal.size(), h.journal));
    return h;
}

TEST(SimJournal, AJournalCutAnywhereReadsAsTheStateBeforeOrAfterItsLastChange) {
    velktest::TempRoot root;
    const History h = MakeHistory();
    // The first cut leaves the last record out entirely, and only the full length has all of it.
    // Every length between must read as the state before the change, even when just the final byte
    // is missing.
    for (size_t cut = h.journal.size(); cut <= h.journalAfter.size(); ++cut) {
        PutRenamed(JournalFile(), h.journalAfter.substr(0, cut));
        const std::string& want = cut == h.journalAfter.size() ? h.after : h.before;
        const std::string shown = Shown();
        const std::string fresh = ShownFresh();
        // Stops at the first bad length, since the neighbouring ones would probably fail in the
        // same way and each failure prints a whole state.
        if (shown != want || fresh != want) {
            ADD_FAILURE() << "journal cut at " << cut << " of " << h.journalAfter.size() << "\n"
                          << shown;
            break;
        }
    }
}

TEST(SimJournal, CrashesAndOtherWritersLeaveTheOldOrTheNewStateNeverAMix) {
    // The last record of a journal.
    auto lastRecord = [](const History& h) { return h.journalAfter.substr(h.journal.size()); };
    // Writes the file whole with a change too big for the journal; the state after it.
    auto writeWhole = [](const History& h) {
        // The 300 titles alone hold 60,000 letters, and with their other fields the change is too
        // much for the journal. The check after it makes sure that the state file really was
        // replaced, as the cases built on this would otherwise test something else.
        Change([](SimState& s) {
            for (int n = 100; n < 400; ++n) s.reservations.push_back(Timer(n, 200));
        });
        EXPECT_NE(h.base, Slurp(SimStateFile()));
        return Shown();
    };
    // Expected states are compared as the text the store would write, so raw file text is parsed
    // and written again first.
    auto parsed = [](const std::string& text) {
        SimState s;
        EXPECT_TRUE(SimStateFromJson(text, &s, nullptr));
        return SimStateToJson(s);
    };
    struct Case {
        const char* what;
        // Runs after MakeHistory() in the same root and returns the text of the state that a
        // reader must find afterwards.
        std::function<std::string(const History&)> lay;  // lays the files out; the state to read
    } cases[] = {
        {"garbage after the last record",
         [](const History& h) {
             // What follows the last good record is no record: a run of zero bytes and a record
             // line that breaks off. The change before it must survive.
             PutRenamed(JournalFile(), h.journalAfter + std::string(3000, '\0') + "R 5");
             return h.after;
         }},
        {"zeros where the last record went",
         [&](const History& h) {
             // The journal has its full length but the last record's bytes are zeros, so the
             // length alone must not pass for a complete record.
             PutRenamed(JournalFile(), h.journal + std::string(lastRecord(h).size(), '\0'));
             return h.before;
         }},
        {"a byte of the last record changed",
         [](const History& h) {
             std::string j = h.journalAfter;
             // One flipped bit, 20 bytes before the end, has to void the whole record. The reader
             // goes back to the state before it and does not take over the parts that still look
             // right.
             j[j.size() - 20] ^= 0x01;
             PutRenamed(JournalFile(), j);
             return h.before;
         }},
        {"a record longer than the journal",
         [](const History& h) {
             // The record announces far more bytes than follow, so the reader must stop there
             // without waiting for or inventing the rest.
             PutRenamed(JournalFile(), h.journal + "R 999999 00000000\n{");
             return h.before;
         }},
        {"the last record twice",
         [&](const History& h) {
             // A record that was already applied is refused when it comes again. Applied twice,
             // this one would erase another timer and add Timer(7) and the recording a second
             // time.
             PutRenamed(JournalFile(), h.journalAfter + lastRecord(h));
             return h.after;
         }},
        {"file written whole, the old journal still there",
         [&](const History& h) {
             const std::string now = writeWhole(h);
             // The old journal's changes are already in the new file. Replaying them would apply
             // them twice, so a journal that belongs to an earlier file has to be ignored.
             PutRenamed(JournalFile(), h.journalAfter);
             return now;
         }},
        {"file written whole, the new journal's first line cut",
         [&](const History& h) {
             const std::string now = writeWhole(h);
             // The argument is read before the file is replaced, so this keeps the first 30 bytes
             // of the current journal. Without a complete first line it belongs to no file, and
             // the state file alone counts.
             PutRenamed(JournalFile(), Slurp(JournalFile()).substr(0, 30));
             return now;
         }},
        {"file written whole, no journal yet",
         [&](const History& h) {
             const std::string now = writeWhole(h);
             EXPECT_EQ(0, ::unlink(JournalFile().c_str()));
             return now;
         }},
        {"a temporary file never renamed",
         [](const History& h) {
             PutInPlace(VelkEngineStateDir() + "/.simengine.Ab12Cd", h.after);
             return h.after;
         }},
        {"file replaced by another process",
         [](const History& h) {
             // The journal of the replaced file is still lying there. The other process's state
             // must come out as written, without those changes on top.
             SimState other = DefaultSimState();
             other.reservations = {Timer(42)};
             PutRenamed(SimStateFile(), SimStateToJson(other));
             EXPECT_NE(h.after, SimStateToJson(other));
             return SimStateToJson(other);
         }},
        {"file rewritten in place, other bytes of the same size",
         [&](const History& h) {
             std::string text = h.base;
             const size_t at = text.find("\"ZDF\"");
             EXPECT_NE(std::string::npos, at);
             // Five bytes replace five, so the size gives nothing away and the inode stays the
             // same. The change has to be noticed by other means, and the journal no longer
             // applies.
             text.replace(at, 5, "\"XYZ\"");
             PutInPlace(SimStateFile(), text);
             return parsed(text);
         }},
        {"file rewritten in place, the same bytes",
         [&](const History& h) {
             // Even identical bytes count as a new file: the journal's changes are given up and
             // the state falls back to the one in the file, not to h.after.
             PutInPlace(SimStateFile(), h.base);
             return parsed(h.base);
         }},
        {"file removed",
         [](const History&) {
             // A journal without its state file is worth nothing, so the recorder reads as a fresh
             // one, not as the journal's changes laid over the defaults.
             EXPECT_EQ(0, ::unlink(SimStateFile().c_str()));
             return SimStateToJson(DefaultSimState());
         }},
    };
    for (const Case& c : cases) {
        // Each case gets a root of its own, so the damaged files of one cannot reach the next.
        velktest::TempRoot root;
        const History h = MakeHistory();
        const std::string want = c.lay(h);
        // This process has read the states before the files were laid out, so here it must drop
        // what it remembers. The second check reads the same files without any memory, and both
        // must agree.
        EXPECT_EQ(want, Shown()) << c.what;
        EXPECT_EQ(want, ShownFresh()) << c.what;
        // And the next change goes onto exactly that state.
        ASSERT_TRUE(Change([](SimState& s) { s.reservations.push_back(Timer(60)); })) << c.what;
        EXPECT_EQ(WithTimer(want, 60), Shown()) << c.what;
        EXPECT_EQ(WithTimer(want, 60), ShownFresh()) << c.what;
        // Nothing a dead writer left stays behind the new record, to be misread one day.
        const std::string journal = Slurp(JournalFile());
        // The next writer has to remove a broken tail before it appends. If it wrote behind the
        // tail, a reader would stop at the damage and miss the new record.
        EXPECT_EQ(std::string::npos, journal.find('\0')) << c.what;
        EXPECT_EQ(std::string::npos, journal.find("R 999999")) << c.what;
    }
}

TEST(SimJournal, TwoProcessesTakingTurnsSeeEachOthersChangesExactly) {
    velktest::TempRoot root;
    ASSERT_TRUE(SimReset(true));
    // Of each pipe, [0] is the end to read from and [1] the end to write to. One pipe serves each
    // direction, and one byte in it hands over the turn.
    int toChild[2], toParent[2];
    ASSERT_EQ(0, ::pipe(toChild));
    ASSERT_EQ(0, ::pipe(toParent));
    // Long titles, so that the file is written whole now and then by either process.
    auto step = [](SimState& s, int t) {
        // The title is between 1500 and 2499 letters long, depending on t: for t = 30, 1110 % 1000
        // gives 110 and so 1610. The step uses nothing random, which lets both processes work out
        // each other's changes.
        s.reservations.push_back(Timer(t, 1500 + static_cast<size_t>(t * 37 % 1000)));
        if (t % 3 == 0 && s.reservations.size() > 2) s.reservations.erase(s.reservations.begin() + 1);
        if (t % 5 == 0) s.faults.slowMs = t;
        if (t % 7 == 0) s.channels[static_cast<size_t>(t) % s.channels.size()].name = "Kanal " + std::to_string(t);
    };
    SimState model;
    // Loaded before the fork, so that parent and child start from the same model.
    ASSERT_TRUE(LoadSimState(&model));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    const bool inChild = child == 0;
    const int in = inChild ? toChild[0] : toParent[0];
    const int out = inChild ? toParent[1] : toChild[1];
    int failures = 0;
    std::set<ino_t> files;
    const int turns = 120;
    for (int t = 0; t < turns && failures == 0; ++t) {
        // The parent takes the even turns and the child the odd ones. The process that is not on
        // turn applies the step to its model only, and reads the store again when its own turn
        // comes.
        if ((t % 2 == 1) != inChild) {
            step(model, t);  // the other process's turn
            continue;
        }
        char token = 0;
        // Turn 0 has nobody before it and reads no token. Later turns block here until the other
        // process has finished its update, so a difference found below is no matter of timing.
        if (t > 0 && ::read(in, &token, 1) != 1) {
            ++failures;
            break;
        }
        const std::string want = SimStateToJson(model);
        // The shared state and the copy come by different calls and must both show the other
        // process's last change before this one adds its own.
        auto shared = LoadSimStateShared();
        if (Shown() != want || !shared || SimStateToJson(*shared) != want) ++failures;
        if (!UpdateSimState([&](SimState& s) {
                step(s, t);
                return true;
            }))
            ++failures;
        step(model, t);
        // Checks that the process also sees its own change at once, whether it went to the journal
        // or caused a whole write.
        if (Shown() != SimStateToJson(model)) ++failures;
        struct stat st;
        // A whole write puts a new file in place, so a new inode number shows that one happened.
        // The parent's set is checked at the end to prove that the test covered this.
        if (::stat(SimStateFile().c_str(), &st) == 0) files.insert(st.st_ino);
        // The token is passed on only after the update and its check, since the other process
        // starts reading as soon as it arrives.
        if (::write(out, &token, 1) != 1) ++failures;
    }
    if (inChild) _exit(failures == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ(0, failures);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(SimStateToJson(model), Shown());
    EXPECT_EQ(SimStateToJson(model), ShownFresh());
    EXPECT_GE(files.size(), 2u);  // the file was written whole in between
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

TEST(SimJournal, ChangesAreAppendedAndTheFileWrittenWholeOnceTheJournalReachesItsSize) {
    velktest::TempRoot root;
    ASSERT_TRUE(Change([](SimState& s) {
        // The first change replaces everything, so the state file starts large. The journal may
        // grow to the size of that file, and many changes fit before a whole write is due.
        s = DefaultSimState();
        for (int n = 0; n < 500; ++n) s.reservations.push_back(Timer(n));
    }));
    SimState model;
    ASSERT_TRUE(LoadSimState(&model));
    int wholeWrites = 0;
    for (int t = 0; t < 300; ++t) {
        struct stat base0, base1, journal0, journal1;
        ASSERT_EQ(0, ::stat(SimStateFile().c_str(), &base0));
        ASSERT_EQ(0, ::stat(JournalFile().c_str(), &journal0));
        // The same function is applied to the store and to the model. Even turns add a timer with
        // a title of 1000 letters, odd ones remove one: for t = 1, the timer at index 7.
        auto change = [t](SimState& s) {
            if (t % 2 == 0) s.reservations.push_back(Timer(5000 + t, 1000));
            else s.reservations.erase(s.reservations.begin() + (t * 7) % static_cast<int>(s.reservations.size()));
        };
        ASSERT_TRUE(Change(change));
        change(model);
        ASSERT_EQ(0, ::stat(SimStateFile().c_str(), &base1));
        ASSERT_EQ(0, ::stat(JournalFile().c_str(), &journal1));
        // An unchanged inode means that the change was appended; a new one means that the file was
        // written whole and renamed into place.
        if (base1.st_ino == base0.st_ino) {
            // Appended: the file untouched, the journal grown by about the change's size.
            EXPECT_EQ(base0.st_mtim.tv_nsec, base1.st_mtim.tv_nsec) << t;
            EXPECT_GT(journal1.st_size, journal0.st_size) << t;
            // One change may cost about one item. If the whole list of some 500 timers were
            // written again, the growth would be far above this limit.
            EXPECT_LT(journal1.st_size - journal0.st_size, 2000) << t;
            // The journal may grow to the size of the state file, or to 64 KiB if the file is
            // smaller. Beyond that the file must be written whole.
            EXPECT_LE(journal1.st_size, std::max<off_t>(base1.st_size, 64 * 1024)) << t;
        } else {
            // Written whole, in the layout of a whole state; the journal starts again.
            ++wholeWrites;
            EXPECT_EQ(SimStateToJson(model), Slurp(SimStateFile())) << t;
            // After a whole write the journal holds no change, only the little that ties it to the
            // new file.
            EXPECT_LT(journal1.st_size, 200) << t;
            // The journal must have been within about one change of the file's size before a whole
            // write, or the store would be rewriting the file too early.
            EXPECT_GT(journal0.st_size, base0.st_size - 2000) << t;
        }
    }
    EXPECT_GE(wholeWrites, 1);
    EXPECT_LE(wholeWrites, 4);
    EXPECT_EQ(SimStateToJson(model), Shown());
    EXPECT_EQ(SimStateToJson(model), ShownFresh());
}

TEST(SimJournal, AStateHandedOutNeverChangesUnderItsHolder) {
    velktest::TempRoot root;
    ASSERT_TRUE(SimReset(true));
    std::vector<std::pair<std::shared_ptr<const SimState>, std::string>> held;
    for (int t = 0; t < 12; ++t) {
        auto s = LoadSimStateShared();
        ASSERT_TRUE(s);
        // Turns 0, 3, 6 and 9 are kept together with their text at that time. The others are
        // released before the change, so the store is tested both with and without someone still
        // holding its latest state.
        if (t % 3 == 0) held.emplace_back(s, SimStateToJson(*s));  // the others are let go at once
        s.reset();
        ASSERT_TRUE(Change([t](SimState& st) {
            st.reservations.push_back(Timer(t));
            // Edits an item that was already in the states handed out earlier. If an older state
            // shared it with the new one, its text would now differ.
            st.reservations[0].title = "turn " + std::to_string(t);
            st.faults.slowMs = t;
        }));
    }
    for (const auto& h : held) EXPECT_EQ(h.second, SimStateToJson(*h.first));
    EXPECT_EQ(Shown(), ShownFresh());
    SimState s;
    ASSERT_TRUE(LoadSimState(&s));
    EXPECT_EQ(12u, s.reservations.size());
    EXPECT_EQ("turn 11", s.reservations[0].title);
}

TEST(SimJournal, ARefusedOrThrowingChangeLeavesNoTrace) {
    for (const bool throws : {false, true}) {
        velktest::TempRoot root;
        ASSERT_TRUE(SimReset(true));
        // Two changes come first, so the refused one meets a state that is made up of more than
        // the bare file.
        ASSERT_TRUE(Change([](SimState& s) { s.reservations.push_back(Timer(1)); }));
        ASSERT_TRUE(Change([](SimState& s) { s.reservations.push_back(Timer(2)); }));
        const std::string before = Shown();
        // Damages lists and single values before it fails, so that a store which let the callback
        // work on its kept state without undoing it would show the damage in the next read.
        auto spoil = [throws](SimState& s) {
            s.reservations.clear();
            s.channels.pop_back();
            s.faults.slowMs = 77;
            if (throws) throw std::runtime_error("change failed");
            return false;
        };
        // The exception must reach the caller with its own type, not be turned into a false
        // result.
        if (throws)
            EXPECT_THROW(UpdateSimState(spoil), std::runtime_error);
        else
            EXPECT_FALSE(UpdateSimState(spoil));
        EXPECT_EQ(before, Shown()) << throws;
        ASSERT_TRUE(Change([](SimState& s) { s.reservations.push_back(Timer(3)); }));
        // The following change must build on the state before the failure, both in memory and in
        // what it writes to the journal.
        EXPECT_EQ(WithTimer(before, 3), Shown()) << throws;
        EXPECT_EQ(WithTimer(before, 3), ShownFresh()) << throws;
    }
}

// A sink that counts verdicts and notes the thread they came on.
class Sink final : public EngineObject<SchedulerEvents> {
public:
    HRESULT OnEvent(int32_t arg, const Variant& status, int32_t, int32_t, int32_t) override {
        // Verdicts come on the engine's thread while the test polls count() from its own, so both
        // take the lock. The tests read the vectors directly only after count() has shown the
        // expected number.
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
        // The default channels are needed here, because the reservations below use channel 2. The
        // reset comes before the scheduler is created.
        ASSERT_TRUE(SimReset(true));
        ASSERT_TRUE(Succeeded(CreateInstance(CLSID_RecScheduler, CLSCTX_ALL_SERVERS, &scheduler_)));
        ASSERT_TRUE(Succeeded(scheduler_->Advise(SchedulerEvents::kIID, sink_)));
    }
    void TearDown() override {
        // The scheduler goes first, as it may still call the sink; after that the test gives up
        // its own reference.
        scheduler_.Reset();
        sink_->Release();
    }

    // Fills in what the rules look at, with channel 2 becoming id 200000. The times are checked
    // only when the reservation is added, so one that has passed can be built here as well.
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

    // Declared first and therefore destroyed last, after the scheduler pointer, so the root is
    // still there while the engine's objects go.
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
    // Adding a reservation that has passed still returns S_OK. The refusal arrives later as a
    // verdict, so a caller cannot take the result of the call as acceptance.
    ASSERT_EQ(S_OK, scheduler_->AddReservation(Reservation::kIID, past.get(), &key));
    ASSERT_TRUE(velktest::waitFor([&] { return sink_->count() == 2; }));
    // The first argument numbers the additions in the order of the calls, which is how a verdict
    // is matched to its reservation.
    EXPECT_EQ((std::vector<int32_t>{1, 2}), sink_->args);
    EXPECT_EQ(Variant::Int(0), sink_->statuses[0]);
    EXPECT_EQ(Variant::Int(kStatusPassed), sink_->statuses[1]);
    EXPECT_NE(std::this_thread::get_id(), sink_->thread);

    ASSERT_EQ(S_OK, scheduler_->DeleteReservation(Variant::String("SIM000001")));
    // The reservation is already gone, so the second delete fails in the call itself. The third
    // verdict awaited below belongs to the first delete.
    EXPECT_TRUE(Failed(scheduler_->DeleteReservation(Variant::String("SIM000001"))));
    ASSERT_TRUE(velktest::waitFor([&] { return sink_->count() == 3; }));
    SimState s;
    ASSERT_TRUE(LoadSimState(&s));
    // Both are gone: the good one was deleted, and the one that had passed did not stay in the
    // list after its refusal.
    EXPECT_TRUE(s.reservations.empty());
}

TEST_F(SimObjects, NoVerdictAfterTheSchedulerIsReleased) {
    ASSERT_TRUE(SimSetRule("now", "2030-01-01 10:00"));
    // The delay leaves time to release the scheduler while its verdict is still waiting to be
    // sent.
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
    // 300 ms is longer than the first scheduler's 100 ms and starts later. Once this verdict is
    // there, the first one's time is over, and a count of 0 means it was dropped, not merely late.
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
    // The two classes are opposites: the status object is found only as a local server and the
    // reservation only in process. The wrong context gives the same error as an unknown class.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateInstance(CLSID_RecorderStatus, CLSCTX_INPROC_SERVER, &status));
    EXPECT_TRUE(Succeeded(CreateInstance(CLSID_RecorderStatus, CLSCTX_LOCAL_SERVER, &status)));
    ComPtr<Reservation> res;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateInstance(CLSID_Reservation, CLSCTX_LOCAL_SERVER, &res));
    ComPtr<ItemList> list;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateInstance(Guid::Parse("00000000-0000-0000-0000-000000000001"),
                                                  CLSCTX_ALL_SERVERS, &list));
    ComPtr<RecStorage> storage;
    // The class exists but does not offer this interface, which must be told apart from a class
    // that is not registered.
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_RecStorage, nullptr, CLSCTX_ALL_SERVERS,
                                              ItemList::kIID, storage.PutVoid()));
    // An outer object is passed, and the engine's classes do not support being part of another
    // object.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_RecStorage, status.get(),
                                                      CLSCTX_ALL_SERVERS, RecStorage::kIID,
                                                      storage.PutVoid()));

    ASSERT_TRUE(SimSetFault("refuseStart", "1"));
    ComPtr<RecScheduler> refused;
    EXPECT_TRUE(Failed(CreateInstance(CLSID_RecScheduler, CLSCTX_ALL_SERVERS, &refused)));
    // A failed creation must leave the pointer empty, since callers test it.
    EXPECT_FALSE(refused);

    ComPtr<ChannelSource> channels;
    ASSERT_TRUE(Succeeded(CreateInstance(CLSID_ChannelSource, CLSCTX_ALL_SERVERS, &channels)));
    ComPtr<Unknown> answer;
    // The list is refused until Open() has been called, so the order of the two calls matters.
    EXPECT_EQ(E_UNEXPECTED, channels->GetChannels(0, ItemList::kIID, answer.PutVoid()));
    ASSERT_EQ(S_OK, channels->Open());
    ASSERT_EQ(S_OK, channels->GetChannels(0, ItemList::kIID, answer.PutVoid()));
    // The switch is set after the source was created and opened, and still takes effect on the
    // next call.
    ASSERT_TRUE(SimSetFault("failLists", "1"));
    EXPECT_EQ(E_FAIL, channels->GetChannels(0, ItemList::kIID, answer.PutVoid()));
}

TEST(EngineFactory, EngineChosenFromTheInstallationSetting) {
    velktest::TempRoot root;
    // With no settings written, the simulated engine and the default host and port are used.
    EXPECT_EQ("sim", ReadEngineSettings().engine);
    EXPECT_EQ("localhost", ReadEngineSettings().vdrHost);
    EXPECT_EQ(6419, ReadEngineSettings().vdrPort);

    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, VelkRegCreateKey(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\Install",
                                              KEY_ALL_ACCESS, &key));
    auto set = [&](const char* name, const std::string& v) {
        // The length includes the terminating zero, as registry strings are stored with it.
        ASSERT_EQ(ERROR_SUCCESS, VelkRegSetValue(key, name, REG_SZ, v.c_str(), uint32_t(v.size() + 1)));
    };
    set("pvrEngine", "vdr");
    set("vdrHost", "192.0.2.1");
    set("vdrPort", "70000");  // unusable: the default stays
    // 70000 is above 65535, the highest port. Only this value falls back to 6419, while the engine
    // and host written beside it are still taken.
    EngineSettings s = ReadEngineSettings();
    EXPECT_EQ("vdr", s.engine);
    EXPECT_EQ("192.0.2.1", s.vdrHost);
    EXPECT_EQ(6419, s.vdrPort);
    set("vdrPort", "2001");
    EXPECT_EQ(2001, ReadEngineSettings().vdrPort);

    set("pvrEngine", "nonesuch");
    ComPtr<RecStorage> storage;
    // An unknown engine name makes the creation fail; it does not fall back to the simulated one.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateInstance(CLSID_RecStorage, CLSCTX_ALL_SERVERS, &storage));

    // A registered engine is chosen by name, and one server serves while its objects live.
    std::atomic<int> made{0};
    // The factory counts how often a server is made and hands out the simulated one, so the count
    // shows when a server is shared and when a new one is started.
    RegisterEngine("counted", [&](const EngineSettings& st) -> std::shared_ptr<EngineServer> {
        ++made;
        return CreateSimEngineServer(st);
    });
    set("pvrEngine", "counted");
    ComPtr<RecStorage> a, b;
    ASSERT_TRUE(Succeeded(CreateInstance(CLSID_RecStorage, CLSCTX_ALL_SERVERS, &a)));
    ASSERT_TRUE(Succeeded(CreateInstance(CLSID_RecStorage, CLSCTX_ALL_SERVERS, &b)));
    EXPECT_EQ(1, made.load());
    // Releasing both objects ends the server, so the next object needs a second one and the count
    // goes from 1 to 2.
    a.Reset();
    b.Reset();
    ASSERT_TRUE(Succeeded(CreateInstance(CLSID_RecStorage, CLSCTX_ALL_SERVERS, &a)));
    EXPECT_EQ(2, made.load());
    // The factory refers to the local counter, so it is replaced by null before the counter goes
    // out of scope.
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
    // The library keeps object keys sorted, so the order of the assignments here does not matter,
    // but the store's own writer has to produce that sorted order.
    json j;
    j["version"] = 1;
    j["nextKey"] = s.nextKey;
    j["tuners"] = s.tuners;
    j["disk"] = {{"free", s.diskFree}, {"total", s.diskTotal}};
    // The lists are made arrays explicitly, because an untouched value would be written as null
    // and not as [].
    j["channels"] = json::array();
    for (const SimChannel& c : s.channels)
        j["channels"].push_back({{"id", c.id}, {"flags", c.flags}, {"name", c.name},
                                 {"detail", c.detail}, {"p158", c.p158}, {"p11150", c.p11150}, {"key", c.key}});
    j["reservations"] = json::array();
    for (const SimItem& i : s.reservations) j["reservations"].push_back(item(i));
    j["recordings"] = json::array();
    for (const SimItem& i : s.recordings) j["recordings"].push_back(item(i));
    j["status"] = json::array();
    for (const SimStatusEntry& e : s.status)
        j["status"].push_back({{"kind", e.kind}, {"state", e.state}, {"name", e.name}});
    const SimFaults& f = s.faults;
    // The forced status has three forms in the file: a string, null when nothing is forced, and
    // otherwise a number.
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
    // One tab per level, and characters beyond ASCII stay as they are. Bytes that are no valid
    // UTF-8 become the replacement character; the library's default would throw on them.
    return j.dump(1, '\t', false, json::error_handler_t::replace) + "\n";
}

TEST(SimState, FileLayoutStaysAsTheLibraryWroteIt) {
    // Covers quotes, backslash, named and numbered control escapes, DEL, characters of two and
    // three bytes, invalid bytes and a sequence cut off at the end.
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
        // Two equal items test the separator between entries. The lists below are filled only for
        // some n, so empty ones are compared as well.
        s.reservations = {i, i};
        if (n % 3 == 0) s.recordings = {i};
        if (n % 2 == 0) s.status = {{4096, 24577, t}};
        s.faults.forceStatus = forced[n % forced.size()];
        s.faults.refuseStart = n % 2 == 1;
        // The text is mostly no date at all; the writer must put it out as it stands, with the
        // same escaping as elsewhere.
        s.rules.now = t;
        // Starts at the largest value of 64 bits, which would come out negative or rounded if it
        // passed through a signed or floating type.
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
        // The widths in the format are minimums: year 999 gives 0999, 10000 keeps five digits and
        // an hour of -5 stays "-5". The buffer takes 31 characters, so the last date is cut after
        // the ninth digit of its day, and FormatSimDate must cut it at the same place.
        char want[32];
        std::snprintf(want, sizeof want, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second);
        EXPECT_EQ(want, FormatSimDate(d));
    }
}

}  // namespace
