/*
 * Keeps the list of icon entries and passes what the tray should look like to the front end.
 * Show() puts an entry into the tray, Change() swaps image and tooltip of the icon already there,
 * and Remove() takes the icon out when the entry had been shown. Other threads reach the list only
 * through SetTrayIcon, which hands the change to the main thread.
 */
#include "tray/TrayIcon.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>

#include "tray/AppUi.h"

namespace {
std::atomic<CVELKTrayIcon*> g_trayIcon{nullptr};
constexpr uint32_t kShownFlags = 7;
}  // namespace

CVELKTrayIcon::CVELKTrayIcon(IVelkAppUi* ui, CVELKTrayWnd::Proc proc) : ui_(ui), window_(std::move(proc)) {}

// Removing the entries can still call the front end, so ui_ must outlive this object.
CVELKTrayIcon::~CVELKTrayIcon() { RemoveAll(); }

CVELKTrayIcon::Entry* CVELKTrayIcon::find(uint32_t id) {
    for (auto& e : entries_)
        if (e->id == id) return e.get();
    return nullptr;
}

bool CVELKTrayIcon::HasEntry(uint32_t id) const {
    for (auto& e : entries_)
        if (e->id == id) return true;
    return false;
}

bool CVELKTrayIcon::Add(uint32_t icon, uint32_t id, const std::string& tip) {
    if (icon == 0 || find(id)) return false;
    if (currentId_ == 0) currentId_ = id;
    auto entry = std::make_unique<Entry>();
    entry->id = id;
    entry->icon = icon;
    // The cut counts bytes, so a longer tip keeps its first 63 bytes.
    entry->tip = tip.substr(0, kMaxTip);
    entries_.push_back(std::move(entry));
    return true;
}

bool CVELKTrayIcon::Show(uint32_t id) {
    Entry* e = find(id);
    if (!e) return false;
    if (ui_) {
        // flags is 0 until the first Show(), which adds the icon; later calls modify it.
        if (e->flags == 0)
            ui_->TrayAdd(e->icon, e->tip);
        else
            ui_->TrayModify(e->icon, e->tip);
    }
    e->flags = kShownFlags;
    shownEntry_ = id;
    return true;
}

bool CVELKTrayIcon::Change(uint32_t id) {
    Entry* e = find(id);
    if (!e) return true;
    // The icon in the tray keeps the current id; only image and tooltip change.
    if (ui_) ui_->TrayModify(e->icon, e->tip);
    shownEntry_ = id;
    return true;
}

bool CVELKTrayIcon::Remove(uint32_t id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->id != id) continue;
        // An entry that was only displayed through Change() has flags 0, so removing it leaves the
        // tray icon in place.
        const bool wasShown = (*it)->flags != 0;
        (*it)->flags = 0;
        if (ui_ && wasShown) ui_->TrayDelete();
        entries_.erase(it);
        if (shownEntry_ == id) shownEntry_ = 0;
        return true;
    }
    return false;
}

void CVELKTrayIcon::RemoveAll() {
    while (!entries_.empty()) Remove(entries_.front()->id);
}

void VelkSetTrayIconObject(CVELKTrayIcon* icon) { g_trayIcon.store(icon); }

void VelkOnMainThread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
        return;
    }
    fn();
}

void SetTrayIcon(uint32_t id) {
    VelkOnMainThread([id] {
        // The pointer is read when the function runs, so a change queued before the helper was
        // withdrawn finds null and does nothing.
        if (CVELKTrayIcon* icon = g_trayIcon.load()) icon->Change(id);
    });
}
