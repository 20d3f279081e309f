// Enumerations of channels, timers and recorded capsules through the exported functions.
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>

#include "engine/PropertyIds.h"
#include "tests/pvrapi/VorlexTestSupport.h"

using namespace vtest;
namespace sim = engine::sim;

namespace {

using VorlexLists = VorlexTest;

// Fills the simulated recorder, opens a session and walks its lists with GetFirst and GetNext,
// checking the records, the caller's cursor and the code that ends the walk. GetFirst fixes what a
// listing shows; GetNext goes on in that list even if the recorder changes, and the next GetFirst
// reads the recorder anew. Later tests rely on this by changing the state between calls, through
// UpdateSimState or by replacing the state file, and by comparing a used session with a fresh one
// byte for byte. Listing also decides which timer an id stands for when one is deleted.
TEST_F(VorlexLists, ChannelsInOrderThen111WithRecordAndCursorKept) {
    ASSERT_TRUE(sim::SimAddChannel(23, "Dreiundzwanzig \xC3\xA4", "detail"));
    Session s;
    ASSERT_EQ(VORLEX_OK, s.result());
    // A start value that no index here reaches: GetFirst must set the cursor itself and not count
    // on from what the caller left in it. Four channels end at index 3.
    int32_t cursor = 99;
    VorlexChannel c = ChannelRecord();
    std::vector<int> numbers;
    int32_t rc = VorlexGetFirstChannel(s.h(), &cursor, &c);
    while (rc == VORLEX_OK) {
        numbers.push_back(c.chNumber);
        EXPECT_EQ(c.chNumber, c.displayNumber);
        EXPECT_EQ(VORLEX_VERSION_CHANNEL, c.version);
        rc = VorlexGetNextChannel(s.h(), &cursor, &c);
    }
    EXPECT_EQ(VORLEX_ERR_NO_MORE, rc);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 23}), numbers);
    // The last channel stays in the record; its name came across as ISO-8859-1.
    EXPECT_STREQ("Dreiundzwanzig \xE4", c.name);
    EXPECT_STREQ("detail", c.detail);
    EXPECT_EQ(3, cursor);
    // Asking again keeps answering 111 without moving.
    EXPECT_EQ(VORLEX_ERR_NO_MORE, VorlexGetNextChannel(s.h(), &cursor, &c));
    EXPECT_EQ(3, cursor);
}

TEST_F(VorlexLists, UnusableChannelsAreSkipped) {
    // Drops the three channels of the fixture, which would otherwise come first and be usable.
    ASSERT_TRUE(sim::SimReset(false));
    ASSERT_TRUE(sim::SimAddChannel(7, "seven", "", 0x20));
    ASSERT_TRUE(sim::SimAddChannel(8, "eight", "", 0x40));
    // The one entry that may be listed: its flag 0x01 doesn't hide a channel, while 0x20, 0x40 and
    // 0x80 on the others do.
    ASSERT_TRUE(sim::SimAddChannel(9, "nine", "", 0x01));
    ASSERT_TRUE(sim::SimAddChannel(10, "ten", "", 0x80));
    Session s;
    int32_t cursor = 0;
    VorlexChannel c = ChannelRecord();
    ASSERT_EQ(VORLEX_OK, VorlexGetFirstChannel(s.h(), &cursor, &c));
    EXPECT_EQ(9, c.chNumber);
    // The cursor counts positions in the full list, skipped entries included: 7 is at 0, 8 at 1
    // and 9 at 2.
    EXPECT_EQ(2, cursor);
    // Only an unusable channel follows: 111, and the cursor stays on the last index.
    EXPECT_EQ(VORLEX_ERR_NO_MORE, VorlexGetNextChannel(s.h(), &cursor, &c));
    EXPECT_EQ(3, cursor);
    EXPECT_EQ(9, c.chNumber);
}

// "number name key" of every channel, listed with the extended record.
std::vector<std::string> KeyedChannels(uint32_t session) {
    std::vector<std::string> out;
    VorlexChannelEx c{};
    // This version asks for the key as well. It must only be set on a record that really is a
    // VorlexChannelEx, since the library is handed just the address of the inner channel.
    c.channel.version = VORLEX_VERSION_CHANNEL_EX;
    int32_t cursor = 0;
    for (int32_t rc = VorlexGetFirstChannel(session, &cursor, &c.channel); rc == VORLEX_OK;
         rc = VorlexGetNextChannel(session, &cursor, &c.channel)) {
        EXPECT_EQ(VORLEX_VERSION_CHANNEL_EX, c.channel.version) << "the library does not change it";
        out.push_back(std::to_string(c.channel.chNumber) + " " + c.channel.name + " " + c.key);
    }
    return out;
}

TEST_F(VorlexLists, ExtendedChannelRecordCarriesAKeyThatFollowsTheChannelWhenRenumbered) {
    ASSERT_TRUE(sim::SimAddChannel(23, "Dreiundzwanzig"));
    {
        Session s;
        EXPECT_EQ(KeyedChannels(s.h()),
                  (std::vector<std::string>{"1 Erstes SIMCH1/Erstes", "2 Zweites SIMCH2/Zweites", "3 Drittes SIMCH3/Drittes",
                                            "23 Dreiundzwanzig SIMCH23/Dreiundzwanzig"}));
        // The plain record is written as before: nothing beyond its 1286 bytes.
        VorlexChannelEx guarded{};
        // The plain version in the larger record: if the library wrote past the plain part, it
        // would show in the key, which is filled with a known text for that.
        guarded.channel.version = VORLEX_VERSION_CHANNEL;
        std::strcpy(guarded.key, "guard");
        int32_t cursor = 0;
        ASSERT_EQ(VORLEX_OK, VorlexGetFirstChannel(s.h(), &cursor, &guarded.channel));
        ASSERT_EQ(VORLEX_OK, VorlexGetNextChannel(s.h(), &cursor, &guarded.channel));
        EXPECT_STREQ("Zweites", guarded.channel.name);
        EXPECT_STREQ("guard", guarded.key);
    }
    // Channel 1 goes to 23 and the ones between close up, so 2 becomes 1, 3 becomes 2 and 23
    // becomes 3. The keys keep the number and name the channels were made with, which is how a
    // caller can find a renumbered channel again.
    ASSERT_TRUE(sim::SimMoveChannel(1, 23));
    Session s;
    EXPECT_EQ(KeyedChannels(s.h()),
              (std::vector<std::string>{"1 Zweites SIMCH2/Zweites", "2 Drittes SIMCH3/Drittes",
                                        "3 Dreiundzwanzig SIMCH23/Dreiundzwanzig", "23 Erstes SIMCH1/Erstes"}));
    // A channel made in another's place gets a key of its own, also with the name of one that
    // moved away from that number.
    ASSERT_TRUE(sim::SimAddChannel(1, "Neues"));
    EXPECT_EQ(KeyedChannels(s.h()).front(), "1 Neues SIMCH1/Neues");
    ASSERT_TRUE(sim::SimRemoveChannel(1));
    // The channel now at 23 still holds the key SIMCH1/Erstes, so a second channel made with that
    // number and name needs the suffix -2 to stay distinct.
    ASSERT_TRUE(sim::SimAddChannel(1, "Erstes"));
    EXPECT_EQ(KeyedChannels(s.h()).back(), "1 Erstes SIMCH1/Erstes-2") << "added at the end of the list";
}

TEST_F(VorlexLists, EmptyListsGive111AndLeaveCursorAndRecord) {
    ASSERT_TRUE(sim::SimReset(false));
    Session s;
    // Unlike the end of a listing that had entries, where the cursor rests on the last index, an
    // empty list must not touch it at all.
    int32_t cursor = 42;
    VorlexChannel c = ChannelRecord();
    std::strcpy(c.name, "untouched");
    EXPECT_EQ(VORLEX_ERR_NO_MORE, VorlexGetFirstChannel(s.h(), &cursor, &c));
    EXPECT_EQ(42, cursor);
    EXPECT_STREQ("untouched", c.name);

    VorlexTimerRecording r = TimerRecord();
    std::strcpy(r.title, "untouched");
    EXPECT_EQ(VORLEX_ERR_NO_MORE, VorlexGetFirstTimerRecording(s.h(), &cursor, &r));
    EXPECT_EQ(VORLEX_ERR_NO_MORE, VorlexGetFirstRecordedVC(s.h(), &cursor, &r));
    EXPECT_EQ(42, cursor);
    EXPECT_STREQ("untouched", r.title);
    // A GetNext without a GetFirst finds nothing either.
    EXPECT_EQ(VORLEX_ERR_NO_MORE, VorlexGetNextTimerRecording(s.h(), &cursor, &r));
}

TEST_F(VorlexLists, TimersAndRecordingsCarryTheirFields) {
    // A whole hour, so nothing is lost when SimTime writes the time to the minute and the fields
    // are compared below.
    const time_t start = HoursAhead(3);
    std::string key;
    ASSERT_TRUE(sim::SimAddTimer(2, SimTime(start), SimTime(start + 5400), "Film \xC3\xBC", &key,
                                 engine::kEngineQualityHigh, "memo text"));
    // One day before the timer and half an hour long. Its quality is the low one, to cover the
    // other end of the mapping: the modes run against the engine's values, 4 giving 1 and 1 giving
    // 3.
    ASSERT_TRUE(sim::SimAddRecording(3, SimTime(start - 86400), SimTime(start - 86400 + 1800),
                                     "Gestern", nullptr, engine::kEngineQualityLow));
    Session s;
    // Not a valid index; GetFirst has to replace it with 0.
    int32_t cursor = -5;
    VorlexTimerRecording r = TimerRecord();
    ASSERT_EQ(VORLEX_OK, VorlexGetFirstTimerRecording(s.h(), &cursor, &r));
    EXPECT_EQ(0, cursor);
    EXPECT_EQ(1u, r.id);  // key SIM000001
    EXPECT_STREQ("Film \xFC", r.title);
    EXPECT_STREQ("memo text", r.memo);
    EXPECT_EQ(2, r.channel.chNumber);
    EXPECT_EQ(2, r.channel.displayNumber);
    EXPECT_STREQ("Zweites", r.channel.name);
    EXPECT_EQ(1, r.recordingMode);  // engine quality 4
    EXPECT_EQ(8, r.recordingType);
    EXPECT_EQ(VORLEX_NO_CODE, r.mappedCode);
    EXPECT_EQ(VORLEX_NO_CODE, r.reservedCode);
    const VorlexDateTime want = LocalTime(start);
    EXPECT_EQ(want.year, r.start.year);
    EXPECT_EQ(want.month, r.start.month);
    EXPECT_EQ(want.day, r.start.day);
    EXPECT_EQ(want.hour, r.start.hour);
    EXPECT_EQ(want.minute, r.start.minute);
    EXPECT_EQ(VORLEX_VERSION_DATETIME, r.start.version);
    EXPECT_EQ(VORLEX_ERR_NO_MORE, VorlexGetNextTimerRecording(s.h(), &cursor, &r));
    EXPECT_EQ(0, cursor);
    EXPECT_STREQ("Film \xFC", r.title);

    // Goes on with the record and cursor of the timer listing, so title, channel and mode must be
    // overwritten for the checks below to hold.
    ASSERT_EQ(VORLEX_OK, VorlexGetFirstRecordedVC(s.h(), &cursor, &r));
    EXPECT_STREQ("Gestern", r.title);
    EXPECT_EQ(3, r.channel.chNumber);
    EXPECT_EQ(3, r.recordingMode);  // engine quality 1
    EXPECT_EQ(VORLEX_ERR_NO_MORE, VorlexGetNextRecordedVC(s.h(), &cursor, &r));
}

TEST_F(VorlexLists, FailingListsGive822) {
    ASSERT_TRUE(sim::SimAddTimer(1, SimTime(HoursAhead(2)), SimTime(HoursAhead(3)), "t"));
    Session s;
    Fault("failLists", "1");
    int32_t cursor = 0;
    VorlexChannel c = ChannelRecord();
    VorlexTimerRecording r = TimerRecord();
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetFirstChannel(s.h(), &cursor, &c));
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetFirstTimerRecording(s.h(), &cursor, &r));
    // There are no recordings, yet the answer is 822 and not 111: a list that can't be read must
    // not pass for an empty one.
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetFirstRecordedVC(s.h(), &cursor, &r));
    // The same session has to work again once the fault is gone, without being reopened.
    Fault("failLists", "0");
    EXPECT_EQ(VORLEX_OK, VorlexGetFirstChannel(s.h(), &cursor, &c));
    EXPECT_EQ(VORLEX_OK, VorlexGetFirstTimerRecording(s.h(), &cursor, &r));
}

TEST_F(VorlexLists, CallerThatGaveUpGetsNothingWrittenLater) {
    // Declared before the session, so the limits are scaled when it opens and, as locals are
    // destroyed in reverse order, still scaled when it closes.
    TimeScale scale("0.1");  // request limit 1.5 s
    ASSERT_TRUE(sim::SimAddTimer(1, SimTime(HoursAhead(2)), SimTime(HoursAhead(3)), "late"));
    Session s;
    ASSERT_EQ(VORLEX_OK, s.result());
    // Longer than one limit, shorter than two: the next request is answered within its own.
    Fault("slowMs", "2200");
    int32_t cursor = 77;
    VorlexTimerRecording r = TimerRecord();
    // Known values in title and cursor, to be found unchanged after the worker has finished the
    // request its caller left.
    std::strcpy(r.title, "mine");
    // Gives up after 1.5 s, when the request, slowed by 2.2 s, still has about 0.7 s to run. The
    // next request can wait that long within its own 1.5 s.
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetFirstTimerRecording(s.h(), &cursor, &r));
    // Without this the next request would be slowed as well, and 0.7 s plus 2.2 s is more than its
    // limit.
    Fault("slowMs", "0");
    // Requests are served in order: when this one is answered, the abandoned one has been
    // completed by the worker too.
    int32_t cursor2 = 0;
    VorlexChannel c = ChannelRecord();
    EXPECT_EQ(VORLEX_OK, VorlexGetFirstChannel(s.h(), &cursor2, &c));
    EXPECT_EQ(77, cursor);
    EXPECT_STREQ("mine", r.title);
    EXPECT_EQ(0u, r.id);
    // And the session goes on working: the abandoned enumeration's list is in place.
    EXPECT_EQ(VORLEX_OK, VorlexGetFirstTimerRecording(s.h(), &cursor, &r));
    EXPECT_STREQ("late", r.title);
}

// What another process does: writes the whole state file anew and renames it into place.
void ReplaceStateFileBehindOurBack(const sim::SimState& state) {
    const std::string path = sim::SimStateFile();
    // Next to the real file, because a rename replaces its target in one step only within one file
    // system.
    const std::string tmp = path + ".other";
    {
        // The block closes the stream before the rename, so that buffered text is written out
        // first; otherwise a reader could find a truncated state in place.
        std::ofstream out(tmp, std::ios::binary);
        out << sim::SimStateToJson(state);
    }
    ASSERT_EQ(0, std::rename(tmp.c_str(), path.c_str()));
}

// A reservation on 1 January 2030 from 20:00 to 21:00. Items made here differ in key, title and
// channel alone, so a test can change one field and know that nothing else moved.
sim::SimItem Item(const std::string& key, const char* title, int channel) {
    sim::SimItem i;
    i.key = key;
    // Channel ids are the number times 100000, so channel 2 is 200000.
    i.channelId = channel * 100000;
    i.title = title;
    sim::ParseSimDate("2030-01-01T20:00:00", &i.start);
    sim::ParseSimDate("2030-01-01T21:00:00", &i.end);
    return i;
}

TEST_F(VorlexLists, ListingShowsTheRecorderAsAtItsFirstCall) {
    ASSERT_TRUE(sim::UpdateSimState([](sim::SimState& st) {
        st.reservations = {Item("SIM000001", "One", 1), Item("SIM000002", "Two", 2),
                           Item("SIM000003", "Three", 3)};
        return true;
    }));
    Session s;
    VorlexTimerRecording r = TimerRecord();
    int32_t cursor = 0;
    ASSERT_EQ(VORLEX_OK, VorlexGetFirstTimerRecording(s.h(), &cursor, &r));
    EXPECT_STREQ("One", r.title);
    // Changed meanwhile, by this session and by another process: the listing goes on as it began.
    ASSERT_EQ(VORLEX_OK, VorlexDeleteTimerRecording(s.h(), 1));
    // Loaded after the deletion, so the file written back below lacks the first timer; an earlier
    // copy would bring it back.
    sim::SimState other;
    ASSERT_TRUE(sim::LoadSimState(&other));
    other.reservations.push_back(Item("SIM000009", "Nine", 4));
    // Kept from before the renaming: the running listing must still show this name for the second
    // timer.
    const std::string second = other.channels[1].name;
    other.channels[1].name = "Renamed";
    ReplaceStateFileBehindOurBack(other);
    ASSERT_EQ(VORLEX_OK, VorlexGetNextTimerRecording(s.h(), &cursor, &r));
    EXPECT_STREQ("Two", r.title);
    EXPECT_EQ(2, r.channel.chNumber);
    EXPECT_EQ(second, r.channel.name);
    // An id further on is not known before it is listed.
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexDeleteTimerRecording(s.h(), 3));
    ASSERT_EQ(VORLEX_OK, VorlexGetNextTimerRecording(s.h(), &cursor, &r));
    // Still the index in the list as it was at the start, where the third timer is at 2, although
    // the first has been deleted since.
    EXPECT_EQ(2, cursor);
    EXPECT_STREQ("Three", r.title);
    EXPECT_EQ(VORLEX_ERR_NO_MORE, VorlexGetNextTimerRecording(s.h(), &cursor, &r));
    EXPECT_EQ(2, cursor);
    EXPECT_STREQ("Three", r.title);

    // The next listing sees the recorder as the other process left it.
    auto listed = ListTimers(s.h());
    // Two, Three and Nine: the deletion by this session and the addition by the other process both
    // show.
    ASSERT_EQ(3u, listed.size());
    EXPECT_EQ("Two", listed[0].title);
    EXPECT_EQ("Nine", listed[2].title);
    r = TimerRecord();
    cursor = 0;
    // The timer itself wasn't changed, only channel 2 was; its new name must reach the record by
    // way of the channel list.
    ASSERT_EQ(VORLEX_OK, VorlexGetFirstTimerRecording(s.h(), &cursor, &r));
    EXPECT_STREQ("Renamed", r.channel.name);
    // Id 2 can be deleted because the GetFirst above has just listed it again.
    EXPECT_EQ(VORLEX_OK, VorlexDeleteTimerRecording(s.h(), 2));
}

// The counterpart for channels, where the change includes one that loses its place in the list.
TEST_F(VorlexLists, ChannelListingShowsTheChannelsAsAtItsFirstCall) {
    Session s;
    VorlexChannel c = ChannelRecord();
    int32_t cursor = 0;
    ASSERT_EQ(VORLEX_OK, VorlexGetFirstChannel(s.h(), &cursor, &c));
    sim::SimState other;
    ASSERT_TRUE(sim::LoadSimState(&other));
    const std::string second = other.channels[1].name;
    other.channels[1].name = "Renamed";
    other.channels[2].flags = 0x20;  // no longer usable
    // A copy of the first channel fills the fields of the new one; its id and name are then set
    // apart.
    other.channels.push_back(other.channels[0]);
    other.channels[3].id = 400000;
    other.channels[3].name = "Viertes";
    ReplaceStateFileBehindOurBack(other);
    std::vector<std::string> names;
    while (VorlexGetNextChannel(s.h(), &cursor, &c) == VORLEX_OK) names.push_back(c.name);
    // The second and third channel under their old names, although the third is unusable in the
    // file by now.
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ(second, names[0]);
    EXPECT_EQ(2, cursor);
    // The next listing: the channels as the other process left them, one unusable.
    names.clear();
    c = ChannelRecord();
    ASSERT_EQ(VORLEX_OK, VorlexGetFirstChannel(s.h(), &cursor, &c));
    while (VorlexGetNextChannel(s.h(), &cursor, &c) == VORLEX_OK) names.push_back(c.name);
    // The first channel was read by GetFirst and isn't collected here. The third is passed over,
    // so the cursor goes from 1 to 3.
    EXPECT_EQ((std::vector<std::string>{"Renamed", "Viertes"}), names);
    EXPECT_EQ(3, cursor);
}

// Every record of a timer listing, each read into a record filled with the same bytes first.
std::vector<VorlexTimerRecording> ListRecords(uint32_t session) {
    std::vector<VorlexTimerRecording> out;
    VorlexTimerRecording r = TimerRecord();
    // Bytes the library leaves alone keep this filling or what the record before left, as the
    // record isn't reset between calls. Two listings can only be equal in memcmp if the library
    // wrote the same bytes at each step, so a field left unwritten shows up too.
    std::memset(r.memo, 'm', 60);
    std::memset(r.channel.name, 'n', 30);
    int32_t cursor = 0;
    for (int32_t rc = VorlexGetFirstTimerRecording(session, &cursor, &r); rc == VORLEX_OK;
         rc = VorlexGetNextTimerRecording(session, &cursor, &r))
        out.push_back(r);
    return out;
}

TEST_F(VorlexLists, ListingAfterAChangeReadsAsAFreshSessionDoes) {
    // Two identical items stand in the middle, so that matching old and new items by key or by
    // content finds more than one candidate.
    const std::vector<sim::SimItem> base = {Item("SIM000001", "One", 1), Item("SIM000002", "Two", 2),
                                            Item("SIM000002", "Two", 2), Item("SIM000004", "Four", 3)};
    struct Case {
        const char* what;
        std::function<void(sim::SimState&)> change;
    };
    // The return type has to be a reference; with plain type deduction the changes below would go
    // to a copy and the cases would test nothing.
    auto second = [](sim::SimState& s) -> sim::SimItem& { return s.reservations[1]; };
    const std::vector<Case> cases = {
        {"nothing", [](sim::SimState&) {}},
        {"key", [&](sim::SimState& s) { second(s).key = "SIM000012"; }},
        {"title", [&](sim::SimState& s) { second(s).title = "Zwei"; }},
        {"memo", [&](sim::SimState& s) { second(s).memo = "new memo"; }},
        {"start", [&](sim::SimState& s) { second(s).start.minute = 5; }},
        {"end", [&](sim::SimState& s) { second(s).end.second = 30; }},
        {"mode", [&](sim::SimState& s) { second(s).mode = engine::kEngineQualityLow; }},
        {"type", [&](sim::SimState& s) { second(s).type = 4; }},
        {"channel", [&](sim::SimState& s) { second(s).channelId = 300000; }},
        {"channel flags", [&](sim::SimState& s) { second(s).channelFlags = 3; }},
        {"channel name on the timer", [&](sim::SimState& s) { second(s).channelName = "other"; }},
        {"code", [&](sim::SimState& s) { second(s).code = "17"; }},
        {"a channel renamed", [](sim::SimState& s) { s.channels[1].name = "Renamed"; }},
        {"a channel's detail", [](sim::SimState& s) { s.channels[1].detail = "detail"; }},
        {"a channel made unusable", [](sim::SimState& s) { s.channels[0].flags = 0x20; }},
        {"order", [](sim::SimState& s) { std::swap(s.reservations[0], s.reservations[3]); }},
        {"one more", [](sim::SimState& s) { s.reservations.push_back(Item("SIM000005", "Five", 1)); }},
        {"one less", [](sim::SimState& s) { s.reservations.erase(s.reservations.begin()); }},
        {"one less in the middle, one changed after it", [](sim::SimState& s) {
             // Removes the first twin, which leaves One, Two and Four; index 2 is then Four. Items
             // after the gap have moved up and one of them is changed as well.
             s.reservations.erase(s.reservations.begin() + 1);
             s.reservations[2].title = "Vier";
         }},
        {"the twins apart", [](sim::SimState& s) { std::swap(s.reservations[2], s.reservations[3]); }},
        {"all new", [](sim::SimState& s) {
             for (sim::SimItem& i : s.reservations) i.memo = "other";
         }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sim::UpdateSimState([&](sim::SimState& st) {
            // Starts each case from the same channels and reservations, so that a change doesn't
            // carry over into the next one.
            st = sim::DefaultSimState();
            st.reservations = base;
            st.reservations[3].code = "9";
            return true;
        }));
        Session s;
        // This first listing matters: it gives the session something read before the change, which
        // the second listing must not show again where it is out of date.
        ASSERT_EQ(4u, ListRecords(s.h()).size()) << c.what;
        ASSERT_TRUE(sim::UpdateSimState([&](sim::SimState& st) {
            c.change(st);
            return true;
        }));
        const std::vector<VorlexTimerRecording> again = ListRecords(s.h());
        // Opened after the change and without an earlier listing, so what it reads is the measure
        // for the session that has one.
        Session fresh;
        const std::vector<VorlexTimerRecording> want = ListRecords(fresh.h());
        ASSERT_EQ(want.size(), again.size()) << c.what;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(0, std::memcmp(&want[i], &again[i], sizeof want[i])) << c.what << ", record " << i;
        // A listed id deletes its own timer, also where the item was read by the listing before.
        const uint32_t last = again.back().id;
        ASSERT_EQ(VORLEX_OK, VorlexDeleteTimerRecording(s.h(), last)) << c.what;
    }
}

TEST_F(VorlexLists, AnIdTwoTimersShareDeletesTheOneListedLast) {
    // Reads the stored state and not a listing, since a new listing would change what the ids
    // stand for. It uses EXPECT because ASSERT needs a function that returns void.
    auto keysLeft = [] {
        sim::SimState st;
        EXPECT_TRUE(sim::LoadSimState(&st));
        std::vector<std::string> keys;
        for (const sim::SimItem& i : st.reservations) keys.push_back(i.key);
        return keys;
    };
    auto put = [] {
        ASSERT_TRUE(sim::UpdateSimState([](sim::SimState& st) {
            // The id comes from the digits of the key, so A7 and B7 both get 7 and C8 gets 8.
            st.reservations = {Item("A7", "a", 1), Item("B7", "b", 2), Item("C8", "c", 3)};
            return true;
        }));
    };
    put();
    Session s;
    ASSERT_EQ(3u, ListRecords(s.h()).size());
    // A7 and B7 were both listed as 7; B7 came later, so it is the one deleted.
    ASSERT_EQ(VORLEX_OK, VorlexDeleteTimerRecording(s.h(), 7));
    EXPECT_EQ((std::vector<std::string>{"A7", "C8"}), keysLeft());

    // Listed only as far as the first: that one goes.
    put();
    VorlexTimerRecording r = TimerRecord();
    int32_t cursor = 0;
    ASSERT_EQ(VORLEX_OK, VorlexGetFirstTimerRecording(s.h(), &cursor, &r));
    ASSERT_EQ(VORLEX_OK, VorlexDeleteTimerRecording(s.h(), 7));
    EXPECT_EQ((std::vector<std::string>{"B7", "C8"}), keysLeft());
    // C8 was listed by the full enumeration before, but the GetFirst since then began a new
    // listing that hasn't reached it.
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexDeleteTimerRecording(s.h(), 8));

    // Listed to the end, then the first again by moving the cursor back.
    put();
    ASSERT_EQ(3u, ListRecords(s.h()).size());
    // GetNext reads the entry after the cursor, so -1 leads to index 0. A7 becomes the last one
    // listed under id 7 and is deleted, although B7 stands further down: the order of reading
    // counts, not the position.
    cursor = -1;
    ASSERT_EQ(VORLEX_OK, VorlexGetNextTimerRecording(s.h(), &cursor, &r));
    EXPECT_STREQ("a", r.title);
    ASSERT_EQ(VORLEX_OK, VorlexDeleteTimerRecording(s.h(), 7));
    EXPECT_EQ((std::vector<std::string>{"B7", "C8"}), keysLeft());
}

// Channel counterpart of ListRecords: the detail is filled beforehand, so that leftover bytes are
// the same in the listings compared.
std::vector<VorlexChannel> ListChannelRecords(uint32_t session) {
    std::vector<VorlexChannel> out;
    VorlexChannel c = ChannelRecord();
    std::memset(c.detail, 'd', 40);
    int32_t cursor = 0;
    for (int32_t rc = VorlexGetFirstChannel(session, &cursor, &c); rc == VORLEX_OK;
         rc = VorlexGetNextChannel(session, &cursor, &c))
        out.push_back(c);
    return out;
}

TEST_F(VorlexLists, ChannelListingAfterAChangeReadsAsAFreshSessionDoes) {
    const std::vector<std::pair<const char*, std::function<void(sim::SimState&)>>> cases = {
        {"nothing", [](sim::SimState&) {}},
        {"name", [](sim::SimState& s) { s.channels[1].name = "Renamed"; }},
        {"detail", [](sim::SimState& s) { s.channels[2].detail = "more"; }},
        {"flags", [](sim::SimState& s) { s.channels[0].flags = 0x20; }},
        {"id", [](sim::SimState& s) { s.channels[3].id = 4200000; }},
        {"one more", [](sim::SimState& s) { s.channels.push_back({4300000, 1, "New", "", 0, 0, "SIMCH43/New"}); }},
        {"one less", [](sim::SimState& s) { s.channels.erase(s.channels.begin()); }},
    };
    for (const auto& entry : cases) {
        const auto& what = entry.first;
        const auto& change = entry.second;
        ASSERT_TRUE(sim::UpdateSimState([](sim::SimState& st) {
            // The default state replaces the fixture's three channels; the cases reach up to index
            // 3 and so need at least four.
            st = sim::DefaultSimState();
            return true;
        }));
        Session s;
        // An empty first listing would leave nothing from before the change, and the comparison
        // below would prove little.
        ASSERT_FALSE(ListChannelRecords(s.h()).empty()) << what;
        ASSERT_TRUE(sim::UpdateSimState([&](sim::SimState& st) {
            change(st);
            return true;
        }));
        const std::vector<VorlexChannel> again = ListChannelRecords(s.h());
        Session fresh;
        const std::vector<VorlexChannel> want = ListChannelRecords(fresh.h());
        // Comes before the loop, which indexes both lists by the length of the expected one.
        ASSERT_EQ(want.size(), again.size()) << what;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(0, std::memcmp(&want[i], &again[i], sizeof want[i])) << what << ", channel " << i;
    }
}

}  // namespace
