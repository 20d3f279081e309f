// Argument checks of the exported functions: they answer before anything reaches a worker, in
// the order the interface gives, and unknown handles are refused.
#include "tests/pvrapi/VorlexTestSupport.h"

using namespace vtest;

namespace {

// Calls the library with a handle that no VorlexOpen here returned, so the code that comes back
// tells how far a call got. A null pointer is refused first, then a wrong record version or, for a
// new timer, a span that is too short or not a real date; a call that passes these ends at the
// session lookup with 112. The order of the checks can so be pinned without opening a session or
// preparing a recorder. The last two tests use no handle: they cover the entry points without
// arguments and the mapping from result codes to message string ids.
const uint32_t kNeverOpened = 0xFFFFFFF0u;

// Puts two errors into one call where the order matters: version 255 is reported as a version
// error while the cursor is good, but with a null cursor the same record gives 822.
TEST(VorlexChecks, ChannelRecordNullBeatsWrongVersion) {
    VorlexChannel c = ChannelRecord();
    c.version = 255;
    int32_t cursor = 0;
    EXPECT_EQ(VORLEX_ERR_STRUCT_VERSION, VorlexGetFirstChannel(kNeverOpened, &cursor, &c));
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetFirstChannel(kNeverOpened, nullptr, &c));
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetNextChannel(kNeverOpened, &cursor, nullptr));
    // Version before the session: an unknown handle with a good record gives 112.
    c.version = VORLEX_VERSION_CHANNEL;
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetFirstChannel(kNeverOpened, &cursor, &c));
    // The extended record's version passes; the one after it is unknown.
    VorlexChannelEx ex{};
    // The address of the inner channel record is passed for both record sizes, so the version is
    // what tells the library which one it was given.
    ex.channel.version = VORLEX_VERSION_CHANNEL_EX;
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetNextChannel(kNeverOpened, &cursor, &ex.channel));
    ex.channel.version = VORLEX_VERSION_CHANNEL_EX + 1;
    EXPECT_EQ(VORLEX_ERR_STRUCT_VERSION, VorlexGetFirstChannel(kNeverOpened, &cursor, &ex.channel));
}

// Each row after the first spoils one version of the good set, so a failing row names the field
// whose check is missing. The first row is the control and must get through to the session lookup.
TEST(VorlexChecks, TimerRecordVersionsInOrder) {
    struct Case {
        const char* what;
        uint16_t own, channel, start, end;
        int32_t want;
    } cases[] = {
        {"all right", 0x0101, 0x0100, 0x0100, 0x0100, VORLEX_ERR_INVALID_ID},
        {"end version 0", 0x0101, 0x0100, 0x0100, 0, VORLEX_ERR_STRUCT_VERSION},
        {"own version of a channel", 0x0100, 0x0100, 0x0100, 0x0100, VORLEX_ERR_STRUCT_VERSION},
        {"channel version", 0x0101, 0x0101, 0x0100, 0x0100, VORLEX_ERR_STRUCT_VERSION},
        {"start version", 0x0101, 0x0100, 0x0101, 0x0100, VORLEX_ERR_STRUCT_VERSION},
    };
    for (const Case& c : cases) {
        // Thirty minutes keeps VorlexSetTimerRecording clear of its duration check; with one
        // minute the first row would give the too-short code instead of 112.
        VorlexTimerRecording r = Timer(1, HoursAhead(2), 30, "x");
        r.version = c.own;
        r.channel.version = c.channel;
        r.start.version = c.start;
        r.end.version = c.end;
        int32_t cursor = 0;
        EXPECT_EQ(c.want, VorlexGetFirstTimerRecording(kNeverOpened, &cursor, &r)) << c.what;
        EXPECT_EQ(c.want, VorlexGetNextRecordedVC(kNeverOpened, &cursor, &r)) << c.what;
        EXPECT_EQ(c.want, VorlexSetTimerRecording(kNeverOpened, &r)) << c.what;
    }
    VorlexTimerRecording r = TimerRecord();
    // Version 0 would be refused by itself, so 822 from the next call shows that the null cursor
    // was noticed first.
    r.version = 0;
    int32_t cursor = 0;
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetFirstTimerRecording(kNeverOpened, nullptr, &r));
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetFirstRecordedVC(kNeverOpened, &cursor, nullptr));
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexSetTimerRecording(kNeverOpened, nullptr));
}

// The limit lies between one and two minutes: 20:00 to 20:01 is too short, 20:00 to 20:02 passes.
// Dates that don't exist share the too-short code, whether the bad field is in the start (month
// 13) or in the end (30 February).
TEST(VorlexChecks, DurationCheckBeforeTheSession) {
    struct Case {
        const char* what;
        VorlexDateTime start, end;
        int32_t want;  // 112: passed the check and reached the session lookup
    };
    // Takes the fields unchecked, so that impossible dates can be built. The version has to be set
    // here because the loop below replaces the whole start and end records, and a version of 0
    // would be refused as such.
    auto at = [](int y, int mo, int d, int h, int mi) {
        VorlexDateTime t{};
        t.version = VORLEX_VERSION_DATETIME;
        t.year = uint16_t(y);
        t.month = uint8_t(mo);
        t.day = uint8_t(d);
        t.hour = uint8_t(h);
        t.minute = uint8_t(mi);
        return t;
    };
    // The midnight and year-end rows fail if clock times are compared without the date: 23:59 to
    // 0:01 is two minutes, though the hour runs backwards.
    const Case cases[] = {
        {"one minute", at(2030, 5, 1, 20, 0), at(2030, 5, 1, 20, 1), VORLEX_ERR_TOO_SHORT},
        {"two minutes", at(2030, 5, 1, 20, 0), at(2030, 5, 1, 20, 2), VORLEX_ERR_INVALID_ID},
        {"end before start", at(2030, 5, 1, 20, 0), at(2030, 5, 1, 19, 0), VORLEX_ERR_TOO_SHORT},
        {"equal", at(2030, 5, 1, 20, 0), at(2030, 5, 1, 20, 0), VORLEX_ERR_TOO_SHORT},
        {"month 13", at(2030, 13, 1, 20, 0), at(2030, 5, 1, 21, 0), VORLEX_ERR_TOO_SHORT},
        {"30 February", at(2030, 2, 1, 20, 0), at(2030, 2, 30, 21, 0), VORLEX_ERR_TOO_SHORT},
        {"hour 24", at(2030, 5, 1, 20, 0), at(2030, 5, 1, 24, 0), VORLEX_ERR_TOO_SHORT},
        {"over midnight", at(2030, 5, 1, 23, 59), at(2030, 5, 2, 0, 1), VORLEX_ERR_INVALID_ID},
        {"over a year end", at(2030, 12, 31, 23, 30), at(2031, 1, 1, 0, 30), VORLEX_ERR_INVALID_ID},
        {"29 February of a leap year", at(2032, 2, 29, 20, 0), at(2032, 2, 29, 21, 0),
         VORLEX_ERR_INVALID_ID},
    };
    for (const Case& c : cases) {
        VorlexTimerRecording r = TimerRecord();
        r.start = c.start;
        r.end = c.end;
        EXPECT_EQ(c.want, VorlexSetTimerRecording(kNeverOpened, &r)) << c.what;
    }
}

TEST(VorlexChecks, OutputPointersAreChecked) {
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetDiskSpaceLeft(kNeverOpened, nullptr));
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetDiskSpaceRequired(kNeverOpened, 1, 60, nullptr));
    uint32_t* none = nullptr;
    // Opening answers a null output pointer with the load error, not with 822 as the two calls
    // above do.
    EXPECT_EQ(VORLEX_ERR_LOAD, VorlexOpen(none));
}

TEST(VorlexChecks, UnknownHandleGives112AndCloseGives822) {
    int32_t cursor = 0;
    VorlexChannel c = ChannelRecord();
    // Good versions and a 30-minute span, so that the refusals below come from the handle and not
    // from the arguments.
    VorlexTimerRecording r = Timer(1, HoursAhead(2), 30, "x");
    uint64_t space = 0;
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetFirstChannel(kNeverOpened, &cursor, &c));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetNextChannel(kNeverOpened, &cursor, &c));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetFirstTimerRecording(kNeverOpened, &cursor, &r));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetNextTimerRecording(kNeverOpened, &cursor, &r));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexSetTimerRecording(kNeverOpened, &r));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexDeleteTimerRecording(kNeverOpened, 1));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetFirstRecordedVC(kNeverOpened, &cursor, &r));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetNextRecordedVC(kNeverOpened, &cursor, &r));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetDiskSpaceLeft(kNeverOpened, &space));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetDiskSpaceRequired(kNeverOpened, 2, 60, &space));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexXVRIsRecording(kNeverOpened));
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexClose(kNeverOpened));
    // Nothing was written for the refused calls.
    EXPECT_EQ(0, cursor);
    EXPECT_EQ(0u, space);
}

TEST(VorlexChecks, NotSupportedEntryPointsAnswer822WithoutSession) {
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexModifyChannel());
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexSetNameRecordedVC());
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexSetMemoRecordedVC());
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexDeleteRecordedVC());
    // One entry point under four names.
    EXPECT_EQ(reinterpret_cast<void*>(&VorlexModifyChannel),
              reinterpret_cast<void*>(&VorlexDeleteRecordedVC));
}

TEST(VorlexChecks, MessageTableFollowsTheCodes) {
    // The ids follow no formula: from code 111 to 112 they jump from 4051 to 4055, and 824 sits
    // between 809 and 810. The codes are spelled as numbers, so a changed constant doesn't move
    // the expectation with it.
    const std::pair<int32_t, int> rows[] = {
        {101, 4048}, {102, 4049}, {103, 4050}, {111, 4051}, {112, 4055}, {113, 4057},
        {120, 4058}, {121, 4059}, {122, 4060}, {123, 4061}, {712, 4062}, {805, 4063},
        {806, 4064}, {807, 4065}, {808, 4066}, {809, 4067}, {824, 4068}, {810, 4069},
        {803, 4070}, {813, 4071}, {816, 4072}, {817, 4073}, {820, 4074}, {821, 4075},
        {822, 4076}};
    for (const auto& row : rows) EXPECT_EQ(row.second, VorlexResultStringId(row.first)) << row.first;
    // 0 stands for no message. Success, a negative value and a gap in the table (814, between 813
    // and 816) get it.
    EXPECT_EQ(0, VorlexResultStringId(0));
    EXPECT_EQ(0, VorlexResultStringId(-1));
    EXPECT_EQ(0, VorlexResultStringId(814));
}

}  // namespace
