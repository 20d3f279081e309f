// The dialogs' safe defaults and looks: no destructive button is ever the default, the job
// viewer's columns, order and PVR states from the record database, the remembered size,
// the log viewer's path and search, Qt's own buttons in the chosen language, message boxes
// as wide as their title, and the sync page's two connection messages.
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "prefs/CVELKPropSync.h"
#include "prefs/DialogLook.h"
#include "prefs/JobViewer.h"
#include "sync/JobOutcomes.h"
#include "prefs/LogViewer.h"
#include "prefs/PromptSeam.h"
#include "prefs/QtTranslations.h"
#include "sync/QRTRegKey.h"
#include "sync/SyncRun.h"
#include "sync/XmlStore.h"
#include "tests/prefs/PrefsTestEnv.h"

namespace {

using prefstest::Installation;

// The folder is asked for on each call and nothing is cached, so the path follows whatever data
// folder is in force when a test calls this.
std::string dataFile(const char* name) { return QRTGetDataFolder() + "/" + name; }

void writeFile(const std::string& path, const std::string& text)
{
    // Binary mode keeps the "\r\n" of the log texts byte for byte, where text mode on Windows
    // would write "\r\r\n". An earlier file is replaced, and the stream closes on return, so a
    // dialog built afterwards reads the complete text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that can't be opened gives an empty string, so comparing the result with a non-empty text
// also fails when the file is gone.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Presses Enter on whatever modal box comes up while `action` runs, up to `times` boxes.
void enterOnEveryModal(int times)
{
    // The timers fire at 50 ms, 100 ms and so on, so this has to be called before the action that
    // blocks: the box's own event loop then delivers them. Each timer looks for the modal window
    // only when it fires; if none is up, that shot is spent without effect.
    for (int i = 1; i <= times; ++i)
        QTimer::singleShot(50 * i, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                QTest::keyClick(modal, Qt::Key_Return);
        });
}

// The row must exist, because topLevelItem() returns null past the end. The table tests therefore
// assert the row count before they loop.
QString column(const QTreeWidget* tree, int row, int col) { return tree->topLevelItem(row)->text(col); }

}  // namespace

TEST(LogViewerDefaults, EnterNeverEmptiesTheLog)
{
    Installation inst;
    writeFile(dataFile("velkforPC.log"), "first line\r\nsecond line\r\n");
    CVELKLogViewer viewer;
    EXPECT_TRUE(viewer.CloseButton()->isDefault());
    EXPECT_FALSE(viewer.DeleteButton()->isDefault());
    // Not being the default isn't enough: Qt presses a focused autoDefault button on Enter even if
    // another button is the default one.
    EXPECT_FALSE(viewer.DeleteButton()->autoDefault());
    // Focus on Delete and Enter twice: the first Enter closes, the second meets nothing.
    viewer.show();
    viewer.DeleteButton()->setFocus();
    // Should Delete react after all and open a modal question, this Enter answers it, so the test
    // fails on its checks instead of hanging.
    enterOnEveryModal(1);
    // A push button that is neither default nor autoDefault ignores Return. The key then travels
    // up to the dialog, which presses its default button, Close.
    QTest::keyClick(viewer.DeleteButton(), Qt::Key_Return);
    QTest::keyClick(&viewer, Qt::Key_Return);
    // Waits longer than the 50 ms timer, so the pending Enter is spent inside this test and can't
    // reach a box of the next one.
    QTest::qWait(120);
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_EQ(readFile(dataFile("velkforPC.log")), "first line\r\nsecond line\r\n");
}

TEST(LogViewerDefaults, EnterOnTheClearLogQuestionAnswersNo)
{
    Installation inst;
    writeFile(dataFile("velkforPC.log"), "first line\r\n");
    CVELKLogViewer viewer;
    viewer.show();
    // The real question box: Enter takes its default.
    enterOnEveryModal(1);
    // DeleteLog() blocks in its question until the timer presses Enter. False means the log was
    // not deleted, and the list and the file must agree with that.
    EXPECT_FALSE(viewer.DeleteLog());
    // One row, so the line break at the end of the file doesn't add an empty line to the list.
    EXPECT_EQ(viewer.List()->count(), 1);
    EXPECT_EQ(readFile(dataFile("velkforPC.log")), "first line\r\n");
}

TEST(LogViewerLook, ShowsThePathAndFiltersBySearchKeepingTheNewestInView)
{
    Installation inst;
    std::string log;
    // Rows 0, 50, 100 and 150 carry the connection error, so that search must leave 4 rows with
    // 150 as the newest. The running number at the end makes "#199" match exactly one row.
    for (int i = 0; i < 200; ++i)
        log += "2026-12-18 10:00:00 " + std::string(i % 50 == 0 ? "CallURL: Could not connect!" : "PVRX: run") + " #" +
               std::to_string(i) + "\r\n";
    writeFile(dataFile("velkforPC.log"), log);
    CVELKLogViewer viewer;
    viewer.show();
    QApplication::processEvents();
    const auto* path = viewer.findChild<QLabel*>("labelLogPath");
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->text().contains(QString::fromStdString(dataFile("velkforPC.log")))) << path->text().toStdString();
    // Rows count from 0, so the last of the 200 lines is row 199: the viewer opens on the newest
    // line.
    EXPECT_EQ(viewer.List()->currentRow(), 199);

    // The first search differs in case from the log text and must match all the same.
    const struct {
        const char* search;
        int visible;
        int newest;  // row that is current afterwards, -1: none
    } cases[] = {
        {"could not CONNECT", 4, 150}, {"#199", 1, 199}, {"no such text", 0, -1}, {"", 200, 199},
    };
    // The cases share one viewer, so each starts from the state the previous search left. The last
    // one thus checks that all 200 lines and the current row come back after a search that showed
    // nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        viewer.SearchField()->setText(QString::fromUtf8(c.search));
        QApplication::processEvents();
        EXPECT_EQ(viewer.VisibleLineCount(), c.visible);
        // With -1 there is no row to look up: item(-1) would be null.
        if (c.newest >= 0) {
            EXPECT_EQ(viewer.List()->currentRow(), c.newest);
            const QRect shown = viewer.List()->visualItemRect(viewer.List()->item(c.newest));
            // Both rectangles are in viewport coordinates. Touching the visible area is enough, so
            // a row cut off at the edge still counts as in view.
            EXPECT_TRUE(viewer.List()->viewport()->rect().intersects(shown));
        }
    }
}

namespace {

// A store time text of a local wall-clock time, in the zone the machine has then.
std::string storeTime(std::time_t when) { return GuidexChangeDateText(when); }

// Every job lasts one hour on channel XYZ. The texts go into the XML unescaped, so titles must not
// contain markup characters.
std::string jobXml(const char* uid, const char* action, std::time_t start, const char* title)
{
    return std::string("<epg_data_entry uid=\"") + uid + "\" starttime=\"" + storeTime(start) + "\" endtime=\"" +
           storeTime(start + 3600) + "\" channel=\"XYZ\"><title>" + title + "</title><action>" + action +
           "</action></epg_data_entry>\n";
}

// `written` is the time of the entry itself, separate from the job's start. The job viewer's state
// depends on how the two compare.
std::string recordXml(const char* uid, const char* action, std::time_t start, std::time_t written)
{
    return std::string("<velk_data_element guidexChangeDate=\"") + storeTime(written) + "\" endtime=\"" +
           storeTime(start + 3600) + "\" starttime=\"" + storeTime(start) + "\" jobId=\"" + uid + "\" jobAction=\"" +
           action + "\" title=\"t\" preRoll=\"0\" postRoll=\"0\" />\n";
}

}  // namespace

TEST(JobViewerColumns, RowsByStartTimeWithWhatThePvrRunDid)
{
    Installation inst;
    // Two days ahead keeps these jobs in the future for the whole run, while `past` has already
    // begun an hour ago.
    const std::time_t base = std::time(nullptr) + 2 * 24 * 3600;
    const std::time_t past = std::time(nullptr) - 3600;
    // The store's order is not the start order.
    writeFile(dataFile("jobs.xml"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"3\">\n" +
                  jobXml("4", "rec", base + 4 * 3600, "Late") + jobXml("1", "rec", base, "Programmed") +
                  jobXml("2", "delete", base + 3600, "Deleted") + jobXml("5", "rec", past, "Too late") +
                  jobXml("3", "delete", base + 2 * 3600, "Changed") + "</epg_data>\n");
    // No run outcomes are saved in this test, so these entries alone decide. Jobs 1 and 2 have an
    // entry of their own action written a day (86400 s) before the start. Job 5 has one written
    // 120 s after its start, which makes it skipped.
    writeFile(dataFile("seJobDB.xml"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data>\n" +
                  recordXml("1", "rec", base, base - 86400) + recordXml("2", "delete", base + 3600, base - 86400) +
                  recordXml("3", "rec", base + 2 * 3600, base - 86400) + recordXml("5", "rec", past, past + 120) +
                  "</velk_data>\n");
    CVELKJobViewer viewer;
    const QTreeWidget* tree = viewer.Tree();
    ASSERT_EQ(tree->columnCount(), kJobColumns);
    const QStringList headers = {"Date", "Time", "Channel", "Title", "Action", "PVR", "Reason"};
    for (int c = 0; c < kJobColumns; ++c)
        EXPECT_EQ(tree->headerItem()->text(c), headers[c]);
    // The file holds the jobs as 4, 1, 2, 5, 3; sorted by start they are 5, 1, 2, 3, 4, which is
    // the order of these rows.
    const struct {
        const char* title;
        const char* action;
        const char* state;
        std::time_t start;
    } rows[] = {
        {"Too late", "record", "skipped", past},
        {"Programmed", "record", "programmed", base},
        {"Deleted", "delete", "deleted", base + 3600},
        {"Changed", "delete", "not yet processed", base + 2 * 3600},  // the entry is of its "rec"
        {"Late", "record", "not yet processed", base + 4 * 3600},     // no entry at all
    };
    // Has to be an ASSERT, since column() below would dereference null for a missing row.
    ASSERT_EQ(tree->topLevelItemCount(), 5);
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(rows[r].title);
        // The expected date and time are formatted from the same time_t in local time, so the test
        // holds in any time zone.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(rows[r].start);
        EXPECT_EQ(column(tree, r, kJobColTitle), rows[r].title);
        EXPECT_EQ(column(tree, r, kJobColDate), start.toString("MM/dd/yyyy"));
        EXPECT_EQ(column(tree, r, kJobColTime), start.toString("h:mm AP"));  // English: 12-hour clock
        EXPECT_EQ(column(tree, r, kJobColChannel), "XYZ");
        EXPECT_EQ(column(tree, r, kJobColAction), rows[r].action);
        EXPECT_EQ(column(tree, r, kJobColPvr), rows[r].state);
    }
}

// The last run's outcome store decides where it has a word on the job: the same states and
// reasons as `velkforPC --jobs`, refusals with their code and text, conflicts with the
// recording the job lost to. An outcome of the job's earlier action does not count.
TEST(JobViewerColumns, StatesAndReasonsOfTheLastRun)
{
    Installation inst;
    const std::time_t base = std::time(nullptr) + 2 * 24 * 3600;
    writeFile(dataFile("jobs.xml"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"3\">\n" +
                  jobXml("1", "rec", base, "Programmed") + jobXml("2", "rec", base + 3600, "Conflict") +
                  jobXml("3", "rec", base + 2 * 3600, "Refused") + jobXml("4", "rec", base + 3 * 3600, "Unassigned") +
                  jobXml("5", "delete", base + 4 * 3600, "Changed") + jobXml("6", "rec", base + 5 * 3600, "New") +
                  "</epg_data>\n");
    // An older entry of the record database does not speak for a job the last run did not see.
    writeFile(dataFile("seJobDB.xml"), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data>\n" +
                                           recordXml("6", "rec", base + 5 * 3600, base - 86400) + "</velk_data>\n");
    // Job 6 gets no outcome here on purpose, while its record entry taken alone would read as
    // programmed.
    GuidexRunOutcomes run;
    run.when = std::time(nullptr);
    const auto add = [&](const char* uid, const char* action, GuidexOutcome outcome, int code, const char* codeText,
                         const char* detail) {
        GuidexJobOutcome o;
        o.uid = uid;
        o.action = action;
        o.outcome = outcome;
        o.code = code;
        o.codeText = codeText;
        o.detail = detail;
        run.jobs.push_back(o);
    };
    add("1", "rec", GuidexOutcome::Programmed, 0, "", "");
    add("2", "rec", GuidexOutcome::Conflict, 0, "", "21:00 [arte HD] Konzert");
    add("3", "rec", GuidexOutcome::Refused, 820, "Not enough capacity.", "");
    add("4", "rec", GuidexOutcome::Unassigned, 0, "", "");
    add("5", "rec", GuidexOutcome::Programmed, 0, "", "");  // before the service made it a delete job
    // Saved before the viewer is built, because the rows are checked right after construction with
    // no refresh in between.
    ASSERT_TRUE(GuidexSaveRunOutcomes(run));
    CVELKJobViewer viewer;
    const QTreeWidget* tree = viewer.Tree();
    // The starts lie an hour apart in uid order, so row 0 is job 1 and row 5 is job 6. Job 5 has
    // an outcome, but for "rec" while the job is now "delete", so it ends with the same text as
    // job 6, which has none.
    const struct {
        const char* state;
        const char* reason;
    } rows[] = {
        {"programmed", "its timer was set in the last run"},
        {"skipped", "collides with 21:00 [arte HD] Konzert, which was kept"},
        {"refused", "the PVR refused it: 820 Not enough capacity."},
        {"not recorded", "the channel XYZ has no PVR channel (velkforPC --channels, --assign-channel)"},
        {"not yet processed", "no recorder run has gone over it since it was synchronised"},
        {"not yet processed", "no recorder run has gone over it since it was synchronised"},
    };
    ASSERT_EQ(tree->topLevelItemCount(), 6);
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(column(tree, r, kJobColPvr), rows[r].state);
        EXPECT_EQ(column(tree, r, kJobColReason), rows[r].reason);
    }
}

TEST(JobViewerColumns, StateTable)
{
    // A fixed time keeps the table independent of the clock, as the function gets both times from
    // the entry.
    const std::time_t start = 1'800'000'000;
    // An entry lists whether it exists, its action, the job's start and the time it was written.
    // Written 3600 s ahead counts as in time, 60 s ahead as too late; the table doesn't pin the
    // limit between them. Times of 0 must not count as late, although their difference of 0 would
    // fall on the late side.
    const struct {
        const char* name;
        const char* jobAction;
        VelkRecordEntry entry;
        VelkJobPvrState state;
    } cases[] = {
        {"no entry", "rec", {}, VelkJobPvrState::NotProcessed},
        {"programmed", "rec", {true, "rec", start, start - 3600}, VelkJobPvrState::Programmed},
        {"deleted", "delete", {true, "delete", start, start - 3600}, VelkJobPvrState::Deleted},
        {"action changed", "delete", {true, "rec", start, start - 3600}, VelkJobPvrState::NotProcessed},
        {"entered after its start", "rec", {true, "rec", start, start + 30}, VelkJobPvrState::Skipped},
        {"entered a minute before", "rec", {true, "rec", start, start - 60}, VelkJobPvrState::Skipped},
        {"unreadable times", "rec", {true, "rec", 0, 0}, VelkJobPvrState::Programmed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelkJobStateFrom(c.jobAction, c.entry), c.state) << c.name;
}

TEST(JobViewerLook, GermanDatesCarryTheYear)
{
    Installation inst;
    // The language is set before the viewer is built, and it outlives this test, so it goes back
    // to English at the end for the tests that compare English texts.
    VelkSetLanguage("de");
    const std::time_t start = std::time(nullptr) + 3 * 24 * 3600;
    writeFile(dataFile("jobs.xml"), "<epg_data>" + jobXml("1", "rec", start, "News") + "</epg_data>");
    CVELKJobViewer viewer;
    EXPECT_EQ(viewer.Tree()->headerItem()->text(kJobColDate), "Datum");
    EXPECT_EQ(column(viewer.Tree(), 0, kJobColDate), QDateTime::fromSecsSinceEpoch(start).toString("dd.MM.yyyy"));
    EXPECT_EQ(column(viewer.Tree(), 0, kJobColAction), "aufnehmen");
    VelkSetLanguage("en");
}

TEST(JobViewerLook, CloseButtonAndTheSizeItHadLastTime)
{
    Installation inst;
    {
        CVELKJobViewer viewer;
        ASSERT_NE(viewer.CloseButton(), nullptr);
        EXPECT_EQ(viewer.CloseButton()->text(), "Close");
        EXPECT_TRUE(viewer.CloseButton()->isDefault());
        viewer.show();
        // An unusual size, so that a match below is unlikely to be the dialog's ordinary starting
        // size.
        viewer.resize(833, 377);
        QApplication::processEvents();
        viewer.CloseButton()->click();
        EXPECT_FALSE(viewer.isVisible());
    }
    // The first viewer is already destroyed here, so the size can only come from what was stored.
    // It is compared without show(), so the constructor itself has to restore it.
    CVELKJobViewer again;
    EXPECT_EQ(again.size(), QSize(833, 377));
}

TEST(QtTranslations, StandardButtonsFollowTheChosenLanguage)
{
    Installation inst;
    // English comes last, so the tests that follow find Qt's buttons in English again. The "&"
    // marks the shortcut letter and is part of the button's text.
    const struct {
        const char* lang;
        const char* yes;
        const char* no;
        const char* cancel;
    } cases[] = {
        {"de", "&Ja", "&Nein", "Abbrechen"},
        {"fr", "&Oui", "&Non", "Annuler"},
        {"it", "&Sì", "&No", "Annulla"},
        {"en", "&Yes", "&No", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        ASSERT_TRUE(VelkLoadQtTranslations(c.lang));
        // Built after the translations are loaded, because a standard button takes its text when
        // it is created.
        QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8(c.yes));
        EXPECT_EQ(box.button(QMessageBox::No)->text(), QString::fromUtf8(c.no));
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8(c.cancel));
    }
}

TEST(MessageBoxLook, WideEnoughForItsTitle)
{
    Installation inst;
    for (const char* title : {"velkforPC Einrichtung", "velkforPC Preferences", "Préférences de velkforPC"}) {
        SCOPED_TRACE(title);
        VelkPromptRequest request;
        request.title = QString::fromUtf8(title);
        request.text = "OK!";
        std::unique_ptr<QMessageBox> box = VelkMakePromptBox(nullptr, request);
        box->show();
        QApplication::processEvents();
        EXPECT_GE(box->width(), VelkTitleWidth(box->windowTitle()));
        // Without the fit the short text leaves the box narrower than its title.
        QMessageBox plain(QMessageBox::Information, request.title, request.text, QMessageBox::Ok);
        plain.show();
        QApplication::processEvents();
        // Guards the check above: if a plain box were already as wide as the title, that check
        // would pass without the fit doing anything.
        EXPECT_LT(plain.width(), VelkTitleWidth(plain.windowTitle()));
    }
}

TEST(SyncPageMessages, NoNetworkAndServiceUnreachableAreTwoTexts)
{
    // 1005 has the text 2067 to itself, while 1009 and 1011 share 63601.
    const struct {
        int code;
        int text;
    } cases[] = {
        {1005, 2067}, {1011, 63601}, {1009, 63601}, {10, 2057}, {1002, 2058}, {4711, 2065},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelkResultMessageId(c.code), c.text) << c.code;
}

TEST(SyncPageMessages, StoppedServiceSaysItIsNotReachable)
{
    Installation inst;
    inst.StoreAccount();
    // The account is stored and only the service is down, so the sync gets as far as the
    // connection and fails there.
    inst.sim.stop();
    // Must exist before the page syncs, so that the message is recorded here and no real box
    // blocks the test.
    prefstest::Prompts prompts;
    CVELKPropSync page;
    page.EnsureRead();
    page.OnSetActive();
    EXPECT_EQ(page.SyncNow(), 1011);
    // Exactly one message is expected, and 63601 is the text that the table test above gives for
    // code 1011. The ASSERT also protects asked[0] below from an empty list.
    ASSERT_EQ(prompts.ids(), (std::vector<int>{63601}));
    EXPECT_EQ(prompts.asked[0].text.toStdString(),
              "The velk service could not be reached, although a network connection exists. Please try again later!");
}
