// The preferences sheet and the setup wizard: page order, the page protocol (read on entry,
// save only what was shown), the cancel veto between pages, the wizard's results, and the
// disabled inputs of a user who may not change the settings.
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWizard>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "prefs/BrowserWindow.h"
#include "prefs/CVELKPreferences.h"
#include "prefs/CVELKPropAccount.h"
#include "prefs/CVELKPropPage.h"
#include "prefs/CVELKPropSync.h"
#include "sync/SyncRun.h"
#include "tests/prefs/PrefsTestEnv.h"

namespace {

using prefstest::Installation;
using prefstest::kLogin;
using prefstest::kPassword;

// A page of the tray program as the sheet sees it: it may hold unsaved work.
class ExtensionPage : public CVELKPropPage {
public:
    ExtensionPage(int captionId, const char* name) : CVELKPropPage(9000, captionId, "textPopUp/X.txt", "x")
    {
        setObjectName(QString::fromLatin1(name));
    }
    int Read() override { ++reads; return 1; }
    int Save() override { ++saves; return 1; }
    // A reply other than 0 stands for unsaved work and keeps the sheet from closing on cancel. The
    // counters show whether the sheet called the page at all.
    intptr_t OnQueryUnsaved() override { ++queries; return unsaved; }
    int reads = 0, saves = 0, queries = 0;
    intptr_t unsaved = 0;
};

template <class T> T* Child(QObject* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

class Sheet : public ::testing::Test {
protected:
    // The sheet tests start with an account in place; the wizard tests further down start without
    // one unless they store it themselves.
    void SetUp() override
    {
        ASSERT_TRUE(inst.started);
        inst.StoreAccount();
    }
    // Runs the dialog modally; `script` acts inside the modal loop.
    static int RunModal(CVELKPreferences& sheet, std::function<void()> script)
    {
        // The timer waits until the event loop of DoModal runs, so the script finds the dialog
        // open. The script has to get the dialog closed in the end, or DoModal does not return; a
        // failed ASSERT in it would leave just the script and keep the dialog open.
        QTimer::singleShot(0, sheet.Dialog(), std::move(script));
        return sheet.DoModal();
    }

    Installation inst;
    prefstest::Prompts prompts;
};

TEST_F(Sheet, SixTabsInOrderOpeningOnTheFirst)
{
    std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences("velkforPC Preferences"));
    ExtensionPage channels(4042, "pageChannelList"), pvr(4043, "pagePvrControl");
    // The empty slot is skipped: the sheet's own four pages and the two given ones make six tabs.
    sheet->SetExtensionLibEnabled({&channels, nullptr, &pvr});
    EXPECT_TRUE(sheet->IsExtensionEnabled());
    QTabWidget* tabs = sheet->Tabs();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 6);
    const char* names[6] = {"pageSync", "pageAccount", "pageTarget", "pageSchedule", "pageChannelList", "pagePvrControl"};
    const int captions[6] = {2002, 2003, 2004, 2001, 4042, 4043};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName().toStdString(), names[i]);
        EXPECT_EQ(tabs->tabText(i).toStdString(), VelkLoadStringUtf8(captions[i])) << i;
    }
    EXPECT_EQ(sheet->Dialog()->windowTitle(), QStringLiteral("velkforPC Preferences"));
    const int result = RunModal(*sheet, [&] {
        EXPECT_EQ(sheet->ActiveIndex(), 0);
        EXPECT_TRUE(sheet->SyncPage()->WasShown());
        EXPECT_FALSE(sheet->AccountPage()->WasShown());
        sheet->PressCancel();
    });
    EXPECT_EQ(result, IDCANCEL);
    // The caller's pages outlive the sheet.
    sheet.reset();
    // The pages are local variables, so the sheet must neither delete them nor stay on as their
    // parent once it is gone.
    EXPECT_EQ(channels.parent(), nullptr);
    EXPECT_EQ(channels.Sheet(), nullptr);
}

TEST_F(Sheet, OkSavesOnlyThePagesThatWereShown)
{
    std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences("prefs"));
    ExtensionPage channels(4042, "pageChannelList");
    sheet->SetExtensionLibEnabled({&channels});
    prefstest::MessageLog messages;
    const int result = RunModal(*sheet, [&] {
        // Page 0 is shown at the start and page 1 here, so OK has two pages to save. The schedule
        // page and the extension page are not entered at any time.
        sheet->SetActivePage(1);  // the account page, read on entry
        EXPECT_TRUE(sheet->AccountPage()->WasShown());
        sheet->PressOk();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(channels.reads, 0);
    EXPECT_EQ(channels.saves, 0);
    EXPECT_EQ(Installation::Dword(kVelkServiceKey, "LoggingEnabled"), 1u) << "account page saved";
    // Saving the schedule page would have asked question 2068, as automatic sync is off, and on
    // consent stored isAutoSync and sent the restart message. The absence of all three shows that
    // it was left out.
    EXPECT_FALSE(Installation::HasValue(kVelkScheduleKey, "isAutoSync")) << "schedule page never shown";
    EXPECT_EQ(messages.count(WM_RESTART_SCHEDULER), 0);
    EXPECT_FALSE(prompts.askedFor(2068));
}

TEST_F(Sheet, ApplyRefusedByAPageKeepsTheSheetOpenOnThatPage)
{
    std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences("prefs"));
    const int result = RunModal(*sheet, [&] {
        sheet->SetActivePage(1);
        Child<QLineEdit>(sheet->AccountPage(), "editLogin")->setText("nobody");
        Child<QLineEdit>(sheet->AccountPage(), "editPassword")->setText("x");
        EXPECT_TRUE(Child<QPushButton>(sheet->Dialog(), "buttonApply")->isEnabled());
        // The account page can be left with a wrong login, since the sheet puts off the check
        // until OK. The refusal then brings page 1 back to the front although page 3 was on top.
        sheet->SetActivePage(3);
        sheet->PressOk();  // the account check fails: the sheet stays
        EXPECT_EQ(sheet->ActiveIndex(), 1);
        EXPECT_TRUE(sheet->Dialog()->isVisible());
        sheet->PressCancel();
    });
    EXPECT_EQ(result, IDCANCEL);
    // Message 2057 belongs to result code 10. The refused login has not replaced the stored one.
    EXPECT_TRUE(prompts.askedFor(2057));
    EXPECT_EQ(Installation::String(kVelkServiceKey, "login"), kLogin);
}

// Apply leaves the sheet open on the same page, which is entered again: the sync page on top
// still follows a finished sync.
TEST_F(Sheet, ApplyEntersThePageOnTopAgain)
{
    std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences("prefs"));
    sheet->Dialog()->show();
    sheet->SetActivePage(0);
    ASSERT_EQ(sheet->ActivePage(), sheet->SyncPage());
    ASSERT_TRUE(VelkSyncPageVisible());
    auto* lastSync = Child<QLabel>(sheet->SyncPage(), "textLastSync");
    ASSERT_EQ(lastSync->text(), QString());

    ASSERT_TRUE(sheet->Apply());
    EXPECT_EQ(sheet->ActivePage(), sheet->SyncPage());
    EXPECT_TRUE(VelkSyncPageVisible());
    // The label was empty up to here, so any text after the notification is a sign of the refresh.
    // ASSERT is used because without a finished sync there would be nothing to show.
    ASSERT_EQ(GuidexNow(7, 1, nullptr), 0);
    sheet->NotifySyncFinished();
    EXPECT_NE(lastSync->text(), QString()) << "the page on top refreshes after Apply";
    sheet->Dialog()->hide();
}

TEST_F(Sheet, CancelIsVetoedByAnInactivePageWithUnsavedWork)
{
    // In the last case the extension page would reply 1, but it was not entered, so the sheet does
    // not ask it and closes. The query counter checked below tells this from a reply that was
    // ignored.
    struct Case { const char* what; bool visitExtension; intptr_t reply; bool closes; };
    const Case cases[] = {
        {"unsaved work vetoes", true, 1, false},
        {"nothing unsaved", true, 0, true},
        {"never shown answers 0", false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences("prefs"));
        ExtensionPage channels(4042, "pageChannelList");
        channels.unsaved = c.reply;
        sheet->SetExtensionLibEnabled({&channels});
        bool stillOpen = false;
        const int result = RunModal(*sheet, [&] {
            // The sheet's own pages take 0 to 3, so 4 is the extension page. Moving on to the
            // account page makes the veto come from a page that is not on top.
            if (c.visitExtension) sheet->SetActivePage(4);
            sheet->SetActivePage(1);
            sheet->PressCancel();
            stillOpen = sheet->Dialog()->isVisible();
            // A vetoed cancel leaves the modal loop running. Clearing the reply and cancelling
            // again ends it, so the result is IDCANCEL in each case.
            if (stillOpen) {
                channels.unsaved = 0;
                sheet->PressCancel();
            }
        });
        EXPECT_EQ(stillOpen, !c.closes);
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(channels.queries > 0, c.visitExtension);
        EXPECT_EQ(sheet->PageGotCancel(), 1);
    }
}

TEST_F(Sheet, UserWithoutWriteAccessSeesEveryInputDisabled)
{
    // Write access is taken away before the sheet exists, so its pages are built and read without
    // it. It is given back before the second sheet, whose enabled fields show that the lock came
    // from the missing access.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences("prefs"));
    sheet->SetActivePage(1);
    sheet->SetActivePage(3);
    const char* accountInputs[] = {"editLogin", "editPassword", "checkUseProxy", "editProxyHost",
                                   "editProxyPort", "comboProduct"};
    for (const char* name : accountInputs)
        EXPECT_FALSE(Child<QWidget>(sheet->AccountPage(), name)->isEnabled()) << name;
    const char* scheduleInputs[] = {"checkAutoSync", "comboType", "checkMon", "checkSat", "checkSun",
                                    "comboIntervalD", "comboStartD", "comboEndD", "comboIntervalW",
                                    "comboStartW", "comboEndW"};
    for (const char* name : scheduleInputs)
        EXPECT_FALSE(Child<QWidget>(sheet->SchedulePage(), name)->isEnabled()) << name;
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);

    // The same pages for an administrator.
    std::unique_ptr<CVELKPreferences> admin(GetVELKPreferences("prefs"));
    admin->SetActivePage(1);
    EXPECT_TRUE(Child<QWidget>(admin->AccountPage(), "editLogin")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(admin->AccountPage(), "editPassword")->isEnabled());
}

// --- the wizard ---

class Wizard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(inst.started); }
    static int RunModal(CVELKPreferences& wizard, std::function<void()> script)
    {
        QTimer::singleShot(0, wizard.Dialog(), std::move(script));
        return wizard.DoModal();
    }
    static void EnterAccount(CVELKPreferences& wizard, const char* login, const char* password)
    {
        Child<QLineEdit>(wizard.AccountPage(), "editLogin")->setText(QString::fromLatin1(login));
        Child<QLineEdit>(wizard.AccountPage(), "editPassword")->setText(QString::fromLatin1(password));
    }
    static QAbstractButton* Button(CVELKPreferences& wizard, QWizard::WizardButton which)
    {
        return wizard.Wizard()->button(which);
    }

    Installation inst;
    prefstest::Prompts prompts;
};

TEST_F(Wizard, ThreePagesWithoutSyncPage)
{
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("velkforPC Setup"));
    ASSERT_TRUE(wizard->IsWizard());
    EXPECT_EQ(wizard->Tabs(), nullptr);
    EXPECT_EQ(wizard->SyncPage(), nullptr);
    ASSERT_EQ(wizard->PageCount(), 3);
    EXPECT_EQ(wizard->Page(0), wizard->AccountPage());
    EXPECT_EQ(wizard->Page(1), wizard->TargetPage());
    EXPECT_EQ(wizard->Page(2), wizard->SchedulePage());
    // Without a sync page there is nothing to refresh, and the call returns 0.
    EXPECT_EQ(wizard->NotifySyncFinished(), 0);
    // With this option QWizard does not reset a page's fields on the way back, and it prepares
    // each page just once.
    EXPECT_TRUE(wizard->Wizard()->testOption(QWizard::IndependentPages));
}

TEST_F(Wizard, FinishTakesAFreshInstallationToCompleteSettings)
{
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("velkforPC Setup"));
    std::vector<std::string> steps;
    const int result = RunModal(*wizard, [&] {
        EXPECT_EQ(wizard->ActivePage(), wizard->AccountPage());
        EXPECT_TRUE(Button(*wizard, QWizard::NextButton)->isEnabled());
        EnterAccount(*wizard, kLogin, kPassword);
        // Leaving the account page asks for consent to the data notice, checks the login with the
        // simulated server, stores the account and fetches the target list, so the next page has
        // its choices.
        wizard->Wizard()->next();
        steps.push_back(wizard->ActivePage()->objectName().toStdString());
        wizard->Wizard()->next();
        steps.push_back(wizard->ActivePage()->objectName().toStdString());
        EXPECT_TRUE(Button(*wizard, QWizard::BackButton)->isEnabled());
        EXPECT_TRUE(Button(*wizard, QWizard::FinishButton)->isEnabled());
        // The box starts unticked, so one click turns automatic sync on and Finish goes through
        // without question 2068.
        Child<QCheckBox>(wizard->SchedulePage(), "checkAutoSync")->click();
        Button(*wizard, QWizard::FinishButton)->click();
    });
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(steps, (std::vector<std::string>{"pageTarget", "pageSchedule"}));
    EXPECT_TRUE(prompts.askedFor(2117)) << "the data notice";
    EXPECT_FALSE(prompts.askedFor(2068));
    EXPECT_EQ(Installation::String(kVelkServiceKey, "login"), kLogin);
    EXPECT_EQ(Installation::String(kVelkServiceKey, "hash"), velksim::accessHash(kLogin, kPassword));
    EXPECT_EQ(Installation::Dword(kVelkScheduleKey, "isAutoSync"), 1u);
    EXPECT_EQ(Installation::Dword(std::string(kVelkScheduleKey) + "\\Default", "Mon"), 0x7FFFC0u);
    EXPECT_GE(inst.sim.requestCount("gettargetsystems"), 1u) << "target list fetched for the next page";
    std::ifstream targets(QRTGetDataFolder() + "/targets.xml");
    EXPECT_TRUE(targets.good());
}

TEST_F(Wizard, DecliningTheDataNoticeEndsWithOne)
{
    prompts.answers[2117] = QMessageBox::No;
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("setup"));
    const int result = RunModal(*wizard, [&] {
        EnterAccount(*wizard, kLogin, kPassword);
        // Declining the notice ends the whole wizard, so the script needs no cancel of its own to
        // get out of the modal loop.
        wizard->Wizard()->next();
    });
    EXPECT_EQ(result, VELK_WIZARD_DENIED);
    // No is the preset button, so just pressing Enter does not count as consent.
    EXPECT_EQ(prompts.asked.at(0).defaultButton, QMessageBox::No);
    EXPECT_EQ(inst.sim.requestCount(), 0u) << "nothing sent before the user agreed";
    EXPECT_FALSE(Installation::HasValue(kVelkServiceKey, "login"));
}

TEST_F(Wizard, CancelEndsWithCancel)
{
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("setup"));
    const int result = RunModal(*wizard, [&] { Button(*wizard, QWizard::CancelButton)->click(); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(Installation::HasValue(kVelkServiceKey, "login"));
}

TEST_F(Wizard, CancellingTheAutomaticSyncQuestionKeepsTheScheduleStep)
{
    prompts.answers[2068] = QMessageBox::Cancel;
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("setup"));
    const int result = RunModal(*wizard, [&] {
        EnterAccount(*wizard, kLogin, kPassword);
        wizard->Wizard()->next();
        wizard->Wizard()->next();
        // Automatic sync was left off, so Finish asks 2068. The cancelled question makes the page
        // refuse to save, and the wizard stays on it; the answer is then changed for the second
        // attempt.
        Button(*wizard, QWizard::FinishButton)->click();
        EXPECT_EQ(wizard->ActivePage(), wizard->SchedulePage());
        EXPECT_TRUE(wizard->Dialog()->isVisible());
        prompts.answers[2068] = QMessageBox::Ok;
        Button(*wizard, QWizard::FinishButton)->click();
    });
    EXPECT_EQ(result, ID_WIZFINISH);
    // The value now exists and is 0: automatic sync was confirmed as off, not left open.
    EXPECT_EQ(Installation::Dword(kVelkScheduleKey, "isAutoSync"), 0u);
}

TEST_F(Wizard, UnknownAccountOffersTheRegistrationPage)
{
    // The "browser" copies its start page and ends, as a user closing the window would.
    const std::string copy = inst.root.file("start-copy.html");
    VelkSetBrowserCommand([copy](const std::string& startPage, const std::string&) {
        return std::vector<std::string>{"cp", startPage, copy};
    });
    prompts.dialogAnswer = [](QDialog&) { return 4; };  // "I am new ..."
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("setup"));
    const int result = RunModal(*wizard, [&] {
        EnterAccount(*wizard, "neu", "pass wort");
        wizard->Wizard()->next();
        EXPECT_EQ(wizard->ActivePage(), wizard->AccountPage()) << "the wizard stays";
        // The script runs inside the event loop and holds it up, so events are processed by hand
        // while waiting for the separate process to end. After that the copy is complete and can
        // be read.
        EXPECT_TRUE(velktest::waitFor([] {
            QCoreApplication::processEvents();
            return VelkOpenBrowserCount() == 0;
        }));
        Button(*wizard, QWizard::CancelButton)->click();
    });
    VelkSetBrowserCommand(nullptr);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(prompts.dialogs, std::vector<std::string>{"accountProblemDialog"});
    std::ifstream in(copy);
    std::stringstream page;
    page << in.rdbuf();
    // The address sits in HTML, so each & is written as &amp;. The blank in the password has
    // become + before that.
    EXPECT_NE(page.str().find("/velkforpc/registration.php?account=neu&amp;password=pass+wort&amp;velkProduct=17&amp;control=3&amp;language=en"),
              std::string::npos) << page.str();
    EXPECT_FALSE(Installation::HasValue(kVelkServiceKey, "login"));
}

TEST_F(Wizard, DialledLineStaysUpUntilTheRegistrationWindowCloses)
{
    // Files serve as signals: the dial and hang-up commands each touch one, and the pretended
    // browser runs until the third appears.
    const std::string dialled = inst.root.file("dialled"), hungUp = inst.root.file("hung-up");
    const std::string release = inst.root.file("release-browser");
    velktest::SetInstallSetting("dialCommand", "touch " + dialled);
    velktest::SetInstallSetting("hangupCommand", "touch " + hungUp);
    // The line counts as offline until the dial command has left its file, and as dialled from
    // then on. The path is captured by value, so the function does not depend on the local
    // variable.
    QRTSetNetSnapshotSource([dialled](velk::NetSnapshot* out) {
        *out = QFileInfo::exists(QString::fromStdString(dialled)) ? velktest::ScopedNetTable::Dialled()
                                                                   : velktest::ScopedNetTable::Offline();
        return true;
    });
    // The "browser" stays open until the test lets it go.
    VelkSetBrowserCommand([release](const std::string&, const std::string&) {
        // With sh -c the argument after the script becomes $0. The path therefore need not be
        // pasted into the script text, and the quotes around $0 keep a blank in it from splitting
        // it.
        return std::vector<std::string>{"sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.05; done", release};
    });
    prompts.dialogAnswer = [](QDialog&) { return 3; };  // "I have forgotten my account"
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("setup"));
    auto* account = static_cast<CVELKPropAccount*>(wizard->AccountPage());
    RunModal(*wizard, [&] {
        EnterAccount(*wizard, "neu", "pw");
        wizard->Wizard()->next();
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dialled)));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(hungUp))) << "the line stays for the browser";
        EXPECT_TRUE(account->DialledForBrowser());
        EXPECT_TRUE(account->IsBusy());
        // The account page is busy until the browser ends, so this cancel does nothing; the same
        // call further down closes the wizard.
        wizard->PressCancel();
        EXPECT_TRUE(wizard->Dialog()->isVisible()) << "no cancel while the line is held";
        // Creating the file ends the shell's loop. The account page then notices the closed
        // browser, hangs up and stops being busy, which is why the hang-up file can be checked
        // right after the wait.
        std::ofstream(release) << "";
        EXPECT_TRUE(velktest::waitFor([&] {
            QCoreApplication::processEvents();
            return !account->IsBusy();
        }));
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(hungUp)));
        EXPECT_FALSE(account->DialledForBrowser());
        wizard->PressCancel();
    });
    VelkSetBrowserCommand(nullptr);
    EXPECT_EQ(VelkOpenBrowserCount(), 0);
}

TEST_F(Wizard, UserWithoutWriteAccessCannotGetPastTheAccount)
{
    inst.StoreAccount();
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("setup"));
    const int result = RunModal(*wizard, [&] {
        EXPECT_FALSE(Child<QLineEdit>(wizard->AccountPage(), "editLogin")->isEnabled());
        // Next is still tried with the locked fields. The page cannot save, reports message 2711
        // and stays in front, so the later steps are out of reach.
        wizard->Wizard()->next();
        EXPECT_EQ(wizard->ActivePage(), wizard->AccountPage());
        wizard->PressCancel();
    });
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(prompts.askedFor(2711)) << ::testing::PrintToString(prompts.ids());
    EXPECT_TRUE(inst.log->hasError("PropAccount: Save failed could not open key!"));
}

TEST_F(Wizard, ProblemDialogChoicesByCode)
{
    struct Case { int code; std::vector<int> results; int visible; };
    for (const Case& c : {Case{10, {4, 1, 3}, 3}, Case{12, {5, 2}, 2}}) {
        // Runs in place of the user when the problem dialog comes up: it counts the offered
        // buttons, then gives 2 as the dialog's result.
        prompts.dialogAnswer = [&c](QDialog& d) {
            int shown = 0;
            for (const char* name : {"buttonChoice1071", "buttonChoice1072", "buttonChoice1073"}) {
                auto* b = Child<QPushButton>(&d, name);
                // isHidden tells whether the button itself was hidden, while isVisible would be
                // false for all three if the dialog is not on screen. The bool adds 0 or 1.
                shown += !b->isHidden();
            }
            EXPECT_EQ(shown, c.visible) << "code " << c.code;
            return 2;  // close without opening anything
        };
        prompts.dialogs.clear();
        velksim::Faults f;
        f.resultCode = c.code;
        // The fault applies to the account check alone, so a correct login gets the chosen code
        // while other requests are not affected.
        f.onlyAction = "checkaccount";
        inst.sim.setFaults(f);
        std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard("setup"));
        RunModal(*wizard, [&] {
            EnterAccount(*wizard, kLogin, kPassword);
            wizard->Wizard()->next();
            EXPECT_EQ(wizard->ActivePage(), wizard->AccountPage());
            Button(*wizard, QWizard::CancelButton)->click();
        });
        EXPECT_EQ(prompts.dialogs.size(), 1u) << "code " << c.code;
    }
}

}  // namespace
