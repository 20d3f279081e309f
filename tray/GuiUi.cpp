// The preferences header first: it defines the dialog results TrayIds.h would.
#include "prefs/CVELKPreferences.h"
#include "prefs/CVELKPropPage.h"
#include "tray/GuiUi.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/MessageSink.h"
#include "platform/Strings.h"
#include "tray/AboutDlg.h"
#include "tray/PvrPages.h"
#include "tray/TrayIcons.h"
#include "tray/TrayIds.h"

namespace {

QString text(int id) { return QString::fromStdString(VelkLoadStringUtf8(id)); }

constexpr int kIdMenuWaitsForPreferences = 64366;  // "The preferences are open: close them ..."

// The order decides when a type carries more than one of these bits: hand wins over question,
// question over information.
QMessageBox::Icon boxIcon(unsigned type) {
    if (type & MB_ICONHAND) return QMessageBox::Critical;
    if (type & MB_ICONQUESTION) return QMessageBox::Question;
    if (type & MB_ICONINFORMATION) return QMessageBox::Information;
    return QMessageBox::NoIcon;
}

}  // namespace

// ---- disk-full notice ----

struct VelkGuiDiskFullNotice::Shared {
    // Guards released and the done flag of each waiting call.
    std::mutex mutex;
    std::condition_variable cv;
    // Never set back to false: after Release, a later ShowDiskFullNotice no longer waits for its
    // box to be closed.
    bool released = false;
    QPointer<QMessageBox> box;
};

// The state is shared, not a plain member, because a queued box or a worker just waking may still
// use it after this object is gone.
VelkGuiDiskFullNotice::VelkGuiDiskFullNotice() : shared_(std::make_shared<Shared>()) {}

VelkGuiDiskFullNotice::~VelkGuiDiskFullNotice() { Release(); }

// May be called repeatedly; QuitLoop, aboutToQuit and the destructors all do. The flag changes
// under the mutex, so a worker cannot test it, miss the notification and then sleep on.
void VelkGuiDiskFullNotice::Release() {
    std::lock_guard<std::mutex> g(shared_->mutex);
    shared_->released = true;
    shared_->cv.notify_all();
}

// Blocks its caller, so it must not run on the GUI thread: the box is made by that thread's event
// loop, which could not turn while it waited here.
void VelkGuiDiskFullNotice::ShowDiskFullNotice() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    auto shared = shared_;
    // One flag per call, on the heap: after a Release the user may close the box when this call
    // has long returned.
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(app, [shared, done] {
        // Not modal: the processor run and the scheduler go on meanwhile.
        auto* box = new QMessageBox(QMessageBox::Critical, "velkforPC", text(4077), QMessageBox::Ok);
        box->setObjectName("diskFullNotice");
        box->setAttribute(Qt::WA_DeleteOnClose);
        // finished comes for the OK button and for closing the window alike, so either one wakes
        // the worker.
        QObject::connect(box, &QMessageBox::finished, box, [shared, done] {
            std::lock_guard<std::mutex> g(shared->mutex);
            *done = true;
            shared->cv.notify_all();
        });
        shared->box = box;
        box->show();
    }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> l(shared->mutex);
    // The condition is tested before sleeping and after each wake-up, so a box closed before this
    // line, or a spurious wake-up, does no harm.
    shared->cv.wait(l, [&] { return *done || shared->released; });
}

// ---- front end ----

VelkGuiUi::VelkGuiUi(std::atomic<bool>* channelDialogOpen) : assigner_(channelDialogOpen, &quitting_) {
    // Covers a quit that does not come through QuitLoop. The connection lives as long as the
    // application object, so this front end must still exist when the event loop ends.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { notice_.Release(); });
}

VelkGuiUi::~VelkGuiUi() {
    notice_.Release();
    // The window has no parent to delete it. Once the user has closed it the QPointer is null, so
    // it is not deleted twice.
    if (noTrayNotice_) delete noTrayNotice_.data();
}

int VelkGuiUi::MessageBox(const std::string& message, unsigned type) {
    return TitledMessageBox("velkforPC", message, type);
}

int VelkGuiUi::TitledMessageBox(const std::string& title, const std::string& message, unsigned type) {
    if (promptHook_) return promptHook_(message, type);
    // No new modal loop may start during shut-down; 0 is the "no answer" value, distinct from
    // IDOK, IDYES and IDNO.
    if (quitting_) return 0;
    // The low four bits hold the button set and the icon bits lie above them, so the mask lets
    // MB_YESNO match with an icon added. Other button sets get a lone OK.
    const bool yesNo = (type & 0xF) == MB_YESNO;
    QMessageBox box(boxIcon(type), QString::fromStdString(title), QString::fromStdString(message),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
    box.setObjectName("velkMessageBox");
    const int r = box.exec();
    // Whatever is not a clear Yes counts as No.
    if (yesNo) return r == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}

int VelkGuiUi::RunWizard(const std::string& title) {
    if (wizardHook_) return wizardHook_(title);
    std::unique_ptr<CVELKPreferences> wizard(GetVELKSetupWizzard(VelkLoadString(4044)));
    if (!wizard) return 0;
    // Must come before DoModal: Qt does not apply a changed modality to a window already shown.
    leaveTrayIconFree(wizard->Dialog());
    return wizard->DoModal();
}

void VelkGuiUi::leaveTrayIconFree(QDialog* dialog) {
    // Application-modal, the sheet would also block the icon's own window in an XEmbed tray:
    // a click on the icon would do nothing at all instead of bringing the sheet forward.
    // Modal to no parent, it still runs its own loop and blocks none of our windows.
    if (dialog) dialog->setWindowModality(Qt::WindowModal);
}

bool VelkGuiUi::RunPreferences(const std::string&, bool withPvrPages, uint32_t session,
                               const std::function<void()>& onShown) {
    std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences(VelkLoadString(4045)));
    if (!sheet) return false;
    // These pages stay owned by this function, which deletes them at the end; the sheet only uses
    // them.
    std::vector<CVELKPropPage*> pages;
    if (withPvrPages) {
        pages = VelkCreatePvrPages(session);
        if (!pages.empty()) sheet->SetExtensionLibEnabled(pages);
    }
    if (onShown) onShown();
    // DoModal runs its own event loop, so NotifySyncPage, BringToFront and MenuRefused can be
    // called meanwhile and find the sheet through this pointer.
    openSheet_ = sheet.get();
    menuRefusalTold_ = false;
    leaveTrayIconFree(sheet->Dialog());
    if (preferencesHook_)
        preferencesHook_(*sheet);
    else
        sheet->DoModal();
    // Cleared before the sheet is destroyed, so that none of those calls can reach a dead one. The
    // sheet then goes before the pages it was given.
    openSheet_ = nullptr;
    sheet.reset();
    for (CVELKPropPage* page : pages) delete page;
    // A sync from the sync page may have failed; it tells the tray nothing else.
    refreshTray();
    return true;
}

void VelkGuiUi::NotifySyncPage() {
    if (openSheet_) openSheet_->NotifySyncFinished();
}

void VelkGuiUi::ShowAbout(bool wakeAvailable, const std::string& wakeReason) {
    CVELKAboutDlg dialog(wakeAvailable, wakeReason);
    dialog.exec();
}

bool VelkGuiUi::OpenHelp(const std::string&) {
    VelkShowHelpPages(nullptr, nullptr);
    return true;
}

void VelkGuiUi::BringToFront() {
    // A modal dialog comes first, as it is what holds up the user; then the open sheet, then the
    // window shown when there is no tray.
    QWidget* w = QApplication::activeModalWidget();
    if (!w && openSheet_) w = openSheet_->Dialog();
    if (!w) w = noTrayNotice_.data();
    if (w) {
        w->raise();
        w->activateWindow();
    }
}

void VelkGuiUi::MenuRefused() {
    BringToFront();
    // The menu waits for the sheet (its commands would run under it); say so once per sheet.
    if (openSheet_ && !menuRefusalTold_) {
        menuRefusalTold_ = true;
        showNotice(VelkLoadStringUtf8(kIdMenuWaitsForPreferences), QSystemTrayIcon::Information);
    }
}

void VelkGuiUi::QuitLoop() {
    // Set before the loop ends: message boxes return 0 from now on, and the channel assigner,
    // which got a pointer to this flag, can see it too.
    quitting_ = true;
    notice_.Release();
    if (QCoreApplication* app = QCoreApplication::instance()) app->quit();
}

// The result only says whether a tray exists now. On false the icon object is kept all the same,
// so TrayModify goes on working.
bool VelkGuiUi::TrayAdd(uint32_t icon, const std::string& tip) {
    // The icon is made in any case: a tray host that starts later still gets it.
    if (!tray_) {
        // Made once and reused by later calls, so the click handler is connected only once per
        // icon object.
        tray_ = std::make_unique<QSystemTrayIcon>();
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                         [](QSystemTrayIcon::ActivationReason reason) {
                             // Turns Qt's click reasons into the mouse messages the application
                             // object handles; other reasons, such as a middle click, are ignored.
                             switch (reason) {
                                 case QSystemTrayIcon::Trigger:
                                     SendAppMessage(WM_TRAY_NOTIFY, IDI_TRAY_IDLE, WM_LBUTTONUP);
                                     break;
                                 case QSystemTrayIcon::DoubleClick:
                                     SendAppMessage(WM_TRAY_NOTIFY, IDI_TRAY_IDLE, WM_LBUTTONDBLCLK);
                                     break;
                                 case QSystemTrayIcon::Context:
                                     SendAppMessage(WM_TRAY_NOTIFY, IDI_TRAY_IDLE, WM_RBUTTONDOWN);
                                     break;
                                 default:
                                     break;
                             }
                         });
    }
    entryIcon_ = icon;
    iconTip_ = tip;
    // Gives the icon its picture before show, since Qt warns about showing an icon that has none.
    refreshTray();
    tray_->show();
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (!available) showNoTrayNotice();
    return available;
}

bool VelkGuiUi::TrayModify(uint32_t icon, const std::string& tip) {
    // True before the first TrayAdd and after TrayDelete.
    if (!tray_) return false;
    entryIcon_ = icon;
    iconTip_ = tip;
    refreshTray();
    return true;
}

void VelkGuiUi::refreshTray() {
    if (!tray_) return;
    // A failed sync stays in sight until a good one, also one from the preferences or another
    // process (the status reads the store's last result).
    bool failed = false;
    const std::string lines = status_.Lines(&failed);
    // Only the idle entry gives way to the failed icon. While a sync runs, the entry's own icon
    // stays even if the last sync failed.
    const uint32_t icon = entryIcon_ == IDI_TRAY_IDLE && failed ? IDI_TRAY_FAILED : entryIcon_;
    // Sets the picture only on a change; shownIcon_ is 0 for a new icon object, so the first call
    // gets through.
    if (icon != shownIcon_) {
        tray_->setIcon(VelkTrayQIcon(icon));
        shownIcon_ = icon;
    }
    tray_->setToolTip(QString::fromStdString(lines.empty() ? iconTip_ : iconTip_ + "\n" + lines));
}

void VelkGuiUi::showNotice(const std::string& message, QSystemTrayIcon::MessageIcon icon) {
    const QString title = QStringLiteral("velkforPC");
    const QString body = QString::fromStdString(message);
    // The hook sees the notice even when there is no tray icon to show it.
    if (noticeHook_) noticeHook_(title, body, icon);
    // Where a notification service runs, Qt hands the notice to it.
    if (tray_) tray_->showMessage(title, body, icon);
}

void VelkGuiUi::SyncEnded(time_t start, int result, bool fromMenu) {
    status_.NoteSync(start, result);
    refreshTray();
    // Only a sync the user asked for in the menu announces its failure; any other shows it through
    // the icon and tooltip alone.
    if (fromMenu && result != 0) showNotice(VelkSyncFailedText(result), QSystemTrayIcon::Warning);
}

void VelkGuiUi::SyncFinished(const PvrxRunSummary* run) {
    // run is null without the PVR extension; then only the icon and tooltip are refreshed.
    if (run) status_.NoteRun(*run);
    refreshTray();
    if (run && run->noteworthy())
        showNotice(VelkRunCountsText(*run, false),
                   run->complete() ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning);
}

void VelkGuiUi::NextSyncChanged(long when) {
    status_.NoteNextSync(when);
    refreshTray();
}

void VelkGuiUi::TrayDelete() {
    if (tray_) tray_->hide();
    tray_.reset();
    // Without this reset the next TrayAdd could find its icon equal to shownIcon_, skip setIcon
    // and show a new tray icon without a picture.
    shownIcon_ = 0;
}

std::unique_ptr<QMenu> VelkGuiUi::BuildTrayMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName("trayMenu130");
    struct Item {
        // 0 marks a separator. TrackTrayMenu also returns 0 for "nothing chosen", so no real
        // command may have that id.
        uint32_t command;
        int textId;
    };
    const Item items[] = {{ID_APP_ABOUT, 4610}, {ID_PREFERENCES, 4611}, {ID_WEBSITE, 4612},
                          {ID_CHECK_VERSION, 4613}, {0, 0},          {ID_SYNC_NOW, 4614},
                          {0, 0},                  {ID_APP_EXIT, 4615}};
    for (const Item& item : items) {
        if (item.command == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(text(item.textId));
        // The id travels with the action; TrackTrayMenu reads it back as the chosen command.
        action->setData(static_cast<uint>(item.command));
        action->setObjectName(QString("command%1").arg(item.command));
        if (item.command == ID_PREFERENCES) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
            menu->setDefaultAction(action);
        }
    }
    return menu;
}

uint32_t VelkGuiUi::TrackTrayMenu() {
    std::unique_ptr<QMenu> menu = BuildTrayMenu();
    if (menuHook_) return menuHook_(*menu);
    QAction* chosen = menu->exec(QCursor::pos());
    // exec gives null when the menu is dismissed. The action belongs to the menu, so its id is
    // read while the menu still exists.
    return chosen ? chosen->data().toUInt() : 0;
}

void VelkGuiUi::showNoTrayNotice() {
    // Shown once in this object's life, even if TrayAdd runs again without a tray.
    if (noTrayNoticeShown_) return;
    noTrayNoticeShown_ = true;
    auto* dialog = new QDialog;
    dialog->setObjectName("noTrayNotice");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("velkforPC");
    auto* label = new QLabel(text(4602), dialog);
    label->setObjectName("noTrayText");
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The Close button has the reject role, so its click arrives as rejected; close then also
    // deletes the dialog through WA_DeleteOnClose.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(label);
    layout->addWidget(buttons);
    // The wrapped text's height at the window's width is the least the window may have; the
    // plain minimum would let a window manager cut the Close button off.
    const int width = std::max(420, layout->minimumSize().width());
    dialog->setMinimumSize(width, layout->totalHeightForWidth(width));
    dialog->resize(dialog->minimumSize());
    noTrayNotice_ = dialog;
    // show, unlike exec, returns at once, so start-up goes on while the window is open.
    dialog->show();
}
