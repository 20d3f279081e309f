// `velkforPC --set-account LOGIN`: the account is checked with the service and saved as the
// account page saves it; a refused account or a missing service changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "platform/Paths.h"
#include "sync/FileHelpers.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/support/TinyProxy.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/commands/SetAccountCommand.h"

using namespace traytest;

namespace {

// Reads one value of the service key. A missing key gives "<no key>", which keeps it apart from a
// key that exists with an empty value; checks for "nothing saved" accept both.
std::string serviceString(const char* name) {
    QRTRegKey k;
    if (!k.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) return "<no key>";
    return k.queryString(name);
}

struct AccountCase {
    const char* name;
    const char* login;
    const char* input;  // what standard input holds
    bool serviceUp;
    // The command's exit status: 0 when saved, 5 for a refused account, 2 without a password, 1
    // when the service can't be reached.
    int status;
    const char* message;  // part of the error output
};
// Lets GoogleTest print the case by name. It is found through the struct's namespace, so it has to
// stay in the same one.
void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }

class SetAccount : public ::testing::TestWithParam<AccountCase> {};

}  // namespace

TEST_P(SetAccount, SavesOnlyAnAccountTheServiceAccepts) {
    const AccountCase& c = GetParam();
    Installation inst(false);
    // Stopped before the command runs, so its very first contact with the service already fails.
    if (!c.serviceUp) inst.service.stop();
    std::istringstream in(c.input);
    std::ostringstream err;
    EXPECT_EQ(RunSetAccountCommand(c.login, in, err), c.status) << err.str();
    // The success message is looked for in the error stream too: "saved" arrives there just as the
    // refusals do.
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    if (c.status == 0) {
        EXPECT_EQ(serviceString("login"), inst.login);
        // What is stored is a hash made from login and password together, so the expected value is
        // computed from both.
        EXPECT_EQ(serviceString("hash"), velksim::accessHash(inst.login, inst.password));
        EXPECT_EQ(serviceString("deviceID"), "17");
        EXPECT_EQ(serviceString("targetSystem"), inst.service.hostPort());
        // With the account saved the settings are complete for the next start.
        FakeUi ui;
        // Built after the command has run, so the application loads the settings the command has
        // just written.
        CVELKApp app(&ui, TestOptions());
        app.LoadSettings();
        EXPECT_TRUE(app.settingsComplete);
    } else {
        EXPECT_TRUE(serviceString("login").empty() || serviceString("login") == "<no key>");
        EXPECT_TRUE(serviceString("hash").empty() || serviceString("hash") == "<no key>");
    }
}

// Input with and without the final newline must give the same password, while a lone newline
// counts as no password and ends with 2 rather than as a refused account.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetAccount,
    ::testing::Values(AccountCase{"Accepted", "anna", "geheim\n", true, 0, "saved"},
                      AccountCase{"AcceptedWithoutNewline", "anna", "geheim", true, 0, "saved"},
                      AccountCase{"WrongPassword", "anna", "falsch\n", true, 5, "Invalid account!"},
                      AccountCase{"UnknownLogin", "bert", "geheim\n", true, 5, "Invalid account!"},
                      AccountCase{"NoPassword", "anna", "\n", true, 2, "No password given"},
                      // The network is there; the service is not, and is named.
                      AccountCase{"NoService", "anna", "geheim\n", false, 1,
                                  "refused the connection or did not answer. The service may be down"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetAccountChange, AnotherAccountDropsTheOldAccountsStores) {
    Installation inst(false);
    // The simulated service has to know the second account before the command asks, or the change
    // would be refused and the store left alone.
    inst.service.edit([](velksim::Scenario& s) { s.addAccount("bert", "passwort"); });
    // Written straight to the registry, this stands for an account saved earlier; the command then
    // sees the login change from anna to bert.
    velktest::SetMachineString(kVelkServiceKey, "login", "anna");
    const std::string jobs = inst.DataFolder() + "/jobs.xml";
    ASSERT_TRUE(VelkMakeDirs(inst.DataFolder()));
    // One byte is enough, as the test only asks whether the file still exists afterwards.
    ASSERT_TRUE(QRTWriteGuidexFile(jobs.c_str(), "x", 1));
    std::istringstream in("passwort\n");
    std::ostringstream err;
    ASSERT_EQ(RunSetAccountCommand("bert", in, err), 0) << err.str();
    EXPECT_EQ(serviceString("login"), "bert");
    EXPECT_FALSE(QRTCheckFilePath(jobs.c_str()));
}

// A stored proxy carries the whole check, as on the account page: through a working proxy the
// account is saved; a proxy whose name does not resolve is named, and nothing is saved.
TEST(SetAccountProxy, TheStoredProxyCarriesTheCheckAndIsNamedWhenItFails) {
    Installation inst(false);
    // The proxy is given the service's port and must be started before its own port is read for
    // the settings below.
    velktest::TinyProxy proxy(inst.service.port());
    ASSERT_TRUE(proxy.start());
    velktest::SetMachineDword(kVelkServiceKey, "useProxy", 1);
    // Names under .invalid are reserved and never resolve, so the lookup fails on any network.
    velktest::SetMachineString(kVelkServiceKey, "proxyHost", "proxy.invalid");
    velktest::SetMachineString(kVelkServiceKey, "proxyPort", "3128");
    {
        std::istringstream in("geheim\n");
        std::ostringstream err;
        // The service itself is running here, so a command that fell back to a direct connection
        // would return 0 and save the login.
        EXPECT_EQ(RunSetAccountCommand("anna", in, err), 1) << err.str();
        EXPECT_NE(err.str().find("The proxy proxy.invalid:3128 could not be found."), std::string::npos) << err.str();
        EXPECT_TRUE(serviceString("login").empty() || serviceString("login") == "<no key>") << "nothing saved";
    }
    velktest::SetMachineString(kVelkServiceKey, "proxyHost", "127.0.0.1");
    velktest::SetMachineString(kVelkServiceKey, "proxyPort", std::to_string(proxy.port()));
    std::istringstream in("geheim\n");
    std::ostringstream err;
    EXPECT_EQ(RunSetAccountCommand("anna", in, err), 0) << err.str();
    EXPECT_EQ(serviceString("login"), "anna");
    // An ASSERT, because the next line reads element 0. At least two requests must have passed
    // through the proxy, so more than the reachability test went that way.
    ASSERT_GE(proxy.requestLines().size(), 2u);
    EXPECT_NE(proxy.requestLines()[0].find("/s.gif"), std::string::npos) << "the reachability test went direct";
}

// Without write access the user learns what is needed before typing a password.
TEST(SetAccountAccess, UserOutsideTheGroupIsToldBeforeThePassword) {
    Installation inst(false);
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    std::istringstream in("geheim\n");
    std::ostringstream err;
    const int status = RunSetAccountCommand("anna", in, err);
    // Switched back before the results are checked, so that the simulated read-only state doesn't
    // reach later tests. The status is kept in a variable for this reason.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.str().find("sudo adduser $USER velkforpc"), std::string::npos) << err.str();
    // The password is waiting on the input, yet no prompt may appear, and the request count below
    // shows that the service wasn't asked either.
    EXPECT_EQ(err.str().find("Password"), std::string::npos) << err.str();
    EXPECT_EQ(inst.service.requestCount(), 0u);
    EXPECT_TRUE(serviceString("login").empty() || serviceString("login") == "<no key>");
}

namespace {

// The before function puts the schedule into its starting state; it runs once the installation
// exists and ahead of the command.
struct ScheduleHintCase {
    const char* name;
    std::function<void()> before;
    const char* hint;  // "" when none is given
};
void PrintTo(const ScheduleHintCase& c, std::ostream* os) { *os << c.name; }

class SetAccountScheduleHint : public ::testing::TestWithParam<ScheduleHintCase> {};

}  // namespace

TEST_P(SetAccountScheduleHint, SaysHowToSetAScheduleWhenNoneSyncs) {
    Installation inst(false);
    GetParam().before();
    std::istringstream in("geheim\n");
    std::ostringstream err;
    // The account is saved with status 0 in every case: a missing schedule only adds a hint and is
    // no error.
    ASSERT_EQ(RunSetAccountCommand("anna", in, err), 0) << err.str();
    const std::string hint = GetParam().hint;
    // An empty hint needs its own branch, since find("") succeeds on any text and would prove
    // nothing.
    if (hint.empty()) {
        EXPECT_EQ(err.str().find("--set-schedule"), std::string::npos) << err.str();
    } else {
        EXPECT_NE(err.str().find(hint), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("velkforPC --set-schedule 2h 6 22"), std::string::npos) << err.str();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetAccountScheduleHint,
    ::testing::Values(
        ScheduleHintCase{"NoScheduleYet", [] {}, "No schedule is set yet"},
        ScheduleHintCase{"OnWithoutDays",
                         [] { velktest::SetMachineDword(kVelkScheduleKey, "isAutoSync", 1); },
                         "No schedule is set yet"},
        ScheduleHintCase{"SwitchedOff",
                         [] {
                             // A single bit on one day, the value 256, is enough to count as a
                             // schedule, so the hint must speak of the switch and not of a missing
                             // schedule.
                             velktest::SetMachineDword((std::string(kVelkScheduleKey) + "\\Default").c_str(), "Mon", 1u << 8);
                             velktest::SetMachineDword(kVelkScheduleKey, "isAutoSync", 0);
                         },
                         "Automatic synchronisation is switched off"},
        ScheduleHintCase{"ScheduleSet",
                         [] {
                             velktest::SetMachineDword((std::string(kVelkScheduleKey) + "\\Default").c_str(), "Mon", 1u << 8);
                             // Only both together silence the hint: isAutoSync at 1 without a day
                             // still gives "No schedule is set yet", as the second case shows.
                             velktest::SetMachineDword(kVelkScheduleKey, "isAutoSync", 1);
                         },
                         ""}),
    [](const auto& info) { return std::string(info.param.name); });
