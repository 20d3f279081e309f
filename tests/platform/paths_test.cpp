/*
 * Checks how the program's files and folders are derived from the environment. With a root set, as
 * TempRoot does, the paths below it mirror a whole installation; without one, the XDG variables,
 * TMPDIR and fixed system folders decide. The variables belong to the whole process, so a test
 * that sets them has to clear them again.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/TempRoot.h"

TEST(Paths, EverythingLivesBelowTheRoot) {
    velktest::TempRoot root;
    const std::string r = root.path();
    EXPECT_EQ(VelkInstallRoot(), r);
    EXPECT_EQ(VelkMachineHiveFile(), r + "/etc/velkforPC/system.reg");
    EXPECT_EQ(VelkUserHiveFile(), r + "/home/.config/velkforPC/user.reg");
    EXPECT_EQ(VelkDefaultCommonAppData(), r + "/var/lib");
    EXPECT_EQ(VelkDefaultDataDir(), r + "/var/lib/velkforPC");
    EXPECT_EQ(VelkDefaultUserAppData(), r + "/home/.config");
    EXPECT_EQ(VelkDefaultTempDir(), r + "/tmp");
    EXPECT_EQ(VelkInstanceLockFile(), r + "/var/lib/velkforPC/velkforPC.lock");
    EXPECT_EQ(VelkEngineStateDir(), r + "/var/lib/velkforPC-engine");
}

TEST(Paths, WithoutARootTheUsualPlaces) {
    velktest::TempRoot root;  // restores the variable afterwards
    ::unsetenv("VELKFORPC_ROOT");
    ::setenv("XDG_CONFIG_HOME", "/home/u/.cfg/", 1);
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    ::setenv("XDG_STATE_HOME", "/home/u/.st", 1);
    ::setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(VelkInstallRoot(), "");
    EXPECT_EQ(VelkMachineHiveFile(), "/etc/velkforPC/system.reg");
    // XDG_CONFIG_HOME was given with a slash at its end, which must not turn into a double slash
    // in the path.
    EXPECT_EQ(VelkUserHiveFile(), "/home/u/.cfg/velkforPC/user.reg");
    EXPECT_EQ(VelkDefaultCommonAppData(), "/var/lib");
    EXPECT_EQ(VelkDefaultTempDir(), "/var/tmp");
    // The lock is where every user of the installation meets it, not in a per-user folder.
    EXPECT_EQ(VelkInstanceLockFile(), "/var/lib/velkforPC/velkforPC.lock");
    // Without a root the engine's state goes to the user's state folder, not beside the data
    // folder as in the test above.
    EXPECT_EQ(VelkEngineStateDir(), "/home/u/.st/velkforPC");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", "/tmp/systemd-private-x", 1);
    // Neither the missing runtime folder nor the other TMPDIR moves the lock. Two processes with
    // different environments have to arrive at the same file, or the lock would not keep them
    // apart.
    EXPECT_EQ(VelkInstanceLockFile(), "/var/lib/velkforPC/velkforPC.lock");
    // A data folder passed in takes the lock with it, and its trailing slash is not doubled.
    EXPECT_EQ(VelkInstanceLockFile("/srv/tv/velkforPC/"), "/srv/tv/velkforPC/velkforPC.lock");
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"}) ::unsetenv(v);
}

TEST(Paths, ResourceFolder) {
    ::setenv("VELK_RES_DIR", "/opt/res/", 1);
    EXPECT_EQ(VelkResourceDir(), "/opt/res");
    ::unsetenv("VELK_RES_DIR");
    struct stat st;
    // With the variable gone, the default has to be a folder that exists where the tests run.
    EXPECT_EQ(::stat((VelkResourceDir()).c_str(), &st), 0) << VelkResourceDir();
}

TEST(Paths, MakeDirsMakesParents) {
    velktest::TempRoot root;
    EXPECT_TRUE(VelkMakeDirs(root.file("a/b/c")));
    // The second call finds the whole path in place and must still report success, so callers need
    // not check first.
    EXPECT_TRUE(VelkMakeDirs(root.file("a/b/c")));
    struct stat st;
    EXPECT_EQ(::stat(root.file("a/b/c").c_str(), &st), 0);
    EXPECT_FALSE(VelkMakeDirs(""));
}
