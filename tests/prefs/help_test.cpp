// Help of the installation: finding it through the App Paths entry, the pop-up texts by
// control id, the what's-this request of a control, and that every control of the pages
// and every page has its help in every language.
#include <QCoreApplication>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTest>

#include <gtest/gtest.h>

#include "prefs/CVELKPreferences.h"
#include "prefs/CVELKPropAccount.h"
#include "prefs/CVELKPropSchedule.h"
#include "prefs/HelpPopup.h"
#include "tests/prefs/PrefsTestEnv.h"

namespace {

using prefstest::Installation;

// Texts the help code wanted to show, in order. The hook is a plain function without an object to
// store them in, so they are kept here and SetUp clears them for each test.
std::vector<QString> g_shown;
void Record(const QString& text, const QPoint&) { g_shown.push_back(text); }

// Runs the help code with the pop-up replaced by a recorder, so a test can see which text would
// have appeared without a window coming up. The hook is global and is taken out again in TearDown,
// which gtest also runs after a failed assertion.
class Help : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shown.clear();
        VelkSetHelpPopUpHook(&Record);
    }
    void TearDown() override { VelkSetHelpPopUpHook(nullptr); }
    // Writes the path the help is searched from. The length normally includes the terminating
    // zero, as registry texts have it: an empty value is then one byte long. Without the
    // terminator the value ends at its last character, which the reading side has to cope with as
    // well.
    static void SetPath(uint32_t type, const std::string& value, bool withTerminator = true)
    {
        QRTRegKey key;
        key.create(HKEY_LOCAL_MACHINE, kVelkAppPathsKey);
        key.setValue("Path", type, value.c_str(), static_cast<uint32_t>(value.size() + (withTerminator ? 1 : 0)));
    }
    Installation inst;
};

// Path names the folder that contains help, with or without a closing slash and as any of three
// value types. A value that is empty, missing, a number or points to a folder without help gives
// no pop-up and no error. The same goes for control id -1 and for an id the file has no topic for.
TEST_F(Help, PopUpFoundThroughTheInstallationPath)
{
    const std::string res = velktest::sourceDir() + "/res";
    struct Case { const char* what; std::function<void()> arrange; int id; bool shown; };
    // Each row sets up the key itself. The row that deletes it does not disturb the next, because
    // SetPath creates the key again.
    const Case cases[] = {
        {"path as written", [&] { SetPath(REG_SZ, res); }, 1014, true},
        {"path ending in a slash", [&] { SetPath(REG_SZ, res + "/"); }, 1014, true},
        {"expandable text", [&] { SetPath(REG_EXPAND_SZ, res); }, 1014, true},
        {"binary text", [&] { SetPath(REG_BINARY, res, false); }, 1014, true},
        {"only the terminator", [&] { SetPath(REG_SZ, ""); }, 1014, false},
        {"key missing", [] { VelkRegDeleteTree(HKEY_LOCAL_MACHINE, kVelkAppPathsKey); }, 1014, false},
        {"no help there", [&] { SetPath(REG_SZ, res + "/strings"); }, 1014, false},
        {"request without a control", [&] { SetPath(REG_SZ, res); }, -1, false},
        {"control without a topic", [&] { SetPath(REG_SZ, res); }, 4711, false},
        {"number value", [] {
             QRTRegKey key;
             key.create(HKEY_LOCAL_MACHINE, kVelkAppPathsKey);
             key.setValue("Path", static_cast<uint32_t>(7));
         }, 1014, false},
    };
    for (const Case& c : cases) {
        g_shown.clear();
        c.arrange();
        GuidexHtmlHelpTextPopUp(nullptr, QPoint(10, 10), c.id, "textPopUp/Account.txt");
        // Fatal, so the text below is read just when a pop-up was recorded.
        ASSERT_EQ(g_shown.size(), c.shown ? 1u : 0u) << c.what;
        if (c.shown) {
            EXPECT_EQ(g_shown[0].toStdString(), "The name of your velk account.") << c.what;
        }
    }
}

TEST_F(Help, PopUpFileCannotLeadOutOfTheHelp)
{
    // The names are taken relative to the help folder of the language. The third one would lead
    // from the English folder to the German file, which does exist, so an empty result there comes
    // from refusing the path and not from a missing file.
    for (const char* file : {"../../strings/prefs.en.tsv", "/etc/passwd", "textPopUp/../../de/textPopUp/Account.txt"}) {
        GuidexHtmlHelpTextPopUp(nullptr, QPoint(), 1014, file);
        EXPECT_TRUE(g_shown.empty()) << file;
    }
}

TEST_F(Help, TopicsOfAPopUpFile)
{
    // Covers the format in one text: a comment line, a decimal and a hexadecimal id, blank lines
    // around a topic, and Windows line ends. 0x10 is found as 16. Blank lines at the edges are
    // dropped, while the two leading spaces and the inner line break of that topic stay.
    const QString file = QStringLiteral(
        "; a note\n.topic 1\nfirst\n\n.topic 0x10\n\n  two lines\nof text\n\n\n.topic 3\r\nwindows\r\n.topic x\nbad\n");
    struct Case { int id; const char* text; };
    // ".topic x" has no valid number. It still ends topic 3, so "bad" is not added to "windows",
    // and it is not taken for topic 0 either, which is why id 0 gives an empty text.
    for (const Case& c : {Case{1, "first"}, Case{16, "  two lines\nof text"}, Case{3, "windows"}, Case{2, ""}, Case{0, ""}})
        EXPECT_EQ(VelkHelpTopicFromText(file, c.id).toStdString(), c.text) << c.id;
}

TEST_F(Help, WhatsThisOnAControlShowsItsTopicInTheUsersLanguage)
{
    VelkSetLanguage("de");
    CVELKPropAccount page;
    QLineEdit* login = page.findChild<QLineEdit*>(QStringLiteral("editLogin"));
    ASSERT_NE(login, nullptr);
    // Qt asks with this event first whether a widget has help, and sends the actual request after
    // an accepted answer. Both are sent directly to the login box, so the test needs no visible
    // window and no mouse.
    QHelpEvent query(QEvent::QueryWhatsThis, QPoint(1, 1), QPoint(100, 100));
    QCoreApplication::sendEvent(login, &query);
    EXPECT_TRUE(query.isAccepted());
    QHelpEvent request(QEvent::WhatsThis, QPoint(1, 1), QPoint(100, 100));
    QCoreApplication::sendEvent(login, &request);
    // Put back before the assertion, because a fatal failure leaves the function and would keep
    // German for the tests that follow.
    VelkSetLanguage("en");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].toStdString(), "Der Name Ihres velk-Kontos.");
}

TEST_F(Help, HelpButtonOpensThePageOfTheCurrentTab)
{
    // Returns the file shown in the visible help window, or an empty string when there is none. It
    // also closes the window, so each call reports just what was opened since the call before.
    auto helpSource = []() -> std::string {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("velkHelpWindow") && top->isVisible()) {
                auto* browser = top->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"));
                const std::string source = browser ? browser->source().toLocalFile().toStdString() : std::string();
                top->close();
                // Lets the pending events of the closing window run before the next search for a
                // visible one.
                QCoreApplication::processEvents();
                return source;
            }
        return {};
    };
    std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences("prefs"));
    sheet->Dialog()->show();
    sheet->SetActivePage(3);
    sheet->Dialog()->findChild<QPushButton*>(QStringLiteral("buttonHelp"))->click();
    EXPECT_EQ(helpSource(), velktest::sourceDir() + "/res/help/en/schedule.html");

    // Changed while the sheet is open: the help page is chosen at the click, by the current
    // language and the current tab, and not when the sheet was built. English is restored after
    // the click, since the address is already loaded by then.
    VelkSetLanguage("it");
    sheet->SetActivePage(1);
    sheet->Dialog()->findChild<QPushButton*>(QStringLiteral("buttonHelp"))->click();
    VelkSetLanguage("en");
    EXPECT_EQ(helpSource(), velktest::sourceDir() + "/res/help/it/account.html");

    // Removes the installation entry while the sheet is still open. The path is looked up again at
    // each request, so the button now opens nothing.
    VelkRegDeleteTree(HKEY_LOCAL_MACHINE, kVelkAppPathsKey);
    sheet->Dialog()->findChild<QPushButton*>(QStringLiteral("buttonHelp"))->click();
    EXPECT_EQ(helpSource(), "") << "no installation entry, no help";
    sheet->Dialog()->hide();
}

// F1 opens the help page of the page on top, in the sheet and in the wizard alike.
TEST_F(Help, F1OpensThePageOfTheCurrentStepInSheetAndWizard)
{
    auto helpSource = []() -> std::string {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("velkHelpWindow") && top->isVisible()) {
                auto* browser = top->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"));
                const std::string source = browser ? browser->source().toLocalFile().toStdString() : std::string();
                top->close();
                QCoreApplication::processEvents();
                return source;
            }
        return {};
    };
    struct Case { bool wizard; int page; const char* html; };
    // The wizard is left on the page it starts with, so the page number of its row is not used.
    const Case cases[] = {{false, 3, "schedule.html"}, {true, 0, "account.html"}};
    for (const Case& c : cases) {
        std::unique_ptr<CVELKPreferences> sheet(c.wizard ? GetVELKSetupWizzard("setup")
                                                         : GetVELKPreferences("prefs"));
        sheet->Dialog()->show();
        if (!c.wizard)
            sheet->SetActivePage(c.page);
        sheet->Dialog()->activateWindow();
        // Keyboard focus exists just in an active window. Without this wait focusWidget could be
        // unset or out of date, and the key would go to the wrong widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet->Dialog()));
        // Sent to the focused control, as a real key press would be, so F1 has to reach the help
        // from inside a page. The dialog itself takes the key when no control has the focus.
        QTest::keyClick(sheet->Dialog()->focusWidget() ? sheet->Dialog()->focusWidget() : sheet->Dialog(),
                        Qt::Key_F1);
        EXPECT_EQ(helpSource(), velktest::sourceDir() + "/res/help/en/" + c.html)
            << (c.wizard ? "wizard" : "sheet");
        sheet->Dialog()->hide();
    }
}

// Every control a page gave a help id has a topic in every language; every page and the
// index exist in every language.
TEST_F(Help, EveryControlAndPageHasItsHelpInEveryLanguage)
{
    std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences("prefs"));
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("setup"));
    struct Source { QObject* root; const char* file; };
    CVELKPropAccount account;
    CVELKPropSchedule schedule;
    // Pairs each set of controls with the file that holds its topics. The two pages are checked as
    // separate objects with their own files, the frames of sheet and wizard with the common sheet
    // file.
    const Source sources[] = {
        {&account, account.PopUpFile()},
        {&schedule, schedule.PopUpFile()},
        {sheet->Dialog(), "textPopUp/Sheet.txt"},
        {wizard->Dialog(), "textPopUp/Sheet.txt"},
    };
    for (const char* lang : {"en", "de", "fr", "it"}) {
        const std::string folder = velktest::sourceDir() + "/res/help/" + lang;
        int checked = 0;
        for (const Source& s : sources) {
            for (QWidget* w : s.root->findChildren<QWidget*>()) {
                const int id = CVELKPropPage::HelpId(w);
                // -1 means that the control was given no help id, so no topic is expected.
                if (id == -1) continue;
                // Controls of the pages answer from the pages' own files.
                const bool ownPage = s.root == &account || s.root == &schedule;
                bool insidePage = false;
                // Walks up the parents to see whether a control of the sheet or wizard sits on a
                // page. Such a control is skipped below, as its topic is not in the sheet file the
                // frame is checked against. For the two separate pages the walk does not run.
                for (QObject* p = w->parent(); p && !ownPage; p = p->parent())
                    insidePage = insidePage || dynamic_cast<CVELKPropPage*>(p) != nullptr;
                if (insidePage)
                    continue;
                ++checked;
                EXPECT_FALSE(VelkHelpPopUpText(folder, s.file, id).isEmpty())
                    << lang << " " << s.file << " lacks topic " << id << " (" << w->objectName().toStdString() << ")";
            }
        }
        // Without a lower limit the test would pass if no control had an id or the search found
        // nothing. The count starts anew for each language.
        EXPECT_GT(checked, 30) << lang;
        for (const char* topic : {"index", "data", "account", "schedule", "sync", "target", "channel", "pvrcontrol"})
            EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(folder + "/" + topic + ".html"))) << lang << " " << topic;
        // Takes the topic name from each page of the sheet, so a page added later is checked too,
        // even if the fixed list above does not name it.
        for (int i = 0; i < sheet->PageCount(); ++i)
            EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(folder + "/" + sheet->Page(i)->HelpTopic() + ".html")))
                << lang << " " << sheet->Page(i)->HelpTopic();
    }
}

}  // namespace
