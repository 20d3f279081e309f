#include "sync/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/InstallSettings.h"
#include "platform/Registry.h"
#include "platform/Paths.h"
#include "sync/QRTRegKey.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/support/TempRoot.h"

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // The read-only switch is not part of the fixture object, so it has to be lifted here.
    // TearDown also runs when an ASSERT ends a test early.
    void TearDown() override { VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false); }
    // Creates the service key on the first call and hands back the same open handle afterwards.
    // Tests that need the key to be missing must not call it beforehand.
    QRTRegKey& service() {
        if (!key.isOpen()) key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
        return key;
    }
    velktest::TempRoot root;
    QRTRegKey key;
};

}  // namespace

TEST_F(SettingsTest, ServiceValuesReadBack) {
    service().setValue("login", std::string("anna"));
    service().setValue("deviceID", std::string("17"));
    service().setValue("targetSystem", std::string("tv.example"));
    service().setValue("proxyHost", std::string("proxy"));
    service().setValue("proxyPort", std::string("3128"));
    // Any nonzero number reads as 1, so the stored 5 does not come through.
    service().setValue("useProxy", uint32_t{5});
    // The value name is the prefix plus the call number, which is why call 4 finds a path and call
    // 2 gives an empty string.
    service().setValue("callType_4", std::string("/tmp/jobs.csv"));
    EXPECT_EQ(QRTGetLoginFromRegistry(), "anna");
    EXPECT_EQ(QRTGetDeviceIDFromRegistry(), "17");
    EXPECT_EQ(QRTGetTargetSystemFromRegistry(), "tv.example");
    EXPECT_EQ(QRTGetProxyHostFromRegistry(), "proxy");
    EXPECT_EQ(QRTGetProxyPortFromRegistry(), "3128");
    EXPECT_EQ(QRTGetUseProxyFromRegistry(), 1);
    EXPECT_EQ(QRTGetFilePathFromRegistryForCall(4), "/tmp/jobs.csv");
    EXPECT_EQ(QRTGetFilePathFromRegistryForCall(2), "");
    // Value names match regardless of case.
    EXPECT_EQ(QRTGetStringFromRegistry("LOGIN"), "anna");
}

TEST_F(SettingsTest, MissingKeyOrValueGivesEmpty) {
    EXPECT_EQ(QRTGetLoginFromRegistry(), "");
    EXPECT_EQ(QRTGetBoolFromRegistry("useProxy"), 0);
    EXPECT_EQ(QRTGetDoNotUpdateCheckFromRegistry(), 0u);
    // From here the key exists but holds no values, so the second half covers a missing value
    // instead of a missing key.
    service();
    EXPECT_EQ(QRTGetTargetSystemFromRegistry(), "");
    EXPECT_EQ(QRTGetHashFromRegistry(), "");
}

// Binary data carries no terminator, so the reader must take the length from the stored size.
// Losing the last character or adding a stray one would fail the comparison.
TEST_F(SettingsTest, BinaryHashOfTwentyFourBytesReadsBackWhole) {
    const std::string hash = "q83vEjRWeJq83vEjRWeJq8==";
    ASSERT_EQ(hash.size(), 24u);
    service().setValue("hash", hash.data(), 24);  // REG_BINARY, no terminator
    EXPECT_EQ(QRTGetHashFromRegistry(), hash);
    service().setValue("hash", hash);  // REG_SZ is accepted too
    EXPECT_EQ(QRTGetHashFromRegistry(), hash);
}

TEST_F(SettingsTest, OverlongServiceValueReadsAsMissing) {
    service().setValue("hash", std::string(1024, 'h'));  // 1025 bytes with the terminator
    EXPECT_EQ(QRTGetHashFromRegistry(), "");
    // The largest text that fits: 1023 characters and the terminator make 1024 bytes. One more
    // character gives an empty result, not a shortened one.
    service().setValue("hash", std::string(1023, 'h'));
    EXPECT_EQ(QRTGetHashFromRegistry().size(), 1023u);
}

// A refused write access gives 0, the same result as a missing value, although the stored 1 is
// still there.
TEST_F(SettingsTest, DoNotUpdateCheckNeedsWriteAccess) {
    service().setValue("doNotCheckUpdate", uint32_t{1});
    EXPECT_EQ(QRTGetDoNotUpdateCheckFromRegistry(), 1u);
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(QRTGetDoNotUpdateCheckFromRegistry(), 0u);
    EXPECT_EQ(QRTGetBoolFromRegistry("doNotCheckUpdate"), 1) << "plain readers still see it";
}

TEST_F(SettingsTest, CheckRegistryCreatesTheKeys) {
    EXPECT_EQ(GuidexCheckRegistry(), 1);
    QRTRegKey k;
    EXPECT_TRUE(k.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey));
    EXPECT_EQ(GuidexCheckRegistry(), 1) << "existing keys open";
}

TEST_F(SettingsTest, CheckRegistryWithoutRights) {
    // Missing keys that may not be created: 0.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(GuidexCheckRegistry(), 0);
    // Existing keys only need to open read-only.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);
    // An ASSERT, because the last check means something only if the keys were really created here.
    ASSERT_EQ(GuidexCheckRegistry(), 1);
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(GuidexCheckRegistry(), 1);
}

TEST_F(SettingsTest, CheckRegistryOnAnUnreadableHiveChangesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    service().setValue("login", std::string("anna"));
    // Closed before the fork so that the child does not inherit an open key.
    key.close();
    // A hive folder the user may write, holding a hive the user may not read.
    ::chmod(root.path().c_str(), 0755);
    ::chmod((root.path() + "/etc").c_str(), 0755);
    ::chmod(VelkMachineHiveDir().c_str(), 0777);
    ::chmod(VelkMachineHiveFile().c_str(), 0600);
    ::chmod((VelkMachineHiveFile() + ".lock").c_str(), 0666);
    // Giving up root cannot be undone, so it happens in a child process and the parent keeps its
    // rights for the final read.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group has to change first, since after setuid the process may no longer do it. The
        // child leaves through _exit, which skips destructors and exit handlers that belong to the
        // parent. Code 10 means the switch of user failed, 11 that the check did not return 0.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        ::_exit(GuidexCheckRegistry() == 0 ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The raw wait status is printed on failure, with the exit code in the upper byte: code 11
    // shows as 2816.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(QRTGetLoginFromRegistry(), "anna") << "the hive was not replaced";
}

TEST_F(SettingsTest, DataFoldersComeFromTheHives) {
    EXPECT_EQ(QRTGetAllUserDataPath(), root.path() + "/var/lib");
    EXPECT_EQ(QRTGetDataFolder(), root.path() + "/var/lib/velkforPC");
    EXPECT_EQ(QRTGetUserDataPath(), root.path() + "/home/.config");
    EXPECT_EQ(QRTGetTempPath(), root.path() + "/tmp");
    QRTRegKey env;
    env.open(HKEY_LOCAL_MACHINE, kEnvironmentKey, true);
    ::setenv("VELK_TEST_TMP", "/scratch", 1);
    // The size counts bytes including the terminator: 17 characters plus 1.
    env.setValue("TEMP", REG_EXPAND_SZ, "%VELK_TEST_TMP%/t", 18);
    EXPECT_EQ(QRTGetTempPath(), "/scratch/t");
    env.setValue("TEMP", std::string(300, 'a'));
    EXPECT_EQ(QRTGetTempPath(), "") << "longer than the 260-byte buffer";
    QRTRegKey shell;
    shell.open(HKEY_LOCAL_MACHINE, kShellFoldersKey, true);
    // The data folder is built on this path. Without it the result must be empty, not a bare
    // "/velkforPC".
    shell.deleteValue("Common AppData");
    EXPECT_EQ(QRTGetAllUserDataPath(), "");
    EXPECT_EQ(QRTGetDataFolder(), "");
}

// Unknown variables, a single percent sign and an empty name stay in the text unchanged.
TEST(Settings, EnvironmentExpansion) {
    ::setenv("VELK_X", "ex", 1);
    ::unsetenv("VELK_UNSET");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%VELK_X%/a", "ex/a"}, {"a%VELK_X%%VELK_X%b", "aexexb"}, {"%VELK_UNSET%/a", "%VELK_UNSET%/a"},
        {"50%", "50%"},         {"%%", "%%"},                     {"no vars", "no vars"},
    };
    for (const Case& c : cases) EXPECT_EQ(QRTExpandEnvironmentStrings(c.in), c.out) << c.in;
    ::setenv("VELK_X", std::string(300, 'x').c_str(), 1);
    // A result that is too long comes back empty instead of cut off.
    EXPECT_EQ(QRTExpandEnvironmentStrings("%VELK_X%"), "");
}

TEST(Settings, DataPathForType) {
    EXPECT_EQ(QRTGetDataPathForType(1, "/d"), "/d/targets.xml");
    EXPECT_EQ(QRTGetDataPathForType(2, "/d"), "/d/channels.xml");
    EXPECT_EQ(QRTGetDataPathForType(4, "/d"), "/d/jobs.xml");
    // The type is matched as a whole number, not as a set of flags: 3, which is 1 | 2, has no
    // path.
    for (uint32_t t : {0u, 3u, 5u, 16u}) EXPECT_EQ(QRTGetDataPathForType(t, "/d"), "") << t;
}

TEST_F(SettingsTest, InstallSettingsHaveDefaults) {
    EXPECT_EQ(QRTGetInstallSetting("serviceHost"), "www.velkweb.example");
    EXPECT_EQ(QRTGetInstallSetting("serviceScheme"), "http");
    EXPECT_EQ(QRTGetInstallSetting("pvrEngine"), "sim");
    EXPECT_EQ(QRTGetInstallSetting("vdrHost"), "localhost");
    EXPECT_EQ(QRTGetInstallSetting("vdrPort"), "6419");
    EXPECT_EQ(QRTGetInstallSetting("dialCommand"), "");
    EXPECT_EQ(QRTGetInstallSetting("nonsense"), "");
    // The lookups above ran without an install key, so they show the defaults. An unknown name
    // gives an empty string, just like a setting whose default is empty.
    QRTRegKey install;
    install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    install.setValue("serviceHost", std::string("127.0.0.1:8080"));
    install.setValue("vdrPort", std::string(""));
    EXPECT_EQ(QRTGetInstallSetting("SERVICEHOST"), "127.0.0.1:8080");
    EXPECT_EQ(QRTGetInstallSetting("vdrPort"), "6419") << "empty means default";
    // Still returns the built-in value, although another host is now stored.
    EXPECT_EQ(QRTGetInstallSettingDefault("serviceHost"), "www.velkweb.example");
}

// Every installation setting by its type: a number as REG_DWORD is that number; any other
// wrong type or value gives the default, with a text that names the setting and what it takes.
TEST(InstallSettingTypes, EachSettingReadByItsType) {
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;  // text, or the DWORD's decimal
        const char* value;
        bool reported;
    };
    const Case cases[] = {
        {"vdrPort", REG_SZ, "6420", "6420", false},
        {"vdrPort", REG_DWORD, "6421", "6421", false},
        {"vdrPort", REG_DWORD, "70000", "6419", true},
        {"vdrPort", REG_SZ, "64l9", "6419", true},
        {"transferTimeLimit", REG_DWORD, "60", "60", false},
        {"transferTimeLimit", REG_SZ, "0", "300", true},
        {"serviceScheme", REG_SZ, "HTTPS", "https", false},
        {"serviceScheme", REG_SZ, "ftp", "http", true},
        {"serviceHost", REG_SZ, "127.0.0.1:8080/", "127.0.0.1:8080", false},
        {"serviceHost", REG_SZ, "evil host", "www.velkweb.example", true},
        {"serviceHost", REG_DWORD, "5", "www.velkweb.example", true},
        {"webSiteHost", REG_SZ, "", "www.velkweb.example", false},
        {"dialCommand", REG_SZ, "nmcli connection up box", "nmcli connection up box", false},
        {"pvrEngine", REG_SZ, "vdr", "vdr", false},
        {"pvrEngine", REG_SZ, "VDR", "vdr", false},  // what an administrator meant
    };
    for (const Case& c : cases) {
        velktest::TempRoot root;
        std::string problem;
        QRTRegKey key;
        key.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
        if (c.type == REG_DWORD)
            key.setValue(c.name, static_cast<uint32_t>(std::stoul(c.data)));
        else
            key.setValue(c.name, c.data);
        key.close();
        EXPECT_EQ(VelkReadInstallSetting(c.name, &problem), c.value) << c.name << " " << c.data;
        EXPECT_EQ(!problem.empty(), c.reported) << c.name << " " << c.data << ": " << problem;
        if (c.reported) {
            EXPECT_NE(problem.find(std::string("\"") + c.name + "\""), std::string::npos) << problem;
            EXPECT_NE(problem.find("but takes "), std::string::npos) << problem;
            EXPECT_NE(problem.find(std::string("the default \"") + c.value + "\" is used"), std::string::npos) << problem;
        }
        EXPECT_EQ(QRTGetInstallSetting(c.name), c.value) << c.name << " " << c.data;
    }
}

// No other recorder stands in for an engine nobody knows: the name stays, with its text.
TEST(InstallSettingTypes, UnknownEngineIsKeptAndNamed) {
    velktest::TempRoot root;
    velktest::SetInstallSetting("pvrEngine", "tivo");
    std::string problem;
    EXPECT_EQ(VelkReadInstallSetting("pvrEngine", &problem), "tivo");
    EXPECT_EQ(problem, "Installation setting \"pvrEngine\" is \"tivo\", but takes \"sim\" or \"vdr\" (REG_SZ); no "
                       "recorder is started.");
}

// The README's table names every installation setting with its default, so that an
// administrator finds each one there.
TEST(InstallSettingTypes, ReadmeTableListsEverySettingWithItsDefault) {
    const char* src = std::getenv("VELK_SOURCE_DIR");
    std::ifstream in(std::string(src ? src : ".") + "/README.md");
    ASSERT_TRUE(in) << "README.md not found";
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("| ", 0) == 0) rows.push_back(line);
    for (const VelkInstallSettingInfo& info : VelkInstallSettings()) {
        const std::string start = std::string("| ") + info.name + " |";
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(start, 0) == 0; });
        ASSERT_NE(row, rows.end()) << info.name << " is not in the README's table";
        const std::string def = *info.defaultValue ? std::string("| ") + info.defaultValue + " |" : std::string("| empty");
        EXPECT_NE(row->find(def), std::string::npos) << *row;
    }
}
