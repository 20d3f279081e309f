// velk-prefs-shots --out DIR [--lang en,de,fr,it]
// Opens the preferences sheet, the setup wizard and the account-problem dialog in a real
// window for each language, saves DIR/<lang>-<what>.png, and lists every text that does not
// fit its control (exit 1 when there is one). Runs in an installation of its own below a
// temporary folder (VELKFORPC_ROOT), so it touches no settings of the machine.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWizard>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Strings.h"
#include "prefs/AccountCheck.h"
#include "prefs/AccountProblemDialog.h"
#include "prefs/CVELKPreferences.h"
#include "prefs/CVELKPropPage.h"
#include "prefs/DialogLook.h"
#include "prefs/JobViewer.h"
#include "prefs/LogViewer.h"
#include "prefs/QtTranslations.h"
#include "prefs/PromptSeam.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"

namespace {

// Draws the preference windows one language at a time and measures their texts against the
// controls that hold them. main prepares a private root folder and the environment before the
// QApplication exists, lets Seed fill the registry there, and then builds fresh windows per
// language. Every window goes through Shoot, which lets pending events run, saves the picture and
// hands the window to CheckFit. CheckFit adds its findings to g_clipped, the one counter shared by
// the whole run, which sets the exit code at the end. The language has to be set before a round's
// windows are built, because they are not retranslated afterwards.
int g_clipped = 0;

// Runs the event queue several times, because handling one event, such as a show or a resize, can
// post more. It waits for nothing, so work that finishes later is not covered.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// A text wider than its control, or a control squeezed below its own minimum.
void CheckFit(QWidget* top, const std::string& what)
{
    // The search goes through the whole widget tree below top, but not top itself. Controls on
    // pages that are not in front are invisible and skipped, so a page has to be activated before
    // it can be checked.
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString text;
        int needed = 0;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A wrapping label may use more lines, so its width alone does not show whether text
            // is cut. A label that holds a picture has no text either.
            if (label->wordWrap() || label->text().isEmpty())
                continue;
            text = label->text();
            needed = label->minimumSizeHint().width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            text = button->text();
            // The size hint includes frame, icon and indicator, so this asks for more than the
            // bare text width. The cast covers push buttons, check boxes and radio buttons alike.
            needed = button->sizeHint().width();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // The text is for the report; the width to compare comes from the combo's own hint.
            text = combo->currentText();
            needed = combo->minimumSizeHint().width();
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
            // A group box is measured by its title plus 16 pixels of allowance. A title 100 pixels
            // wide needs 116, so a box of 115 still passes and one of 114 is reported.
            needed = group->fontMetrics().horizontalAdvance(text) + 16;
        } else {
            continue;
        }
        // One pixel of difference is tolerated: a text that needs 101 pixels passes in 100, one
        // that needs 102 is counted.
        if (needed > w->width() + 1) {
            ++g_clipped;
            std::printf("clipped: %s %s \"%s\" needs %d, has %d\n", what.c_str(),
                        w->objectName().toUtf8().constData(), text.toUtf8().constData(), needed,
                        w->width());
        }
    }
    // Input fields squeezed below their own height (the text gets cut at top and bottom).
    for (QWidget* w : top->findChildren<QWidget*>()) {
        // The line edit inside a spin box or an editable combo is a child widget too, and is
        // measured on its own.
        if (!w->isVisible() || !(qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)))
            continue;
        const int needed = w->sizeHint().height();
        // The same one pixel of tolerance applies here: a field that needs 24 pixels passes at 23
        // and is counted at 22.
        if (w->height() + 1 < needed) {
            ++g_clipped;
            std::printf("squeezed: %s %s is %d px high, needs %d\n", what.c_str(), w->objectName().toUtf8().constData(),
                        w->height(), needed);
        }
    }
    // A window narrower than its title: the window manager cuts the title.
    if (top->isWindow() && !top->windowTitle().isEmpty() && VelkTitleWidth(top->windowTitle()) > top->width()) {
        ++g_clipped;
        std::printf("title cut: %s \"%s\" needs %d, has %d\n", what.c_str(), top->windowTitle().toUtf8().constData(),
                    VelkTitleWidth(top->windowTitle()), top->width());
    }
    // findChild returns a single tab widget, so a window is expected to have no more than one.
    if (auto* tabs = top->findChild<QTabWidget*>()) {
        QTabBar* bar = tabs->tabBar();
        // QRect::right() is the last pixel inside the rectangle. In a bar 400 wide, a tab that
        // starts at 300 and is 100 wide ends at 399 and fits.
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabRect(i).right() > bar->width()) {
                ++g_clipped;
                std::printf("clipped: %s tab %d \"%s\"\n", what.c_str(), i, bar->tabText(i).toUtf8().constData());
            }
    }
}

// The window must already be visible, since CheckFit skips hidden controls. Events run first so
// that the picture and the measurements see the finished layout. A picture that cannot be written
// is reported on stderr and the run goes on; it does not add to g_clipped.
void Shoot(QWidget* window, const QString& dir, const std::string& lang, const std::string& what)
{
    Settle();
    const QString file = QStringLiteral("%1/%2-%3.png").arg(dir, QString::fromStdString(lang), QString::fromStdString(what));
    if (!window->grab().save(file))
        std::fprintf(stderr, "velk-prefs-shots: cannot write %s\n", file.toLocal8Bit().constData());
    else
        std::printf("%s\n", file.toLocal8Bit().constData());
    CheckFit(window, lang + "-" + what);
}

// Settings that give every page something to show.
void Seed(const std::string& resDir)
{
    GuidexCheckRegistry();
    QRTRegKey key;
    key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
    key.setValue("login", std::string("anna"));
    // The value is written as raw bytes with an explicit length, which counts the characters
    // without the closing zero. Literal and length have to change together.
    key.setValue("hash", "n55xBRatPvfScxnpMcI2qg==", 24);
    key.setValue("useProxy", static_cast<uint32_t>(1));
    key.setValue("proxyHost", std::string("proxy.example"));
    key.setValue("proxyPort", std::string("8080"));
    QRTRegKey schedule;
    schedule.create(HKEY_LOCAL_MACHINE, kVelkScheduleKey);
    schedule.setValue("isAutoSync", static_cast<uint32_t>(1));
    schedule.setValue("isCustomSchedule", static_cast<uint32_t>(1));
    schedule.setValue("enable5MinSync", static_cast<uint32_t>(1));
    QRTRegKey custom;
    // The custom times live in a subkey of the schedule key, so this path must stay derived from
    // kVelkScheduleKey.
    custom.create(HKEY_LOCAL_MACHINE, std::string(kVelkScheduleKey) + "\\Custom");
    custom.setValue("weekDays", static_cast<uint32_t>(0x3F));
    custom.setValue("startD", static_cast<uint32_t>(6));
    custom.setValue("endD", static_cast<uint32_t>(22));
    custom.setValue("startW", static_cast<uint32_t>(9));
    custom.setValue("endW", static_cast<uint32_t>(23));
    custom.setValue("intervalW", static_cast<uint32_t>(1));
    QRTRegKey app;
    app.create(HKEY_LOCAL_MACHINE, kVelkAppPathsKey);
    app.setValue("Path", resDir);
    // No service: the pages must not wait for one.
    QRTRegKey install;
    install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    // A local port where normally nothing listens, so a connection is refused at once instead of
    // running into a timeout. The message loop in main searches for exactly this text to put a
    // longer host name in its place, so both must stay the same.
    install.setValue("serviceHost", std::string("127.0.0.1:9"));
}

}  // namespace

int main(int argc, char** argv)
{
    QString out;
    QStringList langs = {"en", "de", "fr", "it"};
    // An option takes the argument after it. One that stands last without a value falls through to
    // the usage text and exit code 2, which keeps wrong calls apart from the 1 for clipped texts.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--lang" && i + 1 < argc)
            langs = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
        else {
            std::fprintf(stderr, "usage: velk-prefs-shots --out DIR [--lang en,de,fr,it]\n");
            return 2;
        }
    }
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: velk-prefs-shots --out DIR [--lang en,de,fr,it]\n");
        return 2;
    }
    QDir().mkpath(out);

    // Looked up before the root is redirected, then pinned through VELK_RES_DIR so that the
    // resources are still found from the temporary root.
    const std::string resDir = VelkResourceDir();
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be created directly below the
    // file system root.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-prefs-shots-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a closing
    // zero. The buffer then holds the real path, which the clean-up at the end uses again.
    std::vector<char> rootTemplate(pattern.begin(), pattern.end());
    rootTemplate.push_back('\0');
    if (!::mkdtemp(rootTemplate.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("VELKFORPC_ROOT", rootTemplate.data(), 1);
    ::setenv("VELK_RES_DIR", resDir.c_str(), 1);
    QApplication app(argc, argv);
    // Must come after VELKFORPC_ROOT is set, because the seeded values are meant for the temporary
    // installation.
    Seed(resDir);
    // Questions the pages ask without a service are noted, not shown.
    VelkSetPromptHook([](const VelkPromptRequest& r) {
        std::printf("asked: %d\n", r.textId);
        // Answers with Ok where that button is offered and with Yes otherwise, so no question
        // waits for a user.
        return (r.buttons & QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    });
    // Returns 0, the value of QDialog::Rejected, without running the dialog it is handed.
    VelkSetDialogHook([](QDialog&) { return 0; });

    for (const QString& qlang : langs) {
        const std::string lang = qlang.toStdString();
        VelkSetLanguage(lang);
        VelkLoadQtTranslations(lang);
        {
            std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences(VelkLoadString(4045).empty() ? "velkforPC Preferences" : VelkLoadString(4045)));
            QDialog* dialog = sheet->Dialog();
            dialog->show();
            for (int i = 0; i < sheet->PageCount(); ++i) {
                // The page's object name becomes part of the file name, so two pages with the same
                // name would overwrite each other's picture.
                sheet->SetActivePage(i);
                Shoot(dialog, out, lang, "sheet-" + sheet->Page(i)->objectName().toStdString());
            }
            dialog->hide();
        }
        {
            std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard(VelkLoadString(4044).empty() ? "velkforPC Setup" : VelkLoadString(4044)));
            QWizard* w = wizard->Wizard();
            w->show();
            Shoot(w, out, lang, "wizard-" + wizard->Page(0)->objectName().toStdString());
            for (int i = 1; i < wizard->PageCount(); ++i) {
                // Start on the page, without the Next work of the pages before (no service here).
                w->setStartId(w->pageIds().at(i));
                // Setting the start id alone does not move a wizard that is already showing;
                // restart() makes it go to that page.
                w->restart();
                Shoot(w, out, lang, "wizard-" + wizard->Page(i)->objectName().toStdString());
            }
            w->hide();
        }
        // Questions and notices as the pages and the wizard ask them, under their window's title.
        {
            struct Box {
                // 0 means the plain product name instead of a loaded string.
                int titleId;
                int textId;
                QMessageBox::Icon icon;
                QMessageBox::StandardButtons buttons;
                QMessageBox::StandardButton defaultButton;
                int moreTextId = 0;  // a second line, its %1 and %2 filled with examples
                // Text 63601 appears in two rows, once without an icon and once as an error. The
                // explicit name keeps the second picture from replacing the first.
                const char* name = nullptr;  // file name; default "box-<textId>"
                int resultCode = 0;  // the text is this result's message, its host filled in
            };
            const Box boxes[] = {
                {4044, 2063, QMessageBox::Information, QMessageBox::Ok, QMessageBox::NoButton},
                {4045, 2067, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton},
                {62501, 2105, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
                {4045, 63601, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::NoButton},
                // The account page's Test Connection when the service does not answer.
                {4045, 63601, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton, 0, "box-63601-account"},
                // Test Connection's words for each way the service was not reached.
                {4045, 64600, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton, 0, nullptr, 1015},
                {4045, 64601, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton, 0, nullptr, 1016},
                {4045, 64602, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton, 0, nullptr, 1017},
                {4045, 64603, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton, 0, nullptr, 1018},
                {4045, 64604, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton, 0, nullptr, 1019},
                {4045, 64605, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton, 0, nullptr, 1020},
                // The tray program's notices: the failed version check, no browser.
                {0, 63600, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton},
                {0, 2713, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton},
                // A refused second start (where the running copy is) and a declined data notice.
                {64360, 4079, QMessageBox::Information, QMessageBox::Ok, QMessageBox::NoButton, 64361},
                {4044, 64365, QMessageBox::Information, QMessageBox::Ok, QMessageBox::NoButton},
            };
            for (const Box& b : boxes) {
                VelkPromptRequest request;
                request.title = b.titleId ? QString::fromStdString(VelkLoadStringUtf8(b.titleId)) : QStringLiteral("velkforPC");
                request.textId = b.textId;
                // A row with a result code takes its text from that code, while textId still names
                // the file: the row with 1015 is saved as box-64600.
                request.text = QString::fromStdString(
                    b.resultCode ? VelkResultMessageText(b.resultCode, "proxy.example.net", "3128") : VelkLoadStringUtf8(b.textId));
                // A service host as long as a real one, not the tool's unused port.
                request.text.replace(QStringLiteral("127.0.0.1:9"), QStringLiteral("guide.velkweb.example"));
                if (b.moreTextId)
                    request.text += QLatin1Char('\n') +
                                    QString::fromStdString(VelkLoadStringUtf8(b.moreTextId)).replace("%1", "4242").replace("%2", "anna");
                request.icon = b.icon;
                request.buttons = b.buttons;
                request.defaultButton = b.defaultButton;
                std::unique_ptr<QMessageBox> box = VelkMakePromptBox(nullptr, request);
                // show() returns at once. exec() would block here until somebody pressed a button.
                box->show();
                Shoot(box.get(), out, lang, b.name ? b.name : "box-" + std::to_string(b.textId));
                box->hide();
            }
        }
        {
            CVELKLogViewer log;
            log.show();
            Shoot(&log, out, lang, "viewer-log");
            log.hide();
            CVELKJobViewer jobs;
            jobs.show();
            Shoot(&jobs, out, lang, "viewer-jobs");
            jobs.hide();
        }
        for (int code : {10, 12}) {
            CVELKAccountProblemDialog problem(code);
            problem.show();
            Shoot(&problem, out, lang, "problem-" + std::to_string(code));
            problem.hide();
        }
        {
            // The call hands back no window, so the loop below finds it among the top-level
            // widgets by its object name. If none is visible, no picture is taken and the run goes
            // on.
            VelkShowHelpPages(nullptr, "account");
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QStringLiteral("velkHelpWindow") && top->isVisible()) {
                    Shoot(top, out, lang, "help-account");
                    top->close();
                }
            // Lets the events from closing the help window run before the next language starts.
            Settle();
        }
    }
    std::printf("%d clipped text(s)\n", g_clipped);
    QDir(QString::fromLocal8Bit(rootTemplate.data())).removeRecursively();
    return g_clipped ? 1 : 0;
}
