#pragma once
// A fake interface table for the connectivity functions, so that service requests in tests
// do not depend on the machine's network. Installed for the life of the object.
//
//   velktest::ScopedNetTable net(velktest::ScopedNetTable::Lan());
#include <utility>

#include "sync/Connectivity.h"

namespace velktest {

class ScopedNetTable {
public:
    explicit ScopedNetTable(velk::NetSnapshot snapshot, bool readable = true) {
        QRTSetNetSnapshotSource([snapshot = std::move(snapshot), readable](velk::NetSnapshot* out) {
            if (!readable) return false;
            *out = snapshot;
            return true;
        });
    }
    ~ScopedNetTable() { QRTSetNetSnapshotSource(nullptr); }
    ScopedNetTable(const ScopedNetTable&) = delete;
    ScopedNetTable& operator=(const ScopedNetTable&) = delete;

    static velk::NetInterface Link(int index, const char* name, unsigned type = 1, bool up = true,
                                   bool running = true) {
        velk::NetInterface link;
        link.index = index;
        link.name = name;
        link.type = type;
        link.up = up;
        link.running = running;
        link.loopback = (type == 772);
        return link;
    }
    // Loopback plus eth0 with the default route.
    static velk::NetSnapshot Lan() {
        velk::NetSnapshot s;
        s.interfaces = {Link(1, "lo", 772), Link(2, "eth0")};
        s.defaultRouteInterfaces = {2};
        return s;
    }
    // Loopback and eth0 without any default route.
    static velk::NetSnapshot Offline() {
        velk::NetSnapshot s;
        s.interfaces = {Link(1, "lo", 772), Link(2, "eth0")};
        return s;
    }
    // Loopback and a dialled ppp0 with the default route.
    static velk::NetSnapshot Dialled() {
        velk::NetSnapshot s;
        s.interfaces = {Link(1, "lo", 772), Link(3, "ppp0", 512)};
        s.defaultRouteInterfaces = {3};
        return s;
    }
};

}  // namespace velktest
