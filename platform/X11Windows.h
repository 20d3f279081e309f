#pragma once
// Finding top-level windows of the X11 desktop by title. libX11 is loaded when first needed,
// so programs linking this run (and load) on machines without a display or without libX11.
// Each object has its own connection and belongs to one thread. While it reads window
// properties it puts in an X error handler that ignores errors of vanished windows; that
// handler is process-wide, so an Xlib user on another thread loses its own errors meanwhile.
#include <cstdint>
#include <string>
#include <vector>

namespace velk {

// One connection to the display named by $DISPLAY (or the given name).
class X11Desktop {
public:
    X11Desktop() = default;
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // False when there is no display name, libX11 cannot be loaded or the display refuses.
    bool Open(const std::string& displayName = std::string());
    bool IsOpen() const { return display_ != nullptr; }
    void Close();

    // Top-level windows whose EWMH title (_NET_WM_NAME, UTF-8) or X title (WM_NAME) equals
    // `title` exactly: the window manager's client list when it keeps one, and the
    // children of the root window and of their frames.
    std::vector<unsigned long> FindTopLevelWindows(const std::string& title);
    // The window's titles ("" when it has none).
    std::string NetWmName(unsigned long window);
    std::string WmName(unsigned long window);
    // The window's _NET_WM_PID, or 0.
    uint32_t WindowPid(unsigned long window);

private:
    bool titled(unsigned long window, const std::string& title);
    void* display_ = nullptr;
};

// True when libX11 can be loaded here.
bool X11Available();

}  // namespace velk
