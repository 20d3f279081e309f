#pragma once
// The tray icon helper: a list of icon entries (id, icon, tooltip, shown flag) of which the
// icon in the tray always carries the first id added, and the hidden window that receives the
// program's messages. Drawing goes through the front end (IVelkAppUi); without a tray the
// entries are kept all the same. Main thread only, except SetTrayIcon (see below).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IVelkAppUi;

// The hidden main window: the message table of the program. Messages reach it through the
// main-loop sink; `proc` is the table (CVELKApp::WindowProc).
class CVELKTrayWnd {
public:
    using Proc = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;
    explicit CVELKTrayWnd(Proc proc) : proc_(std::move(proc)) {}
    intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
        return proc_ ? proc_(msg, wParam, lParam) : 0;
    }

private:
    Proc proc_;
};

class CVELKTrayIcon {
public:
    static constexpr size_t kMaxTip = 63;

    CVELKTrayIcon(IVelkAppUi* ui, CVELKTrayWnd::Proc proc);
    ~CVELKTrayIcon();
    CVELKTrayIcon(const CVELKTrayIcon&) = delete;
    CVELKTrayIcon& operator=(const CVELKTrayIcon&) = delete;

    // False when the id exists or icon is 0; the first id ever added becomes the current id.
    bool Add(uint32_t icon, uint32_t id, const std::string& tip);
    // Puts the entry into the tray (first time) or updates it; false for an unknown id.
    bool Show(uint32_t id);
    // The tray icon takes the entry's image and tooltip; an unknown id is ignored. True.
    bool Change(uint32_t id);
    bool Remove(uint32_t id);
    void RemoveAll();

    uint32_t CurrentId() const { return currentId_; }
    // The entry the tray shows now (0 before anything is shown).
    uint32_t ShownEntry() const { return shownEntry_; }
    bool HasEntry(uint32_t id) const;
    size_t EntryCount() const { return entries_.size(); }
    CVELKTrayWnd& Window() { return window_; }

private:
    struct Entry {
        uint32_t id = 0;
        uint32_t icon = 0;
        std::string tip;
        uint32_t flags = 0;  // 0 not shown, 7 shown
    };
    Entry* find(uint32_t id);

    IVelkAppUi* ui_;
    CVELKTrayWnd window_;
    std::vector<std::unique_ptr<Entry>> entries_;
    uint32_t currentId_ = 0;
    uint32_t shownEntry_ = 0;
};

// Runs fn on the main thread: at once when called there (or without a Qt application),
// else queued to it. What fn touches must still be there when it runs.
void VelkOnMainThread(std::function<void()> fn);

// Calls Change(id) on the process's icon helper when it exists. May be called from the
// initial-sync thread: the change is then handed to the main thread.
void SetTrayIcon(uint32_t id);
// The process's icon helper (set by the application object).
void VelkSetTrayIconObject(CVELKTrayIcon* icon);
