// What the tray tells about syncs and recorder runs, offscreen: the desktop notice after a run
// that changed or failed something (and none after a run that changed nothing), the notice of
// a failed "Sync now", and the tooltip with the last sync, the next sync and the last run.
#include "prefs/CVELKPreferences.h"  // first: it defines the dialog results

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSystemTrayIcon>

#include <regex>

#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/Strings.h"
#include "prefs/UiDateTime.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "sync/XmlStore.h"
#include "tests/support/FakeNet.h"
#include "tests/support/ScopedTz.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/GuiUi.h"
#include "tray/Scheduler.h"
#include "tray/TrayIds.h"
#include "tray/TrayIcons.h"
#include "tray/TrayStatus.h"
#include "tray/TrayTiming.h"

using namespace traytest;

namespace {

// One notice as the hook in start() received it. Title and text are kept as UTF-8 strings, so the
// tests can compare them directly with their literals, umlauts included.
struct Notice {
    std::string title;
    std::string text;
    QSystemTrayIcon::MessageIcon icon;
};

// The refusal codes map a code to the number of jobs refused with it. Nothing ties them to
// `refused`: summary(3, 2) has two refusals and no codes, and its expected text then names no
// reason.
PvrxRunSummary summary(int programmed, int refused, std::map<int, int> codes = {}) {
    PvrxRunSummary s;
    s.ran = true;
    s.programmed = programmed;
    s.refused = refused;
    s.refusedCodes = std::move(codes);
    return s;
}

// The tray program with the Qt front end, its PVR run replaced by one that reports `next`.
class TrayStatusTest : public ::testing::Test {
protected:
    // Fast timing has to be set before start() builds the program, since the tests wait for real
    // scheduler and run activity.
    void SetUp() override {
        EnsureQtApp();
        UseFastTiming();
    }
    // Undoes start() in reverse. The app was handed a raw pointer to the front end, so it exits
    // and is destroyed while `ui` still exists, and the installation goes last. `app` is null if a
    // test ended before start() created it. Timing and language outlive the fixture, so both
    // return to their defaults for the next test.
    void TearDown() override {
        if (app) app->ExitInstance();
        app.reset();
        ui.reset();
        inst.reset();
        VelkSetTiming(VelkTrayTiming());
        VelkSetLanguage("en");
    }
    // Brings the program up in the order its parts depend on each other. The front end needs the
    // address of a flag inside the app, so the app is built with a null UI and gets the real one
    // through SetUi() before InitInstance(). A failed ASSERT here leaves just this helper; the
    // test body goes on.
    void start(bool pvr = true) {
        inst = std::make_unique<Installation>(true, pvr);
        VelkAppOptions options = TestOptions();
        // Stands in for the recorder run. `next` is read when the run happens, not when the
        // program starts, so a test sets it before each syncNow() and can change it between runs.
        options.processJobs = [this](PvrxContext& context) {
            ++runs;
            context.summary = next;
            return 0;
        };
        app = std::make_unique<CVELKApp>(nullptr, options);
        ui = std::make_unique<VelkGuiUi>(&app->pvr.channelDialogOpen);
        ui->SetNoticeHook([this](const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon) {
            notices.push_back({title.toStdString(), text.toStdString(), icon});
        });
        app->SetUi(ui.get());
        ASSERT_TRUE(app->InitInstance());
    }
    // "Sync now" from the tray menu, then the PVR run that follows a good sync.
    void syncNow() {
        // Taken before the message goes out: a run that finished during SendAppMessage would
        // otherwise already be in the baseline, and the wait below would time out.
        const unsigned before = runs;
        SendAppMessage(WM_COMMAND, ID_SYNC_NOW);
        // Without the PVR extension no run follows the sync, so waiting for one would fail the
        // test.
        if (app->pvrAvailable) {
            ASSERT_TRUE(PumpUntil([&] { return runs == before + 1; }));
        }
        // The wait ends as soon as the counter has risen. One more round of the event queue lets
        // pending front end work finish before the caller looks at notices and tooltip.
        QCoreApplication::processEvents();
    }
    // A missing tray icon yields a text that no expectation matches, so the test fails with a
    // readable message instead of dereferencing null.
    std::string tip() const { return ui->Tray() ? ui->Tray()->toolTip().toStdString() : "<no tray>"; }

    std::unique_ptr<Installation> inst;
    std::unique_ptr<CVELKApp> app;
    std::unique_ptr<VelkGuiUi> ui;
    std::vector<Notice> notices;
    PvrxRunSummary next;
    // Raised by the replaced run alone. It therefore also proves the opposite: it stays 0 when a
    // failed sync must not be followed by a recorder run.
    unsigned runs = 0;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

struct CountsCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits or underscores.
    const char* name;
    const char* lang;
    PvrxRunSummary run;
    // True gives the tooltip's wording, false the notice's. With false, the jobs already
    // programmed and those removed by hand are left out: unchanged(4) becomes an empty text, and
    // reconciled() loses its "3 deleted by hand" part.
    bool withUnchanged;
    const char* expected;
};
// GoogleTest finds this by argument lookup and prints the case's name in failure messages; without
// it the struct would appear as raw bytes.
void PrintTo(const CountsCase& c, std::ostream* os) { *os << c.name; }

class RunCounts : public ::testing::TestWithParam<CountsCase> {
protected:
    void TearDown() override { VelkSetLanguage("en"); }
};

TEST_P(RunCounts, NameWhatTheRunDidInTheUsersLanguage) {
    const CountsCase& c = GetParam();
    VelkSetLanguage(c.lang);
    EXPECT_EQ(VelkRunCountsText(c.run, c.withUnchanged), c.expected);
}

// Fills one count of each kind from before reconciliation. Programmed is 1 and deleted is 2, so a
// single text has to use the singular and the plural side by side.
PvrxRunSummary mixed() {
    PvrxRunSummary s;
    s.ran = true;
    s.programmed = 1;
    s.alreadyProgrammed = 2;
    s.deleted = 2;
    s.skippedConflict = 1;
    s.unassigned = 1;
    s.notReached = 3;
    return s;
}

// Jobs on unassigned channels, `gone` of them on PVR channels no longer listed.
PvrxRunSummary onGoneChannels(int unassigned, int gone) {
    PvrxRunSummary s;
    s.ran = true;
    s.unassigned = unassigned;
    // The two counts overlap and are reported as they are, without subtraction: onGoneChannels(3,
    // 2) reads as 3 unassigned and 2 no longer listed, not as 1 and 2.
    s.channelGone = gone;
    return s;
}

// The three counts differ (2, 1, 3), so a text that mixed up two of them would not match.
PvrxRunSummary reconciled() {
    PvrxRunSummary s;
    s.ran = true;
    s.reAdded = 2;
    s.deletedAgain = 1;
    s.removedByHand = 3;
    return s;
}

// With 0 this is a run that took place and found no jobs at all, which the tooltip words as
// "nothing to do".
PvrxRunSummary unchanged(int already) {
    PvrxRunSummary s;
    s.ran = true;
    s.alreadyProgrammed = already;
    return s;
}

// The refusal cases fix how reasons are written. One code stands without a number ("1 refused: Not
// enough capacity"), several carry their own counts ("(2); ... (1)"), and a code with no text is
// shown as its number ("code 777").
INSTANTIATE_TEST_SUITE_P(
    Cases, RunCounts,
    ::testing::Values(
        CountsCase{"EnglishDiskFull", "en", summary(3, 1, {{820, 1}}), false,
                   "3 recordings programmed, 1 refused: Not enough capacity"},
        CountsCase{"EnglishSingular", "en", summary(1, 0), false, "1 recording programmed"},
        CountsCase{"EnglishEveryCount", "en", mixed(), true,
                   "1 recording programmed, 2 already programmed, 2 recordings deleted, 1 skipped for a "
                   "conflict, 1 on a channel without assignment, 3 not reached: the recorder is not available"},
        CountsCase{"EnglishUnchangedLeftOutOfTheNotice", "en", unchanged(4), false, ""},
        CountsCase{"EnglishReconciled", "en", reconciled(), true,
                   "2 recordings set again, 1 recording deleted again, 3 deleted on the recorder by hand, left alone"},
        CountsCase{"GermanReconciledNotice", "de", reconciled(), false,
                   "2 Aufnahmen erneut programmiert, 1 Aufnahme erneut gelöscht"},
        CountsCase{"FrenchReconciled", "fr", reconciled(), true,
                   "2 enregistrements reprogrammés, 1 enregistrement supprimé à nouveau, 3 supprimés à la main sur "
                   "l'enregistreur, laissés tels quels"},
        CountsCase{"ItalianReconciled", "it", reconciled(), true,
                   "2 registrazioni riprogrammate, 1 registrazione eliminata di nuovo, 3 eliminate a mano sul "
                   "registratore, lasciate così"},
        CountsCase{"EnglishUnchangedInTheTooltip", "en", unchanged(1), true, "1 already programmed"},
        CountsCase{"SeveralReasonsEachCounted", "en", summary(0, 3, {{820, 2}, {821, 1}}), false,
                   "3 refused: Not enough capacity (2); Schedule conflicted (1)"},
        CountsCase{"CodeWithoutText", "en", summary(0, 1, {{777, 1}}), false, "1 refused: code 777"},
        CountsCase{"GermanPlural", "de", summary(2, 1, {{820, 1}}), false,
                   "2 Aufnahmen programmiert, 1 abgelehnt: Nicht genügend Speicherplatz"},
        CountsCase{"GermanSingular", "de", mixed(), false,
                   "1 Aufnahme programmiert, 2 Aufnahmen gelöscht, 1 wegen Überschneidung ausgelassen, 1 auf "
                   "einem nicht zugeordneten Sender, 3 nicht erreicht: der PVR ist nicht verfügbar"},
        CountsCase{"FrenchPlural", "fr", summary(3, 2), false, "3 enregistrements programmés, 2 refusés"},
        CountsCase{"FrenchSingular", "fr", summary(1, 1), false, "1 enregistrement programmé, 1 refusé"},
        CountsCase{"ItalianPlural", "it", summary(4, 2), false, "4 registrazioni programmate, 2 rifiutate"},
        CountsCase{"ItalianSingular", "it", summary(1, 1), false, "1 registrazione programmata, 1 rifiutata"},
        CountsCase{"EnglishGoneChannel", "en", onGoneChannels(1, 1), false,
                   "1 on a channel without assignment, 1 whose channel the recorder no longer lists"},
        CountsCase{"GermanGoneChannels", "de", onGoneChannels(3, 2), false,
                   "3 auf nicht zugeordneten Sendern, 2, deren Sender der PVR nicht mehr führt"},
        CountsCase{"FrenchGoneChannels", "fr", onGoneChannels(2, 2), false,
                   "2 sur des chaînes non attribuées, 2 dont le PVR ne liste plus les chaînes"},
        CountsCase{"ItalianGoneChannel", "it", onGoneChannels(2, 1), false,
                   "2 su canali non assegnati, 1 il cui canale il PVR non elenca più"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the choice between the two string ids directly, without a run summary around it. The "es"
// row covers a language that has no texts of its own here: it gets the English ones.
TEST(CountText, SingularAndPluralFollowTheLanguage) {
    struct Case {
        const char* lang;
        int n;
        const char* expected;
    };
    // French takes the singular for 0 as well; the others only for 1.
    const Case cases[] = {
        {"en", 0, "0 recordings programmed"},   {"en", 1, "1 recording programmed"},
        {"de", 0, "0 Aufnahmen programmiert"},  {"de", 1, "1 Aufnahme programmiert"},
        {"fr", 0, "0 enregistrement programmé"}, {"fr", 2, "2 enregistrements programmés"},
        {"it", 0, "0 registrazioni programmate"}, {"it", 1, "1 registrazione programmata"},
        {"es", 1, "1 recording programmed"},
    };
    for (const Case& c : cases) {
        VelkSetLanguage(c.lang);
        EXPECT_EQ(VelkCountText(c.n, 63100, 63101), c.expected) << c.lang << " " << c.n;
    }
    // A plain TEST has no fixture to restore the language, so it is done by hand; otherwise later
    // tests would run in Spanish.
    VelkSetLanguage("en");
}

// Four runs in one program, so the notice count is cumulative: 1, 2, then still 2 after both quiet
// runs. The tooltip, in contrast, is replaced by each run, also by the quiet ones.
TEST_F(TrayStatusTest, ARunThatProgrammedOrFailedIsAnnouncedOnceAndAQuietRunIsNot) {
    start();
    next = summary(3, 1, {{820, 1}});
    syncNow();
    // ASSERT rather than EXPECT, because the next lines index into the vector and must not be
    // reached when it is empty.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "velkforPC");
    EXPECT_EQ(notices[0].text, "3 recordings programmed, 1 refused: Not enough capacity");
    EXPECT_EQ(notices[0].icon, QSystemTrayIcon::Warning);  // not every due job was programmed
    EXPECT_TRUE(contains(tip(), "Last recorder run: 3 recordings programmed, 1 refused: Not enough capacity")) << tip();

    // The same kind of run without a refusal: the icon drops from Warning to Information, so a
    // single refused job is what makes the difference.
    next = summary(2, 0);
    syncNow();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].text, "2 recordings programmed");
    EXPECT_EQ(notices[1].icon, QSystemTrayIcon::Information);

    // Nothing changed: no notice; the tooltip still tells what the run found.
    next = unchanged(5);
    syncNow();
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_TRUE(contains(tip(), "Last recorder run: 5 already programmed")) << tip();
    next = unchanged(0);
    syncNow();
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_TRUE(contains(tip(), "Last recorder run: nothing to do")) << tip();
}

TEST_F(TrayStatusTest, TheNoticeAndTooltipSpeakTheUsersLanguage) {
    VelkSetLanguage("de");
    start();
    // One code accounts for both refusals, so the expected text gives the reason without a count
    // of its own in brackets.
    next = summary(1, 2, {{820, 2}});
    syncNow();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "1 Aufnahme programmiert, 2 abgelehnt: Nicht genügend Speicherplatz");
    EXPECT_TRUE(contains(tip(), ", erfolgreich")) << tip();
    EXPECT_TRUE(contains(tip(), "Letzter Rekorderlauf: 1 Aufnahme programmiert")) << tip();
}

TEST_F(TrayStatusTest, WithoutThePvrExtensionASyncShowsNoRunAndNoNotice) {
    start(false);
    syncNow();
    // syncNow() has no run to wait for here, so the dashed line in the log is what tells that the
    // sync got through.
    ASSERT_TRUE(PumpUntil([&] { return inst->Logged("----------------------------------------------------------"); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(contains(tip(), ", successful")) << tip();
    EXPECT_FALSE(contains(tip(), "Last recorder run")) << tip();
}

TEST_F(TrayStatusTest, TooltipShowsTheLastSyncWithItsTimeAndResult) {
    start();
    const std::string before = tip();
    // The first line of the tooltip is the program's name alone. If there were no line break,
    // find() would return npos and the whole tooltip would be compared.
    EXPECT_EQ(before.substr(0, before.find('\n')), "velkforPC");
    EXPECT_TRUE(contains(before, "Last sync: never")) << before;

    // Two hours in the past, so a tooltip that used the real time instead of the program's clock
    // would show a different text.
    velk::ManualClock clock(std::time(nullptr) - 7200);
    {
        // The clock is replaced for the sync only and is back to normal when the tooltip is read,
        // so the time shown must be the one recorded during the sync.
        velk::ScopedClock useIt(clock);
        syncNow();
    }
    // Dividing the time since the epoch by one second gives a plain count of whole seconds, with
    // any fraction cut off, which is what time_t needs on this platform.
    const std::string when =
        VelkDateTimeText(static_cast<time_t>(clock.Now().time_since_epoch() / std::chrono::seconds(1))).toStdString();
    EXPECT_TRUE(contains(tip(), "Last sync: " + when + ", successful")) << tip();
}

struct TooltipDateCase {
    const char* lang;
    const char* last;
    const char* next;
};
void PrintTo(const TooltipDateCase& c, std::ostream* os) { *os << c.lang; }

// TrayStatusTest already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class TooltipDates : public TrayStatusTest, public ::testing::WithParamInterface<TooltipDateCase> {};

// The tooltip writes its times as the preferences and the dialogs do: in the user's language.
TEST_P(TooltipDates, ShowTheLastAndNextSyncInTheLanguagesFormat) {
    const TooltipDateCase& c = GetParam();
    // Central European time with its summer time rules, fixed here so that mktime() and the
    // tooltip convert alike on every machine. It has to be in force before the first conversion.
    velktest::ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    start();
    // Waits for the scheduler's own first report, which could otherwise arrive later and overwrite
    // the time set by hand below. The text awaited is English, so the wait must come before the
    // language changes.
    ASSERT_TRUE(PumpUntil([&] { return contains(tip(), "Next sync: none scheduled"); })) << tip();
    VelkSetLanguage(c.lang);
    // Zeroed fields give January, as tm_mon counts from 0. With the 4th as day, the order of day
    // and month shows: 01/04 in English, 04/01 in French and Italian.
    std::tm fields{};
    fields.tm_year = 2027 - 1900;
    fields.tm_mday = 4;
    fields.tm_hour = 12;
    fields.tm_min = 53;
    fields.tm_sec = 20;
    // Lets mktime() work out from the zone whether summer time applies.
    fields.tm_isdst = -1;
    const time_t last = std::mktime(&fields);
    ui->SyncEnded(last, 0, false);
    // 12:53:20 plus 7 hours 22 minutes is 20:15:20. The tooltip drops the seconds, so 8:15 PM or
    // 20:15 is expected.
    ui->NextSyncChanged(static_cast<long>(last + 7 * 3600 + 22 * 60));
    EXPECT_TRUE(contains(tip(), c.last)) << tip();
    EXPECT_TRUE(contains(tip(), c.next)) << tip();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TooltipDates,
    ::testing::Values(TooltipDateCase{"en", "Last sync: 01/04/2027 12:53 PM, successful", "Next sync: 01/04/2027 8:15 PM"},
                      TooltipDateCase{"de", "Letzte Synchronisation: 04.01.2027 12:53, erfolgreich",
                                      "N\u00e4chste Synchronisation: 04.01.2027 20:15"},
                      TooltipDateCase{"fr", "Derni\u00e8re synchronisation : 04/01/2027 12:53, r\u00e9ussie",
                                      "Prochaine synchronisation : 04/01/2027 20:15"},
                      TooltipDateCase{"it", "Ultima sincronizzazione: 04/01/2027 12:53, riuscita",
                                      "Prossima sincronizzazione: 04/01/2027 20:15"}),
    [](const auto& info) { return std::string(info.param.lang); });

struct FailureCase {
    const char* name;
    bool offline;     // the run ends before it stores anything
    // 0 means that no fault is set on the service.
    int httpStatus;   // else the service answers with this status
    // The bare reason. The notice puts "Sync failed! " before it and the tooltip ", failed: ", so
    // both places must give the same reason.
    const char* message;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedSyncNow : public TrayStatusTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedSyncNow, SaysSoInANoticeAndInTheTooltip) {
    const FailureCase& c = GetParam();
    start();
    EXPECT_EQ(ui->ShownIcon(), IDI_TRAY_IDLE);
    // Held by pointer because the network must come back in the middle of the test, before this
    // scope ends.
    std::unique_ptr<velktest::ScopedNetTable> offline;
    if (c.offline) offline = std::make_unique<velktest::ScopedNetTable>(velktest::ScopedNetTable::Offline());
    if (c.httpStatus) {
        velksim::Faults faults;
        faults.httpStatus = c.httpStatus;
        inst->service.setFaults(faults);
    }
    // Sent directly instead of through syncNow(), which would wait for a recorder run that a
    // failed sync does not start.
    SendAppMessage(WM_COMMAND, ID_SYNC_NOW);
    QCoreApplication::processEvents();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, std::string("Sync failed! ") + c.message);
    EXPECT_EQ(notices[0].icon, QSystemTrayIcon::Warning);
    EXPECT_TRUE(contains(tip(), std::string(", failed: ") + c.message)) << tip();
    EXPECT_EQ(runs, 0u);
    // The icon keeps showing the failure, also after the preferences were open.
    EXPECT_EQ(ui->ShownIcon(), IDI_TRAY_FAILED);
    // The count proves that the double click really opened the preferences; without it, an
    // unchanged icon would say nothing.
    int sheets = 0;
    ui->SetPreferencesHook([&](CVELKPreferences&) { ++sheets; });
    SendAppMessage(WM_TRAY_NOTIFY, IDI_TRAY_IDLE, WM_LBUTTONDBLCLK);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(ui->ShownIcon(), IDI_TRAY_FAILED);

    // The next good sync puts icon and tooltip right again; a good sync brings no failure notice.
    offline.reset();
    // Both kinds of fault are lifted whichever case is running; for the one that was not set this
    // changes nothing.
    inst->service.clearFaults();
    // A quiet run, so the recorder part adds no notice and the count of 1 still stands for the
    // failure alone.
    next = unchanged(0);
    syncNow();
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_TRUE(contains(tip(), ", successful")) << tip();
    EXPECT_FALSE(contains(tip(), "failed")) << tip();
    EXPECT_EQ(ui->ShownIcon(), IDI_TRAY_IDLE);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSyncNow,
                         ::testing::Values(FailureCase{"NoNetwork", true, 0, "No network connection available!"},
                                           FailureCase{"ServiceError", false, 500,
                                                       "Request failed! Please try again later!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The timer message takes the place of the menu command: the failure reaches tooltip and icon as
// before, but the notice stays away because nobody asked for this sync. The fault is a result code
// in the service's answer, not an HTTP status, and ends in the same message.
TEST_F(TrayStatusTest, AFailedTimedSyncShowsInTheTooltipAndTheIconWithoutANotice) {
    start();
    velksim::Faults faults;
    faults.resultCode = 13;
    inst->service.setFaults(faults);
    SendAppMessage(WM_TIMER_SYNC);
    QCoreApplication::processEvents();
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(contains(tip(), ", failed: Request failed! Please try again later!")) << tip();
    EXPECT_EQ(ui->ShownIcon(), IDI_TRAY_FAILED);
}

// The timed sync tests the service first: a stopped service is said as the account page's
// Test Connection says it, with the host, and not as a missing network.
TEST_F(TrayStatusTest, ATimedSyncSaysWhichWayTheServiceWasNotReached) {
    start();
    // Read while the service still runs, since the expected text needs the address after it has
    // stopped.
    const std::string host = inst->service.hostPort();
    inst->service.stop();
    SendAppMessage(WM_TIMER_SYNC);
    QCoreApplication::processEvents();
    EXPECT_TRUE(contains(tip(), ", failed: The velk service at " + host +
                                    " refused the connection or did not answer. The service may be down: please try "
                                    "again later!"))
        << tip();
    EXPECT_EQ(ui->ShownIcon(), IDI_TRAY_FAILED);
}

// A sync of another process (the preferences' sync page, a terminal's --sync-now) leaves its
// result in the store: the icon takes it up as the tooltip does, with the next change of either.
TEST_F(TrayStatusTest, TheIconFollowsTheStoredResultOfAnotherProcessesSync) {
    // Writes time and result to the store directly, past the running front end, just as another
    // process would. A failed ASSERT returns from the lambda, not from the test.
    const auto store = [](int result) {
        ASSERT_EQ(GuidexUpdateCommonValues({{"lastSyncTime", GuidexSyncTimeText(std::time(nullptr))},
                                            {"lastSyncResult", std::to_string(result)}}),
                  0);
    };
    start();
    ASSERT_EQ(ui->ShownIcon(), IDI_TRAY_IDLE);
    store(1011);
    // Storing alone does not tell the front end anything. This call is the change that makes it
    // look at the stored result again; any result other than 0 would show as failed, here 1011.
    ui->NextSyncChanged(0);
    EXPECT_EQ(ui->ShownIcon(), IDI_TRAY_FAILED);
    EXPECT_TRUE(contains(tip(), ", failed: ")) << tip();
    // Syncing shows as syncing whatever the last result was.
    ui->TrayModify(IDI_TRAY_SYNC, "");
    EXPECT_EQ(ui->ShownIcon(), IDI_TRAY_SYNC);
    // Idle is asked for, yet the failed icon appears, because the stored result is still 1011. The
    // request for the syncing icon above was not overridden that way.
    ui->TrayModify(IDI_TRAY_IDLE, "velkforPC");
    EXPECT_EQ(ui->ShownIcon(), IDI_TRAY_FAILED);
    store(0);
    ui->NextSyncChanged(0);
    EXPECT_EQ(ui->ShownIcon(), IDI_TRAY_IDLE);
}

// The idle and the failed icon are told apart at every tray size by the colour of the dot on
// their screens (sampled left of its white mark): green for idle, red after a failed sync.
TEST(TrayIcons, FailedSyncIconDiffersFromIdleAtEverySize) {
    EnsureQtApp();
    for (int size : {16, 22, 24, 32, 48, 64}) {
        SCOPED_TRACE(size);
        // Multiplied before dividing, as 38 / 100 would be 0 in integers. At size 16 the sample is
        // pixel (6, 5), at size 64 pixel (24, 22).
        const int x = size * 38 / 100, y = size * 35 / 100;
        const QColor idle = VelkDrawTrayIcon(IDI_TRAY_IDLE, size).pixelColor(x, y);
        const QColor failed = VelkDrawTrayIcon(IDI_TRAY_FAILED, size).pixelColor(x, y);
        // A lead of more than 60 out of 255 rules out grey or yellow, where red and green are
        // about equal.
        EXPECT_GT(idle.green(), idle.red() + 60) << idle.name().toStdString();
        EXPECT_GT(failed.red(), failed.green() + 60) << failed.name().toStdString();
        // The installed pictures are these drawings.
        const QIcon icon = VelkTrayQIcon(IDI_TRAY_FAILED);
        // Both sides are brought to the same pixel format, so a difference in format alone cannot
        // make equal pictures compare as different.
        EXPECT_EQ(icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32),
                  VelkDrawTrayIcon(IDI_TRAY_FAILED, size).convertToFormat(QImage::Format_ARGB32));
    }
}

TEST_F(TrayStatusTest, TooltipFollowsTheScheduleAndItsChanges) {
    start();
    // No schedule yet: the scheduler arms nothing.
    ASSERT_TRUE(PumpUntil([&] { return contains(tip(), "Next sync: none scheduled"); })) << tip();

    inst->ScheduleDaily({3, 9, 15, 21});
    // Sent after the new schedule is stored, so the restarted scheduler reads the new hours.
    SendAppMessage(WM_RESTART_SCHEDULER);
    ASSERT_TRUE(PumpUntil([&] { return inst->Logged("Will sleep until date "); })) << inst->LogText();
    // The tooltip shows the time the scheduler armed, as its log line gives it.
    const std::string log = inst->LogText();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("Will sleep until date (.+) \\.")));
    // The log keeps its own format (string 110); the tooltip writes the same time as the
    // user's language does.
    std::tm fields{};
    // Turns the logged text back into a time, so that it can be written again in the tooltip's
    // format. A log entry of 03:00:00 PM 01/04/2027 is then looked for as 01/04/2027 3:00 PM.
    ASSERT_NE(::strptime(std::string(m[1]).c_str(), "%I:%M:%S %p %m/%d/%Y", &fields), nullptr) << m[1];
    fields.tm_isdst = -1;
    const std::string armed = VelkDateTimeText(std::mktime(&fields)).toStdString();
    // The log line and the tooltip need not change at the same moment, so the tooltip is waited
    // for as well.
    ASSERT_TRUE(PumpUntil([&] { return contains(tip(), "Next sync: " + armed); })) << tip();

    // Automatic sync switched off.
    {
        // The inner block closes the key before the scheduler is told to read the settings again.
        QRTRegKey schedule;
        ASSERT_TRUE(schedule.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey, true));
        schedule.setValue("isAutoSync", uint32_t{0});
    }
    SendAppMessage(WM_RESTART_SCHEDULER);
    // The tooltip was seen with an armed time just before, so this text can only come from the
    // switch-off and not from the start of the test.
    ASSERT_TRUE(PumpUntil([&] { return contains(tip(), "Next sync: none scheduled"); })) << tip();
}
