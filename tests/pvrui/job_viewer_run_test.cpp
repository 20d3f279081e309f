// The job viewer after real runs of the job processor, offscreen: each job shows what the last
// run did with it and why, in the words `velkforPC --jobs` uses, so that a job the desktop
// notice counted as skipped or unassigned is not shown as waiting for a run.
#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "platform/Strings.h"
#include "prefs/JobViewer.h"
#include "sync/JobOutcomes.h"
#include "tests/pvr/PvrxWorld.h"
#include "tray/commands/JobRows.h"

using namespace pvrxtest;

namespace {

time_t At(int hour, int minute) { return Local(2026, 3, 11, hour, minute); }

QApplication* App() {
    static int argc = 1;
    static char name[] = "pvrui_job_viewer_run_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

struct Row {
    std::string state, reason;
};

// Title -> the viewer's PVR and Reason columns.
std::map<std::string, Row> ViewerRows() {
    CVELKJobViewer viewer;
    std::map<std::string, Row> rows;
    const QTreeWidget* tree = viewer.Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        rows[item->text(kJobColTitle).toStdString()] = {item->text(kJobColPvr).toStdString(),
                                                        item->text(kJobColReason).toStdString()};
    }
    return rows;
}

// Title -> the state and reason `velkforPC --jobs` gives.
std::map<std::string, Row> TerminalRows() {
    GuidexRunOutcomes run;
    GuidexLoadRunOutcomes(&run);
    std::vector<VelkJobRow> rows;
    std::ostringstream err;
    EXPECT_TRUE(VelkReadJobRows(run, &rows, err)) << err.str();
    std::map<std::string, Row> out;
    for (const VelkJobRow& r : rows) out[r.title] = {VelkJobStateText(r), VelkJobReasonText(r)};
    return out;
}

class JobViewerAfterARun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
    void SetUp() override {
        App();
        w.AddServiceChannel("1", "Das Erste");
        w.AddServiceChannel("2", "ZDF");
        w.AddServiceChannel("3", "arte", "de|fr", "culture");
        w.AddPvrChannel(1, "Erste HD");
        w.AddPvrChannel(2, "ZDF HD");
        w.AddPvrChannel(3, "arte HD");
        w.AddJob("901", "1", At(18, 0), At(19, 0), "Recorded");
        w.AddLocalTimer(2, At(20, 0), At(21, 0), "Own recording");
        w.AddJob("902", "2", At(20, 15), At(20, 45), "Collides");
        w.AddJob("903", "3", At(22, 0), At(23, 0), "Unassigned");
        w.Start();
        w.Assign("1", 1);
        w.Assign("2", 2);
        w.assigner.answer = FakeAssigner::Answer::Cancel;
        ASSERT_EQ(w.SyncAndProcess(), 0);
        ASSERT_EQ(w.context.summary.skippedConflict, 1);
        ASSERT_EQ(w.context.summary.unassigned, 1);
    }
    void TearDown() override { VelkSetLanguage("en"); }

    time_t clock_ = Local(2026, 3, 10, 12, 0);
    World w{clock_};
};

}  // namespace

TEST_F(JobViewerAfterARun, ConflictUnassignedAndRecordedJobsShowTheirOutcomeAndReason) {
    const std::map<std::string, Row> rows = ViewerRows();
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        const char* title;
        const char* state;
        const char* reason;
    } expected[] = {
        {"Recorded", "programmed", "its timer was set in the last run"},
        {"Collides", "skipped", "collides with 20:00 [ZDF HD] Own recording, which was kept"},
        {"Unassigned", "not recorded", "the channel arte has no PVR channel (velkforPC --channels, --assign-channel)"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.title);
        ASSERT_TRUE(rows.count(e.title));
        EXPECT_EQ(rows.at(e.title).state, e.state);
        EXPECT_EQ(rows.at(e.title).reason, e.reason);
    }
}

TEST_F(JobViewerAfterARun, SaysWhatTheTerminalSaysInEveryLanguage) {
    const std::map<std::string, Row> english = ViewerRows();
    for (const char* lang : {"en", "de", "fr", "it"}) {
        SCOPED_TRACE(lang);
        VelkSetLanguage(lang);
        const std::map<std::string, Row> viewer = ViewerRows();
        if (std::string(lang) != "en") {
            EXPECT_NE(viewer.at("Collides").reason, english.at("Collides").reason);
        }
        const std::map<std::string, Row> terminal = TerminalRows();
        ASSERT_EQ(viewer.size(), terminal.size());
        for (const auto& [title, row] : terminal) {
            SCOPED_TRACE(title);
            ASSERT_TRUE(viewer.count(title));
            EXPECT_EQ(viewer.at(title).state, row.state);
            EXPECT_EQ(viewer.at(title).reason, row.reason);
            EXPECT_FALSE(row.reason.empty());
        }
    }
}

// A job the service sent after the last run: no run has gone over it yet, and the viewer says
// so with the terminal's reason rather than guessing from the record database.
TEST_F(JobViewerAfterARun, AJobNoRunWentOverYetIsNotYetProcessed) {
    w.AddJob("904", "1", At(23, 30), At(23, 59), "Fresh");
    ASSERT_EQ(w.Sync(), 0);
    const std::map<std::string, Row> rows = ViewerRows();
    ASSERT_TRUE(rows.count("Fresh"));
    EXPECT_EQ(rows.at("Fresh").state, "not yet processed");
    EXPECT_EQ(rows.at("Fresh").reason, "no recorder run has gone over it since it was synchronised");
    EXPECT_EQ(rows.at("Collides").state, "skipped");
}
