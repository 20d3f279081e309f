/*
 * Decides whether this process already has the group's rights, by root or group ids first and by
 * the user and group databases only after that, and turns the answer into a hint text for the
 * user.
 */
#include "platform/AdminGroup.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/Strings.h"

VelkGroupMembership VelkAdminGroupMembership() {
    if (::geteuid() == 0) return VelkGroupMembership::Active;
    const struct group* gr = ::getgrnam(kVelkAdminGroup);
    if (!gr) return VelkGroupMembership::NoGroup;
    // Copied out because getgrnam's result lives in storage that later group lookups may
    // overwrite.
    const gid_t gid = gr->gr_gid;
    // Tested on its own: the list from getgroups need not contain the effective group.
    if (::getegid() == gid) return VelkGroupMembership::Active;
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(n));
        const int got = ::getgroups(n, groups.data());
        for (int i = 0; i < got; ++i)
            if (groups[static_cast<size_t>(i)] == gid) return VelkGroupMembership::Active;
    }
    // The group database may list the user already (adduser since this login).
    gr = ::getgrgid(gid);
    const struct passwd* pw = ::getpwuid(::geteuid());
    if (gr && pw && pw->pw_name) {
        // A user's primary group is often missing from gr_mem, so it is compared separately.
        if (pw->pw_gid == gid) return VelkGroupMembership::NotInSession;
        for (char** m = gr->gr_mem; m && *m; ++m)
            if (std::strcmp(*m, pw->pw_name) == 0) return VelkGroupMembership::NotInSession;
    }
    return VelkGroupMembership::NotMember;
}

std::string VelkAdminGroupHint() {
    switch (VelkAdminGroupMembership()) {
        case VelkGroupMembership::NotMember:
        case VelkGroupMembership::NoGroup: return VelkLoadStringUtf8(63503);
        case VelkGroupMembership::NotInSession: return VelkLoadStringUtf8(63504);
        default: return std::string();
    }
}
