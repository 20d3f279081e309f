// Links and default routes from rtnetlink.
#include "platform/Net.h"

#include <net/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace velk {

namespace {

// Owns one rtnetlink descriptor for its lifetime. Construction does not throw on a socket error,
// so ok() must be checked before Dump.
class NetlinkSocket {
public:
    NetlinkSocket() {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) return;
        // The kernel answers a dump at once; the bound only guards against a stuck socket.
        timeval tv{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_nl local{};
        // nl_pid stays 0, which lets the kernel choose a unique address, so several of these
        // sockets can exist at once.
        local.nl_family = AF_NETLINK;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~NetlinkSocket() {
        if (fd_ >= 0) close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Sends a dump request and hands every answer message to `onMessage`.
    template <typename OnMessage>
    bool Dump(uint16_t type, uint8_t family, uint32_t seq, OnMessage onMessage, std::string* error) {
        // One request brings a series of datagrams, each with several messages. The loops below
        // walk through them until NLMSG_DONE ends the dump, or an error or the receive timeout
        // fails it.
        struct {
            nlmsghdr header;
            rtgenmsg gen;
        } request{};
        // The length counts the header and the one-byte body without the struct's tail padding: 16
        // + 1 = 17 bytes are sent.
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
        request.header.nlmsg_type = type;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = seq;
        request.gen.rtgen_family = family;
        sockaddr_nl kernel{};
        // A zero nl_pid as destination addresses the kernel.
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd_, &request, request.header.nlmsg_len, 0,
                   reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
            if (error) *error = std::string("netlink send: ") + strerror(errno);
            return false;
        }
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            sockaddr_nl from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (error) *error = std::string("netlink receive: ") + strerror(errno);
                return false;
            }
            if (n == 0) {
                if (error) *error = "netlink receive: closed";
                return false;
            }
            if (from.nl_pid != 0) continue;  // only the kernel speaks here
            int len = static_cast<int>(n);
            // NLMSG_OK spelled out: the macro compares the u32 length with our int.
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data());
                 len >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
                 h->nlmsg_len <= static_cast<uint32_t>(len);
                 h = NLMSG_NEXT(h, len)) {
                // Skips answers to another request on this socket; `continue` still steps to the
                // next message through the loop header.
                if (h->nlmsg_seq != seq) continue;
                if (h->nlmsg_type == NLMSG_DONE) return true;
                if (h->nlmsg_type == NLMSG_ERROR) {
                    auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
                    // The kernel reports errors as negative errno values, so -1 is turned into 1
                    // (EPERM) for strerror.
                    if (error) *error = std::string("netlink: ") + strerror(-e->error);
                    return false;
                }
                // `h` points into the receive buffer, which the next recvfrom overwrites, so the
                // callback must copy what it wants to keep.
                onMessage(h);
            }
        }
    }

private:
    int fd_ = -1;
};

// Turns one link message into a NetInterface. The length check comes first because the fixed part
// is read straight from the buffer.
void ParseLink(nlmsghdr* h, std::vector<NetInterface>& links) {
    if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(h));
    NetInterface link;
    link.index = info->ifi_index;
    link.type = info->ifi_type;
    link.up = (info->ifi_flags & IFF_UP) != 0;
    link.running = (info->ifi_flags & IFF_RUNNING) != 0;
    link.loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
    // What remains after the fixed part is the attribute list; RTA_NEXT lowers this count and
    // RTA_OK stops when it no longer covers an attribute.
    int attrLen = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
    for (auto* a = IFLA_RTA(info); RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
        if (a->rta_type == IFLA_IFNAME) {
            const char* name = static_cast<const char*>(RTA_DATA(a));
            size_t max = RTA_PAYLOAD(a);
            // The payload size bounds the search for the terminating NUL, so a name without one
            // does not run into the next attribute.
            link.name.assign(name, strnlen(name, max));
        }
    }
    links.push_back(link);
}

// Adds the outgoing interfaces of a default route to `defaults`. Duplicates are kept here;
// ReadNetSnapshot removes them.
void ParseRoute(nlmsghdr* h, std::vector<int>& defaults) {
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    auto* rt = static_cast<rtmsg*>(NLMSG_DATA(h));
    // A destination prefix of length 0 matches every address, which makes it a default route. The
    // type test drops defaults that lead nowhere, such as unreachable or blackhole routes.
    if (rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST) return;
    if (rt->rtm_family != AF_INET && rt->rtm_family != AF_INET6) return;
    // rtm_table has only 8 bits, so a table such as 1000 does not fit; the RTA_TABLE attribute
    // carries the full number and replaces this value.
    uint32_t table = rt->rtm_table;
    // Hops are held back until all attributes are read, because the table number that decides
    // whether they count may come after them.
    std::vector<int> hops;
    int attrLen = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg)));
    for (auto* a = RTM_RTA(rt); RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
        if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(uint32_t)) {
            memcpy(&table, RTA_DATA(a), sizeof table);
        } else if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
            int oif = 0;
            memcpy(&oif, RTA_DATA(a), sizeof oif);
            hops.push_back(oif);
        } else if (a->rta_type == RTA_MULTIPATH) {
            auto* nh = static_cast<rtnexthop*>(RTA_DATA(a));
            int left = static_cast<int>(RTA_PAYLOAD(a));
            // Each next hop has its own length, since attributes may follow its fixed part. Two
            // hops of 16 bytes take `left` from 32 to 16 to 0. The lower bound on rtnh_len also
            // ensures that every round moves forward.
            while (left >= static_cast<int>(sizeof(rtnexthop)) && nh->rtnh_len >= sizeof(rtnexthop) &&
                   nh->rtnh_len <= left) {
                hops.push_back(nh->rtnh_ifindex);
                left -= RTNH_ALIGN(nh->rtnh_len);
                nh = RTNH_NEXT(nh);
            }
        }
    }
    if (table == RT_TABLE_LOCAL) return;
    // Interface indexes start at 1, so 0 names no interface.
    for (int hop : hops)
        if (hop > 0) defaults.push_back(hop);
}

// compare clips the range to the text's length, so a text shorter than the prefix simply does not
// match: "w" does not start with "ww".
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

}  // namespace

// Fills a local snapshot with two dumps and moves it to `out` only when both succeed, so a failure
// halfway leaves `out` empty. Links and routes are read one after the other, so a change in
// between can leave a route whose interface is not in the list.
bool ReadNetSnapshot(NetSnapshot* out, std::string* error) {
    if (!out) return false;
    *out = NetSnapshot();
    NetlinkSocket sock;
    if (!sock.ok()) {
        if (error) *error = std::string("netlink socket: ") + strerror(errno);
        return false;
    }
    NetSnapshot snap;
    if (!sock.Dump(RTM_GETLINK, AF_UNSPEC, 1, [&](nlmsghdr* h) { ParseLink(h, snap.interfaces); },
                   error))
        return false;
    // A sequence number different from the link dump's lets Dump tell the two sets of answers
    // apart.
    if (!sock.Dump(RTM_GETROUTE, AF_UNSPEC, 2,
                   [&](nlmsghdr* h) { ParseRoute(h, snap.defaultRouteInterfaces); }, error))
        return false;
    // std::unique removes only neighbouring duplicates, hence the sort: 3, 2, 3 becomes 2, 3, 3
    // and then 2, 3.
    std::sort(snap.defaultRouteInterfaces.begin(), snap.defaultRouteInterfaces.end());
    snap.defaultRouteInterfaces.erase(
        std::unique(snap.defaultRouteInterfaces.begin(), snap.defaultRouteInterfaces.end()),
        snap.defaultRouteInterfaces.end());
    *out = std::move(snap);
    return true;
}

// Goes by the link type first and falls back to the name only for types not listed here.
bool IsModemInterface(const NetInterface& link) {
    switch (link.type) {
    case ARPHRD_PPP:
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP:
    case ARPHRD_SLIP6:
    case ARPHRD_CSLIP6:
#ifdef ARPHRD_RAWIP
    // Kernel headers that lack this constant still compile; such links are then recognised by name
    // only.
    case ARPHRD_RAWIP:
#endif
        return true;
    default:
        break;
    }
    // Cellular links often look like Ethernet; their names tell (wwan0, wwp0s20f0u6).
    return StartsWith(link.name, "ppp") || StartsWith(link.name, "ww");
}

// Joins links and default routes by interface index. With eth0 (index 2) up, running and holding
// the default route, and wwan0 (index 3) down, the result is connected, lan and modem all true.
NetConnectedState EvaluateNetSnapshot(const NetSnapshot& snapshot) {
    NetConnectedState state;
    for (const NetInterface& link : snapshot.interfaces) {
        const bool modem = IsModemInterface(link);
        // Set before the checks below, because a modem counts as present even when it is down or
        // has no route.
        if (modem) state.modem = true;
        if (!link.up || !link.running || link.loopback) continue;
        if (std::find(snapshot.defaultRouteInterfaces.begin(), snapshot.defaultRouteInterfaces.end(),
                      link.index) == snapshot.defaultRouteInterfaces.end())
            continue;
        state.connected = true;
        // A connection over a modem alone leaves `lan` false while `connected` is true.
        if (!modem) state.lan = true;
    }
    return state;
}

}  // namespace velk
