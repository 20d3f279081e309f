// The sync page against the service simulator: counters and last sync time after "Sync Now",
// the result messages of a failed run, the logging switch, the log viewer and the job viewer.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "prefs/CVELKPropSync.h"
#include "prefs/JobViewer.h"
#include "prefs/LogViewer.h"
#include "prefs/PageTexts.h"
#include "prefs/UiDateTime.h"
#include "sync/GuidexLogger.h"
#include "sync/SyncRun.h"
#include "sync/XmlStore.h"
#include "tests/prefs/PrefsTestEnv.h"

namespace {

using prefstest::Installation;

// Runs the sync page, the log viewer and the job viewer on a temporary installation whose service
// is a simulator, so whole syncs take place without a network. A test prepares the scenario,
// faults, store values or data files, opens a page or viewer, and compares the texts of its
// widgets with what was stored. The installation has to exist first, because file paths and
// registry values belong to it. The language, the message sink and the logger are shared by the
// tests, so those that change them put them back.
std::string dataFile(const char* name) { return QRTGetDataFolder() + "/" + name; }

void writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the line breaks as given, which matters because the log viewer decides by
    // line length what it shows. The stream is closed on return, so a viewer opened next finds the
    // complete text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Returns an empty string for a file that cannot be opened as well as for an empty one.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

velksim::Scenario scenarioWithJobs() {
    velksim::Scenario s = prefstest::DefaultScenario();
    velksim::Account* account = s.account(prefstest::kLogin);
    account->channels.push_back({"7", "XYZ", "de", "de", "public"});
    // The jobs are placed three days ahead of the current time, so they lie in the future whenever
    // the test runs.
    const std::time_t base = std::time(nullptr) + 3 * 24 * 3600;
    // Three recordings and one deletion: the source of the counters 3 and 1 that the tests expect.
    const char* actions[] = {"rec", "rec", "rec", "delete"};
    for (int i = 0; i < 4; ++i) {
        velksim::Job job;
        job.uid = std::to_string(1001 + i);
        job.action = actions[i];
        job.channelId = "7";
        // Jobs start two hours apart and last one hour, so they never overlap. Job 3 runs from 6
        // to 7 hours after the base time.
        job.start = base + i * 7200;
        job.end = job.start + 3600;
        job.title = "Show " + std::to_string(i);
        account->jobs.push_back(job);
    }
    return s;
}

// What the tray program does with WM_SYNC_FINISHED: hand it on to the sync page.
class SyncFinishedRelay {
public:
    // The handler keeps a reference to the page and a pointer to this object, so the page must
    // outlive the relay. Declaring the relay after the page ensures that, because locals are
    // destroyed in reverse order.
    explicit SyncFinishedRelay(CVELKPropSync& page)
        : loop_(std::make_shared<AppMessageLoop>([&page, this](uint32_t msg, uintptr_t, intptr_t) {
              if (msg == WM_SYNC_FINISHED) {
                  ++received;
                  page.OnAppMessage(WM_SYNC_FINISHED, 0, 0);
              }
              return intptr_t(0);
          })) {
        SetAppMessageSink(loop_);
        loop_->processPending();
    }
    // Takes the loop out of use before the page it refers to is destroyed.
    ~SyncFinishedRelay() { SetAppMessageSink(nullptr); }
    // Declared before the loop, and so initialized before it, because the loop's handler counts
    // here.
    int received = 0;

private:
    std::shared_ptr<AppMessageLoop> loop_;
};

QString text(const QWidget& page, const char* name) {
    const QLabel* label = page.findChild<QLabel*>(QLatin1String(name));
    // The marker keeps a missing label from passing as an empty one, which several tests expect as
    // the correct text.
    return label ? label->text() : QStringLiteral("<missing>");
}

// The page has to be read before it is activated. Activation also makes it count as visible, and
// without that it ignores the message that a sync has finished.
std::unique_ptr<CVELKPropSync> shownPage() {
    auto page = std::make_unique<CVELKPropSync>();
    page->EnsureRead();
    page->OnSetActive();
    return page;
}

TEST(SyncPage, SyncNowShowsTheCountersOfTheRunAndOfTheStore) {
    Installation inst(scenarioWithJobs());
    ASSERT_TRUE(inst.started);
    inst.StoreAccount();
    prefstest::Prompts prompts;
    auto page = shownPage();
    SyncFinishedRelay relay(*page);

    page->findChild<QPushButton*>("buttonSyncNow")->click();

    // The text of the first prompt is evaluated only if the check fails, so the empty list is
    // never indexed.
    EXPECT_TRUE(prompts.asked.empty()) << prompts.asked[0].text.toStdString();
    EXPECT_EQ(relay.received, 1);
    EXPECT_EQ(text(*page, "textLastRecords"), "3");
    EXPECT_EQ(text(*page, "textLastDeletes"), "1");
    EXPECT_EQ(text(*page, "textTotalRecords"), "3");
    EXPECT_EQ(text(*page, "textTotalDeletes"), "1");
    std::string stored;
    ASSERT_EQ(GuidexValueFromCommonDB("lastSyncTime", stored), 0);
    EXPECT_FALSE(stored.empty());
    // The label is compared with the stored value in its display form, so the test does not depend
    // on the time of the run.
    EXPECT_EQ(text(*page, "textLastSync"), VelkStoredTimeText(stored));
    // The page is never shown on the screen, so isVisible would be false for any widget.
    // isVisibleTo asks whether the bar would appear if the page did.
    EXPECT_FALSE(page->findChild<QProgressBar*>("progressSync")->isVisibleTo(page.get()));
    EXPECT_EQ(page->findChild<QProgressBar*>("progressSync")->value(), 100);

    // "Sync Now" asks for the full data again: the same jobs, merged, not doubled.
    EXPECT_EQ(page->SyncNow(), 0);
    // The relay counts over both runs, so the second sync brings it to 2. The totals stay at 3 and
    // 1, where jobs stored twice would give 6 and 2.
    EXPECT_EQ(relay.received, 2);
    EXPECT_EQ(text(*page, "textLastRecords"), "3");
    EXPECT_EQ(text(*page, "textTotalRecords"), "3");
    EXPECT_EQ(text(*page, "textTotalDeletes"), "1");
}

TEST(SyncPage, FinishedSyncRefreshesOnlyWhileThePageIsOnTop) {
    Installation inst(scenarioWithJobs());
    inst.StoreAccount();
    auto page = shownPage();
    EXPECT_TRUE(VelkSyncPageVisible());
    ASSERT_TRUE(page->OnKillActive());
    EXPECT_FALSE(VelkSyncPageVisible());
    // The run is started past the page, so the counters can change only through the message sent
    // next.
    ASSERT_EQ(GuidexNow(7, 1, nullptr), 0);
    page->OnAppMessage(WM_SYNC_FINISHED, 0, 0);
    // The store already holds the three recordings, yet the label keeps its old 0 because the page
    // is not on top.
    EXPECT_EQ(text(*page, "textTotalRecords"), "0");

    page->OnSetActive();
    page->OnAppMessage(WM_SYNC_FINISHED, 0, 0);
    EXPECT_EQ(text(*page, "textTotalRecords"), "3");
}

TEST(SyncPage, CountersOfAStoreWithoutStatisticsShowZero) {
    Installation inst;
    inst.StoreAccount();
    auto page = shownPage();
    // A store without counters has to give a readable 0, while a missing sync time stays blank and
    // is logged as an error.
    for (const char* name : {"textLastRecords", "textLastDeletes", "textTotalRecords", "textTotalDeletes"})
        EXPECT_EQ(text(*page, name), "0") << name;
    EXPECT_EQ(text(*page, "textLastSync"), "");
    EXPECT_TRUE(inst.log->hasError("PropSync: Could not read synctime!"));
}

TEST(SyncPage, FailedSyncShowsTheResultMessage) {
    struct Case {
        const char* what;
        int resultCode;  // -1: no fault of the service
        bool offline;
        int message;
    };
    // Each row pairs a failure with the one message it must raise. Code 99 has no entry of its own
    // and ends at the general message 2065, and the last row fails at the network while the
    // service has no fault.
    const Case cases[] = {
        {"invalid account", 10, false, 2057},
        {"request failed", 13, false, 2058},
        {"invalid website", 14, false, 2060},
        {"code not in the table", 99, false, 2065},
        {"no network", -1, true, 2067},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        inst.StoreAccount();
        // The network table acts for as long as the object exists. The pointer lets a case go
        // without one, and it takes the table away at the end of the case.
        std::unique_ptr<velktest::ScopedNetTable> offline;
        if (c.offline) offline = std::make_unique<velktest::ScopedNetTable>(velktest::ScopedNetTable::Offline());
        velksim::Faults faults;
        faults.resultCode = c.resultCode;
        inst.sim.setFaults(faults);
        prefstest::Prompts prompts;
        auto page = shownPage();
        EXPECT_NE(page->SyncNow(), 0);
        EXPECT_EQ(prompts.ids(), (std::vector<int>{c.message}));
        // No sync ever worked: nothing as the last sync, the failure on its own row.
        EXPECT_EQ(text(*page, "textLastSync"), "");
        // The row starts with the time of the attempt, which differs from run to run, so only the
        // message at its end is compared.
        EXPECT_TRUE(text(*page, "textLastFailure").endsWith(VelkText(c.message)));
        EXPECT_TRUE(page->findChild<QLabel*>("textLastFailure")->isVisibleTo(page.get()));
        EXPECT_TRUE(page->findChild<QPushButton*>("buttonSyncNow")->isEnabled());
    }
}

TEST(SyncPage, FailedSyncOverADialUpHangsUpAndEnablesTheButtonsAgain) {
    Installation inst;
    inst.StoreAccount();
    const std::string dialled = inst.root.file("dialled");
    const std::string hungUp = inst.root.file("hungup");
    // Both commands only create a file, so the file's existence afterwards proves that the command
    // was run.
    velktest::SetInstallSetting("dialCommand", "/usr/bin/touch " + dialled);
    velktest::SetInstallSetting("hangupCommand", "/usr/bin/touch " + hungUp);
    velktest::ScopedNetTable offline(velktest::ScopedNetTable::Offline());
    prefstest::Prompts prompts;
    auto page = shownPage();
    // Dialling works but the network is still unreachable, so the sync ends with 1005. The line
    // must be hung up on this path too.
    EXPECT_EQ(page->SyncNow(), 1005);
    EXPECT_TRUE(std::ifstream(dialled).good());
    EXPECT_TRUE(std::ifstream(hungUp).good());
    EXPECT_EQ(prompts.ids(), (std::vector<int>{2067}));
    EXPECT_FALSE(page->IsBusy());
    // The page must let the user leave again, which together with the enabled buttons shows that
    // the failed run left no busy state behind.
    EXPECT_TRUE(page->OnKillActive());
    for (const char* name : {"buttonSyncNow", "buttonShowLog", "buttonShowJobs"})
        EXPECT_TRUE(page->findChild<QPushButton*>(name)->isEnabled()) << name;
}

TEST(SyncPage, LoggingSwitchIsSavedAndAppliedAtOnce) {
    struct Case {
        uint32_t stored;
        bool afterClick;
    };
    // The switch is tested from both sides, so a page that always wrote the same value would fail
    // one of the cases.
    for (const Case& c : {Case{1, false}, Case{0, true}}) {
        SCOPED_TRACE(c.stored);
        Installation inst;
        velktest::SetMachineDword(kVelkServiceKey, "LoggingEnabled", c.stored);
        // The running logger is set to match the registry, so the change seen after applying comes
        // from the page.
        GuidexLogEnabled(c.stored ? 1 : 0);
        auto page = shownPage();
        QCheckBox* box = page->findChild<QCheckBox*>("checkLogging");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), c.stored != 0);
        box->click();
        EXPECT_TRUE(page->IsModified());
        ASSERT_TRUE(page->OnApply());
        EXPECT_EQ(Installation::Dword(kVelkServiceKey, "LoggingEnabled"), c.afterClick ? 1u : 0u);
        // Applying has two effects: the value is stored for the next start and the running logger
        // follows at once.
        EXPECT_EQ(GuidexGetLogger()->IsLoggingEnabled(), c.afterClick ? 1 : 0);
        // The logger outlives this installation, so it is switched on again for the cases and
        // tests that follow.
        GuidexLogEnabled(1);
    }
}

TEST(SyncPage, PageNeverShownWritesNothing) {
    Installation inst;
    // The page is neither read nor activated, so its controls hold nothing from the registry.
    // Applying still succeeds but must not write those unread states over the settings.
    CVELKPropSync page;
    ASSERT_TRUE(page.OnApply());
    EXPECT_FALSE(Installation::HasValue(kVelkServiceKey, "LoggingEnabled"));
}

TEST(SyncPage, MissingKeyShowsLoggingEnabled) {
    Installation inst;
    // The installation creates the key, so it is deleted afterwards and before the page reads it.
    ASSERT_EQ(VelkRegDeleteTree(HKEY_LOCAL_MACHINE, kVelkServiceKey), ERROR_SUCCESS);
    auto page = shownPage();
    EXPECT_TRUE(page->LoggingEnabled());
    EXPECT_TRUE(page->findChild<QCheckBox*>("checkLogging")->isChecked());
    EXPECT_TRUE(inst.log->hasError("PropSync: Key not found!"));
    // Saving into the missing key fails, is logged, and does not keep the sheet open.
    EXPECT_TRUE(page->OnApply());
    EXPECT_TRUE(inst.log->hasError("PropSync: Save failed no key found!"));
}

TEST(SyncPage, LoggingSwitchDisabledWithoutWriteAccess) {
    Installation inst;
    // Write access is taken away before the page is opened, because the box is already disabled
    // when the page comes up. Showing the log needs no write access and stays possible.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    auto page = shownPage();
    EXPECT_FALSE(page->findChild<QCheckBox*>("checkLogging")->isEnabled());
    EXPECT_TRUE(page->findChild<QPushButton*>("buttonShowLog")->isEnabled());
}

TEST(LogViewer, OpensAtTheEndAndScrollsAsFarAsTheLongestLine) {
    Installation inst;
    std::string log;
    // Rows 0 to 299 of the list. They are enough to overflow the view, so that scrolling to the
    // end can be observed.
    for (int i = 0; i < 300; ++i) log += "2026-12-18 10:00:00 line " + std::to_string(i) + "\r\n";
    // The 400 letters make this row much wider than the view. It comes after the 300 short lines
    // and becomes row 300.
    const std::string longest = "2026-12-18 10:00:01 ERROR:" + std::string(400, 'w') + " end";
    log += longest + "\r\n";
    log += "\r\n";          // only a line break: not shown
    log += "a\n";           // two characters in all: not shown either
    log += "abc\r\n";       // three characters: shown
    // The log holds the system's 8-bit text: a programme's title as the job store has it.
    log += "PVRX: Job added: 20:15 01.03, [rec], \"L\xf6wenzahn\" (4711)\r\n";
    writeFile(dataFile("velkforPC.log"), log);

    prefstest::Prompts prompts;
    CVELKLogViewer viewer;
    viewer.show();
    // Scroll ranges are worked out during layout, so pending events have to be handled before the
    // bars are read.
    QApplication::processEvents();
    QListWidget* list = viewer.List();
    // 300 short lines, the longest one, "abc" and the programme line make 303. The two lines that
    // are too short take no row, so "abc" follows directly at 301.
    ASSERT_EQ(list->count(), 303);
    EXPECT_EQ(list->item(300)->text().toStdString(), longest);
    EXPECT_EQ(list->item(301)->text(), "abc");
    // The byte 0xF6 in the file has to arrive as the letter ö, so the viewer converts from the
    // 8-bit text and does not read it as UTF-8.
    EXPECT_EQ(list->item(302)->text(), QString::fromUtf8("PVRX: Job added: 20:15 01.03, [rec], \"L\u00f6wenzahn\" (4711)"));
    EXPECT_EQ(list->currentRow(), 302);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());

    const int widest = list->fontMetrics().horizontalAdvance(QString::fromStdString(longest));
    EXPECT_GE(viewer.HorizontalExtent(), widest);
    // The furthest scroll position plus the visible width is the right edge the user can reach,
    // and it must not lie before the end of the longest row.
    EXPECT_GE(list->horizontalScrollBar()->maximum() + list->viewport()->width(), widest);
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
}

TEST(LogViewer, DeleteTruncatesTheFileOnlyWhenConfirmed) {
    struct Case {
        QMessageBox::StandardButton answer;
        bool emptied;
    };
    for (const Case& c : {Case{QMessageBox::No, false}, Case{QMessageBox::Yes, true}}) {
        SCOPED_TRACE(c.emptied);
        Installation inst;
        writeFile(dataFile("velkforPC.log"), "first line\r\nsecond line\r\n");
        prefstest::Prompts prompts;
        // The recorder answers by message number, so this sets the button that is pressed in the
        // question about deleting.
        prompts.answers[2105] = c.answer;
        CVELKLogViewer viewer;
        ASSERT_EQ(viewer.List()->count(), 2);
        viewer.findChild<QPushButton*>("buttonDeleteLog")->click();
        EXPECT_EQ(prompts.ids(), (std::vector<int>{2105}));
        // A question whose safe answer is the default.
        EXPECT_EQ(prompts.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(prompts.asked[0].defaultButton, QMessageBox::No);
        EXPECT_EQ(viewer.List()->count(), c.emptied ? 0 : 2);
        EXPECT_EQ(readFile(dataFile("velkforPC.log")).empty(), c.emptied);
        // After deletion the width is reset as well. Otherwise the empty list could still be
        // scrolled as far as the old longest line.
        EXPECT_EQ(viewer.HorizontalExtent() == 0, c.emptied);
    }
}

TEST(LogViewer, MissingLogIsReportedAndShowsNothing) {
    Installation inst;
    // Any log of the installation is removed before the viewer is built, since its constructor is
    // what reads the file.
    std::remove(dataFile("velkforPC.log").c_str());
    CVELKLogViewer viewer;
    EXPECT_EQ(viewer.List()->count(), 0);
    // The text is compared as it is logged, including its spelling, so a change to the message has
    // to be made here too.
    EXPECT_TRUE(inst.log->hasError("Could'nt open file at path: " + dataFile("velkforPC.log") + " !"));
}

TEST(LogViewer, ShowLogRunsTheViewerModally) {
    Installation inst;
    writeFile(dataFile("velkforPC.log"), "some line\r\n");
    prefstest::Prompts prompts;
    // Starts at -1 so that a dialog that never ran differs from one that showed an empty list.
    int rows = -1;
    // Called in place of the modal loop, which would otherwise wait for a user. The rows are
    // counted in here while the dialog still exists.
    prompts.dialogAnswer = [&](QDialog& d) {
        rows = d.findChild<QListWidget*>("listLog")->count();
        return 0;
    };
    auto page = shownPage();
    page->findChild<QPushButton*>("buttonShowLog")->click();
    EXPECT_EQ(prompts.dialogs, (std::vector<std::string>{"dialogLog"}));
    EXPECT_EQ(rows, 1);
}

// Store time text of a local wall-clock time, in the zone the machine has then.
std::string storeTime(int year, int month, int day, int hour, int minute) {
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0, so 1 March 2005 becomes 105, 2 and 1.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // With -1 mktime decides for itself whether daylight saving time applies on that date. A fixed
    // value could move the result by an hour.
    tm.tm_isdst = -1;
    return GuidexChangeDateText(std::mktime(&tm));
}

// One line per row, the columns joined by '|'; a row of one spanned text is that text.
QStringList treeLines(const QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        // The hint that there are no jobs is a single text across the columns. Joining its empty
        // columns would add separators that nobody sees.
        if (item->isFirstColumnSpanned()) {
            out << item->text(0);
            continue;
        }
        QStringList columns;
        // Empty columns are kept, so a job without a channel shows as two separators in a row and
        // one without a reason ends in a separator.
        for (int c = 0; c < tree->columnCount(); ++c) columns << item->text(c);
        out << columns.join('|');
    }
    return out;
}

TEST(JobViewer, ShowsOneItemPerJobWithItsAction) {
    Installation inst;
    const std::string start = storeTime(2005, 3, 1, 20, 15);
    // The first entry is complete, the second has no start time, and the third lacks channel and
    // action. The file is in ISO-8859-1, so ü is the byte 0xFC. The literal is split after it
    // because the following c would be read as another hex digit.
    writeFile(dataFile("jobs.xml"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"3\">\n"
              "<epg_data_entry uid=\"1\" starttime=\"" + start + "\" channel=\"XYZ\"><title>News</title>"
              "<action>rec</action></epg_data_entry>\n"
              "<epg_data_entry uid=\"2\" channel=\"XYZ\"><title>No start</title><action>rec</action></epg_data_entry>\n"
              "<epg_data_entry uid=\"3\" starttime=\"" + storeTime(2005, 3, 2, 6, 5) +
              "\"><title>Fr\xfchst\xfc" "ck</title></epg_data_entry>\n"
              "</epg_data>\n");
    CVELKJobViewer viewer;
    // Date with year, time, channel, title, action, PVR state and its reason (none without a
    // run); the job without start is left out.
    EXPECT_EQ(treeLines(viewer.Tree()),
              (QStringList{"03/01/2005|8:15 PM|XYZ|News|record|not yet processed|",
                           QString::fromUtf8("03/02/2005|6:05 AM||Frühstück||not yet processed|")}));
    // Date and time as the language writes them.
    for (const auto& [lang, first] : {std::pair<const char*, const char*>{"de", "01.03.2005|20:15|XYZ|News"},
                                      {"fr", "01/03/2005|20:15|XYZ|News"},
                                      {"it", "01/03/2005|20:15|XYZ|News"}}) {
        VelkSetLanguage(lang);
        CVELKJobViewer translated;
        // value(0) gives an empty string when the tree has no rows, so the check fails with a
        // message where an index would go out of range.
        EXPECT_TRUE(treeLines(translated.Tree()).value(0).startsWith(QLatin1String(first)))
            << lang << ": " << treeLines(translated.Tree()).value(0).toStdString();
    }
    VelkSetLanguage("en");
    // The item text of the old tree stays available.
    EXPECT_EQ(VelkJobItemText(start.c_str(), "News", "XYZ"), "01.03 20:15 News (XYZ)");
}

TEST(JobViewer, EmptyTextWhenThereIsNothingToShow) {
    struct Case {
        const char* what;
        const char* store;  // null: no file
        bool infoLine;
    };
    // The three cases look the same to the user. Only the log tells them apart: a missing store is
    // noted there, while a store without usable jobs is not.
    const Case cases[] = {
        {"no store", nullptr, true},
        {"no jobs", "<?xml version=\"1.0\" ?>\n<epg_data/>\n", false},
        {"only jobs without start", "<epg_data><epg_data_entry><title>x</title></epg_data_entry></epg_data>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        std::remove(dataFile("jobs.xml").c_str());
        if (c.store) writeFile(dataFile("jobs.xml"), c.store);
        CVELKJobViewer viewer;
        EXPECT_EQ(treeLines(viewer.Tree()), (QStringList{"no jobs pending"}));
        // Compared with the flag of the case, so the entry must also be absent when the file
        // exists.
        EXPECT_EQ(inst.log->has("GuidexTree: Job db not found at " + dataFile("jobs.xml")), c.infoLine);
    }
}

TEST(JobViewer, ShowJobsAfterASyncListsTheSyncedJobs) {
    Installation inst(scenarioWithJobs());
    inst.StoreAccount();
    ASSERT_EQ(GuidexNow(7, 1, nullptr), 0);
    CVELKJobViewer viewer;
    const QStringList lines = treeLines(viewer.Tree());
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    // The jobs lie at changing dates, so only the part after date and time is compared. The first
    // and last row also show that the order of the start times is kept.
    EXPECT_TRUE(lines[0].endsWith("|XYZ|Show 0|record|not yet processed|")) << lines[0].toStdString();
    EXPECT_TRUE(lines[3].endsWith("|XYZ|Show 3|delete|not yet processed|")) << lines[3].toStdString();
}

}  // namespace

// The last sync that worked and a later failed attempt, shown apart whoever ran them.
TEST(SyncPage, LastGoodSyncAndALaterFailureAreShownApart) {
    Installation inst(scenarioWithJobs());
    inst.StoreAccount();
    // The clock moves only when told to. It starts three hours back and is advanced three times by
    // one hour, so the last sync happens at the present time and the four attempts have different
    // minutes to show.
    velk::ManualClock clock(std::time(nullptr) - 3 * 3600);
    velk::ScopedClock useIt(clock);
    // Taken before the run. As the clock stands still, the run stores exactly this time.
    const std::string good = GuidexSyncTimeText(clock.Now().time_since_epoch() / std::chrono::seconds(1));
    ASSERT_EQ(GuidexNow(7, 1, nullptr), 0);

    // A later attempt (the tray's, the scheduler's) fails at the service.
    clock.Advance(std::chrono::hours(1));
    const std::string failed = GuidexSyncTimeText(clock.Now().time_since_epoch() / std::chrono::seconds(1));
    velksim::Faults faults;
    faults.httpStatus = 500;
    inst.sim.setFaults(faults);
    // The HTTP error 500 ends the run with 1003, which the page translates into message 2058.
    ASSERT_EQ(GuidexNow(6, 1, nullptr), 1003);

    // Opened only after both runs, so both rows can come only from the store.
    auto page = shownPage();
    EXPECT_EQ(text(*page, "textLastSync"), VelkStoredTimeText(good));
    EXPECT_EQ(text(*page, "textLastFailure"), VelkStoredTimeText(failed) + QStringLiteral(" \u2013 ") + VelkText(2058));
    EXPECT_TRUE(page->findChild<QLabel*>("labelLastFailure")->isVisibleTo(page.get()));
    EXPECT_EQ(text(*page, "labelLastFailure"), "Sync failed!");
    // The counters are those of the good sync.
    EXPECT_EQ(text(*page, "textLastRecords"), "3");
    EXPECT_EQ(text(*page, "textLastDeletes"), "1");

    // The page's own attempt fails before the run can store anything: shown all the same,
    // the last good sync stays.
    clock.Advance(std::chrono::hours(1));
    const std::string offlineAt = GuidexSyncTimeText(clock.Now().time_since_epoch() / std::chrono::seconds(1));
    {
        velktest::ScopedNetTable offline(velktest::ScopedNetTable::Offline());
        prefstest::Prompts prompts;
        // The simulator is still set to answer with 500, but the run gives 1005 and not 1003, so
        // it fails before it reaches the service. No relay is installed yet: the page updates the
        // failure row itself.
        EXPECT_EQ(page->SyncNow(), 1005);
    }
    EXPECT_EQ(text(*page, "textLastSync"), VelkStoredTimeText(good));
    EXPECT_EQ(text(*page, "textLastFailure"), VelkStoredTimeText(offlineAt) + QStringLiteral(" \u2013 ") + VelkText(2067));

    // A good sync clears the failure.
    inst.sim.clearFaults();
    clock.Advance(std::chrono::hours(1));
    const std::string later = GuidexSyncTimeText(clock.Now().time_since_epoch() / std::chrono::seconds(1));
    SyncFinishedRelay relay(*page);
    prefstest::Prompts prompts;
    EXPECT_EQ(page->SyncNow(), 0);
    EXPECT_EQ(relay.received, 1);
    EXPECT_EQ(text(*page, "textLastSync"), VelkStoredTimeText(later));
    // The row is both emptied and hidden, so no old failure remains beside the new sync time.
    EXPECT_EQ(text(*page, "textLastFailure"), "");
    EXPECT_FALSE(page->findChild<QLabel*>("textLastFailure")->isVisibleTo(page.get()));
}

// The failure text is only the beginning of what is expected, so a case can stop after the dash
// and leave out the translated message.
struct StoredTimeCase {
    const char* lang;
    const char* lastSync;
    const char* failure;
};

// The store keeps "%H:%M:%S %d.%m.%Y"; the page writes its times as the user's language does.
TEST(SyncPage, LastSyncAndFailureInTheLanguagesFormat) {
    const StoredTimeCase cases[] = {
        {"en", "01/04/2027 12:53 PM", "01/04/2027 2:05 PM \u2013 Request failed! Please try again later!"},
        {"de", "04.01.2027 12:53", "04.01.2027 14:05 \u2013 "},
        {"fr", "04/01/2027 12:53", "04/01/2027 14:05 \u2013 "},
        {"it", "04/01/2027 12:53", "04/01/2027 14:05 \u2013 "},
    };
    Installation inst;
    inst.StoreAccount();
    // Day and month can be told apart by their order: 04.01. becomes 01/04 in English and 04/01 in
    // French. The seconds are dropped, so 12:53:20 shows as 12:53.
    ASSERT_EQ(GuidexUpdateCommonDB("lastGoodSyncTime", "12:53:20 04.01.2027"), 0);
    ASSERT_EQ(GuidexUpdateCommonDB("lastSyncTime", "14:05:00 04.01.2027"), 0);
    // The failed result makes lastSyncTime the time of the failure, while the good sync keeps its
    // own earlier time. 1003 leads to the "Request failed!" text of the English case.
    ASSERT_EQ(GuidexUpdateCommonDB("lastSyncResult", "1003"), 0);
    for (const StoredTimeCase& c : cases) {
        SCOPED_TRACE(c.lang);
        VelkSetLanguage(c.lang);
        auto page = shownPage();
        EXPECT_EQ(text(*page, "textLastSync").toStdString(), c.lastSync);
        // The text is cut to the length of the expected beginning. Both lengths are in UTF-8
        // bytes, where the dash counts as three.
        EXPECT_EQ(text(*page, "textLastFailure").toStdString().substr(0, std::strlen(c.failure)), c.failure);
    }
    VelkSetLanguage("en");
}

TEST(SyncPage, StoreWithoutResultsShowsItsLastSyncAsBefore) {
    Installation inst;
    inst.StoreAccount();
    // Only the time is stored, with neither a result nor a time of the last good sync. The page
    // then takes it as a sync that worked and shows no failure.
    ASSERT_EQ(GuidexUpdateCommonDB("lastSyncTime", "10:00:00 15.01.2026"), 0);
    auto page = shownPage();
    EXPECT_EQ(text(*page, "textLastSync"), "01/15/2026 10:00 AM");
    EXPECT_EQ(text(*page, "textLastFailure"), "");
    EXPECT_FALSE(page->findChild<QLabel*>("labelLastFailure")->isVisibleTo(page.get()));
}
