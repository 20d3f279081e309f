#include "platform/AdminGroup.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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

namespace {

// The login name the administrator is to add: the hint is read by the user but typed by the
// administrator, in whose shell "$USER" would be the administrator.
std::string LoginName() {
    if (const struct passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return pw->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return "$USER";
}

}  // namespace

std::string VelkAdminGroupHint() {
    switch (VelkAdminGroupMembership()) {
        case VelkGroupMembership::NotMember:
        case VelkGroupMembership::NoGroup: {
            std::string text = VelkLoadStringUtf8(63503);
            const std::string::size_type at = text.find("%s");
            if (at != std::string::npos) text.replace(at, 2, LoginName());
            return text;
        }
        case VelkGroupMembership::NotInSession: return VelkLoadStringUtf8(63504);
        default: return std::string();
    }
}
