// The run's small job list stands in for a PvrxJobList: every record comes back byte for byte,
// and the search for the web job behind a timer gives what the full list gives.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/pvr/PvrxTestSupport.h"
#include "tray/pvr/PvrxRunJobs.h"

using namespace pvrxtest;

namespace {

// Builds both lists from the same SomeJobs data and takes the full list as the reference. One test
// reads each record back with Get, then changes the rolls of one entry and asks for its window,
// its action and its uid. The other sends each timer through PvrxFindWebJobOf and FindWebJobOf and
// expects the same return value and the same output record, so no expected result is written down
// here.
class RunJobsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
};

// Goes field by field because a memcmp over the whole struct would also compare any padding, whose
// content is undefined. The text arrays are compared at full width, so bytes after the terminating
// zero count too.
bool SameBytes(const PvrxJob& a, const PvrxJob& b) {
    return a.changeDate == b.changeDate && a.startTime == b.startTime && a.endTime == b.endTime &&
           std::memcmp(&a.channel, &b.channel, sizeof a.channel) == 0 &&
           std::memcmp(a.uid, b.uid, sizeof a.uid) == 0 && std::memcmp(a.title, b.title, sizeof a.title) == 0 &&
           std::memcmp(a.format, b.format, sizeof a.format) == 0 &&
           std::memcmp(a.action, b.action, sizeof a.action) == 0 &&
           std::memcmp(a.nature, b.nature, sizeof a.nature) == 0 &&
           std::memcmp(a.description, b.description, sizeof a.description) == 0 &&
           std::memcmp(&a.localChannel, &b.localChannel, sizeof a.localChannel) == 0 &&
           a.recordingMode == b.recordingMode && a.preRoll == b.preRoll && a.postRoll == b.postRoll;
}

// The order matters to the tests, which use positions: 0 is a plain job, 1 the "delete" job, 2 the
// one with uid 4713.
PvrxJobList SomeJobs() {
    const time_t t = Local(2026, 3, 11, 20, 0);
    PvrxJobList list;
    list.push_back(MakeJob("4711", t, t + 1800, 300, 600, 1, "Tagesschau"));
    list.push_back(MakeJob("4712", t + 3600, t + 7200, 0, 0, 2, "Film", "delete"));
    list.push_back(MakeJob("4713", t + 7200, t + 9000, 120, 0, 1, "Caf\xe9"));
    // A title at its full width, texts beside it, and a second PVR channel record of the
    // same number but another name (a different record, kept apart).
    PvrxJob wide = MakeJob("4714", t + 9000, t + 9600, 0, 60, 3, std::string(256, 'T'));
    std::memset(wide.description, 'd', sizeof wide.description - 1);
    std::strcpy(wide.format, "16:9");
    std::strcpy(wide.nature, "Spielfilm");
    std::strcpy(wide.channel.sname, "Das Erste");
    wide.localChannel = MakeChannel(3, "Drei HD");
    wide.recordingMode = 3;
    list.push_back(wide);
    return list;
}

TEST_F(RunJobsTest, GivesBackEveryRecordAsAppendedWithTheRollsSetSince) {
    const PvrxJobList list = SomeJobs();
    PvrxRunJobs jobs(list);
    ASSERT_EQ(jobs.Size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        PvrxJob back;
        jobs.Get(i, back);
        EXPECT_TRUE(SameBytes(back, list[i])) << "job " << i;
    }
    // Comes after the loop, since list[0] still holds the old rolls of 300 and 600 and would no
    // longer match.
    jobs.SetRolls(0, 60, 90);
    PvrxJob changed;
    jobs.Get(0, changed);
    EXPECT_EQ(changed.preRoll, 60);
    EXPECT_EQ(changed.postRoll, 90);
    EXPECT_EQ(jobs.WindowOf(0).preRoll, 60);
    EXPECT_TRUE(jobs.IsDelete(1));
    EXPECT_FALSE(jobs.IsDelete(0));
    EXPECT_TRUE(jobs.HasUid(2, list[2]));
    EXPECT_FALSE(jobs.HasUid(2, list[0]));
}

TEST_F(RunJobsTest, FindsTheWebJobOfATimerAsTheFullListDoes) {
    const PvrxJobList list = SomeJobs();
    const PvrxRunJobs jobs(list);
    const time_t t = Local(2026, 3, 11, 20, 0);
    struct Case {
        const char* name;
        VorlexTimerRecording timer;
        const char* jobId;
    };
    // A timer's window is the job's time widened by its rolls: job 4711 runs from t to t + 1800
    // with rolls 300 and 600, which gives t - 300 to t + 2400. The moved timer fits no job by
    // place or title, so only its uid can lead to 4713. The last uid begins with 4711, which a
    // comparison by prefix would take for that job.
    const Case cases[] = {
        {"by place and title", MakeRecording(t - 300, t + 2400, 1, "Tagesschau"), ""},
        {"title differs in case", MakeRecording(t - 300, t + 2400, 1, "tagesschau"), ""},
        {"other channel", MakeRecording(t - 300, t + 2400, 2, "Tagesschau"), ""},
        {"channel number from 3000 on", MakeRecording(t + 7080, t + 9000, 3001, "Caf\xe9"), ""},
        {"title cut to the record", MakeRecording(t + 9000, t + 9660, 3, std::string(255, 'T')), ""},
        {"by identity, times moved", MakeRecording(t + 100, t + 200, 7, "Anders"), "4713"},
        {"unknown identity", MakeRecording(t - 300, t + 2400, 1, "Tagesschau"), "9999"},
        {"identity longer than any uid", MakeRecording(t - 300, t + 2400, 1, "Tagesschau"),
         "47111111111111111111111111"},
    };
    for (const Case& c : cases) {
        PvrxJob full, small;
        // Both outputs start with the same mark, so a search that fills its record in only one of
        // the two lists shows as a difference.
        std::strcpy(full.uid, "untouched");
        std::strcpy(small.uid, "untouched");
        const int a = PvrxFindWebJobOf(c.timer, c.jobId, list, full);
        const int b = jobs.FindWebJobOf(c.timer, c.jobId, small);
        EXPECT_EQ(a, b) << c.name;
        EXPECT_TRUE(SameBytes(full, small)) << c.name;
    }
}

}  // namespace
