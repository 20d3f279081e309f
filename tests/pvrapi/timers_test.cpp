// Setting and deleting timers: the engine's verdicts, the pending slot and the key map.
#include "engine/PropertyIds.h"
#include "engine/sim/SimState.h"
#include "tests/pvrapi/VorlexTestSupport.h"

using namespace vtest;
namespace sim = engine::sim;

namespace {

using VorlexTimers = VorlexTest;

TEST_F(VorlexTimers, AddListDelete) {
    Session s;
    ASSERT_EQ(VORLEX_OK, s.result());
    VorlexTimerRecording a = Timer(1, HoursAhead(2), 60, "First");
    VorlexTimerRecording b = Timer(3, HoursAhead(5), 90, "Second");
    // Success writes the new id into the caller's record, which is why the records are not const.
    // The ids are compared with the listed ones below.
    ASSERT_EQ(VORLEX_OK, VorlexSetTimerRecording(s.h(), &a));
    ASSERT_EQ(VORLEX_OK, VorlexSetTimerRecording(s.h(), &b));
    EXPECT_NE(0u, a.id);
    EXPECT_NE(a.id, b.id);

    int32_t last = 0;
    auto listed = ListTimers(s.h(), &last);
    // The helper also stops on an error, so the last result has to be checked to know that the
    // list was read to its end.
    EXPECT_EQ(VORLEX_ERR_NO_MORE, last);
    ASSERT_EQ(2u, listed.size());
    EXPECT_EQ(a.id, listed[0].id);
    EXPECT_EQ(1, listed[0].channel);
    EXPECT_EQ("First", listed[0].title);
    EXPECT_EQ(b.id, listed[1].id);
    EXPECT_EQ(3, listed[1].channel);

    // This works because ListTimers has just handed out the id; setting the timer alone would not
    // be enough.
    EXPECT_EQ(VORLEX_OK, VorlexDeleteTimerRecording(s.h(), a.id));
    listed = ListTimers(s.h());
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(b.id, listed[0].id);
    // Another process sees the same recorder.
    sim::SimState state;
    ASSERT_TRUE(sim::LoadSimState(&state));
    ASSERT_EQ(1u, state.reservations.size());
    EXPECT_EQ("Second", state.reservations[0].title);
    // Timer was called without a mode, and its default reaches the engine as standard quality.
    EXPECT_EQ(engine::kEngineQualityStandard, state.reservations[0].mode);
}

TEST_F(VorlexTimers, DeleteNeedsAnIdTheLastEnumerationListed) {
    Session s;
    VorlexTimerRecording a = Timer(1, HoursAhead(2), 60, "A");
    ASSERT_EQ(VORLEX_OK, VorlexSetTimerRecording(s.h(), &a));
    // Set does not list: the id is not known to the key map yet.
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexDeleteTimerRecording(s.h(), a.id));
    ListTimers(s.h());
    // The listing makes known the ids it returned and no others. The two refusals differ in
    // origin: an id missing from the key map gives 112, while a key the engine no longer has gives
    // 822, as at the end of this test.
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexDeleteTimerRecording(s.h(), a.id + 1000));
    EXPECT_EQ(VORLEX_OK, VorlexDeleteTimerRecording(s.h(), a.id));
    // Gone from the recorder, but still in the key map: the engine refuses it.
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexDeleteTimerRecording(s.h(), a.id));
}

TEST_F(VorlexTimers, SharedIdDeletesTheKeyListedLast) {
    ASSERT_TRUE(sim::UpdateSimState([](sim::SimState& st) {
        // Both keys end in 7 and the id comes from that number, so the two timers share it. The
        // later one, beta-7, owns the id once the list has been read.
        for (const char* key : {"alpha-7", "beta-7"}) {
            sim::SimItem i;
            i.key = key;
            i.channelId = 100000;
            sim::ParseSimDate("2030-01-01T20:00:00", &i.start);
            sim::ParseSimDate("2030-01-01T21:00:00", &i.end);
            i.title = key;
            st.reservations.push_back(i);
        }
        return true;
    }));
    Session s;
    auto listed = ListTimers(s.h());
    ASSERT_EQ(2u, listed.size());
    EXPECT_EQ(7u, listed[0].id);
    EXPECT_EQ(7u, listed[1].id);
    EXPECT_EQ(VORLEX_OK, VorlexDeleteTimerRecording(s.h(), 7));
    sim::SimState state;
    ASSERT_TRUE(sim::LoadSimState(&state));
    ASSERT_EQ(1u, state.reservations.size());
    EXPECT_EQ("alpha-7", state.reservations[0].key);
}

TEST_F(VorlexTimers, RecorderRulesAnswerThroughTheVerdict) {
    // With a single tuner two overlapping timers cannot both be recorded, which the "clash" row
    // needs.
    ASSERT_TRUE(sim::SimSetTuners(1));
    ASSERT_TRUE(sim::SimAddChannel(4, "dark", "", 0x20));
    Session s;
    VorlexTimerRecording taken = Timer(1, HoursAhead(30), 120, "taken");
    ASSERT_EQ(VORLEX_OK, VorlexSetTimerRecording(s.h(), &taken));
    // Taken once, so that the rows around the present agree. "started" began 10 minutes ago and
    // has 20 left, "ends now" began an hour ago and has one minute left, and "passed" ended 90
    // minutes ago. The answers differ accordingly: start too close, end too close, passed.
    const time_t now = time(nullptr);
    // The rows run in order against one recorder, so the accepted "ok" timer is in place for those
    // after it. "too long" overlaps it on the only tuner and still expects the length error, so
    // the length is judged before the conflict. "clash" lies from 30.5 to 31 hours ahead, inside
    // the 30 to 32 hours of "taken".
    struct Case {
        const char* what;
        VorlexTimerRecording rec;
        int32_t want;
    } cases[] = {
        {"fine", Timer(2, HoursAhead(2), 30, "ok"), VORLEX_OK},
        {"too far", Timer(2, HoursAhead(24 * 40), 30, "far"), VORLEX_ERR_START_TOO_FAR},
        {"started", Timer(2, now - 600, 30, "running"), VORLEX_ERR_START_TOO_CLOSE},
        {"ends now", Timer(2, now - 3600, 61, "ending"), VORLEX_ERR_END_TOO_CLOSE},
        {"passed", Timer(2, now - 7200, 30, "past"), VORLEX_ERR_PASSED},
        {"too long", Timer(2, HoursAhead(2), 25 * 60, "long"), VORLEX_ERR_TOO_LONG},
        {"too short for the recorder", Timer(2, HoursAhead(2), 1, "short"), VORLEX_ERR_TOO_SHORT},
        {"overlaps with one tuner", Timer(2, HoursAhead(30) + 1800, 30, "clash"), VORLEX_ERR_CONFLICT},
        {"unknown mode", Timer(2, HoursAhead(3), 30, "mode", 9), VORLEX_ERR_INVALID_MODE},
        {"unknown channel", Timer(9, HoursAhead(3), 30, "nowhere"), VORLEX_ERR_FAILED},
        {"unusable channel", Timer(4, HoursAhead(3), 30, "dark"), VORLEX_ERR_FAILED},
    };
    // One minute is refused by the library itself; the recorder needs two.
    cases[6].rec.end = LocalTime(HoursAhead(2) + 90);
    cases[6].want = VORLEX_ERR_TOO_SHORT;
    for (Case& c : cases) {
        // The minute check in the library gives 809 for the 90-second case before the engine.
        EXPECT_EQ(c.want, VorlexSetTimerRecording(s.h(), &c.rec)) << c.what;
    }
    // Even at the lowest rate seen in DiskSpaceAndRecordingState, 15000000 bytes for 60 seconds,
    // half an hour needs 450000000 bytes, far more than the 1000 left.
    ASSERT_TRUE(sim::SimSetDisk(1000, 1000));
    VorlexTimerRecording big = Timer(2, HoursAhead(4), 30, "big");
    EXPECT_EQ(VORLEX_ERR_NO_CAPACITY, VorlexSetTimerRecording(s.h(), &big));
    // Only the accepted ones were stored.
    auto listed = ListTimers(s.h());
    ASSERT_EQ(2u, listed.size());
    EXPECT_EQ("taken", listed[0].title);
    EXPECT_EQ("ok", listed[1].title);
}

TEST_F(VorlexTimers, EngineStatusesAreTranslated) {
    Session s;
    // Most statuses pass unchanged. 814 becomes 803 and 815 becomes 813, while 803 and 813 coming
    // from the engine itself are unknown and give 822, as do negative values. Text that is no
    // number must not pass as status 0, which would mean success.
    const struct {
        const char* status;
        int32_t want;
    } cases[] = {
        {"0", VORLEX_OK},        {"712", 712}, {"805", 805}, {"806", 806}, {"807", 807},
        {"808", 808},            {"809", 809}, {"810", 810}, {"814", 803}, {"815", 813},
        {"816", 816},            {"817", 817}, {"820", 820}, {"821", 821}, {"824", 824},
        {"803", 822},            {"813", 822}, {"818", 822}, {"822", 822}, {"-1", 822},
        {"not a number", 822},
    };
    // Moving an hour on each time keeps the 30-minute timers apart, so a timer stored by one row
    // cannot get in the way of the next.
    int hour = 2;
    for (const auto& c : cases) {
        Fault("forceStatus", c.status);
        VorlexTimerRecording r = Timer(1, HoursAhead(hour++), 30, "forced");
        EXPECT_EQ(c.want, VorlexSetTimerRecording(s.h(), &r)) << "status " << c.status;
    }
    // Deletes are translated the same way.
    Fault("forceStatus", "off");
    VorlexTimerRecording r = Timer(1, HoursAhead(hour++), 30, "to delete");
    ASSERT_EQ(VORLEX_OK, VorlexSetTimerRecording(s.h(), &r));
    // Without this listing the delete would answer 112 from the key map and never get as far as
    // the forced status.
    ListTimers(s.h());
    Fault("forceStatus", "821");
    EXPECT_EQ(VORLEX_ERR_CONFLICT, VorlexDeleteTimerRecording(s.h(), r.id));
}

TEST_F(VorlexTimers, LostVerdictGives822AndTheSlotIsFreedForTheNext) {
    TimeScale scale("0.02");  // request limit 300 ms
    Session s;
    Fault("loseVerdicts", "1");
    VorlexTimerRecording lost = Timer(1, HoursAhead(2), 30, "lost");
    // The verdict does not arrive, so the caller waits out its 300 ms and gets the general
    // failure.
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexSetTimerRecording(s.h(), &lost));
    // The caller's record got nothing, although the engine gave the timer a key.
    EXPECT_EQ(0u, lost.id);
    Fault("loseVerdicts", "0");
    // Two hours after the lost timer, which the engine may well have stored, so the two cannot
    // overlap. A pending slot still occupied by the first set would make this one fail.
    VorlexTimerRecording next = Timer(1, HoursAhead(4), 30, "next");
    EXPECT_EQ(VORLEX_OK, VorlexSetTimerRecording(s.h(), &next));
    EXPECT_NE(0u, next.id);
}

TEST_F(VorlexTimers, LateVerdictOfAnAbandonedSetDoesNotAnswerTheNext) {
    TimeScale scale("0.04");  // request limit 600 ms
    Session s;
    // The first set's verdict (821) comes after its caller gave up, while the second waits.
    Fault("forceStatus", "821");
    // The first caller gives up at 600 ms and its verdict arrives at about 900 ms, when the second
    // has been waiting for some 300 ms. The verdict of the second is lost, so the late 821 is the
    // one answer it could wrongly take.
    Fault("verdictDelayMs", "900");
    VorlexTimerRecording first = Timer(1, HoursAhead(2), 30, "first");
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexSetTimerRecording(s.h(), &first));
    Fault("forceStatus", "off");
    Fault("loseVerdicts", "1");
    VorlexTimerRecording second = Timer(1, HoursAhead(4), 30, "second");
    // Without a verdict of its own the second runs into its limit; it must not take 821.
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexSetTimerRecording(s.h(), &second));
}

TEST_F(VorlexTimers, VerdictWithNothingPendingChangesNothing) {
    Session s;
    // The engine sends its verdict twice. The first answers the set of "a", and the second comes
    // when that request is already finished.
    Fault("doubleVerdicts", "1");
    Fault("verdictDelayMs", "50");
    VorlexTimerRecording a = Timer(1, HoursAhead(2), 30, "a");
    ASSERT_EQ(VORLEX_OK, VorlexSetTimerRecording(s.h(), &a));
    // Keep the worker busy until the duplicate has been queued, then let it find no request.
    Fault("slowMs", "300");
    uint64_t space = 0;
    EXPECT_EQ(VORLEX_OK, VorlexGetDiskSpaceLeft(s.h(), &space));
    Fault("slowMs", "0");
    Fault("doubleVerdicts", "0");
    // A forced refusal tells the verdicts apart: if the leftover success were kept for the next
    // request, "b" would be answered with VORLEX_OK instead of 806.
    Fault("forceStatus", "806");
    VorlexTimerRecording b = Timer(1, HoursAhead(4), 30, "b");
    EXPECT_EQ(VORLEX_ERR_START_TOO_CLOSE, VorlexSetTimerRecording(s.h(), &b));
    Fault("forceStatus", "off");
    // One timer remains: "a" was stored once in spite of its two verdicts, and "b" was refused.
    EXPECT_EQ(1u, ListTimers(s.h()).size());
}

TEST_F(VorlexTimers, DiskSpaceAndRecordingState) {
    // Both sizes are beyond 4294967296, so a value cut down to 32 bits on the way would be
    // noticed.
    ASSERT_TRUE(sim::SimSetDisk(123456789012ull, 200000000000ull));
    Session s;
    uint64_t space = 0;
    ASSERT_EQ(VORLEX_OK, VorlexGetDiskSpaceLeft(s.h(), &space));
    EXPECT_EQ(123456789012ull, space);
    // Quality 1 -> engine 4 (1 MB/s), 2 -> 2, 3 -> 1; anything else is refused by the engine.
    ASSERT_EQ(VORLEX_OK, VorlexGetDiskSpaceRequired(s.h(), 1, 3600, &space));
    // 3600 seconds at 1000000 bytes per second. The result no longer fits a signed 32-bit number.
    // The next two qualities need 500000 and 250000 bytes per second.
    EXPECT_EQ(3600000000ull, space);
    ASSERT_EQ(VORLEX_OK, VorlexGetDiskSpaceRequired(s.h(), 2, 60, &space));
    EXPECT_EQ(30000000ull, space);
    ASSERT_EQ(VORLEX_OK, VorlexGetDiskSpaceRequired(s.h(), 3, 60, &space));
    EXPECT_EQ(15000000ull, space);
    // A known value in place of the last result, to show that a refused request leaves the output
    // alone.
    space = 5;
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetDiskSpaceRequired(s.h(), 7, 60, &space));
    EXPECT_EQ(5u, space);
    Fault("failDisk", "1");
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetDiskSpaceLeft(s.h(), &space));
    Fault("failDisk", "0");

    EXPECT_EQ(VORLEX_OK, VorlexXVRIsRecording(s.h()));
    const time_t now = time(nullptr);
    // The timer is put straight into the simulated recorder, because setting one that started ten
    // minutes ago would be refused as starting too close.
    ASSERT_TRUE(sim::SimAddTimer(2, SimTime(now - 600), SimTime(now + 3600), "running"));
    EXPECT_EQ(VORLEX_IS_RECORDING, VorlexXVRIsRecording(s.h()));
}

TEST_F(VorlexTimers, RecordingStateWalk) {
    using engine::kRecStateActive;
    using engine::kRecStateRecording;
    using engine::kRecStateStopping;
    using engine::kStatusKindRecorder;
    Session s;
    // One name recording and stopping: not running.
    ASSERT_TRUE(sim::SimAddStatus(kStatusKindRecorder, kRecStateRecording, "one"));
    // Entries are judged together by name: the stopping entry cancels the recording one for "one",
    // whatever the other names do.
    ASSERT_TRUE(sim::SimAddStatus(kStatusKindRecorder, kRecStateStopping, "one"));
    // Entries of another kind or an unknown state do not count.
    ASSERT_TRUE(sim::SimAddStatus(0x2000, kRecStateActive, "two"));
    ASSERT_TRUE(sim::SimAddStatus(kStatusKindRecorder, 0x6003, "two"));
    EXPECT_EQ(VORLEX_OK, VorlexXVRIsRecording(s.h()));
    // One running name is enough. "one" is still stopping, yet the answer changes as soon as "two"
    // has an entry of the right kind in the active state.
    ASSERT_TRUE(sim::SimAddStatus(kStatusKindRecorder, kRecStateActive, "two"));
    EXPECT_EQ(VORLEX_IS_RECORDING, VorlexXVRIsRecording(s.h()));
}

}  // namespace
