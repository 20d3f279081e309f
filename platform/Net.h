#pragma once
// The machine's network interfaces and default routes, read through rtnetlink (no extra
// library), and what they mean for "is there a connection, over a LAN or a modem".
// Stateless: every call opens its own netlink socket, so any thread may call it.
#include <string>
#include <vector>

namespace velk {

struct NetInterface {
    int index = 0;
    std::string name;
    unsigned type = 0;       // ARPHRD_* link type
    bool up = false;         // administratively up (IFF_UP)
    bool running = false;    // carrier / operational (IFF_RUNNING or IFF_LOWER_UP)
    bool loopback = false;   // IFF_LOOPBACK
};

struct NetSnapshot {
    std::vector<NetInterface> interfaces;
    // Interface index of every unicast default route (IPv4 and IPv6, all tables but the
    // local one); multipath routes list each next hop's interface.
    std::vector<int> defaultRouteInterfaces;
};

// Reads links and routes from the kernel. False (and `error` set) when netlink cannot be
// used; `out` is then empty.
bool ReadNetSnapshot(NetSnapshot* out, std::string* error = nullptr);

// ppp, wwan and other modem-class links (point-to-point serial, raw-IP cellular).
bool IsModemInterface(const NetInterface& link);

struct NetConnectedState {
    bool connected = false;  // a default route over an interface that is up and running
    bool lan = false;        // ... over an interface that is not a modem
    bool modem = false;      // a modem interface exists (a modem connection is possible)
};
NetConnectedState EvaluateNetSnapshot(const NetSnapshot& snapshot);

}  // namespace velk
