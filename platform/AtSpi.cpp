/*
 * Presses a button in another program's window by walking the accessibility tree over D-Bus, with
 * libdbus bound at run time. AtspiPressButton finds the accessibility bus, through the session bus
 * if need be, then goes from the registry's root to applications, their windows and the controls
 * below. A step is one blocking Bus::call whose result goes into a Reply, and the read helpers
 * copy values out before that Reply frees the message. Both connections share one deadline; after
 * it calls return null, which the helpers turn into empty results, so the loops run out.
 */
#include "platform/AtSpi.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace velk {
namespace {

// libdbus is loaded when first needed, so nothing of ours needs it to start. Its handles are
// opaque; its message iterator is a plain struct of 72 bytes, held here in a larger buffer.
struct DBusConnection;
struct DBusMessage;
// Filled in by libdbus, so it must be at least as large and as strictly aligned as the library's
// own iterator. It is passed by value, which lets a helper move its copy without moving the
// caller's.
struct alignas(16) Iter {
    unsigned char bytes[256];
};

// D-Bus type codes are the ASCII characters of its signatures; 0 ends an argument list and is also
// what an iterator reports at its end.
constexpr int kTypeInvalid = 0;
constexpr int kTypeInt32 = 'i';
constexpr int kTypeUint32 = 'u';
constexpr int kTypeBoolean = 'b';
constexpr int kTypeString = 's';
constexpr int kTypeObjectPath = 'o';
constexpr int kTypeArray = 'a';
constexpr int kTypeStruct = 'r';
constexpr int kTypeVariant = 'v';
constexpr uint32_t kRolePushButton = 43;

// The signatures must match libdbus exactly, since bind casts whatever dlsym finds to the field's
// type. The pointers may be used only while loaded is true.
struct DBusApi {
    bool loaded = false;
    DBusConnection* (*openPrivate)(const char*, void*) = nullptr;
    unsigned (*busRegister)(DBusConnection*, void*) = nullptr;
    void (*close)(DBusConnection*) = nullptr;
    void (*unrefConnection)(DBusConnection*) = nullptr;
    void (*setExitOnDisconnect)(DBusConnection*, unsigned) = nullptr;
    DBusMessage* (*newMethodCall)(const char*, const char*, const char*, const char*) = nullptr;
    unsigned (*appendArgs)(DBusMessage*, int, ...) = nullptr;
    DBusMessage* (*sendAndBlock)(DBusConnection*, DBusMessage*, int, void*) = nullptr;
    void (*unrefMessage)(DBusMessage*) = nullptr;
    unsigned (*iterInit)(DBusMessage*, Iter*) = nullptr;
    unsigned (*iterNext)(Iter*) = nullptr;
    int (*iterType)(Iter*) = nullptr;
    void (*iterRecurse)(Iter*, Iter*) = nullptr;
    void (*iterBasic)(Iter*, void*) = nullptr;
};

template <typename F>
bool bind(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(::dlsym(lib, name));
    return fn != nullptr;
}

const DBusApi& dbus() {
    static DBusApi a;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        // The chain stops at the first missing symbol and leaves the later pointers null, so
        // loaded is true only with a full table.
        a.loaded = bind(lib, "dbus_connection_open_private", a.openPrivate) &&
                   bind(lib, "dbus_bus_register", a.busRegister) &&
                   bind(lib, "dbus_connection_close", a.close) &&
                   bind(lib, "dbus_connection_unref", a.unrefConnection) &&
                   bind(lib, "dbus_connection_set_exit_on_disconnect", a.setExitOnDisconnect) &&
                   bind(lib, "dbus_message_new_method_call", a.newMethodCall) &&
                   bind(lib, "dbus_message_append_args", a.appendArgs) &&
                   bind(lib, "dbus_connection_send_with_reply_and_block", a.sendAndBlock) &&
                   bind(lib, "dbus_message_unref", a.unrefMessage) &&
                   bind(lib, "dbus_message_iter_init", a.iterInit) &&
                   bind(lib, "dbus_message_iter_next", a.iterNext) &&
                   bind(lib, "dbus_message_iter_get_arg_type", a.iterType) &&
                   bind(lib, "dbus_message_iter_recurse", a.iterRecurse) &&
                   bind(lib, "dbus_message_iter_get_basic", a.iterBasic);
        // Optional, thus not part of loaded. It runs inside call_once, before dbus() hands out the
        // table and a connection can be opened.
        if (auto init = reinterpret_cast<unsigned (*)()>(::dlsym(lib, "dbus_threads_init_default")))
            init();
    });
    return a;
}

using Clock = std::chrono::steady_clock;

// A reference to an accessible object: its owner on the bus and its object path.
struct Ref {
    std::string bus;
    std::string path;
};

class Bus {
public:
    Bus(const std::string& address, Clock::time_point deadline) : deadline_(deadline) {
        if (address.empty() || !dbus().loaded) return;
        // A private connection is not shared with other libdbus users in the process, so closeNow
        // may close it; libdbus forbids that for shared ones.
        conn_ = dbus().openPrivate(address.c_str(), nullptr);
        if (!conn_) return;
        // With this switched on, libdbus would end the whole process when the bus goes away.
        dbus().setExitOnDisconnect(conn_, 0);
        // A bus accepts other messages only after this registration.
        if (!dbus().busRegister(conn_, nullptr)) closeNow();
    }
    ~Bus() { closeNow(); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    bool ok() const { return conn_ != nullptr; }
    bool expired() const { return Clock::now() >= deadline_; }

    // Calls a method with up to one string and one int argument; null on error or timeout.
    DBusMessage* call(const Ref& to, const char* iface, const char* method, const char* s1 = nullptr,
                      const char* s2 = nullptr, const int32_t* i1 = nullptr) {
        if (!conn_ || expired()) return nullptr;
        DBusMessage* m = dbus().newMethodCall(to.bus.c_str(), to.path.c_str(), iface, method);
        if (!m) return nullptr;
        bool args = true;
        if (s1) args = args && dbus().appendArgs(m, kTypeString, &s1, kTypeInvalid);
        if (s2) args = args && dbus().appendArgs(m, kTypeString, &s2, kTypeInvalid);
        if (i1) args = args && dbus().appendArgs(m, kTypeInt32, i1, kTypeInvalid);
        DBusMessage* reply = nullptr;
        if (args) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            // No call waits longer than a second, so one hung program cannot use up a longer
            // bound: with 5000 ms left the timeout is 1000, with 300 it is 300, and with nothing
            // left it is 1.
            int timeout = static_cast<int>(std::clamp<long long>(left.count(), 1, 1000));
            reply = dbus().sendAndBlock(conn_, m, timeout, nullptr);
        }
        dbus().unrefMessage(m);
        return reply;
    }

private:
    void closeNow() {
        if (!conn_) return;
        dbus().close(conn_);
        dbus().unrefConnection(conn_);
        conn_ = nullptr;
    }
    DBusConnection* conn_ = nullptr;
    Clock::time_point deadline_;
};

// Owns a reply and reads its first argument.
class Reply {
public:
    // A reply without arguments leaves valid_ false; first() may be read only when it is true.
    explicit Reply(DBusMessage* m) : m_(m) {
        if (m_) valid_ = dbus().iterInit(m_, &it_);
    }
    ~Reply() {
        if (m_) dbus().unrefMessage(m_);
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    bool valid() const { return valid_; }
    Iter& first() { return it_; }

private:
    DBusMessage* m_;
    Iter it_{};
    bool valid_ = false;
};

// Unwraps variants down to the value.
Iter unwrap(Iter it) {
    while (dbus().iterType(&it) == kTypeVariant) {
        Iter inner{};
        dbus().iterRecurse(&it, &inner);
        it = inner;
    }
    return it;
}

bool readString(Iter it, std::string* out) {
    it = unwrap(it);
    int t = dbus().iterType(&it);
    if (t != kTypeString && t != kTypeObjectPath) return false;
    const char* s = nullptr;
    // The string belongs to the message, so it is copied into out while the Reply still holds it.
    dbus().iterBasic(&it, &s);
    *out = s ? s : "";
    return true;
}

bool readUint(Iter it, uint32_t* out) {
    it = unwrap(it);
    int t = dbus().iterType(&it);
    // All three types are 32 bits wide in libdbus, booleans included, so one uint32_t can receive
    // them.
    if (t != kTypeUint32 && t != kTypeInt32 && t != kTypeBoolean) return false;
    uint32_t v = 0;
    dbus().iterBasic(&it, &v);
    *out = v;
    return true;
}

// An array of (so) references.
std::vector<Ref> readRefs(Iter it) {
    std::vector<Ref> refs;
    if (dbus().iterType(&it) != kTypeArray) return refs;
    Iter elem{};
    dbus().iterRecurse(&it, &elem);
    while (dbus().iterType(&elem) == kTypeStruct) {
        Iter field{};
        dbus().iterRecurse(&elem, &field);
        Ref r;
        // The fields come in order, bus name then path, and iterNext steps between them; an
        // element that lacks either is dropped.
        if (readString(field, &r.bus) && dbus().iterNext(&field) && readString(field, &r.path))
            refs.push_back(r);
        if (!dbus().iterNext(&elem)) break;
    }
    return refs;
}

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

std::vector<Ref> children(Bus& bus, const Ref& of) {
    Reply r(bus.call(of, kAccessible, "GetChildren"));
    return r.valid() ? readRefs(r.first()) : std::vector<Ref>{};
}

// Properties.Get answers with a variant, which readString unwraps. An empty result means either no
// name or a failed call.
std::string name(Bus& bus, const Ref& of) {
    Reply r(bus.call(of, "org.freedesktop.DBus.Properties", "Get", kAccessible, "Name"));
    std::string s;
    if (r.valid()) readString(r.first(), &s);
    return s;
}

uint32_t role(Bus& bus, const Ref& of) {
    Reply r(bus.call(of, kAccessible, "GetRole"));
    uint32_t v = 0;
    if (r.valid()) readUint(r.first(), &v);
    return v;
}

// 0 stands for a failed lookup; the caller compares only with a nonzero pid, so a failure never
// matches.
uint32_t pidOf(Bus& bus, const std::string& owner) {
    Reply r(bus.call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", owner.c_str()));
    uint32_t v = 0;
    if (r.valid()) readUint(r.first(), &v);
    return v;
}

// Toolkits mark the access key in the label ("&OK", "_OK"); the accessible name may keep it.
bool sameLabel(std::string label, const std::string& wanted) {
    // The exact test comes first so that a wanted name which itself contains '&' or '_' can match;
    // after it, "_OK" is reduced to "OK".
    if (label == wanted) return true;
    label.erase(std::remove_if(label.begin(), label.end(), [](char c) { return c == '&' || c == '_'; }),
                label.end());
    return label == wanted;
}

bool pressIn(Bus& bus, const Ref& window, const std::string& buttonName) {
    // Breadth first below the window; dialogs are small, the bound keeps a huge tree harmless.
    std::deque<Ref> queue(1, window);
    for (int visited = 0; !queue.empty() && visited < 400 && !bus.expired(); ++visited) {
        Ref node = queue.front();
        queue.pop_front();
        // visited is 0 for the window itself, which is not tested as a button. The name is asked
        // only of push buttons, which saves a round trip for other nodes.
        if (visited > 0 && role(bus, node) == kRolePushButton && sameLabel(name(bus, node), buttonName)) {
            const int32_t index = 0;
            Reply r(bus.call(node, "org.a11y.atspi.Action", "DoAction", nullptr, nullptr, &index));
            uint32_t done = 0;
            // The first matching button decides: if its action fails, the search of this window
            // ends with false and AtspiPressButton goes on to the next window.
            return r.valid() && readUint(r.first(), &done) && done != 0;
        }
        for (Ref& c : children(bus, node)) queue.push_back(std::move(c));
    }
    return false;
}

std::string sessionBusAddress() {
    const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (env && *env) return env;
    // No autolaunch: only a bus that is already there.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0)
        return "unix:path=" + std::string(runtime) + "/bus";
    return std::string();
}

std::string accessibilityBusAddress(Clock::time_point deadline) {
    const char* env = std::getenv("AT_SPI_BUS_ADDRESS");
    if (env && *env) return env;
    // This connection serves only to ask for the address and closes on return.
    Bus session(sessionBusAddress(), deadline);
    if (!session.ok()) return std::string();
    Reply r(session.call({"org.a11y.Bus", "/org/a11y/bus"}, "org.a11y.Bus", "GetAddress"));
    std::string address;
    if (r.valid()) readString(r.first(), &address);
    return address;
}

}  // namespace

bool AtspiPressButton(const std::string& windowTitle, uint32_t pid, const std::string& buttonName,
                      std::chrono::milliseconds bound) {
    if (!dbus().loaded) return false;
    const auto deadline = Clock::now() + bound;
    // The same deadline covers the address lookup and the walk, so time spent on the lookup is
    // taken from the bound.
    Bus bus(accessibilityBusAddress(deadline), deadline);
    if (!bus.ok()) return false;
    std::vector<Ref> apps =
        children(bus, {"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"});
    // The window's own program first, when we know it; then the others.
    if (pid != 0)
        std::stable_partition(apps.begin(), apps.end(),
                              [&](const Ref& app) { return pidOf(bus, app.bus) == pid; });
    for (const Ref& app : apps) {
        for (const Ref& window : children(bus, app)) {
            if (bus.expired()) return false;
            // The title must match exactly, unlike the button's label. A window with the right
            // title but no pressed button does not end the search.
            if (name(bus, window) == windowTitle && pressIn(bus, window, buttonName)) return true;
        }
    }
    return false;
}

}  // namespace velk
