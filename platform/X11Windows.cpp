/*
 * Finds desktop windows by title and reads their titles and process ids through libX11, which is
 * loaded at run time. Open needs the library's function table and stores the connection; the
 * queries return empty results while there is none. Each query puts an ErrorGuard in place and
 * fetches its data with readProperty. FindTopLevelWindows gathers candidate windows first and then
 * compares their titles one by one.
 */
#include "platform/X11Windows.h"

#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace velk {
namespace {

// The few libX11 entry points we use, looked up once.
struct X11Api {
    // True only when every pointer below was found. After a partial failure some are set and
    // others null, so test this before calling through the table.
    bool loaded = false;
    Display* (*xOpenDisplay)(const char*) = nullptr;
    int (*xCloseDisplay)(Display*) = nullptr;
    Window (*xDefaultRootWindow)(Display*) = nullptr;
    Atom (*xInternAtom)(Display*, const char*, Bool) = nullptr;
    int (*xGetWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                             unsigned long*, unsigned long*, unsigned char**) = nullptr;
    Status (*xQueryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    int (*xFree)(void*) = nullptr;
    XErrorHandler (*xSetErrorHandler)(XErrorHandler) = nullptr;
    int (*xSync)(Display*, Bool) = nullptr;
};

// Converts the address from dlsym to the type of the pointer it fills, so the declared signature
// must match the library's function exactly.
template <typename F>
bool bind(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(::dlsym(lib, name));
    return fn != nullptr;
}

// Loading is tried once per process and a failure is remembered. The library is not closed again,
// which keeps the pointers valid until the process ends.
const X11Api& api() {
    static X11Api a;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        // The chain stops at the first missing symbol and leaves loaded false.
        a.loaded = bind(lib, "XOpenDisplay", a.xOpenDisplay) &&
                   bind(lib, "XCloseDisplay", a.xCloseDisplay) &&
                   bind(lib, "XDefaultRootWindow", a.xDefaultRootWindow) &&
                   bind(lib, "XInternAtom", a.xInternAtom) &&
                   bind(lib, "XGetWindowProperty", a.xGetWindowProperty) &&
                   bind(lib, "XQueryTree", a.xQueryTree) && bind(lib, "XFree", a.xFree) &&
                   bind(lib, "XSetErrorHandler", a.xSetErrorHandler) && bind(lib, "XSync", a.xSync);
    });
    return a;
}

// Windows may vanish while we look at them; their BadWindow errors must not end the process.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Ignores X errors for the length of a scope. It needs a loaded library and an open display, and
// must be destroyed before that display is closed.
class ErrorGuard {
public:
    explicit ErrorGuard(Display* d) : d_(d) { previous_ = api().xSetErrorHandler(ignoreErrors); }
    ~ErrorGuard() {
        // Xlib reports errors late. XSync waits until the server has handled all requests sent so
        // far, so their errors still meet the ignoring handler; without it they could reach the
        // previous one, and Xlib's default handler ends the process.
        api().xSync(d_, False);
        api().xSetErrorHandler(previous_);
    }

private:
    Display* d_;
    XErrorHandler previous_ = nullptr;
};

// The property as bytes (8-bit) or 32-bit items widened to long, as Xlib hands them.
bool readProperty(Display* d, Window w, Atom property, Atom type, std::string* bytes,
                  std::vector<unsigned long>* items) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so up to 4 MiB are read. False leaves the property on
    // the window.
    if (api().xGetWindowProperty(d, w, property, 0, 1 << 20, False, type, &actualType,
                                &actualFormat, &count, &after, &data) != Success)
        return false;
    // A type of None means that the window has no such property.
    bool ok = data && actualType != None;
    if (ok && bytes && actualFormat == 8) bytes->assign(reinterpret_cast<char*>(data), count);
    if (ok && items && actualFormat == 32) {
        // Xlib delivers 32-bit items as an array of long, which has 8 bytes per item on 64-bit
        // Linux. Reading them as uint32_t would take every item apart.
        const unsigned long* p = reinterpret_cast<const unsigned long*>(data);
        items->assign(p, p + count);
    }
    // The buffer belongs to Xlib and is released with XFree, whether or not its contents were
    // used.
    if (data) api().xFree(data);
    return ok;
}

}  // namespace

bool X11Available() { return api().loaded; }

X11Desktop::~X11Desktop() { Close(); }

bool X11Desktop::Open(const std::string& displayName) {
    // Drops an earlier connection first, so an object can be reopened; if opening then fails, it
    // stays closed.
    Close();
    std::string name = displayName;
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env) return false;
        name = env;
    }
    if (!api().loaded) return false;
    display_ = api().xOpenDisplay(name.c_str());
    return display_ != nullptr;
}

void X11Desktop::Close() {
    if (display_) api().xCloseDisplay(static_cast<Display*>(display_));
    display_ = nullptr;
}

std::string X11Desktop::NetWmName(unsigned long window) {
    if (!display_) return std::string();
    Display* d = static_cast<Display*>(display_);
    ErrorGuard guard(d);
    std::string text;
    // The result can be ignored, since text stays empty when the property cannot be read.
    readProperty(d, window, api().xInternAtom(d, "_NET_WM_NAME", False),
                 api().xInternAtom(d, "UTF8_STRING", False), &text, nullptr);
    return text;
}

std::string X11Desktop::WmName(unsigned long window) {
    if (!display_) return std::string();
    Display* d = static_cast<Display*>(display_);
    ErrorGuard guard(d);
    std::string text;
    // Any type is accepted here, and the bytes come back in the encoding the property uses,
    // without conversion.
    readProperty(d, window, XA_WM_NAME, AnyPropertyType, &text, nullptr);
    return text;
}

uint32_t X11Desktop::WindowPid(unsigned long window) {
    if (!display_) return 0;
    Display* d = static_cast<Display*>(display_);
    ErrorGuard guard(d);
    std::vector<unsigned long> items;
    // A property of another type or format leaves items empty, which also counts as no pid.
    if (!readProperty(d, window, api().xInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, nullptr,
                      &items) ||
        items.empty())
        return 0;
    return static_cast<uint32_t>(items[0]);
}

// A missing title reads as "", so an empty search title matches any window that lacks one of the
// two.
bool X11Desktop::titled(unsigned long window, const std::string& title) {
    return NetWmName(window) == title || WmName(window) == title;
}

std::vector<unsigned long> X11Desktop::FindTopLevelWindows(const std::string& title) {
    std::vector<unsigned long> found;
    if (!display_) return found;
    Display* d = static_cast<Display*>(display_);
    std::vector<unsigned long> candidates;
    {
        // Covers only the collecting of candidates; the title checks further down run under the
        // guards of NetWmName and WmName.
        ErrorGuard guard(d);
        Window root = api().xDefaultRootWindow(d);
        std::vector<unsigned long> clients;
        readProperty(d, root, api().xInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, nullptr,
                     &clients);
        candidates = clients;
        // Without a window manager the clients are the root's children; under a reparenting
        // one they sit one level below their frames.
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (api().xQueryTree(d, root, &r, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) {
                candidates.push_back(children[i]);
                Window *inner = nullptr;
                unsigned int m = 0;
                // A child may have vanished since the first query. The call then fails and the
                // loop goes on with the next one.
                if (api().xQueryTree(d, children[i], &r, &parent, &inner, &m)) {
                    candidates.insert(candidates.end(), inner, inner + m);
                    if (inner) api().xFree(inner);
                }
            }
            if (children) api().xFree(children);
        }
    }
    for (unsigned long w : candidates)
        if (std::find(found.begin(), found.end(), w) == found.end() && titled(w, title))
            found.push_back(w);
    return found;
}

}  // namespace velk
