// What one listing of the PVR says of a job whose record-database entry says it is done: its
// timer found by the job's uid, or without one by the older rule; what is gone set again only
// while the PVR may have lost it; what is back deleted again; and confirmation only by a
// listing long enough after the change.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/pvr/PvrxTestSupport.h"
#include "tray/pvr/PvrxReconcile.h"

using namespace pvrxtest;

namespace {

constexpr long kDelay = 60;

enum class Listed { Nothing, Own, OwnUntagged, OtherJobs, UntaggedElsewhere, UntaggedOtherTitle };

struct ReconcileCase {
    const char* name;
    const char* action;
    Listed listed;
    bool confirmed, hasSetTime;
    long listedAfter;  // seconds between the set time and the listing
    PvrxReconcileKind kind;
    bool confirm, stamp;
};
void PrintTo(const ReconcileCase& c, std::ostream* os) { *os << c.name; }

class Reconcile : public ::testing::TestWithParam<ReconcileCase> {
protected:
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
};

VorlexJobTimerRecording Tagged(const VorlexTimerRecording& r, const char* uid) {
    VorlexJobTimerRecording t;
    std::memset(&t, 0, sizeof t);
    t.recording = r;
    t.recording.version = VORLEX_VERSION_JOB_TIMER;
    std::strncpy(t.jobId, uid, sizeof t.jobId - 1);
    return t;
}

TEST_P(Reconcile, GivesTheVerdictOfTheListing) {
    const ReconcileCase& c = GetParam();
    const time_t start = Local(2026, 3, 11, 20, 15), end = Local(2026, 3, 11, 21, 45);
    PvrxJob job = MakeJob("42", start, end, 300, 600, 1, "Tatort", c.action);
    PvrxJob other = MakeJob("43", start + 7200, end + 7200, 0, 0, 1, "Anderes");
    const PvrxJobList list{job, other};

    const CQRTTime set(Local(2026, 3, 10, 12, 0));
    PvrxTimerSnapshot snapshot;
    snapshot.takenAt = set + c.listedAfter;
    // The job's timer, with the title it was set with: the job's title changed since.
    const VorlexTimerRecording mine = MakeRecording(start - 300, end + 600, 1, "Tatort (alt)");
    const VorlexTimerRecording mineOld = MakeRecording(start - 300, end + 600, 1, "Tatort");
    switch (c.listed) {
    case Listed::Nothing: break;
    case Listed::Own: snapshot.Add(Tagged(mine, "42")); break;
    case Listed::OwnUntagged: snapshot.Add(Tagged(mineOld, "")); break;
    case Listed::OtherJobs:
        // Another job's timer right in this job's window, named by its uid.
        snapshot.Add(Tagged(mineOld, "43"));
        break;
    case Listed::UntaggedOtherTitle:
        snapshot.Add(Tagged(MakeRecording(start - 300, end + 600, 1, "Eigene Aufnahme"), ""));
        break;
    case Listed::UntaggedElsewhere:
        snapshot.Add(Tagged(MakeRecording(start - 300, end + 600, 2, "Tatort"), ""));
        break;
    }
    if (std::strcmp(c.action, "rec") != 0) std::strcpy(job.title, "Tatort");

    PvrxRecordDbFlags entry;
    entry.inDb = entry.sameAction = true;
    entry.confirmed = c.confirmed;
    entry.hasSetTime = c.hasSetTime;
    entry.setTime = set;
    const PvrxReconcileVerdict v = PvrxReconcile(snapshot, job, entry, list, kDelay);
    EXPECT_EQ(static_cast<int>(v.kind), static_cast<int>(c.kind));
    EXPECT_EQ(v.confirm, c.confirm);
    EXPECT_EQ(v.stamp, c.stamp);
}

using K = PvrxReconcileKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, Reconcile,
    ::testing::Values(
        // "rec"
        ReconcileCase{"OwnTimerSoonAfterTheSet", "rec", Listed::Own, false, true, 2, K::Present, false, false},
        ReconcileCase{"OwnTimerJustLongEnoughAfter", "rec", Listed::Own, false, true, kDelay, K::Present, true, false},
        ReconcileCase{"OwnTimerOfAnEntryWithoutSetTime", "rec", Listed::Own, false, false, 9999, K::Present, false,
                      true},
        ReconcileCase{"OwnTimerConfirmedAlready", "rec", Listed::Own, true, true, 9999, K::Present, false, false},
        ReconcileCase{"OlderTimerWithoutUidByTitleAndTime", "rec", Listed::OwnUntagged, false, true, kDelay,
                      K::Present, true, false},
        ReconcileCase{"GoneBeforeItWasSurelySaved", "rec", Listed::Nothing, false, true, 2, K::Missing, false,
                      false},
        ReconcileCase{"GoneAfterItWasSurelySaved", "rec", Listed::Nothing, true, true, 9999, K::RemovedByHand,
                      false, false},
        ReconcileCase{"AnotherJobsTimerIsNotThisOnes", "rec", Listed::OtherJobs, false, true, 9999, K::Missing,
                      false, false},
        ReconcileCase{"UntaggedOnAnotherChannel", "rec", Listed::UntaggedElsewhere, false, true, 9999, K::Missing,
                      false, false},
        // "delete"
        ReconcileCase{"DeletedAndGoneSoonAfter", "delete", Listed::Nothing, false, true, 2, K::Gone, false, false},
        ReconcileCase{"DeletedAndGoneLongAfter", "delete", Listed::Nothing, false, true, kDelay, K::Gone, true,
                      false},
        ReconcileCase{"DeletedButBack", "delete", Listed::Own, false, true, 2, K::Back, false, false},
        ReconcileCase{"DeletedButBackAfterConfirmation", "delete", Listed::Own, true, true, 9999, K::Back, false,
                      false},
        ReconcileCase{"UntaggedBackBeforeConfirmation", "delete", Listed::OwnUntagged, false, true, 2, K::Back,
                      false, false},
        // After a confirmed delete a timer without uid at that place is the user's own.
        ReconcileCase{"UntaggedAfterConfirmationIsTheUsers", "delete", Listed::OwnUntagged, true, true, 9999,
                      K::Gone, false, false},
        // Unless it was confirmed before the set time was kept (maybe too soon): with the
        // job's title it is the job's timer back.
        ReconcileCase{"UntaggedAfterAnOlderConfirmation", "delete", Listed::OwnUntagged, true, false, 9999,
                      K::Back, false, false},
        ReconcileCase{"UntaggedOtherTitleAfterAnOlderConfirmation", "delete", Listed::UntaggedOtherTitle, true,
                      false, 9999, K::Gone, false, false},
        ReconcileCase{"AnotherJobsTimerIsNotDeleted", "delete", Listed::OtherJobs, false, true, kDelay, K::Gone,
                      true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
