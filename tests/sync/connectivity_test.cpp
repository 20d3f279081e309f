// Connectivity from an interface table, the host-name fallback, and dial-up through the
// configured commands (run without a shell).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Net.h"
#include "sync/Connectivity.h"
#include "tests/support/RequestTestEnv.h"

namespace {

using velk::NetConnectedState;
using velk::NetInterface;
using velk::NetSnapshot;
using velktest::LogCapture;
using velktest::ScopedNetTable;
using velktest::TempRoot;

// The defaults describe a plain link that is up and has a carrier, so a table row spells out only
// what differs from that.
NetInterface Link(int index, const char* name, unsigned type = 1, bool up = true, bool running = true) {
    return ScopedNetTable::Link(index, name, type, up, running);
}

TEST(NetTable, ConnectionLanAndModemFromLinksAndDefaultRoutes) {
    // The numbers in defaults are link indexes. A connection needs a default route over a known
    // link that is up, running and not loopback. The modem flag is looser: a modem link that is
    // merely present sets it, as with ppp0 down and no route. In the wwan case eth0 (index 2)
    // gives connected and lan, while wwan0, down and of the same type as eth0, still gives modem
    // because of its name.
    struct Case {
        const char* name;
        std::vector<NetInterface> links;
        std::vector<int> defaults;
        bool connected, lan, modem;
    } cases[] = {
        {"lan with default route", {Link(1, "lo", 772), Link(2, "eth0")}, {2}, true, true, false},
        {"lan without default route", {Link(1, "lo", 772), Link(2, "eth0")}, {}, false, false, false},
        {"default route over a down link", {Link(2, "eth0", 1, false, false)}, {2}, false, false, false},
        {"up but no carrier", {Link(2, "eth0", 1, true, false)}, {2}, false, false, false},
        {"default route over loopback", {Link(1, "lo", 772)}, {1}, false, false, false},
        {"default route to an unknown link", {Link(2, "eth0")}, {9}, false, false, false},
        {"dialled ppp", {Link(1, "lo", 772), Link(3, "ppp0", 512)}, {3}, true, false, true},
        {"modem present, not dialled", {Link(3, "ppp0", 512, false, false)}, {}, false, false, true},
        {"wwan named like ethernet", {Link(2, "eth0"), Link(4, "wwan0", 1, false, false)}, {2}, true, true, true},
        {"raw-ip cellular", {Link(5, "wwp0s20f0u6", 519)}, {5}, true, false, true},
        {"wifi", {Link(6, "wlan0")}, {6}, true, true, false},
        {"two defaults, one down", {Link(2, "eth0", 1, false, false), Link(6, "wlan0")}, {2, 6}, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetSnapshot s;
        s.interfaces = c.links;
        s.defaultRouteInterfaces = c.defaults;
        NetConnectedState st = velk::EvaluateNetSnapshot(s);
        EXPECT_EQ(st.connected, c.connected);
        EXPECT_EQ(st.lan, c.lan);
        EXPECT_EQ(st.modem, c.modem);
    }
}

TEST(NetTable, TheMachinesOwnTableCanBeRead) {
    // Whatever this machine has: the read must not crash, and a readable table names links.
    // The connection checks read settings: below a root of their own, never the machine's.
    TempRoot root;
    NetSnapshot s;
    std::string error;
    if (velk::ReadNetSnapshot(&s, &error)) {
        EXPECT_FALSE(s.interfaces.empty());
        for (const auto& link : s.interfaces) EXPECT_FALSE(link.name.empty());
    } else {
        EXPECT_FALSE(error.empty());
    }
    // The answers depend on the machine, so they are dropped; these four calls only have to
    // return.
    QRTHasInternetConnect();
    QRTHasInternetConnectLan();
    QRTHasInternetConnectModem();
    IsInternetConnected();
    // A null snapshot is refused with false, and the error argument may be left out.
    EXPECT_FALSE(velk::ReadNetSnapshot(nullptr));
}

class Connectivity : public ::testing::Test {
protected:
    TempRoot root;
    // Built from root, so it must be declared after it: members are constructed in this order and
    // destroyed in reverse.
    LogCapture log{root};
};

TEST_F(Connectivity, FlagsFollowTheTable) {
    {
        // Each table lives in a block of its own, so one is gone before the next is put in place.
        ScopedNetTable net(ScopedNetTable::Lan());
        EXPECT_NE(QRTHasInternetConnect(), 0);
        // The LAN and modem queries must return their own flag constant, not just any nonzero
        // value; the general query above is only held to nonzero.
        EXPECT_EQ(QRTHasInternetConnectLan(), INTERNET_CONNECTION_LAN);
        EXPECT_EQ(QRTHasInternetConnectModem(), 0);
        EXPECT_TRUE(IsInternetConnected());
    }
    {
        ScopedNetTable net(ScopedNetTable::Dialled());
        EXPECT_NE(QRTHasInternetConnect(), 0);
        EXPECT_EQ(QRTHasInternetConnectLan(), 0);
        EXPECT_EQ(QRTHasInternetConnectModem(), INTERNET_CONNECTION_MODEM);
    }
    {
        ScopedNetTable net(ScopedNetTable::Offline());
        EXPECT_EQ(QRTHasInternetConnect(), 0);
        EXPECT_EQ(QRTHasInternetConnectLan(), 0);
        EXPECT_EQ(QRTHasInternetConnectModem(), 0);
        EXPECT_FALSE(IsInternetConnected());
        // A configured dial command is a modem connection that can be made: the callers dial.
        ASSERT_TRUE(velktest::SetInstallSetting("dialCommand", "/bin/true"));
        EXPECT_EQ(QRTHasInternetConnectModem(), INTERNET_CONNECTION_MODEM);
    }
    {
        // An unreadable table also counts as not connected. What tells it apart from an offline
        // machine is the read flag of QRTGetConnectedState.
        ScopedNetTable unreadable(NetSnapshot(), false);
        EXPECT_EQ(QRTHasInternetConnect(), 0);
        // Preset to the opposite, so the check below passes only if the call really writes the
        // flag.
        bool read = true;
        QRTGetConnectedState(&read);
        EXPECT_FALSE(read);
    }
}

TEST_F(Connectivity, WithoutTheTableTheHostNameDecidesWhenAutodialIsSet) {
    ScopedNetTable unreadable(NetSnapshot(), false);
    std::vector<std::string> addresses;
    std::string asked;
    // Both locals are captured by reference: the loop below changes the answer by assigning
    // addresses, without setting the resolver again.
    QRTSetHostResolver([&](const std::string& name) {
        asked = name;
        return addresses;
    });
    // The buffer is zeroed and its last byte kept out of the call, so the name stays terminated
    // even if it were cut.
    char host[256] = {0};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);

    // "EnableAutodial" missing or 0: connected even without any network.
    EXPECT_TRUE(IsInternetConnected());
    ASSERT_TRUE(velktest::SetMachineDword(kInternetSettingsKey, "EnableAutodial", 0));
    EXPECT_TRUE(IsInternetConnected());
    // Still empty after two checks: with autodial off the answer comes without any look-up.
    EXPECT_TRUE(asked.empty());

    ASSERT_TRUE(velktest::SetMachineDword(kInternetSettingsKey, "EnableAutodial", 1));
    struct Case {
        std::vector<std::string> addresses;
        bool connected;
    } cases[] = {
        {{"127.0.0.1"}, false},
        {{"127.0.1.1", "0.0.0.5"}, false},
        {{}, false},
        {{"127.0.0.1", "192.0.2.5"}, true},
        {{"10.1.2.3"}, true},
        {{"not an address"}, false},
    };
    for (const auto& c : cases) {
        addresses = c.addresses;
        EXPECT_EQ(IsInternetConnected(), c.connected) << (c.addresses.empty() ? "" : c.addresses[0]);
    }
    // The name looked up is the machine's own, not some outside host.
    EXPECT_EQ(asked, host);
    // Must happen before the test ends, since the resolver refers to locals of this function.
    QRTSetHostResolver(nullptr);
    // The real look-up runs too (its answer depends on the machine).
    IsInternetConnected();
}

TEST_F(Connectivity, DialingWithoutCommandsReportsZero) {
    EXPECT_EQ(AutoDialUp(), 0);
    EXPECT_EQ(AutoDialDown(), 0);
    // A command that is not configured is no error, so nothing may be logged.
    EXPECT_EQ(log.lines(), 0);
}

TEST_F(Connectivity, DialCommandsRunAndReportTheirExit) {
    // The result is 1 only for exit code 0. The failures share the result 0 and differ in the log:
    // the program ran and failed, could not be run, or the setting gave no usable words (an open
    // quote, only blanks). The bare "true" shows that a command needs no full path.
    struct Case {
        std::string command;
        int result;
        const char* logged;  // error line expected, or null
    } cases[] = {
        {"/bin/true", 1, nullptr},
        {"true --ignored", 1, nullptr},
        {"/bin/false", 0, "AutoDial: dialCommand failed with exit code 1"},
        {"/no/such/program", 0, "AutoDial: dialCommand could not be run or did not finish"},
        {"\"unterminated", 0, "AutoDial: Invalid dialCommand setting"},
        {"   ", 0, "AutoDial: Invalid dialCommand setting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(velktest::SetInstallSetting("dialCommand", c.command));
        EXPECT_EQ(AutoDialUp(), c.result);
        if (c.logged) {
            EXPECT_TRUE(log.hasError(c.logged)) << log.text();
        }
    }
    // Hanging up has a setting of its own, and its log line names that setting instead of
    // dialCommand.
    ASSERT_TRUE(velktest::SetInstallSetting("hangupCommand", "/bin/true"));
    EXPECT_EQ(AutoDialDown(), 1);
    ASSERT_TRUE(velktest::SetInstallSetting("hangupCommand", "/bin/false"));
    EXPECT_EQ(AutoDialDown(), 0);
    EXPECT_TRUE(log.hasError("AutoDial: hangupCommand failed with exit code 1"));
}

TEST_F(Connectivity, DialCommandIsSplitIntoWordsWithoutAShell) {
    // A shell would run "touch x" and then a command "y", and expand $HOME; here every word
    // is one argument of touch.
    const std::string a = root.file("x;y");
    const std::string b = root.file("$HOME");
    const std::string c = root.file("two words");
    // The single quotes keep "two words" together as one argument; the other two paths go in
    // unquoted because ; and $ are ordinary characters to the splitter.
    ASSERT_TRUE(velktest::SetInstallSetting("dialCommand", "touch " + a + " " + b + " '" + c + "'"));
    EXPECT_EQ(AutoDialUp(), 1);
    // The exit code alone proves little, as touch would also succeed on wrongly split words. So
    // each file is looked up under its exact name.
    EXPECT_EQ(::access(a.c_str(), F_OK), 0);
    EXPECT_EQ(::access(b.c_str(), F_OK), 0);
    EXPECT_EQ(::access(c.c_str(), F_OK), 0);
}

}  // namespace
