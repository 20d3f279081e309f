// Recording-window and conflict rules: windows, overlap tests, channel keys, roll splitting,
// finding the web job behind a timer, descriptions.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/pvr/PvrxTestSupport.h"
#include "tray/pvr/PvrxRules.h"

using namespace pvrxtest;

namespace {

class RulesTest : public ::testing::Test {
protected:
    // T turns local clock times into time_t, so the zone must be set before the first test uses
    // it.
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
    time_t T(int hour, int minute, int second = 0, int day = 1) { return Local(2026, 3, day, hour, minute, second); }
};

struct IntervalCase {
    const char* name;
    // Values may be negative, so -10 means 19:50.
    int a0, a1, b0, b1;  // minutes after 20:00
    int flags;
};

// The midpoint flag looks one way only: it asks whether the middle of a lies in b. With a at 0-60
// and b at 10-20, the middle is 30 and the flag stays off, though b lies wholly inside a. Both
// ends of b count as inside, as with the middle 10 of 0-20 against -10-10.
TEST_F(RulesTest, OverlapFlagsFollowTheIntervalRules) {
    const IntervalCase cases[] = {
        {"touching intervals do not overlap", 0, 30, 30, 60, 0},
        {"identical intervals", 0, 30, 0, 30, kPvrxOverlap | kPvrxMidpointInside},
        {"a inside b", 10, 20, 0, 30, kPvrxOverlap | kPvrxMidpointInside},
        {"b inside a", 0, 60, 10, 20, kPvrxOverlap},
        {"a starts inside b", 20, 50, 0, 30, kPvrxOverlap},
        {"a ends inside b, midpoint too", 0, 40, 15, 60, kPvrxOverlap | kPvrxMidpointInside},
        {"midpoint on b's end counts", 0, 20, -10, 10, kPvrxOverlap | kPvrxMidpointInside},
        {"apart", 0, 10, 20, 30, 0},
    };
    for (const auto& c : cases) {
        const int flags = PvrxOverlapFlags(CQRTTime(T(20, 0) + c.a0 * 60), CQRTTime(T(20, 0) + c.a1 * 60),
                                           CQRTTime(T(20, 0) + c.b0 * 60), CQRTTime(T(20, 0) + c.b1 * 60));
        EXPECT_EQ(flags, c.flags) << c.name;
    }
}

TEST_F(RulesTest, MinimumLengthStretchesOnlyShortProgrammes) {
    PvrxJob shortJob = MakeJob("1", T(20, 0), T(20, 1));
    PvrxEnsureMinimumLength(shortJob);
    EXPECT_EQ(shortJob.endTime - shortJob.startTime, 180);

    // Exactly 180 s is already long enough, so the end must not move.
    PvrxJob exact = MakeJob("2", T(20, 0), T(20, 3));
    PvrxEnsureMinimumLength(exact);
    EXPECT_EQ(exact.endTime.GetTime(), T(20, 3));
}

struct WindowCase {
    const char* name;
    time_t now, start, end;
    int pre, post;
    int startHour, startMinute, endHour, endMinute;
};

// At 19:58:30 the pre-roll from 19:55 has begun but the programme has not, so the start becomes
// now plus 60 s, 19:59:30. In the last case, 19:59:50 gives a start of 20:00:50. The end at 20:01
// is then too close and moves to 180 s after the new start, 20:03:50.
TEST_F(RulesTest, TimerWindowFollowsRollsNowAndMinimumLength) {
    const WindowCase cases[] = {
        {"plain window with rolls", T(12, 0), T(20, 0), T(20, 30), 300, 600, 19, 55, 20, 40},
        {"pre-roll begun: a minute from now", T(19, 58, 30), T(20, 0), T(20, 30), 300, 0, 19, 59, 20, 30},
        {"programme begun: window start stays", T(20, 0, 30), T(20, 0), T(20, 30), 300, 0, 19, 55, 20, 30},
        {"short window stretched", T(12, 0), T(20, 0), T(20, 2), 0, 0, 20, 0, 20, 3},
        {"late start stretched from the new start", T(19, 59, 50), T(20, 0), T(20, 1), 300, 0, 20, 0, 20, 3},
    };
    for (const auto& c : cases) {
        velk::ManualClock clock(c.now);
        // Puts the case's time in place for this pass only. It is declared after the clock it
        // uses, so it is destroyed first.
        velk::ScopedClock scoped(clock);
        PvrxJob job = MakeJob("4711", c.start, c.end, c.pre, c.post);
        VorlexTimerRecording r;
        PvrxBuildTimerRecording(r, job);
        EXPECT_EQ(r.start.hour, c.startHour) << c.name;
        EXPECT_EQ(r.start.minute, c.startMinute) << c.name;
        EXPECT_EQ(r.end.hour, c.endHour) << c.name;
        EXPECT_EQ(r.end.minute, c.endMinute) << c.name;
    }
}

TEST_F(RulesTest, TimerRecordCarriesTheJobsFields) {
    velk::ManualClock clock(T(12, 0));
    velk::ScopedClock scoped(clock);
    // The uid has letters after its digits and the title is longer than the record can hold, to
    // show how each is cut down.
    PvrxJob job = MakeJob("42abc", T(20, 15), T(21, 0), 0, 0, 3012, std::string(300, 't'));
    // The last byte is left alone to end the string.
    std::memset(job.description, 'd', sizeof job.description - 1);
    job.recordingMode = 1;
    VorlexTimerRecording r;
    // Filled with a pattern instead of zeros, so a field or string end the builder forgets to
    // write does not pass by luck.
    std::memset(&r, 0x5a, sizeof r);
    PvrxBuildTimerRecording(r, job);

    EXPECT_EQ(r.version, VORLEX_VERSION_TIMER);
    EXPECT_EQ(r.id, 42u);
    EXPECT_EQ(r.start.version, VORLEX_VERSION_DATETIME);
    EXPECT_EQ(r.end.version, VORLEX_VERSION_DATETIME);
    EXPECT_EQ(r.start.year, 2026);
    EXPECT_EQ(r.start.month, 3);
    EXPECT_EQ(r.start.day, 1);
    EXPECT_EQ(r.recordingMode, 1);
    EXPECT_EQ(r.recordingType, 8);
    EXPECT_EQ(r.mappedCode, VORLEX_NO_CODE);
    EXPECT_EQ(r.reservedCode, VORLEX_NO_CODE);
    EXPECT_EQ(0, std::memcmp(&r.channel, &job.localChannel, sizeof r.channel));
    // 300 characters are cut to 255 and still ended with a zero byte. The description is likewise
    // held to 4095.
    EXPECT_EQ(std::strlen(r.title), 255u);
    EXPECT_EQ(std::strlen(r.memo), 4095u);

    PvrxJob letters = MakeJob("x42", T(20, 15), T(21, 0));
    // The record still holds 42 from the first build, so the zero shows that a uid without leading
    // digits overwrites the id.
    PvrxBuildTimerRecording(r, letters);
    EXPECT_EQ(r.id, 0u);
}

// Numbers from 3000 to 5999 stand for the same channel as the number 3000 lower: 3012 matches 12
// and 5999 matches 2999. 6012 lies past that range and is compared as it is.
TEST_F(RulesTest, ChannelNumbersFromThreeThousandCountOnce) {
    const struct {
        uint16_t a, b;
        bool same;
    } cases[] = {{3012, 12, true}, {5999, 2999, true}, {6012, 12, false}, {12, 12, true}, {12, 13, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(PvrxSameChannel(MakeChannel(c.a), MakeChannel(c.b)), c.same) << c.a << " vs " << c.b;
        // The two recordings are an hour apart, so the channel flag is the only one that can be
        // set.
        VorlexTimerRecording r = MakeRecording(T(20, 0), T(21, 0), c.a, "x");
        VorlexTimerRecording s = MakeRecording(T(22, 0), T(23, 0), c.b, "x");
        EXPECT_EQ(PvrxCompareRecordings(r, s), c.same ? kPvrxSameChannel : 0);
    }
}

TEST_F(RulesTest, RecordingTimeReadsTheFieldsAsLocalTime) {
    VorlexTimerRecording r = MakeRecording(T(20, 15, 0, 29), T(21, 0, 0, 29), 1, "x");  // DST from 29 March
    // Summer time begins on this day, so the conversion must use the rule for the date itself. A
    // winter offset would be an hour off.
    EXPECT_EQ(PvrxRecordingTime(r.start).GetTime(), Local(2026, 3, 29, 20, 15));
    EXPECT_EQ(PvrxRecordingTime(r.start).GetHour(), 20);
}

struct PairCase {
    const char* name;
    int aStart, aEnd, aPre, aPost;  // minutes after 19:00, rolls in seconds
    int bStart, bEnd, bPre, bPost;
    // The result depends on the order of the arguments: swapping a and b turns "this first" into
    // "other first".
    int flags;  // of a against b
};

// Overlapping programmes report only the overlap flags. Otherwise the windows with rolls decide. A
// post-roll of 600 s takes an end at 60 to 70, past a start at 65, so both rolls collide. With no
// post-roll and b starting at 62, only b's pre-roll, from 57, reaches into a, which adds the
// pre-roll flag.
TEST_F(RulesTest, CompareJobsTellsProgrammeAndRollCollisionsApart) {
    const PairCase cases[] = {
        {"programmes overlap", 0, 60, 0, 0, 30, 90, 0, 0, kPvrxOverlap | kPvrxMidpointInside},
        {"programmes overlap, midpoint outside", 0, 60, 0, 0, 40, 90, 0, 0, kPvrxOverlap},
        {"independent", 0, 60, 0, 0, 70, 90, 0, 0, 0},
        {"a first, post-roll into b's programme", 0, 60, 0, 600, 65, 90, 300, 0, kPvrxThisFirst},
        {"a first, only b's pre-roll collides", 0, 60, 0, 0, 62, 90, 300, 0, kPvrxThisFirst | kPvrxPreRollOnly},
        {"b first, post-roll into a's programme", 65, 90, 300, 0, 0, 60, 0, 600, kPvrxOtherFirst},
        {"b first, only a's pre-roll collides", 62, 90, 300, 0, 0, 60, 0, 0, kPvrxOtherFirst | kPvrxPreRollOnly},
        {"back to back without rolls", 0, 60, 0, 0, 60, 90, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const time_t base = T(19, 0);
        PvrxJob a = MakeJob("a", base + c.aStart * 60, base + c.aEnd * 60, c.aPre, c.aPost);
        PvrxJob b = MakeJob("b", base + c.bStart * 60, base + c.bEnd * 60, c.bPre, c.bPost);
        EXPECT_EQ(PvrxCompareJobs(a, b), c.flags) << c.name;
    }
}

class RulesLogTest : public RulesTest {
protected:
    // Collects the log lines that PvrxAdjustRolls writes, which the plain rules tests don't need.
    Installation inst{T(12, 0)};
};

TEST_F(RulesLogTest, AdjustRollsSplitsTheGapInProportion) {
    PvrxJob earlier = MakeJob("1", T(19, 0), T(20, 0), 0, 600, 1, "Early");
    PvrxJob later = MakeJob("2", T(20, 5), T(21, 0), 300, 0, 2, "Late");
    const int g = PvrxCompareJobs(earlier, later);
    ASSERT_EQ(g, kPvrxThisFirst);
    // The later job is passed first, whatever the order in the comparison before. The gap of 300 s
    // is shared 600 to 300, so the recordings meet at 20:03:20.
    PvrxAdjustRolls(later, earlier, false);
    EXPECT_EQ(earlier.postRoll, 200);
    EXPECT_EQ(later.preRoll, 100);
    EXPECT_FALSE(PvrxCompareJobs(earlier, later) & kPvrxOverlap);
    const std::vector<std::string> expected = {
        "Postroll conflict (time adjusted): 19:00 01.03, [rec] \"Early\" (1) | end time 20:10 -> 20:03",
        "Preroll conflict (time adjusted): 20:05 01.03, [rec] \"Late\" (2) | start time 20:00 -> 20:03",
    };
    EXPECT_EQ(inst.TakeLog(), expected);
}

TEST_F(RulesLogTest, AdjustRollsPreRollOnlyStartsWhereTheEarlierEnds) {
    PvrxJob earlier = MakeJob("1", T(19, 0), T(20, 0), 0, 0, 1, "Early");
    PvrxJob later = MakeJob("2", T(20, 2), T(21, 0), 300, 0, 2, "Late");
    const int g = PvrxCompareJobs(later, earlier);
    ASSERT_EQ(g, kPvrxOtherFirst | kPvrxPreRollOnly);
    // The last argument is true here because the comparison gave the pre-roll flag. The later
    // start moves from 19:57 to 20:00, leaving 120 s of pre-roll. The earlier job keeps its
    // window, so there is just one log line.
    PvrxAdjustRolls(later, earlier, true);
    EXPECT_EQ(later.preRoll, 120);
    EXPECT_EQ(earlier.postRoll, 0);
    const std::vector<std::string> expected = {
        "Preroll conflict (time adjusted): 20:02 01.03, [rec] \"Late\" (2) | start time 19:57 -> 20:00",
    };
    EXPECT_EQ(inst.TakeLog(), expected);
}

TEST_F(RulesTest, FindWebJobNeedsChannelMidpointAndExactTitle) {
    PvrxJobList list;
    list.push_back(MakeJob("10", T(20, 0), T(21, 0), 300, 600, 5, "News"));
    list.push_back(MakeJob("11", T(20, 0), T(21, 0), 0, 0, 6, "Film"));
    list.push_back(MakeJob("12", T(20, 0), T(21, 0), 0, 0, 5, "Film"));

    PvrxJob out = MakeJob("none", T(1, 0), T(2, 0));
    // The recorder's window differs from the job's own rolls on purpose. From 19:57 to 20:00 is
    // 180 s and from 21:00 to 21:08 is 480 s, and those values must come back.
    VorlexTimerRecording r = MakeRecording(T(19, 57), T(21, 8), 5, "News");
    ASSERT_EQ(PvrxFindWebJob(r, list, out), 0);
    EXPECT_STREQ(out.uid, "10");
    EXPECT_EQ(out.preRoll, 180);  // the window the PVR holds, not the job's own rolls
    EXPECT_EQ(out.postRoll, 480);

    // Channel 3005 counts as 5. Job 10 has the wrong title and job 11 the wrong channel, so the
    // search must pass both.
    VorlexTimerRecording film = MakeRecording(T(20, 0), T(21, 0), 3005, "Film");
    ASSERT_EQ(PvrxFindWebJob(film, list, out), 0);
    EXPECT_STREQ(out.uid, "12");  // first job on the same channel with that title

    VorlexTimerRecording caseOnly = MakeRecording(T(20, 0), T(21, 0), 5, "news");
    // A search that finds nothing must leave the output job as it was, so callers can rely on its
    // old content.
    PvrxJob untouched = MakeJob("keep", T(1, 0), T(2, 0));
    EXPECT_EQ(PvrxFindWebJob(caseOnly, list, untouched), kPvrxNoWebJob);
    EXPECT_STREQ(untouched.uid, "keep");

    // Channel and title fit job 10, but the middle of this recording is 22:30, outside the
    // programme.
    VorlexTimerRecording elsewhere = MakeRecording(T(22, 0), T(23, 0), 5, "News");
    EXPECT_EQ(PvrxFindWebJob(elsewhere, list, untouched), kPvrxNoWebJob);

    // A recording starting after the job's start gives no negative pre-roll.
    VorlexTimerRecording late = MakeRecording(T(20, 10), T(20, 50), 5, "News");
    ASSERT_EQ(PvrxFindWebJob(late, list, out), 0);
    EXPECT_EQ(out.preRoll, 0);
    EXPECT_EQ(out.postRoll, 0);
}

TEST_F(RulesTest, FindWebJobMatchesATitleCutToTheRecordsSize) {
    PvrxJobList list;
    // The job's title is one character longer than the record can hold. Comparing whole strings
    // would never find the job again once its title was cut, so only the part that fits may count.
    list.push_back(MakeJob("1", T(20, 0), T(21, 0), 0, 0, 5, std::string(256, 'L')));
    VorlexTimerRecording r = MakeRecording(T(20, 0), T(21, 0), 5, std::string(255, 'L'));
    PvrxJob out;
    EXPECT_EQ(PvrxFindWebJob(r, list, out), 0);
}

TEST_F(RulesTest, DescriptionNamesStartActionTitleAndUid) {
    PvrxJob job = MakeJob("4711", T(20, 15), T(21, 0), 0, 0, 1, "News");
    EXPECT_EQ(PvrxDescribeJob(job), "20:15 01.03, [rec] \"News\" (4711)");
    VorlexTimerRecording r = MakeRecording(T(9, 5), T(10, 0), 7, "Morning");
    // A recording is described by time, channel and title only, without date or uid, and a
    // single-digit hour gets a leading zero.
    EXPECT_EQ(PvrxDescribeRecording(r), "09:05 [Ch7] Morning");
}

}  // namespace
