// velkprefsshots2: opens the sync, web-site, channel management, PVR control and PVR pages (and
// the log and job viewers, and the account page as it refuses a password) in the preferences
// sheet, one run per language, and saves a PNG of each into an output folder. It works on a throw-away installation in a temporary folder
// with the simulated recorder and, when built with it, the service simulator, so the pages
// show real content. Controls whose text does not fit are listed on stderr (exit 1).
//
//   velkprefsshots2 [output folder] [languages...]     (default: ./prefs-shots2, en de fr it)
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/sim/SimControl.h"
#include "platform/Strings.h"
#include "prefs/CVELKPreferences.h"
#include "prefs/CVELKPropAccount.h"
#include "prefs/PromptSeam.h"
#include "prefs/JobViewer.h"
#include "prefs/LogViewer.h"
#include "pvrapi/Vorlex.h"
#include "sync/GuidexLogger.h"
#include "sync/JobOutcomes.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "tray/pvr/ui/CVELKPropChannel.h"
#include "tray/pvr/ui/CVELKPropPVRChoice.h"
#include "tray/pvr/ui/CVELKPropPVRControl.h"
#include "tray/pvr/ui/ChannelDialog.h"
#ifdef VELK_HAVE_SERVICE_SIM
#include "tools/velk-service-sim/ServiceSim.h"
#endif
#ifdef VELK_HAVE_TRAY_STATUS
#include <QToolTip>

#include "tray/TrayStatus.h"
#endif

namespace {

// Fills a temporary installation with sample data and photographs the preference pages, viewers
// and dialogs in each language. With the service simulator built in, main first runs a sync
// against it and stores made-up job outcomes, so the windows built later find something to show.
// save() shows a window, lets events run, adds the findings of reportClipped to a shared count and
// writes the picture. The recorder session is opened once, before the language loop, and closed
// after it. The exit code is 0 when no picture failed and nothing was clipped.
void setString(const char* key, const char* name, const std::string& value) {
    QRTRegKey k;
    k.create(HKEY_LOCAL_MACHINE, key);
    k.setValue(name, value);
}

// Widgets whose text needs more room than they got.
int reportClipped(QWidget* root, const std::string& shot) {
    int clipped = 0;
    // Counts a visible control that needs more pixels than it has. An exact fit passes; there is
    // no tolerance.
    auto report = [&](QWidget* w, int need) {
        if (!w->isVisible() || need <= w->width()) return;
        ++clipped;
        std::fprintf(stderr, "%s: %s needs %d px, has %d\n", shot.c_str(), w->objectName().toUtf8().constData(),
                     need, w->width());
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label that wraps can grow downwards, so its width proves nothing and it is left
            // out.
            if (!label->wordWrap()) report(w, label->minimumSizeHint().width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Icon-only buttons (a line edit's clear and search icons) hold no text to cut.
            if (!button->text().isEmpty()) report(w, button->sizeHint().width());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            report(w, group->fontMetrics().horizontalAdvance(group->title()) + 16);
        } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int c = 0; c < table->columnCount(); ++c) {
                const QTableWidgetItem* head = table->horizontalHeaderItem(c);
                // The caption's width plus 12 pixels of allowance: a caption of 70 needs 82, so a
                // column of 80 is reported. A column without a header item needs 0 and passes. The
                // cells are not measured.
                const int need = head ? table->horizontalHeader()->fontMetrics().horizontalAdvance(head->text()) + 12 : 0;
                if (need > table->columnWidth(c)) {
                    ++clipped;
                    std::fprintf(stderr, "%s: %s column %d needs %d px, has %d\n", shot.c_str(),
                                 w->objectName().toUtf8().constData(), c, need, table->columnWidth(c));
                }
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Looks at every entry, not just the current one, so a long entry further down the
            // list is found too. With entries of 60 and 90 pixels the combo needs 90 + 24 = 114.
            int widest = 0;
            for (int i = 0; i < combo->count(); ++i)
                widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
            report(w, widest + 24);
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            // Seven tabs in a row: each must show its whole caption.
            const QTabBar* bar = tabs->tabBar();
            // right() is the last pixel inside a tab, so a tab that ends exactly at the bar's edge
            // passes.
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isVisible() && bar->tabRect(i).right() > bar->width()) {
                    ++clipped;
                    std::fprintf(stderr, "%s: tab %d \"%s\" is cut\n", shot.c_str(), i,
                                 bar->tabText(i).toUtf8().constData());
                }
        }
    }
    return clipped;
}

// Measures before it grabs, after a few event rounds that let the layout finish. The window stays
// visible afterwards, so hiding or destroying it is up to the caller. The return value tells
// whether the file was written; clipped texts go into the counter instead.
bool save(QWidget* window, const QString& folder, const std::string& name, int& clipped) {
    window->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    clipped += reportClipped(window, name);
    const QString path = folder + "/" + QString::fromStdString(name) + ".png";
    const bool ok = window->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    char base[] = "/tmp/velkshots-XXXXXX";
    // The folder and the variable come before anything that reads or writes settings, so that the
    // tool works below the temporary root.
    if (!::mkdtemp(base)) return 1;
    ::setenv("VELKFORPC_ROOT", base, 1);
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("prefs-shots2");
    std::vector<std::string> langs;
    // Languages start at the second argument, so naming one requires naming the folder first.
    for (int i = 2; i < argc; ++i) langs.emplace_back(argv[i]);
    if (langs.empty()) langs = {"en", "de", "fr", "it"};
    QDir().mkpath(folder);

    GuidexCheckRegistry();
    const std::string data = QRTGetDataFolder();
    // The folder has to exist before the logger is given a file inside it.
    QDir().mkpath(QString::fromStdString(data));
    CGuidexLogger logger((data + "/velkforPC.log").c_str());
    logger.SetLoggingEnabled(1);

    engine::sim::SimReset(false);
    // Names and titles with accents: they reach the widgets from Latin-1 stores and records.
    const char* pvrChannels[] = {"Das Erste HD", "ZDF HD", "3sat", "ORF eins", "SRF 1", "arte", "Rai 1",
                                 "TV5MONDE", "BR Fernsehen S\u00fcd HD"};
    // Channel numbers start at 1 while the array starts at 0, so the first name becomes channel 1
    // and the last one channel 9. The bound must follow the length of the array.
    for (int i = 0; i < 9; ++i) engine::sim::SimAddChannel(i + 1, pvrChannels[i]);

#ifdef VELK_HAVE_SERVICE_SIM
    velksim::Scenario scenario;
    scenario.targets = {{"www.velkweb.example", "de"}, {"www.velkweb.example.ch", "ch"}, {"www.velkweb.example.it", "it"}};
    // Kept as a reference so that the channels and jobs below are added to this account before the
    // simulator receives the scenario. The outcomes further down read the same jobs again.
    velksim::Account& account = scenario.addAccount("anna", "geheim");
    account.channels = {{"1", "ARD", "de", "de", "public"},   {"2", "ZDF", "de", "de", "public"},
                        {"3", "3sat", "de", "de|at|ch", "public"}, {"4", "ORF1", "at", "at", "public"},
                        {"5", "SRF 1", "ch", "ch", "public"}, {"6", "Rai Uno", "it", "it", "unused"},
                        {"7", "BR S\u00fcd", "de", "de", "public"}};
    const std::time_t now = std::time(nullptr);
    const char* titles[] = {"Tagesschau", "Tatort: Z\u00fcrich", "L\u00f6wenzahn", "G\u00e4rten der Welt", "Tagesschau"};
    // Jobs start 12 hours apart and last 45 minutes. The first has uid 4711, channel 1 and starts
    // in 12 hours; the fourth is back on channel 1 (1 + 3 % 3) and starts in 48 hours. The fifth
    // is the one delete job, with uid 4715 on channel 2.
    for (int i = 0; i < 5; ++i) {
        velksim::Job job;
        job.uid = std::to_string(4711 + i);
        job.action = i == 4 ? "delete" : "rec";
        job.channelId = std::to_string(1 + i % 3);
        job.start = now + (i + 1) * 86400 / 2;
        job.end = job.start + 2700;
        job.title = titles[i];
        account.jobs.push_back(job);
    }
    velksim::ServiceSim sim(scenario);
    // If the simulator does not start, the login, the sync and the outcomes are skipped and the
    // windows are still photographed.
    if (sim.start()) {
        // The simulator's address is asked for after start() and must be stored before the sync
        // below, which is meant to reach it.
        setString(kVelkInstallKey, "serviceHost", sim.hostPort());
        QRTRegKey key;
        key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
        key.setValue("login", std::string("anna"));
        // Made from the same login and password the scenario's account has; they must stay equal
        // for the sync to be accepted. The hash is stored as raw bytes with its length.
        const std::string hash = velksim::accessHash("anna", "geheim");
        key.setValue("hash", hash.data(), static_cast<uint32_t>(hash.size()));
        key.setValue("deviceID", std::string("17"));
        key.setValue("targetSystem", std::string("www.velkweb.example"));
        key.setValue("LoggingEnabled", uint32_t{1});
        // The result is printed for information and does not change the exit code.
        const int rc = GuidexNow(7, 1, nullptr);
        std::printf("sync against the simulator: %d\n", rc);
        // What a recorder run would leave, one job of each kind the viewer explains.
        GuidexRunOutcomes run;
        run.when = now;
        const GuidexOutcome outcomes[] = {GuidexOutcome::Programmed, GuidexOutcome::Conflict, GuidexOutcome::Unassigned,
                                          GuidexOutcome::Refused};
        // Pairs the first four jobs with the four outcomes by index, so the second job gets the
        // conflict and the fourth the refusal with code and text. The delete job gets no outcome.
        for (int i = 0; i < 4; ++i) {
            GuidexJobOutcome o;
            o.uid = account.jobs[i].uid;
            o.action = account.jobs[i].action;
            o.title = account.jobs[i].title;
            o.outcome = outcomes[i];
            if (o.outcome == GuidexOutcome::Conflict) o.detail = "20:15 [ZDF HD] Der Bergdoktor";
            if (o.outcome == GuidexOutcome::Refused) {
                o.code = 820;
                o.codeText = "Not enough capacity.";
            }
            run.jobs.push_back(o);
        }
        GuidexSaveRunOutcomes(run);
    }
#endif
    // One session serves the channel page and the channel dialog in every language, so it must
    // stay open until the loop is done.
    uint32_t session = 0;
    VorlexOpen(&session);

    int clipped = 0;
    bool ok = true;
    for (const std::string& lang : langs) {
        VelkSetLanguage(lang);
        // The three pages are declared before the sheet that receives their addresses, so they
        // outlive it.
        CVELKPropChannel channelPage(session);
        CVELKPropPVRControl controlPage;
        CVELKPropPVRChoice choicePage;
        std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences(VelkLoadString(4045)));
        // The page numbers below rely on this order: 4 is the channel page, 5 the recorder control
        // page and 6 the recorder choice page.
        sheet->SetExtensionLibEnabled({&channelPage, &controlPage, &choicePage});
        QDialog* dialog = sheet->Dialog();
        // A fixed size makes all languages compete for the same room.
        dialog->resize(560, 440);
        struct Shot {
            int page;
            const char* name;
        };
        for (const Shot& s : {Shot{0, "sync"}, Shot{2, "target"}, Shot{4, "channel"}, Shot{5, "pvrcontrol"}}) {
            sheet->SetActivePage(s.page);
            // Row 2 is the third row, so at least three must exist before it can be selected.
            if (s.page == 4 && channelPage.ChannelTable()->rowCount() > 2) {
                // Show a row with its country and channel chosen.
                channelPage.SelectRow(2);
                // findText gives -1 when the entry is missing, and the maximum turns that into the
                // first entry. The country is chosen before the channel is looked up, so the
                // search runs on the list as that choice left it.
                channelPage.ChooseCountry(std::max(0, channelPage.CountryList()->findText(QStringLiteral("de"))));
                channelPage.ChooseServiceChannel(
                    std::max(0, channelPage.ServiceChannelList()->findText(QStringLiteral("3sat"))));
            }
            // save() stands before the && on purpose: with ok first, one failed picture would skip
            // all the later ones.
            ok = save(dialog, folder, std::string(s.name) + "_" + lang, clipped) && ok;
        }
        // The PVR page after a Test of the simulated recorder, and of a VDR port where nothing
        // listens.
        sheet->SetActivePage(6);
        // Starts the test and handles events, up to 20 ms a round, until the page reports that it
        // is over. A picture taken earlier would show a test still running. The wait has no time
        // limit of its own.
        auto testAndWait = [&] {
            choicePage.Test();
            while (choicePage.Testing()) QApplication::processEvents(QEventLoop::AllEvents, 20);
        };
        testAndWait();
        ok = save(dialog, folder, "pvr_" + lang, clipped) && ok;
        choicePage.VdrButton()->click();
        choicePage.HostEdit()->setText(QStringLiteral("127.0.0.1"));
        choicePage.PortEdit()->setText(QStringLiteral("1"));
        testAndWait();
        ok = save(dialog, folder, "pvr-refused_" + lang, clipped) && ok;
#ifdef VELK_HAVE_SERVICE_SIM
        // The account page as its message about a refused password comes up: the check is over,
        // no progress bar is left.
        for (int i = 0; i < sheet->PageCount(); ++i) {
            // Finds the account page by its type, so its position in the sheet does not matter.
            auto* account = dynamic_cast<CVELKPropAccount*>(sheet->Page(i));
            if (!account) continue;
            sheet->SetActivePage(i);
            for (int k = 0; k < 5; ++k) QApplication::processEvents();
            if (auto* password = account->findChild<QLineEdit*>(QStringLiteral("editPassword")))
                password->setText(QStringLiteral("falsch"));
            // The picture is taken inside the hook, while TestAccount is still running and has
            // just asked its question. Returning Ok answers it and lets the check end.
            VelkSetPromptHook([&](const VelkPromptRequest&) {
                ok = save(dialog, folder, "account_refused_" + lang, clipped) && ok;
                return QMessageBox::Ok;
            });
            account->TestAccount();
            // The hook holds references to variables of this round, so it must be gone before they
            // are.
            VelkSetPromptHook(nullptr);
            account->Read();
        }
#endif
        dialog->hide();
        {
            CVELKLogViewer viewer;
            ok = save(&viewer, folder, "log_" + lang, clipped) && ok;
        }
        {
            CVELKJobViewer viewer;
            ok = save(&viewer, folder, "jobs_" + lang, clipped) && ok;
        }
        {
            // The channel question for a job on a channel without a PVR channel, shot from
            // inside its modal loop.
            PvrxChannelQuestion question;
            // The literal is split because d is a hexadecimal digit and would otherwise be read as
            // part of the escape. The bytes are Latin-1, where \xfc is the accented u.
            std::strncpy(question.serviceChannel.sname, "BR S\xfc" "d", sizeof question.serviceChannel.sname - 1);
            std::strncpy(question.serviceChannel.id, "7", sizeof question.serviceChannel.id - 1);
            question.title = "L\xf6wenzahn";
            question.start = std::time(nullptr) + 86400;
            CVELKChannelAssignDlg dialog(nullptr, session, nullptr);
            dialog.SetQuestion(question);
            // Queued before DoModal blocks, the timer fires once the dialog's own event loop runs.
            // Without the reject() that loop would wait for a user and the tool would hang.
            QTimer::singleShot(0, &dialog, [&] {
                ok = save(&dialog, folder, "channeldialog_" + lang, clipped) && ok;
                dialog.reject();
            });
            dialog.DoModal();
        }
#ifdef VELK_HAVE_TRAY_STATUS
        {
            // The tray icon's tooltip after a sync and a recorder run, as a tooltip window.
            VelkTrayStatus status;
            const std::time_t at = std::time(nullptr);
            // The last sync lies one hour back and the next one two hours ahead, both counted from
            // the same moment.
            status.NoteSync(at - 3600, 0);
            status.NoteNextSync(static_cast<long>(at + 7200));
            PvrxRunSummary run;
            run.ran = true;
            run.programmed = 2;
            run.alreadyProgrammed = 1;
            status.NoteRun(run);
            QToolTip::showText(QPoint(20, 20), QString::fromStdString("velkforPC\n" + status.Lines()));
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
            // Qt's tooltip window is a private class, so it can be recognised just by its class
            // name. If no tooltip is visible, no picture is taken and ok stays as it was.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible()) ok = save(w, folder, "tooltip_" + lang, clipped) && ok;
            QToolTip::hideText();
        }
#endif
        // Destroys the sheet while the three pages it was given still exist.
        sheet.reset();
    }
    VorlexClose(session);
#ifdef VELK_HAVE_SERVICE_SIM
    sim.stop();
#endif
    QDir(QString::fromLatin1(base)).removeRecursively();
    std::printf("%d clipped control(s)\n", clipped);
    return ok && clipped == 0 ? 0 : 1;
}
