#pragma once
// The client's group "velkforpc": it owns the machine hive and the data folder, so its members
// (and root) are the client's administrators. The package's maintainer scripts create it.
#include <string>

inline constexpr const char* kVelkAdminGroup = "velkforpc";

enum class VelkGroupMembership {
    Active,        // this process has the group (or is root)
    NotInSession,  // the user is listed as a member, but this login predates it
    NotMember,
    NoGroup,       // the group does not exist on this machine (not installed as a package)
};

VelkGroupMembership VelkAdminGroupMembership();
// What to tell a user who lacks the rights (UTF-8, from the string tables): how to become a
// member, or that a new login is needed; empty when the process has the group.
std::string VelkAdminGroupHint();
