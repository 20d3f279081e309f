// velkprefsshots2: opens the sync, web-site, channel management and PVR control pages (and
// the log and job viewers, and the account page as it refuses a password) in the preferences
// sheet, one run per language, and saves a PNG of each into an output folder. It works on a throw-away installation in a temporary folder
// with the simulated recorder and, when built with it, the service simulator, so the pages
// show real content. Controls whose text does not fit are listed on stderr.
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
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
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
#include "tray/pvr/ui/CVELKPropPVRControl.h"
#ifdef VELK_HAVE_SERVICE_SIM
#include "tools/velk-service-sim/ServiceSim.h"
#endif

namespace {

void setString(const char* key, const char* name, const std::string& value) {
    QRTRegKey k;
    k.create(HKEY_LOCAL_MACHINE, key);
    k.setValue(name, value);
}

// Widgets whose text needs more room than they got.
int reportClipped(QWidget* root, const std::string& shot) {
    int clipped = 0;
    auto report = [&](QWidget* w, int need) {
        if (!w->isVisible() || need <= w->width()) return;
        ++clipped;
        std::fprintf(stderr, "%s: %s needs %d px, has %d\n", shot.c_str(), w->objectName().toUtf8().constData(),
                     need, w->width());
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->wordWrap()) report(w, label->minimumSizeHint().width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Icon-only buttons (a line edit's clear and search icons) hold no text to cut.
            if (!button->text().isEmpty()) report(w, button->sizeHint().width());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            report(w, group->fontMetrics().horizontalAdvance(group->title()) + 16);
        } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int c = 0; c < table->columnCount(); ++c) {
                const QTableWidgetItem* head = table->horizontalHeaderItem(c);
                const int need = head ? table->horizontalHeader()->fontMetrics().horizontalAdvance(head->text()) + 12 : 0;
                if (need > table->columnWidth(c)) {
                    ++clipped;
                    std::fprintf(stderr, "%s: %s column %d needs %d px, has %d\n", shot.c_str(),
                                 w->objectName().toUtf8().constData(), c, need, table->columnWidth(c));
                }
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            int widest = 0;
            for (int i = 0; i < combo->count(); ++i)
                widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
            report(w, widest + 24);
        }
    }
    return clipped;
}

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
    if (!::mkdtemp(base)) return 1;
    ::setenv("VELKFORPC_ROOT", base, 1);
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("prefs-shots2");
    std::vector<std::string> langs;
    for (int i = 2; i < argc; ++i) langs.emplace_back(argv[i]);
    if (langs.empty()) langs = {"en", "de", "fr", "it"};
    QDir().mkpath(folder);

    GuidexCheckRegistry();
    const std::string data = QRTGetDataFolder();
    QDir().mkpath(QString::fromStdString(data));
    CGuidexLogger logger((data + "/velkforPC.log").c_str());
    logger.SetLoggingEnabled(1);

    engine::sim::SimReset(false);
    const char* pvrChannels[] = {"Das Erste HD", "ZDF HD", "3sat", "ORF eins", "SRF 1", "arte", "Rai 1", "TV5MONDE"};
    for (int i = 0; i < 8; ++i) engine::sim::SimAddChannel(i + 1, pvrChannels[i]);

#ifdef VELK_HAVE_SERVICE_SIM
    velksim::Scenario scenario;
    scenario.targets = {{"www.velkweb.example", "de"}, {"www.velkweb.example.ch", "ch"}, {"www.velkweb.example.it", "it"}};
    velksim::Account& account = scenario.addAccount("anna", "geheim");
    account.channels = {{"1", "ARD", "de", "de", "public"},   {"2", "ZDF", "de", "de", "public"},
                        {"3", "3sat", "de", "de|at|ch", "public"}, {"4", "ORF1", "at", "at", "public"},
                        {"5", "SRF 1", "ch", "ch", "public"}, {"6", "Rai Uno", "it", "it", "unused"}};
    const std::time_t now = std::time(nullptr);
    const char* titles[] = {"Tagesschau", "Tatort", "Kulturzeit", "Der Bergdoktor", "Tagesschau"};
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
    if (sim.start()) {
        setString(kVelkInstallKey, "serviceHost", sim.hostPort());
        QRTRegKey key;
        key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
        key.setValue("login", std::string("anna"));
        const std::string hash = velksim::accessHash("anna", "geheim");
        key.setValue("hash", hash.data(), static_cast<uint32_t>(hash.size()));
        key.setValue("deviceID", std::string("17"));
        key.setValue("targetSystem", std::string("www.velkweb.example"));
        key.setValue("LoggingEnabled", uint32_t{1});
        const int rc = GuidexNow(7, 1, nullptr);
        std::printf("sync against the simulator: %d\n", rc);
        // What a recorder run would leave, one job of each kind the viewer explains.
        GuidexRunOutcomes run;
        run.when = now;
        const GuidexOutcome outcomes[] = {GuidexOutcome::Programmed, GuidexOutcome::Conflict, GuidexOutcome::Unassigned,
                                          GuidexOutcome::Refused};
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
    uint32_t session = 0;
    VorlexOpen(&session);

    int clipped = 0;
    bool ok = true;
    for (const std::string& lang : langs) {
        VelkSetLanguage(lang);
        CVELKPropChannel channelPage(session);
        CVELKPropPVRControl controlPage;
        std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences(VelkLoadString(4045)));
        sheet->SetExtensionLibEnabled({&channelPage, &controlPage});
        QDialog* dialog = sheet->Dialog();
        dialog->resize(560, 440);
        struct Shot {
            int page;
            const char* name;
        };
        for (const Shot& s : {Shot{0, "sync"}, Shot{2, "target"}, Shot{4, "channel"}, Shot{5, "pvrcontrol"}}) {
            sheet->SetActivePage(s.page);
            if (s.page == 4 && channelPage.ChannelTable()->rowCount() > 2) {
                // Show a row with its country and channel chosen.
                channelPage.SelectRow(2);
                channelPage.ChooseCountry(std::max(0, channelPage.CountryList()->findText(QStringLiteral("de"))));
                channelPage.ChooseServiceChannel(
                    std::max(0, channelPage.ServiceChannelList()->findText(QStringLiteral("3sat"))));
            }
            ok = save(dialog, folder, std::string(s.name) + "_" + lang, clipped) && ok;
        }
#ifdef VELK_HAVE_SERVICE_SIM
        // The account page as its message about a refused password comes up: the check is over,
        // no progress bar is left.
        for (int i = 0; i < sheet->PageCount(); ++i) {
            auto* account = dynamic_cast<CVELKPropAccount*>(sheet->Page(i));
            if (!account) continue;
            sheet->SetActivePage(i);
            for (int k = 0; k < 5; ++k) QApplication::processEvents();
            if (auto* password = account->findChild<QLineEdit*>(QStringLiteral("editPassword")))
                password->setText(QStringLiteral("falsch"));
            VelkSetPromptHook([&](const VelkPromptRequest&) {
                ok = save(dialog, folder, "account_refused_" + lang, clipped) && ok;
                return QMessageBox::Ok;
            });
            account->TestAccount();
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
        sheet.reset();
    }
    VorlexClose(session);
#ifdef VELK_HAVE_SERVICE_SIM
    sim.stop();
#endif
    QDir(QString::fromLatin1(base)).removeRecursively();
    std::printf("%d clipped control(s)\n", clipped);
    return ok ? 0 : 1;
}
