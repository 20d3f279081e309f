// Connection state from the interface table, the older host-name test, and dial-up through
// the configured commands.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/Process.h"
#include "sync/Connectivity.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"

namespace {

// Guards the two replaceable functions below, which may be set on one thread while another is
// using them.
std::mutex gSeamMutex;
QRTNetSnapshotSource gSnapshotSource;
QRTHostResolver gResolver;

// pppd or nmcli may take a while to bring a line up; a hung command must not hang the client.
constexpr std::chrono::seconds kDialBound(120);

// The function is copied under the lock but called after its release, so a slow source holds up
// nobody and may itself call the setters without deadlock. ResolveHost does the same.
bool ReadSnapshot(velk::NetSnapshot* snapshot) {
    QRTNetSnapshotSource source;
    {
        std::lock_guard<std::mutex> lock(gSeamMutex);
        source = gSnapshotSource;
    }
    if (source) return source(snapshot);
    return velk::ReadNetSnapshot(snapshot);
}

std::vector<std::string> ResolveHost(const std::string& hostName) {
    QRTHostResolver resolver;
    {
        std::lock_guard<std::mutex> lock(gSeamMutex);
        resolver = gResolver;
    }
    if (resolver) return resolver(hostName);

    std::vector<std::string> addresses;
    addrinfo hints{};
    // Restricted to IPv4, because FirstByte can read nothing else.
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &list) != 0) return addresses;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {0};
        auto* sin = reinterpret_cast<sockaddr_in*>(ai->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) addresses.emplace_back(text);
    }
    freeaddrinfo(list);
    return addresses;
}

// The first byte of a dotted IPv4 address, or -1.
int FirstByte(const std::string& address) {
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) return -1;
    // The address is in network byte order; after ntohl its first byte is the topmost, so the
    // shift by 24 leaves 0 to 255. A loopback address gives 127.
    return static_cast<int>(ntohl(a.s_addr) >> 24);
}

// Returns 1 only when the configured command ran and ended with exit code 0. A command that is not
// configured gives 0 without a log line.
int RunDialCommand(const char* setting) {
    const std::string command = QRTGetInstallSetting(setting);
    if (command.empty()) return 0;
    std::vector<std::string> words;
    std::string error;
    if (!velk::SplitCommandLine(command, &words, &error) || words.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "AutoDial: Invalid %s setting: %s", setting, error.c_str());
        return 0;
    }
    velk::ExitStatus status;
    if (!velk::RunProcess(words, kDialBound, &status, nullptr, &error)) {
        GuidexLog(GUIDEX_LOG_ERROR, "AutoDial: %s could not be run or did not finish: %s", setting, error.c_str());
        return 0;
    }
    // `exited` is tested first because the code alone does not show that the command ended
    // normally.
    if (!status.exited || status.code != 0) {
        GuidexLog(GUIDEX_LOG_ERROR, "AutoDial: %s failed with exit code %d", setting, status.code);
        return 0;
    }
    return 1;
}

}  // namespace

void QRTSetNetSnapshotSource(QRTNetSnapshotSource source) {
    std::lock_guard<std::mutex> lock(gSeamMutex);
    gSnapshotSource = std::move(source);
}

void QRTSetHostResolver(QRTHostResolver resolver) {
    std::lock_guard<std::mutex> lock(gSeamMutex);
    gResolver = std::move(resolver);
}

// A table that cannot be read gives the default state. `tableRead` lets the caller tell that apart
// from a table that was read and shows no connection.
velk::NetConnectedState QRTGetConnectedState(bool* tableRead) {
    velk::NetSnapshot snapshot;
    bool ok = ReadSnapshot(&snapshot);
    if (tableRead) *tableRead = ok;
    return ok ? velk::EvaluateNetSnapshot(snapshot) : velk::NetConnectedState();
}

int QRTHasInternetConnect() { return QRTGetConnectedState().connected ? 1 : 0; }

int QRTHasInternetConnectLan() {
    return QRTGetConnectedState().lan ? INTERNET_CONNECTION_LAN : 0;
}

int QRTHasInternetConnectModem() {
    if (QRTGetConnectedState().modem) return INTERNET_CONNECTION_MODEM;
    // A configured dial command is a modem connection that can be made.
    return QRTGetInstallSetting("dialCommand").empty() ? 0 : INTERNET_CONNECTION_MODEM;
}

int AutoDialUp() { return RunDialCommand("dialCommand"); }

int AutoDialDown() { return RunDialCommand("hangupCommand"); }

bool IsInternetConnected() {
    bool tableRead = false;
    velk::NetConnectedState state = QRTGetConnectedState(&tableRead);
    // The interface table decides whenever it can be read; the steps below are only the fallback.
    if (tableRead) return state.connected;

    QRTRegKey key;
    uint32_t autodial = 0;
    if (key.open(HKEY_LOCAL_MACHINE, kInternetSettingsKey, false))
        autodial = key.queryDWORD("EnableAutodial", 0);
    key.close();
    // Also reached when the key cannot be opened, as `autodial` then keeps its 0. Without autodial
    // the unknown state counts as connected, and the transfer itself will show whether it is.
    if (autodial == 0) return true;

    // Zero-filled and passed one byte short, so the name stays terminated even if it is cut.
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    for (const std::string& address : ResolveHost(name)) {
        int first = FirstByte(address);
        // Leaves out unreadable addresses (-1), those starting with 0, and loopback (127); one
        // other address is enough.
        if (first > 0 && first != 127) return true;
    }
    return false;
}
