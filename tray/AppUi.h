#pragma once
// What the application object needs from its front end: message boxes, the wizard and the
// preferences sheet, the About box, help, the tray icon's drawing and menu, the PVR
// extension's dialogs. The Qt Widgets front end (tray/GuiUi.h) and the headless one
// (tray/HeadlessUi.h) implement it. Every call comes on the main thread.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class IPvrxChannelAssigner;
class IPvrxDiskFullNotice;
struct PvrxRunSummary;

class IVelkAppUi {
public:
    virtual ~IVelkAppUi() = default;

    // Shows text (UTF-8) with the MB_* kind; returns IDOK, IDYES or IDNO, or 0 when nobody
    // can answer (headless).
    virtual int MessageBox(const std::string& text, unsigned type) = 0;
    // The same under a title of its own (UTF-8); a front end without windows shows the text.
    virtual int TitledMessageBox(const std::string& title, const std::string& text, unsigned type) {
        (void)title;
        return MessageBox(text, type);
    }
    // Runs the setup wizard modally; its result, or 0 when no wizard could be made.
    virtual int RunWizard(const std::string& title) = 0;
    // False for a front end that has no wizard at all (headless): RunWizard then only says
    // how to set up from a terminal.
    virtual bool HasWizard() const { return true; }
    // Runs the preferences sheet modally, the PVR pages behind its own when withPvrPages.
    // onShown runs once the sheet exists, before it is shown. False when no sheet could be made.
    virtual bool RunPreferences(const std::string& title, bool withPvrPages, uint32_t session,
                                const std::function<void()>& onShown) = 0;
    // Tells an open preferences sheet's sync page that a sync finished.
    virtual void NotifySyncPage() = 0;
    virtual void ShowAbout(bool wakeAvailable, const std::string& wakeReason) = 0;
    // Opens a help file; false when it cannot.
    virtual bool OpenHelp(const std::string& path) = 0;
    // Brings the program's windows forward (the refused-menu answer).
    virtual void BringToFront() = 0;
    // A right click on the icon found the menu refused: bring the window that waits forward
    // (and say why, where a front end can).
    virtual void MenuRefused() { BringToFront(); }
    // Ends the main loop (the hidden window was closed).
    virtual void QuitLoop() = 0;

    // Tray icon drawing; `icon` is an icon resource id. False when there is no tray.
    virtual bool TrayAdd(uint32_t icon, const std::string& tip) = 0;
    virtual bool TrayModify(uint32_t icon, const std::string& tip) = 0;
    virtual void TrayDelete() = 0;
    // Shows the tray menu and returns the chosen command id, 0 when none.
    virtual uint32_t TrackTrayMenu() = 0;

    // What the tray tells about syncs and recorder runs (tooltip and desktop notices); a front
    // end without a tray ignores them.
    // A sync this program started has ended: its start, GuidexNow's result (or the
    // reachability test's); fromMenu for the tray's "Sync now".
    virtual void SyncEnded(time_t start, int result, bool fromMenu) {}
    // A successful sync was handled; run is what the PVR run did (null without the PVR extension).
    virtual void SyncFinished(const PvrxRunSummary* run) {}
    // The scheduler's next sync time (0: none scheduled, negative: the schedule cannot be read).
    virtual void NextSyncChanged(long when) {}

    // The PVR extension's questions; null means the headless answers.
    virtual IPvrxChannelAssigner* ChannelAssigner() = 0;
    virtual IPvrxDiskFullNotice* DiskFullNotice() = 0;
};
