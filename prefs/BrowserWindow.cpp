/*
 * Opens an address in a browser with a temporary profile and tells the property page when that
 * browser has ended. The address is written into a start page inside the profile folder, and the
 * browser command receives only the page's path. A detached thread waits for the process, deletes
 * the folder, lowers the open count and queues the closing message to the application's thread.
 * Failures before that thread starts are logged and return false.
 */
#include "prefs/BrowserWindow.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/MessageSink.h"
#include "platform/Process.h"
#include "prefs/CVELKPropPage.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"

namespace {

// Replaces the default browser choice when set. It is read without a lock, so set it before
// windows are opened from other threads.
VelkBrowserCommand g_command;
// Atomic because the waiting threads lower it while others read it.
std::atomic<int> g_open{0};

bool OnPath(const std::string& name, std::string* found)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // Using <= lets the last entry through: its end is all.size(), and the start after it is one
    // beyond, which ends the loop. Empty entries are skipped.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) {
                *found = candidate;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

// Quotes what goes into the start page's HTML attribute and script.
std::string HtmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        // Each character is replaced in a single pass, so the & of an inserted entity is not
        // escaped again: a&b becomes a&amp;b.
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

bool WritePrivateFile(const std::string& path, const std::string& content)
{
    // O_EXCL makes this fail if the name already exists, and mode 0600 gives access to the owner
    // alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        // write may accept only part of the data, so the loop continues behind what was written.
        done += static_cast<size_t>(n);
    }
    // close can report a late write error, which counts as failure too.
    return ::close(fd) == 0;
}

void RemoveTree(const std::string& dir)
{
    if (dir.empty())
        return;
    // The "--" ends the options, so a folder name starting with a dash is not taken for one.
    velk::RunProcess({"rm", "-rf", "--", dir}, std::chrono::seconds(30));
}

}  // namespace

std::vector<std::string> VelkDefaultBrowserCommand(const std::string& startPage,
                                                   const std::string& profileDir)
{
    const std::string url = "file://" + startPage;
    std::string program;
    if (OnPath("firefox", &program) || OnPath("firefox-esr", &program))
        return {program, "--no-remote", "--new-instance", "--profile", profileDir, url};
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (OnPath(name, &program))
            return {program, "--user-data-dir=" + profileDir, "--no-first-run",
                    "--no-default-browser-check", "--new-window", url};
    // Last resort: xdg-open has no profile option, so the user's own browser and profile are used.
    return {"xdg-open", url};
}

void VelkSetBrowserCommand(VelkBrowserCommand command) { g_command = std::move(command); }

int VelkOpenBrowserCount() { return g_open.load(); }

bool VelkOpenBrowserWindow(CVELKPropPage* page, const std::string& address)
{
    std::string temp = QRTGetTempPath();
    if (temp.empty())
        temp = "/tmp";
    std::string pattern = temp + "/velkforPC-browser-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        GuidexLog(1, "PropAccount: Could not create a browser profile folder in %s!", temp.c_str());
        return false;
    }
    const std::string profile(buffer.data());
    const std::string startPage = profile + "/start.html";
    const std::string escaped = HtmlEscape(address);
    const std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"iso-8859-1\">"
        "<meta http-equiv=\"refresh\" content=\"0; url=" + escaped + "\"></head>"
        "<body><a href=\"" + escaped + "\">velk</a></body></html>\n";
    if (!WritePrivateFile(startPage, html)) {
        GuidexLog(1, "PropAccount: Could not write the browser start page!");
        RemoveTree(profile);
        return false;
    }
    const std::vector<std::string> argv =
        g_command ? g_command(startPage, profile) : VelkDefaultBrowserCommand(startPage, profile);
    velk::ChildProcess child;
    std::string error;
    // An empty command from g_command is treated like a failed start, and the error text is then
    // empty.
    if (argv.empty() || !child.Start(argv, {}, &error)) {
        GuidexLog(1, "PropAccount: Could not start the browser: %s", error.c_str());
        RemoveTree(profile);
        return false;
    }
    const bool handsOver = argv.front() == "xdg-open";
    // Counted before the thread starts, so its decrement cannot come first.
    ++g_open;
    // Becomes null when the page is destroyed, which may happen long before the browser ends.
    QPointer<CVELKPropPage> guard(page);
    std::thread([child = std::move(child), profile, handsOver, guard]() mutable {
        child.WaitForever();
        // xdg-open returns as soon as it handed the page on: leave the start page a while.
        if (handsOver)
            std::this_thread::sleep_for(std::chrono::seconds(60));
        RemoveTree(profile);
        // Lowered before the message is queued, so the page's handler no longer sees this window
        // in VelkOpenBrowserCount.
        --g_open;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [guard] {
                if (guard)
                    guard->OnAppMessage(WM_BROWSER_CLOSED, 0, 0);
            }, Qt::QueuedConnection);
    }).detach();
    return true;
}
