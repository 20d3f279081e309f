// The Qt Widgets front end, offscreen: the channel-assignment dialog against the simulated
// recorder, the tray menu, the no-tray notice, the icons, the About box and the disk-full
// notice.
#include "prefs/CVELKPreferences.h"  // first: it defines the dialog results
#include "prefs/CVELKPropPage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <thread>

#include "engine/sim/SimControl.h"
#include "platform/Strings.h"
#include "pvrapi/Vorlex.h"
#include "sync/FileHelpers.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/AboutDlg.h"
#include "tray/GuiUi.h"
#include "tray/TrayIcons.h"
#include "tray/TrayIds.h"
#include "tray/TrayTiming.h"
#include "tray/pvr/PvrxChannelDB.h"
#include "tray/pvr/ui/ChannelDialog.h"

using namespace traytest;

namespace {

// Builds the real widgets and drives them as a user would, by finding children by object name,
// choosing entries and clicking buttons. A modal dialog holds up the test that opened it, so
// whenDialogOpen is armed before DoModal and inspects the dialog from inside its loop; what it saw
// is kept in locals and checked after closing. The dialog tests put their channels into the
// simulated recorder, call open() for a session and read the assignment back with assignedName.
// Tests on the GuiTest fixture need only the Qt application, and a worker thread where a notice
// holds up its caller.
VELKChannel serviceChannel(const char* id, const char* sname) {
    VELKChannel c;
    // Zeroed first, so unset fields read as 0 and the strings stay terminated. strncpy writes no
    // terminator when the text fills the given length, and each copy therefore stops one byte
    // before the end of its field.
    std::memset(&c, 0, sizeof c);
    std::strncpy(c.sname, sname, sizeof c.sname - 1);
    std::strncpy(c.id, id, sizeof c.id - 1);
    std::strncpy(c.country, "de", sizeof c.country - 1);
    std::strncpy(c.category, "public", sizeof c.category - 1);
    return c;
}

// Runs `inspect` on the channel dialog once it is up (from inside its modal loop).
void whenDialogOpen(const std::function<void(CVELKChannelAssignDlg&)>& inspect) {
    // The timer has no parent and disposes of itself after the first hit. It uses deleteLater,
    // since it must not be destroyed while its own timeout is being handled.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect] {
        // With no modal window, or one of another type, the cast gives null. A dialog that is not
        // visible yet is skipped too, and the next tick tries again.
        auto* dialog = dynamic_cast<CVELKChannelAssignDlg*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before inspect runs, so inspect is called only once even if it spins the event
        // loop for longer than the 5 ms interval.
        poll->stop();
        poll->deleteLater();
        inspect(*dialog);
    });
    poll->start(5);
}

// Gives each test its own Installation with a recorder and a freshly reset simulation. The session
// stays closed until the test calls open() itself, so a test can add its channels first.
class ChannelDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        UseFastTiming();
        inst = std::make_unique<Installation>(true, true);
        ASSERT_TRUE(engine::sim::SimReset(false));
        QRTCheckDirPath(inst->DataFolder().c_str(), true);
    }
    void TearDown() override {
        // The session is closed while the installation it was opened in still exists, so this line
        // must stay ahead of inst.reset(). 0 means that the test never opened one.
        if (session) VorlexClose(session);
        inst.reset();
        VelkSetTiming(VelkTrayTiming());
    }
    void open() { ASSERT_EQ(VorlexOpen(&session), 0); }
    // Looks the service channel up in the assignment database and gives the name of the PVR
    // channel. A failed lookup gives an empty name, so one string comparison covers assigned and
    // unassigned channels alike.
    std::string assignedName(const VELKChannel& service) {
        VorlexChannel out;
        std::memset(&out, 0, sizeof out);
        // The version is set before the call, after the record was zeroed; the other VorlexChannel
        // record in these tests gets 256 as well.
        out.version = 256;
        if (PvrxChannelDbFindLocalChannel(session, out, service) != 0) return "";
        return out.name;
    }

    std::unique_ptr<Installation> inst;
    uint32_t session = 0;
    // The dialogs get the address of this flag, set it while they are shown and clear it on
    // closing. As a member of the fixture it outlives the dialogs in the test bodies.
    std::atomic<bool> dialogOpen{false};
};

}  // namespace

TEST_F(ChannelDialogTest, ListsTheChannelsSortedAndAssignsTheChosenOne) {
    // The channels are added in neither alphabetical nor numerical order, so the sorted list
    // cannot come about by chance. The expected order ignores case: by byte values the small a of
    // arte HD would come last, not first.
    ASSERT_TRUE(engine::sim::SimAddChannel(3, "ZDF HD"));
    ASSERT_TRUE(engine::sim::SimAddChannel(1, "Das Erste HD"));
    ASSERT_TRUE(engine::sim::SimAddChannel(7, "arte HD"));
    open();
    // No PVR channel is alike enough to be preselected.
    const VELKChannel service = serviceChannel("41", "Kultur");
    CVELKChannelAssignDlg dialog(nullptr, session, &dialogOpen);
    dialog.SetServiceChannel(service);
    bool openWhileShown = false;
    QStringList names;
    // okBefore and okAfter start with the opposite of what is expected, so an inspection that
    // never ran cannot pass the checks.
    bool okBefore = true, okAfter = false, dataLeadsToRecord = true;
    QString caption, shownName;
    whenDialogOpen([&](CVELKChannelAssignDlg& d) {
        openWhileShown = dialogOpen.load();
        caption = d.windowTitle();
        shownName = d.findChild<QLabel*>("serviceChannel1023")->text();
        auto* list = d.findChild<QComboBox*>("channelList1022");
        auto* ok = d.findChild<QPushButton*>("ok");
        for (int i = 0; i < list->count(); ++i) {
            names << list->itemText(i);
            // Sorting separates the position in the list from the index of the channel, so the
            // item data carries that index into Channels(). If the two were mixed up, OK would
            // assign another channel than the one shown.
            const int index = list->itemData(i).toInt();
            if (QString::fromLatin1(d.Channels()[static_cast<size_t>(index)].name) != list->itemText(i))
                dataLeadsToRecord = false;
        }
        okBefore = ok->isEnabled();
        // OK is off as long as nothing is chosen. Choosing an entry has to switch it on, as a
        // click on a disabled button would leave the dialog open.
        list->setCurrentIndex(0);  // the entry that sorts first
        okAfter = ok->isEnabled();
        ok->click();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(dialogOpen.load());
    EXPECT_EQ(caption, "Channel");
    EXPECT_EQ(shownName, "Kultur");
    EXPECT_EQ(names.join("|").toStdString(), "arte HD|Das Erste HD|ZDF HD");
    EXPECT_TRUE(dataLeadsToRecord);
    EXPECT_FALSE(okBefore);
    EXPECT_TRUE(okAfter);
    // Entry 0 was chosen, so this must be the channel that sorts first. ZDF HD, which was added
    // first, or Das Erste HD, which has the lowest number, would point to a mix-up of the indexes.
    EXPECT_EQ(assignedName(service), "arte HD");
}

struct CloseCase {
    const char* name;
    int how;  // 0 Cancel button, 1 Esc/close, 2 time-out
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class ChannelDialogClose : public ChannelDialogTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ChannelDialogClose, EndsAsCancelledAndAssignsNothing) {
    const CloseCase& c = GetParam();
    VelkTrayTiming timing = VelkScaledTiming(0.01);
    // Only the time-out case gets a short limit. Its 50 ms are ten times the poll interval, which
    // leaves room to choose an entry before the dialog closes; with 600000 ms the limit cannot get
    // ahead of the button or reject().
    timing.channelDialogTimeout = std::chrono::milliseconds(c.how == 2 ? 50 : 600000);
    VelkSetTiming(timing);
    ASSERT_TRUE(engine::sim::SimAddChannel(1, "Das Erste HD"));
    open();
    const VELKChannel service = serviceChannel("1", "ARD");
    CVELKChannelAssignDlg dialog(nullptr, session, &dialogOpen);
    dialog.SetServiceChannel(service);
    whenDialogOpen([&](CVELKChannelAssignDlg& d) {
        // An entry is chosen in every case, so the missing assignment afterwards comes from the
        // way of closing and not from an empty choice.
        d.findChild<QComboBox*>("channelList1022")->setCurrentIndex(0);
        if (c.how == 0) d.findChild<QPushButton*>("cancel")->click();
        if (c.how == 1) d.reject();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // All three ways return IDCANCEL, so TimedOut is what tells the time-out apart from a user who
    // cancelled.
    EXPECT_EQ(dialog.TimedOut(), c.how == 2);
    EXPECT_FALSE(dialogOpen.load());
    EXPECT_EQ(assignedName(service), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, ChannelDialogClose,
                         ::testing::Values(CloseCase{"CancelButton", 0}, CloseCase{"Escape", 1},
                                           CloseCase{"TimeOut", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelDialogTest, WithoutPvrChannelsTheListIsEmptyAndOkStaysOff) {
    open();
    CVELKChannelAssignDlg dialog(nullptr, session, &dialogOpen);
    dialog.SetServiceChannel(serviceChannel("1", "ARD"));
    // Neither start value would pass the checks below, so they also prove that the inspection ran.
    int count = -1;
    bool ok = true;
    whenDialogOpen([&](CVELKChannelAssignDlg& d) {
        count = d.findChild<QComboBox*>("channelList1022")->count();
        ok = d.findChild<QPushButton*>("ok")->isEnabled();
        d.findChild<QPushButton*>("ok")->click();  // a disabled button does nothing
        // The reject is queued behind the click. If the click did close the dialog with OK, that
        // would take effect first and DoModal would not return IDCANCEL.
        QTimer::singleShot(0, &d, [&d] { d.reject(); });
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(ok);
}

TEST_F(ChannelDialogTest, TrayMenuStaysClosedWhileTheDialogAsks) {
    ASSERT_TRUE(engine::sim::SimAddChannel(1, "Das Erste HD"));
    FakeUi ui;
    CVELKApp app(&ui, TestOptions());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.pvrAvailable);
    // The assigner gets the app's own flag, so the dialog it opens closes the very guard that
    // OnTrayNotify looks at. With a flag of its own the clicks below would get through.
    VelkGuiChannelAssigner assigner(&app.pvr.channelDialogOpen);
    whenDialogOpen([&](CVELKChannelAssignDlg& d) {
        app.OnTrayNotify(WM_RBUTTONDOWN);
        app.OnTrayNotify(WM_LBUTTONUP);
        d.reject();
    });
    EXPECT_EQ(assigner.AskForChannel(app.pvr.session, serviceChannel("1", "ARD")), kPvrxIdCancel);
    EXPECT_EQ(ui.menuTracked, 0);
    EXPECT_EQ(ui.preferencesRuns, 0);
    // One for each of the two clicks that were refused while the dialog was up.
    EXPECT_EQ(ui.broughtToFront, 2);
    EXPECT_FALSE(app.pvr.channelDialogOpen.load());
    // The same click opens the menu once the dialog is gone, which shows that the dialog was the
    // reason for the refusal.
    app.OnTrayNotify(WM_RBUTTONDOWN);
    EXPECT_EQ(ui.menuTracked, 1);
    app.ExitInstance();
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureQtApp(); }
    // The language is process-wide and the menu tests change it, so English is restored for
    // whatever runs next.
    void TearDown() override { VelkSetLanguage("en"); }
};

struct MenuLanguageCase {
    const char* lang;
    const char* preferences;
    const char* quit;
};
void PrintTo(const MenuLanguageCase& c, std::ostream* os) { *os << c.lang; }

class TrayMenu : public GuiTest, public ::testing::WithParamInterface<MenuLanguageCase> {};

TEST_P(TrayMenu, HasTheSixCommandsInOrderWithPreferencesAsDefault) {
    const MenuLanguageCase& c = GetParam();
    VelkSetLanguage(c.lang);
    std::unique_ptr<QMenu> menu = VelkGuiUi::BuildTrayMenu();
    const QList<QAction*> actions = menu->actions();
    // 0 marks a separator. Six commands and two separators make eight actions, so positions 1 and
    // 7 used below are the preferences and the quit command.
    const std::vector<uint32_t> expected = {ID_APP_ABOUT, ID_PREFERENCES, ID_WEBSITE, ID_CHECK_VERSION, 0,
                                            ID_SYNC_NOW,  0,              ID_APP_EXIT};
    ASSERT_EQ(actions.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        QAction* a = actions[static_cast<int>(i)];
        if (expected[i] == 0) {
            EXPECT_TRUE(a->isSeparator()) << i;
        } else {
            // The id of the command is kept as the data of the action, which identifies it in any
            // language.
            EXPECT_EQ(a->data().toUInt(), expected[i]) << i;
            EXPECT_FALSE(a->text().isEmpty()) << i;
        }
    }
    ASSERT_NE(menu->defaultAction(), nullptr);
    EXPECT_EQ(menu->defaultAction()->data().toUInt(), ID_PREFERENCES);
    EXPECT_TRUE(menu->defaultAction()->font().bold());
    // The expected texts are UTF-8, and the French one has letters outside ASCII, so they are
    // converted explicitly.
    EXPECT_EQ(actions[1]->text(), QString::fromUtf8(c.preferences));
    EXPECT_EQ(actions[7]->text(), QString::fromUtf8(c.quit));
}

// The es case expects the English wording, unlike de, fr and it, so it covers a language whose
// menu shows no wording of its own.
INSTANTIATE_TEST_SUITE_P(Languages, TrayMenu,
                         ::testing::Values(MenuLanguageCase{"en", "Preferences ...", "Quit"},
                                           MenuLanguageCase{"de", "Einstellungen ...", "Beenden"},
                                           MenuLanguageCase{"fr", "Préférences ...", "Quitter"},
                                           MenuLanguageCase{"it", "Preferenze ...", "Esci"},
                                           MenuLanguageCase{"es", "Preferences ...", "Quit"}),
                         [](const auto& info) { return std::string(info.param.lang); });

TEST_F(GuiTest, WithoutATrayTheProgramSaysOnceHowToOpenThePreferences) {
    velktest::TempRoot root;
    std::atomic<bool> flag{false};
    VelkGuiUi ui(&flag);
    // There is no tray to add the icon to here, so the call reports false, and this failure is
    // what brings up the notice.
    EXPECT_FALSE(ui.TrayAdd(IDI_TRAY_IDLE, "velkforPC"));
    ASSERT_NE(ui.NoTrayNotice(), nullptr);
    EXPECT_TRUE(ui.NoTrayNotice()->isVisible());
    auto* label = ui.NoTrayNotice()->findChild<QLabel*>("noTrayText");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains("velkforPC --preferences"));
    // The pointer is kept to tell the same notice from a new one, as a second failed TrayAdd must
    // not open another window.
    QWidget* first = ui.NoTrayNotice();
    EXPECT_FALSE(ui.TrayAdd(IDI_TRAY_IDLE, "velkforPC"));
    EXPECT_EQ(ui.NoTrayNotice(), first);
    // The user may close it; it does not come back.
    first->close();
    // The notice may disappear only through the event loop after close(), so the null pointer is
    // awaited before TrayAdd is tried again.
    ASSERT_TRUE(PumpUntil([&] { return ui.NoTrayNotice() == nullptr; }));
    EXPECT_FALSE(ui.TrayAdd(IDI_TRAY_IDLE, "velkforPC"));
    EXPECT_EQ(ui.NoTrayNotice(), nullptr);
}

TEST_F(GuiTest, IdleAndSyncIconsDifferAtSixteenPixels) {
    auto mean = [](const QImage& image) {
        double r = 0, g = 0, b = 0, n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                // Pixels that are more than half transparent are left out, so the mean describes
                // the drawn shape and not its background. If no pixel counted, 0 / 0 would give
                // NaN, which fails each of the comparisons below.
                if (c.alpha() < 128) continue;
                r += c.red();
                g += c.green();
                b += c.blue();
                ++n;
            }
        return std::array<double, 3>{r / n, g / n, b / n};
    };
    const QImage idle = VelkDrawTrayIcon(IDI_TRAY_IDLE, 16);
    const QImage sync = VelkDrawTrayIcon(IDI_TRAY_SYNC, 16);
    ASSERT_EQ(idle.size(), QSize(16, 16));
    const auto a = mean(idle);
    const auto b = mean(sync);
    EXPECT_GT(a[2], a[0]);  // idle: blue
    EXPECT_GT(b[0], b[2]);  // syncing: orange
    // Adds up the differences in red and blue, which can reach 2 x 255 = 510. Asking for more than
    // 150 demands another colour and not just another shade.
    EXPECT_GT(std::abs(a[0] - b[0]) + std::abs(a[2] - b[2]), 150.0);
    // Both icons fill most of their square.
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) opaque += qAlpha(sync.pixel(x, y)) > 128;
    // Counted on the syncing icon, where more than 120 of the 16 x 16 = 256 pixels have to be
    // opaque.
    EXPECT_GT(opaque, 120);
}

TEST_F(GuiTest, AboutBoxShowsVersionAndWakeAvailability) {
    CVELKAboutDlg available(true, "");
    EXPECT_TRUE(available.findChild<QLabel*>("aboutVersion")->text().contains(kVelkVersion));
    EXPECT_TRUE(available.findChild<QLabel*>("aboutWake")->text().contains("available"));
    // The second argument gives the reason why waking is not possible, and the box must show it
    // next to the missing availability.
    CVELKAboutDlg missing(false, "no real-time clock that can wake the machine");
    EXPECT_TRUE(missing.findChild<QLabel*>("aboutWake")->text().contains("not available"));
    EXPECT_TRUE(missing.findChild<QLabel*>("aboutWake")->text().contains("no real-time clock"));
    EXPECT_FALSE(missing.findChild<QLabel*>("aboutMaker")->text().isEmpty());
}

TEST_F(GuiTest, DiskFullNoticeWaitsOnItsThreadUntilClosed) {
    VelkGuiDiskFullNotice notice;
    std::atomic<bool> returned{false};
    // ShowDiskFullNotice holds up its caller until the box is closed, so it is called on a worker.
    // The box itself belongs to the Qt thread, which is this one and has to keep pumping.
    std::thread worker([&] {
        notice.ShowDiskFullNotice();
        returned = true;
    });
    QMessageBox* box = nullptr;
    // The test gets no pointer to the box from the notice, so it searches the top-level windows by
    // object name until the box is visible.
    ASSERT_TRUE(PumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "diskFullNotice" && w->isVisible()) box = qobject_cast<QMessageBox*>(w);
        return box != nullptr;
    }));
    EXPECT_EQ(box->text(), "No disk space left!");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // The flag is set only after the call returns, so false means that the worker is still waiting
    // on the open box.
    EXPECT_FALSE(returned.load());
    box->button(QMessageBox::Ok)->click();
    // Pumped before the join, because a blocked join would stop the event loop that the worker may
    // still need to get free.
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
}

TEST_F(GuiTest, DiskFullNoticeReleasesItsThreadAtShutDown) {
    VelkGuiDiskFullNotice notice;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        notice.ShowDiskFullNotice();
        returned = true;
    });
    ASSERT_TRUE(PumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "diskFullNotice" && w->isVisible()) return true;
        return false;
    }));
    // Nobody answers the box here. The join follows without any pumping, so Release has to free
    // the worker without help from the event loop.
    notice.Release();
    worker.join();
    EXPECT_TRUE(returned.load());
    // The box may still be open after Release. It is closed here, so a later search for the same
    // object name does not find it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "diskFullNotice") w->close();
}

TEST_F(ChannelDialogTest, PreferencesSheetCarriesThePvrPagesBehindItsOwn) {
    open();
    std::atomic<bool> flag{false};
    VelkGuiUi ui(&flag);
    struct Seen {
        int pages = 0;
        bool extension = false;
        bool shownCalled = false;
        std::vector<std::string> extensionPages;
    } withPages, withoutPages;
    for (Seen* seen : {&withPages, &withoutPages}) {
        // RunPreferences hands the sheet to this hook, and what the checks need is copied into
        // seen for use after the call.
        ui.SetPreferencesHook([seen](CVELKPreferences& sheet) {
            seen->pages = sheet.PageCount();
            seen->extension = sheet.IsExtensionEnabled();
            // The sheet's own pages take positions 0 to 3, so the PVR pages begin at 4. With them
            // there are 7 pages and the loop collects three names; without them it does not run at
            // all.
            for (int i = 4; i < sheet.PageCount(); ++i)
                seen->extensionPages.push_back(sheet.Page(i)->objectName().toStdString());
        });
        EXPECT_TRUE(ui.RunPreferences("velkforPC Preferences", seen == &withPages, session,
                                      [seen] { seen->shownCalled = true; }));
    }
    EXPECT_EQ(withPages.pages, 7);
    EXPECT_EQ(withPages.extensionPages, (std::vector<std::string>{"pageChannel", "pagePVRControl", "pagePVRChoice"}));
    EXPECT_TRUE(withPages.extension);
    EXPECT_TRUE(withPages.shownCalled);
    EXPECT_EQ(withoutPages.pages, 4);
    EXPECT_FALSE(withoutPages.extension);
}

TEST_F(ChannelDialogTest, SyncNowAsksForTheChannelOnceAndProgramsTheRecorder) {
    ASSERT_TRUE(engine::sim::SimAddChannel(2, "ZDF HD"));
    ASSERT_TRUE(engine::sim::SimAddChannel(5, "arte HD"));
    const time_t start = std::time(nullptr) + 86400;
    inst->service.edit([&](velksim::Scenario& s) {
        velksim::Channel c;
        c.id = "4";
        c.sname = "arte";
        c.isocode = c.country = "de";
        c.category = "public";
        s.account(inst->login)->channels.push_back(c);
        velksim::Job job;
        job.uid = "300001";
        // The job refers to its channel by id, so this must be the id of the channel entered
        // above.
        job.channelId = "4";
        // Rounds down to the full hour: 100000 would become 100000 - 2800 = 97200. This takes off
        // less than an hour from a start one day ahead, so the job still lies in the future.
        job.start = start - start % 3600;
        job.end = job.start + 5400;
        job.title = "Konzert";
        s.account(inst->login)->jobs.push_back(job);
    });
    // The UI needs the address of a flag inside the app, so the app is created first, without a
    // UI. SetUi has to follow before InitInstance makes use of it.
    CVELKApp app(nullptr, TestOptions());
    VelkGuiUi ui(&app.pvr.channelDialogOpen);
    app.SetUi(&ui);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.pvrAvailable);
    // Answers every question that comes up: "arte HD", OK.
    int asked = 0;
    // A repeating timer is used instead of whenDialogOpen, which stops after one dialog. This one
    // would answer a second question too and count it in asked.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<CVELKChannelAssignDlg*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible() || d->property("answered").toBool()) return;
        // The mark keeps a later tick from answering the same dialog again. A new dialog does not
        // have the property, and a missing one reads as false.
        d->setProperty("answered", true);
        ++asked;
        // Entry 0 is arte HD, which sorts before ZDF HD although it was added second.
        d->findChild<QComboBox*>("channelList1022")->setCurrentIndex(0);
        d->findChild<QPushButton*>("ok")->click();
    });
    answer.start(5);
    app.OnSyncNow();
    ASSERT_TRUE(PumpUntil([&] { return inst->Logged("Record job added:"); })) << inst->LogText();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(app.pvr.channelDialogOpen.load());
    int32_t cursor = 0;
    VorlexTimerRecording timer;
    std::memset(&timer, 0, sizeof timer);
    // The versions are filled in before the call, 257 for the recording and 256 for each of the
    // three records inside it.
    timer.version = 257;
    timer.start.version = timer.end.version = timer.channel.version = 256;
    ASSERT_EQ(VorlexGetFirstTimerRecording(app.pvr.session, &cursor, &timer), 0);
    EXPECT_STREQ(timer.channel.name, "arte HD");
    // The next sync finds the channel assigned and the job done.
    app.OnSyncNow();
    // The run count alone would not show that the job was recognised, so the log line is awaited
    // as well. Its text must match letter by letter what the program writes.
    ASSERT_TRUE(PumpUntil([&] { return app.ProcessorRuns() == 2 && inst->Logged("Job was alredy processed"); }));
    EXPECT_EQ(asked, 1);
    app.ExitInstance();
}
