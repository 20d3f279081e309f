// The preferences sheet as the tray program runs it, offscreen: Escape closes it as Cancel
// does, whatever page and control has the focus; the tray icon's window stays usable while it
// is open, and a refused menu says why. The no-tray notice and the titled message boxes.
#include "prefs/CVELKPreferences.h"  // first: it defines the dialog results

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "engine/sim/SimControl.h"
#include "platform/Strings.h"
#include "prefs/CVELKPropPage.h"
#include "pvrapi/Vorlex.h"
#include "sync/FileHelpers.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/GuiUi.h"
#include "tray/TrayIds.h"
#include "tray/TrayTiming.h"

using namespace traytest;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        UseFastTiming();
        inst = std::make_unique<Installation>(true, true);
        ASSERT_TRUE(engine::sim::SimReset(false));
        ASSERT_TRUE(engine::sim::SimAddChannel(2, "ZDF HD"));
        QRTCheckDirPath(inst->DataFolder().c_str(), true);
        ASSERT_EQ(VorlexOpen(&session), 0);
    }
    void TearDown() override {
        if (session) VorlexClose(session);
        inst.reset();
        VelkSetTiming(VelkTrayTiming());
    }
    std::unique_ptr<Installation> inst;
    uint32_t session = 0;
};

}  // namespace

TEST_F(PreferencesTest, EscapeClosesTheSheetFromEveryControl) {
    std::atomic<bool> flag{false};
    VelkGuiUi ui(&flag);
    int page = 0, control = 0;
    bool more = true;
    while (more) {
        bool closed = false;
        std::string where;
        QTimer::singleShot(0, [&] {
            QWidget* sheet = QApplication::activeModalWidget();
            ASSERT_NE(sheet, nullptr);
            auto* tabs = sheet->findChild<QTabWidget*>("sheetTabs");
            tabs->setCurrentIndex(page);
            QApplication::processEvents();
            std::vector<QWidget*> focusable;
            for (QWidget* w : tabs->currentWidget()->findChildren<QWidget*>())
                if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) focusable.push_back(w);
            QWidget* target = control < static_cast<int>(focusable.size()) ? focusable[control] : sheet;
            target->setFocus();
            where = std::to_string(page) + "/" + target->metaObject()->className() + " " + target->objectName().toStdString();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
            closed = !sheet->isVisible();
            if (!closed) QMetaObject::invokeMethod(sheet->findChild<QObject*>("buttonCancel"), "click");
            if (control >= static_cast<int>(focusable.size())) {
                ++page;
                control = 0;
                more = page < tabs->count();
            } else {
                ++control;
            }
        });
        ASSERT_TRUE(ui.RunPreferences("velkforPC Preferences", true, session, nullptr));
        EXPECT_TRUE(closed) << where;
    }
}


// Modal to the whole program, the sheet would block the tray icon's own window (an XEmbed
// tray drops the click on the icon before it reaches the program); modal to no parent it
// blocks none of our windows. A refused menu says once per sheet why it waits.
TEST_F(PreferencesTest, SheetLeavesTheTrayIconFreeAndARefusedMenuSaysWhy) {
    std::atomic<bool> flag{false};
    VelkGuiUi ui(&flag);
    std::vector<QString> notices;
    ui.SetNoticeHook([&](const QString&, const QString& body, QSystemTrayIcon::MessageIcon) { notices.push_back(body); });
    for (int round = 0; round < 2; ++round) {
        QTimer::singleShot(0, [&] {
            QWidget* sheet = QApplication::activeModalWidget();
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
            EXPECT_EQ(sheet->parentWidget(), nullptr);
            ui.MenuRefused();
            ui.MenuRefused();
            QMetaObject::invokeMethod(sheet->findChild<QObject*>("buttonCancel"), "click");
        });
        ASSERT_TRUE(ui.RunPreferences("velkforPC Preferences", true, session, nullptr));
    }
    ASSERT_EQ(notices.size(), 2u) << "once per sheet";
    EXPECT_EQ(notices[0], "The preferences are open: close them with OK or Cancel to use the menu.");
    // Without a sheet the refusal says nothing (a sync or a dialog of its own is on screen).
    ui.MenuRefused();
    EXPECT_EQ(notices.size(), 2u);
}

// The notice of a desktop without a tray keeps its Close button inside the window in every
// language and font size: the window asks for the wrapped text's height at its width.
TEST_F(PreferencesTest, NoTrayNoticeHasRoomForItsTextAndButton) {
    const QFont original = QApplication::font();
    for (const char* lang : {"en", "de", "fr", "it"})
        for (int points : {8, 10, 12, 14}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(points) + " pt");
            VelkSetLanguage(lang);
            QFont font = original;
            font.setPointSize(points);
            QApplication::setFont(font);
            std::atomic<bool> flag{false};
            VelkGuiUi ui(&flag);
            ui.TrayAdd(IDI_TRAY_IDLE, "velkforPC");
            QWidget* notice = ui.NoTrayNotice();
            ASSERT_NE(notice, nullptr);
            QApplication::processEvents();
            // What a window manager may give it at least is enough.
            const int need = notice->layout()->totalHeightForWidth(notice->minimumWidth());
            EXPECT_GE(notice->minimumHeight(), need);
            EXPECT_GE(notice->height(), notice->layout()->totalHeightForWidth(notice->width()));
            QWidget* close = notice->findChild<QDialogButtonBox*>()->buttons().value(0);
            ASSERT_NE(close, nullptr);
            const QRect inWindow(close->mapTo(notice, QPoint(0, 0)), close->size());
            EXPECT_TRUE(notice->rect().contains(inWindow));
            auto* label = notice->findChild<QLabel*>("noTrayText");
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    QApplication::setFont(original);
    VelkSetLanguage("en");
}

// The front end's boxes carry the title they are given (the refused second start's).
TEST_F(PreferencesTest, MessageBoxShowsItsTitle) {
    std::atomic<bool> flag{false};
    VelkGuiUi ui(&flag);
    QString title, text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    EXPECT_EQ(ui.TitledMessageBox(VelkLoadStringUtf8(64360), "Already running!", MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(title, "velkforPC is already running");
    EXPECT_EQ(text, "Already running!");
}
