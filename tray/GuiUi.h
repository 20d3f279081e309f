#pragma once
// The Qt Widgets front end: the tray icon (QSystemTrayIcon) and its menu, message boxes, the
// setup wizard and the preferences sheet of velk4pcPreferences with the two PVR pages, the
// About box, the help pages, the channel dialog and the disk-full notice. Without a tray
// (and under the offscreen platform) it says once, in a window the user can close, how to
// open the preferences. GUI thread only, except DiskFullNotice's call (see there).
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

#include "tray/AppUi.h"
#include "tray/TrayStatus.h"
#include "tray/pvr/ui/ChannelDialog.h"

class CVELKPreferences;
class QDialog;
class QMenu;
class QWidget;

// The disk-full notice: the worker thread hands the box to the GUI thread and waits until the
// user closed it, or until the program quits.
class VelkGuiDiskFullNotice final : public IPvrxDiskFullNotice {
public:
    VelkGuiDiskFullNotice();
    ~VelkGuiDiskFullNotice() override;
    void ShowDiskFullNotice() override;
    // Releases a waiting worker (at shut-down) and closes the box.
    void Release();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

class VelkGuiUi final : public IVelkAppUi {
public:
    // Test seams (GUI thread): answer message boxes, the wizard and the menu without showing them.
    using PromptHook = std::function<int(const std::string& text, unsigned type)>;
    using WizardHook = std::function<int(const std::string& title)>;
    using MenuHook = std::function<uint32_t(QMenu& menu)>;
    using PreferencesHook = std::function<void(CVELKPreferences& sheet)>;
    using NoticeHook = std::function<void(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon)>;

    VelkGuiUi(std::atomic<bool>* channelDialogOpen);
    ~VelkGuiUi() override;

    void SetPromptHook(PromptHook hook) { promptHook_ = std::move(hook); }
    void SetWizardHook(WizardHook hook) { wizardHook_ = std::move(hook); }
    void SetMenuHook(MenuHook hook) { menuHook_ = std::move(hook); }
    // Runs instead of the sheet's DoModal (the sheet is made all the same).
    void SetPreferencesHook(PreferencesHook hook) { preferencesHook_ = std::move(hook); }
    // Sees every desktop notice as it goes to QSystemTrayIcon::showMessage.
    void SetNoticeHook(NoticeHook hook) { noticeHook_ = std::move(hook); }

    int MessageBox(const std::string& text, unsigned type) override;
    int TitledMessageBox(const std::string& title, const std::string& text, unsigned type) override;
    int RunWizard(const std::string& title) override;
    bool RunPreferences(const std::string& title, bool withPvrPages, uint32_t session,
                        const std::function<void()>& onShown) override;
    void NotifySyncPage() override;
    void ShowAbout(bool wakeAvailable, const std::string& wakeReason) override;
    bool OpenHelp(const std::string& path) override;
    void BringToFront() override;
    void MenuRefused() override;
    void QuitLoop() override;
    bool TrayAdd(uint32_t icon, const std::string& tip) override;
    bool TrayModify(uint32_t icon, const std::string& tip) override;
    void TrayDelete() override;
    uint32_t TrackTrayMenu() override;
    void SyncEnded(time_t start, int result, bool fromMenu) override;
    void SyncFinished(const PvrxRunSummary* run) override;
    void NextSyncChanged(long when) override;
    IPvrxChannelAssigner* ChannelAssigner() override { return &assigner_; }
    IPvrxDiskFullNotice* DiskFullNotice() override { return &notice_; }

    // The window that says how to reach the preferences without a tray (null when not shown).
    QWidget* NoTrayNotice() const { return noTrayNotice_.data(); }
    QSystemTrayIcon* Tray() const { return tray_.get(); }
    // The icon the tray shows: IDI_TRAY_FAILED in place of IDI_TRAY_IDLE after a failed sync
    // (0 before the icon is made).
    uint32_t ShownIcon() const { return shownIcon_; }
    // Builds the tray menu (what TrackTrayMenu shows).
    static std::unique_ptr<QMenu> BuildTrayMenu();

private:
    void showNoTrayNotice();
    static void leaveTrayIconFree(QDialog* dialog);
    // The icon for the program's entry and the last sync, and the entry's tip with the status
    // lines below it.
    void refreshTray();
    void showNotice(const std::string& text, QSystemTrayIcon::MessageIcon icon);

    std::atomic<bool> quitting_{false};
    VelkGuiChannelAssigner assigner_;
    VelkGuiDiskFullNotice notice_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QPointer<QWidget> noTrayNotice_;
    bool noTrayNoticeShown_ = false;
    CVELKPreferences* openSheet_ = nullptr;
    bool menuRefusalTold_ = false;  // for the sheet now open
    PromptHook promptHook_;
    WizardHook wizardHook_;
    MenuHook menuHook_;
    PreferencesHook preferencesHook_;
    NoticeHook noticeHook_;
    VelkTrayStatus status_;
    uint32_t entryIcon_ = 0;  // the entry the program shows (idle or syncing)
    uint32_t shownIcon_ = 0;
    std::string iconTip_;
};
