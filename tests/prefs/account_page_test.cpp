// The account page against the service simulator: what it reads and writes, the hash rule,
// when it checks the account with the service, the proxy, the test buttons and the messages.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "prefs/AccountCheck.h"
#include "prefs/CVELKPropAccount.h"
#include "tests/prefs/PrefsTestEnv.h"
#include "tests/support/TlsPeer.h"

namespace {

using prefstest::Installation;
using prefstest::kLogin;
using prefstest::kPassword;

// Gives each test its own installation with a stored account and a recorder for message boxes.
// Tests type into the real widgets by object name and then compare the registry, the simulator's
// request log and the recorded prompts.
class AccountPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inst.started);
        inst.StoreAccount();
    }
    // Read first, then activate, which is what a page goes through before the user sees it. A page
    // that was not activated does not save, so leaving out the second call would turn the Save
    // tests into no-ops.
    std::unique_ptr<CVELKPropAccount> Open()
    {
        auto page = std::make_unique<CVELKPropAccount>();
        page->EnsureRead();
        page->OnSetActive();
        return page;
    }
    // A wrong object name is reported with that name, which a bare null pointer would not tell.
    template <class T> static T* Child(QWidget* page, const char* name)
    {
        T* w = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Replaces the whole text at once. Setting text this way does not pass through a validator as
    // key presses do, which matters for the port box.
    static void Type(QWidget* page, const char* edit, const char* text)
    {
        Child<QLineEdit>(page, edit)->setText(QString::fromLatin1(text));
    }
    static std::string Stored(const char* name) { return Installation::String(kVelkServiceKey, name); }
    // Follows the path with stat and answers no on every error, not just on a missing file.
    static bool Exists(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }

    Installation inst;
    // Records the message boxes a test causes, so that their ids, texts and icons can be compared
    // without a user to click them away.
    prefstest::Prompts prompts;
};

// Pressing OK on an unchanged page must neither alter the account nor bother the service, yet it
// writes the full set of values.
TEST_F(AccountPage, UntouchedPageWritesTheSameValuesAgain)
{
    const std::string hash = velksim::accessHash(kLogin, kPassword);
    auto page = Open();
    EXPECT_EQ(Child<QLineEdit>(page.get(), "editLogin")->text(), QString::fromLatin1(kLogin));
    // The box is filled with the stored hash, as the password itself is not kept. An unchanged box
    // therefore has to be recognised as a hash when saving.
    EXPECT_EQ(Child<QLineEdit>(page.get(), "editPassword")->text().toStdString(), hash);
    EXPECT_EQ(Child<QLineEdit>(page.get(), "editPassword")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(page->OnApply());
    EXPECT_EQ(Stored("hash"), hash);
    EXPECT_EQ(Installation::Type(kVelkServiceKey, "hash"), REG_BINARY);
    EXPECT_EQ(Stored("login"), kLogin);
    EXPECT_EQ(Stored("deviceID"), "17");
    // Stored accounts start without this value, so its presence proves that a save took place.
    // Other tests use its absence as the sign that nothing was written.
    EXPECT_EQ(Installation::Dword(kVelkServiceKey, "LoggingEnabled"), 1u);
    EXPECT_EQ(Installation::Dword(kVelkServiceKey, "useProxy"), 0u);
    // Written even with the proxy switched off, so the name exists whatever its content.
    EXPECT_TRUE(Installation::HasValue(kVelkServiceKey, "proxyHost"));
    EXPECT_EQ(inst.sim.requestCount("checkaccount"), 0u) << "nothing changed, nothing checked";
    EXPECT_TRUE(prompts.asked.empty());
}

// A changed password is hashed and saved on trust. The request count shows that it takes more than
// that, such as a new login, to ask the service.
TEST_F(AccountPage, NewPasswordAloneIsStoredWithoutAccountCheck)
{
    auto page = Open();
    Type(page.get(), "editPassword", "neu");
    EXPECT_TRUE(page->IsModified());
    EXPECT_TRUE(page->OnApply());
    // The hash is made from login and password together, so the unchanged login goes into it too.
    EXPECT_EQ(Stored("hash"), velksim::accessHash(kLogin, "neu"));
    EXPECT_EQ(inst.sim.requestCount("checkaccount"), 0u);
    // The box now holds the stored hash, so a second OK keeps it.
    EXPECT_TRUE(page->OnApply());
    // If the box still held "neu" or its hash were taken for a password, the second OK could store
    // a hash of a hash.
    EXPECT_EQ(Stored("hash"), velksim::accessHash(kLogin, "neu"));
}

// Changing the login switches accounts: the service must confirm the new one first, and the local
// job, channel and target files of the old one are removed.
TEST_F(AccountPage, NewAccountIsCheckedWithTheServiceAndOldStoresGo)
{
    // Makes the new account known to the simulator, so the check succeeds and the save goes
    // through.
    inst.sim.edit([](velksim::Scenario& s) { s.addAccount("bert", "pw b"); });
    const std::string folder = QRTGetDataFolder();
    // The content does not matter; the files just have to exist, so that their disappearance can
    // be seen at the end.
    for (const char* name : {"/jobs.xml", "/channels.xml", "/targets.xml"})
        std::ofstream(folder + name) << "<x/>";
    auto page = Open();
    Type(page.get(), "editLogin", "bert");
    Type(page.get(), "editPassword", "pw b");
    EXPECT_TRUE(page->OnApply());

    // Fatal if it fails, because the lines below take the last entry of the log for this check.
    ASSERT_EQ(inst.sim.requestCount("checkaccount"), 1u);
    // The log is held in a local variable, as the reference on the next line points into it.
    const auto log = inst.sim.requestLog();
    const velksim::LoggedRequest& check = log.back();
    EXPECT_EQ(check.param("account"), "bert");
    // The service gets the hash and not the typed password.
    EXPECT_EQ(check.param("access"), velksim::accessHash("bert", "pw b"));
    EXPECT_EQ(check.param("product"), "17");
    EXPECT_EQ(check.param("target"), "") << "no web-site host in the sheet";
    EXPECT_EQ(Stored("login"), "bert");
    EXPECT_EQ(Stored("hash"), velksim::accessHash("bert", "pw b"));
    for (const char* name : {"/jobs.xml", "/channels.xml", "/targets.xml"})
        EXPECT_FALSE(Exists(folder + name)) << name;
}

// Each case makes the check fail in another way and expects one critical message and an unchanged
// account. Result code 12 has its own text, while code 13, an HTTP error and an unreadable header
// share 2058.
TEST_F(AccountPage, RefusedOrUnreachableAccountKeepsTheSheetOpen)
{
    struct Case {
        const char* what;
        // Sets up the fault on the simulator of the case. The first case needs none, because
        // "nobody" is simply not an account there.
        std::function<void(velksim::ServiceSim&)> arrange;
        int message;
    };
    const Case cases[] = {
        {"unknown account", [](velksim::ServiceSim&) {}, 2057},
        {"wrong product", [](velksim::ServiceSim& sim) {
             // The fault is limited to the account check, so other requests, such as the
             // reachability test before it, still get a proper answer.
             velksim::Faults f; f.resultCode = 12; f.onlyAction = "checkaccount"; sim.setFaults(f); }, 2059},
        {"malformed", [](velksim::ServiceSim& sim) {
             velksim::Faults f; f.resultCode = 13; f.onlyAction = "checkaccount"; sim.setFaults(f); }, 2058},
        {"server error", [](velksim::ServiceSim& sim) {
             velksim::Faults f; f.httpStatus = 500; f.onlyAction = "checkaccount"; sim.setFaults(f); }, 2058},
        {"broken header", [](velksim::ServiceSim& sim) {
             velksim::Faults f; f.oneFieldHeader = true; f.onlyAction = "checkaccount"; sim.setFaults(f); }, 2058},
        {"service gone", [](velksim::ServiceSim& sim) { sim.stop(); }, 64602},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh installation for each case, since a stopped simulator or a fault left in place
        // would spoil the next one. It takes the place of the fixture's own.
        Installation own;
        ASSERT_TRUE(own.started);
        own.StoreAccount();
        // Made inside the loop as well, so the ids belong to this case alone.
        prefstest::Prompts answers;
        c.arrange(own.sim);
        auto page = Open();
        Type(page.get(), "editLogin", "nobody");
        Type(page.get(), "editPassword", "x");
        // False is what keeps the sheet open: the user can correct the entry and press OK again.
        EXPECT_FALSE(page->OnApply());
        EXPECT_EQ(answers.ids(), std::vector<int>{c.message});
        EXPECT_EQ(answers.asked.front().icon, QMessageBox::Critical);
        EXPECT_EQ(Stored("login"), kLogin) << "nothing saved";
        EXPECT_TRUE(answers.dialogs.empty()) << "no problem dialog outside the wizard";
    }
}

TEST_F(AccountPage, ProxyCarriesBothTheReachabilityTestAndTheAccountCheck)
{
    // The service's own name does not resolve; only the proxy (the simulator) gets through.
    velktest::SetInstallSetting("serviceHost", "velk.invalid");
    // The account exists on the simulator, so the one thing that can go wrong here is the way to
    // it.
    inst.sim.edit([](velksim::Scenario& s) { s.addAccount("bert", "pw"); });
    auto page = Open();
    // A click and not a direct state change, so the page reacts as it does for a user and enables
    // the proxy fields. The stored setting is off, so one click switches it on.
    Child<QCheckBox>(page.get(), "checkUseProxy")->click();
    EXPECT_TRUE(Child<QLineEdit>(page.get(), "editProxyHost")->isEnabled());
    Type(page.get(), "editProxyHost", "127.0.0.1");
    // The temporary string lives until the end of the whole statement, so its pointer is valid
    // during the call.
    Type(page.get(), "editProxyPort", std::to_string(inst.sim.port()).c_str());
    Type(page.get(), "editLogin", "bert");
    Type(page.get(), "editPassword", "pw");
    EXPECT_TRUE(page->OnApply()) << ::testing::PrintToString(prompts.ids());
    bool sawProxiedCheck = false;
    // Each account check overwrites the flag, so it tells about the last one. The host recorded is
    // the one asked for through the proxy, which shows that the request did not go directly.
    for (const auto& r : inst.sim.requestLog())
        if (r.action == "checkaccount")
            sawProxiedCheck = r.proxiedHost == "velk.invalid";
    EXPECT_TRUE(sawProxiedCheck);
    EXPECT_EQ(Installation::Dword(kVelkServiceKey, "useProxy"), 1u);
    EXPECT_EQ(Stored("proxyHost"), "127.0.0.1");
    EXPECT_EQ(Stored("proxyPort"), std::to_string(inst.sim.port()));
}

// A proxy in use without a port is an incomplete setting. Here it comes from the registry, so the
// page starts in that state without any typing.
TEST_F(AccountPage, ProxyWithoutPortIsNotSaved)
{
    velktest::SetMachineDword(kVelkServiceKey, "useProxy", 1);
    velktest::SetMachineString(kVelkServiceKey, "proxyHost", "proxy.example");
    velktest::SetMachineString(kVelkServiceKey, "proxyPort", "");
    auto page = Open();
    EXPECT_TRUE(Child<QCheckBox>(page.get(), "checkUseProxy")->isChecked());
    // The return value 1 does not mean that something was stored: it also comes when the save is
    // skipped. 0 is the answer when the key cannot be opened.
    EXPECT_EQ(page->Save(), 1);
    EXPECT_FALSE(Installation::HasValue(kVelkServiceKey, "LoggingEnabled")) << "nothing written";
    // OnApply succeeds as well, as the page still equals what was read. The sheet can be closed
    // although the proxy settings are incomplete.
    EXPECT_TRUE(page->OnApply()) << "no change detected, so no check";
    // Without an action name the count covers all requests, so not even a reachability test was
    // sent.
    EXPECT_EQ(inst.sim.requestCount(), 0u);
}

// Both buttons follow one rule: login and password must be filled, and with the proxy on, its host
// and port too. With the proxy off, empty proxy fields do not matter.
TEST_F(AccountPage, TestButtonsNeedAccountPasswordAndAProxyWhenOneIsUsed)
{
    struct Case { const char* login; const char* password; bool proxy; const char* host; const char* port; bool enabled; };
    const Case cases[] = {
        {"anna", "pw", false, "", "", true},
        {"", "pw", false, "", "", false},
        {"anna", "", false, "", "", false},
        {"anna", "pw", true, "proxy", "", false},
        {"anna", "pw", true, "", "8080", false},
        {"anna", "pw", true, "proxy", "8080", true},
    };
    // One page serves all cases, so each row also tests that the buttons follow the change from
    // the row before, in both directions.
    auto page = Open();
    for (const Case& c : cases) {
        QCheckBox* proxy = Child<QCheckBox>(page.get(), "checkUseProxy");
        // A click toggles, so it is sent just when the box differs from what the row wants.
        if (proxy->isChecked() != c.proxy) proxy->click();
        Type(page.get(), "editLogin", c.login);
        Type(page.get(), "editPassword", c.password);
        Type(page.get(), "editProxyHost", c.host);
        Type(page.get(), "editProxyPort", c.port);
        for (const char* button : {"buttonTestAccount", "buttonTestConnection"})
            EXPECT_EQ(Child<QPushButton>(page.get(), button)->isEnabled(), c.enabled)
                << button << " login '" << c.login << "' password '" << c.password << "' proxy " << c.proxy
                << " '" << c.host << "' '" << c.port << "'";
    }
    // The port box takes digits only.
    QLineEdit* port = Child<QLineEdit>(page.get(), "editProxyPort");
    // Sends real key presses, because these go through the box's input check. From "80a8" the
    // letter is refused and "808" remains.
    port->clear();
    QTest::keyClicks(port, "80a8");
    EXPECT_EQ(port->text(), QStringLiteral("808"));
}

// The test buttons ask the service and report the answer but leave the settings alone, whatever
// comes back.
TEST_F(AccountPage, TestButtonsReportWhatTheServiceSays)
{
    struct Case { const char* what; bool account; const char* password; bool stop; int message; QMessageBox::Icon icon; };
    const Case cases[] = {
        {"account fine", true, kPassword, false, 2063, QMessageBox::Information},
        {"wrong password", true, "falsch", false, 2057, QMessageBox::Critical},
        {"connection fine", false, "", false, 2063, QMessageBox::Information},
        {"account, service gone", true, kPassword, true, 64602, QMessageBox::Critical},
        {"connection, service gone", false, "", true, 64602, QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation own;
        own.StoreAccount();
        prefstest::Prompts answers;
        // Stopped after the account is stored and before the page opens, so the page itself is set
        // up normally.
        if (c.stop) own.sim.stop();
        auto page = Open();
        // An empty entry means: leave the box as it was read, with the stored hash. For a
        // connection test the password plays no part.
        if (*c.password) Type(page.get(), "editPassword", c.password);
        if (c.account) page->TestAccount(); else page->TestConnection();
        EXPECT_EQ(answers.ids(), std::vector<int>{c.message});
        EXPECT_EQ(answers.asked.front().icon, c.icon);
        EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("progressAccount"))->isVisible());
        // The account was stored without this value, so it would be there if the test had gone
        // through Save.
        EXPECT_FALSE(Installation::HasValue(kVelkServiceKey, "LoggingEnabled")) << "a test saves nothing";
    }
}

// The bar tells that a check runs; once its message is up, the check is over, whatever it
// found. Looked at on a shown page, at the moment the message comes.
TEST_F(AccountPage, NoBarStaysBehindTheMessageOfACheck)
{
    struct Case {
        const char* what;
        const char* password;
        bool stop;
        std::function<void(CVELKPropAccount&)> act;
        int message;
    };
    const Case cases[] = {
        {"wrong password", "falsch", false, [](CVELKPropAccount& p) { p.TestAccount(); }, 2057},
        {"account fine", kPassword, false, [](CVELKPropAccount& p) { p.TestAccount(); }, 2063},
        {"account, service gone", kPassword, true, [](CVELKPropAccount& p) { p.TestAccount(); }, 64602},
        {"connection, service gone", "", true, [](CVELKPropAccount& p) { p.TestConnection(); }, 64602},
        {"apply, wrong password", "falsch", false,
         [](CVELKPropAccount& p) {
             Type(&p, "editLogin", "bert");
             EXPECT_FALSE(p.OnApply());
         },
         2057},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation own;
        own.StoreAccount();
        if (c.stop) own.sim.stop();
        auto page = Open();
        // A child widget does not count as visible while its window is hidden, so the page has to
        // be shown for the bar's state to mean anything.
        page->show();
        QWidget* bar = Child<QWidget>(page.get(), "progressAccount");
        std::vector<int> ids;
        std::vector<bool> barShown;
        // Looks at the bar while the message is being raised, not after the call has returned. A
        // bar hidden only after the message was closed would pass the last check of the loop but
        // not this one.
        VelkSetPromptHook([&](const VelkPromptRequest& r) {
            ids.push_back(r.textId);
            barShown.push_back(bar->isVisible());
            // Answers in place of the user, so the check runs on to its end without a real dialog.
            return QMessageBox::Ok;
        });
        if (*c.password) Type(page.get(), "editPassword", c.password);
        c.act(*page);
        // The hook refers to variables of this pass through the loop and must be gone before they
        // are.
        VelkSetPromptHook(nullptr);
        EXPECT_EQ(ids, std::vector<int>{c.message});
        // One entry, and that one false: a single message came, and the bar was already hidden
        // when it did.
        EXPECT_EQ(barShown, std::vector<bool>{false});
        EXPECT_FALSE(bar->isVisible());
    }
}

// "Test Connection" names what failed: no network at all, or on the network there is the
// service's host name not found, the service refusing or silent, an HTTP error, the proxy's
// name not found or the proxy refusing; each text names the host to look at.
TEST_F(AccountPage, TestConnectionTellsNoNetworkFromAServiceNotReached)
{
    struct Case {
        const char* what;
        std::function<void(Installation&)> arrange;
        bool offline;
        // Empty means that no proxy is used and the boxes stay untouched.
        const char* proxyHost;  // typed on the page; "closed" is a loopback port nobody listens on
        int message;
        std::string text;  // what the box says, "%1" the host it names
    };
    // Limits the fault to the path that the connection test asks for. The answer does arrive, so
    // the message must speak of an error and not of a service out of reach.
    const auto serverError = [](Installation& own) {
        velksim::Faults f;
        f.httpStatus = 500;
        f.onlyAction = "/s.gif";
        own.sim.setFaults(f);
    };
    const Case cases[] = {
        {"service stopped", [](Installation& own) { own.sim.stop(); }, false, "", 64602,
         "The velk service at %1 refused the connection or did not answer. The service may be down: please try again "
         "later!"},
        {"wrong host", [](Installation&) { velktest::SetInstallSetting("serviceHost", "velk.invalid"); }, false, "",
         64600,
         "The velk service's host velk.invalid could not be found. Please check the host name and that this PC can "
         "look up host names (DNS), then try again!"},
        {"server error", serverError, false, "", 64605,
         "The velk service at %1 answered with an error. The service may be disturbed: please try again later!"},
        {"proxy not found", [](Installation&) {}, false, "proxy.invalid", 64601,
         "The proxy proxy.invalid:%2 could not be found. Please check the proxy's host name!"},
        {"proxy refuses", [](Installation&) {}, false, "closed", 64603,
         "The proxy 127.0.0.1:%2 refused the connection or did not answer. Please check the proxy's host name and "
         "port, or try again later!"},
        {"no network", [](Installation&) {}, true, "", 2067, "No network connection available!"},
        {"service fine", [](Installation&) {}, false, "", 2063, "OK!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation own;
        own.StoreAccount();
        // Runs before the page is opened, so a changed host setting or a stopped simulator is in
        // place when the page starts to use it.
        c.arrange(own);
        // Stays empty in most cases. Where it is filled, the simulated network state ends with
        // this pass, so the next case is online again.
        std::unique_ptr<velktest::ScopedNetTable> offline;
        if (c.offline) offline = std::make_unique<velktest::ScopedNetTable>(velktest::ScopedNetTable::Offline());
        prefstest::Prompts answers;
        auto page = Open();
        // Used for the proxy whose name cannot be found: no connection is made, and the number
        // just turns up in the message as "proxy.invalid:3128".
        std::string port = "3128";
        if (*c.proxyHost) {
            const bool closed = std::string(c.proxyHost) == "closed";
            // Asks for a port at run time, as a fixed number might be in use on the machine and
            // then accept the connection.
            if (closed) port = std::to_string(velktest::ClosedLoopbackPort());
            Child<QCheckBox>(page.get(), "checkUseProxy")->click();
            Type(page.get(), "editProxyHost", closed ? "127.0.0.1" : c.proxyHost);
            Type(page.get(), "editProxyPort", port.c_str());
        }
        page->TestConnection();
        ASSERT_EQ(answers.ids(), std::vector<int>{c.message});
        std::string text = c.text;
        // Fills in what is known only at run time: the simulator's host and port for %1 and the
        // proxy port for %2. Each mark is two characters long and occurs at most once in a text.
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%1", own.sim.hostPort()}, {"%2", port}})
            if (text.find(mark) != std::string::npos) text.replace(text.find(mark), 2, value);
        EXPECT_EQ(answers.asked.front().text.toStdString(), text);
        // Only 2063 is good news; every other outcome has to look like an error.
        EXPECT_EQ(answers.asked.front().icon, c.message == 2063 ? QMessageBox::Information : QMessageBox::Critical);
    }
}

// A certificate the PC does not trust is said as such, with what to look at; the same peer
// with its certificate trusted passes.
TEST_F(AccountPage, TestConnectionSaysTheServiceCertificateWasRefused)
{
    // The peer needs the openssl program. Where that is missing, the test is skipped and does not
    // count as failed.
    if (!velktest::TlsPeer::Available()) GTEST_SKIP() << "no openssl program for a TLS peer";
    velktest::TlsPeer peer(inst.root);
    ASSERT_TRUE(peer.Started());
    // Points the service at the TLS peer, so the connection reaches it and fails over the
    // certificate alone.
    velktest::SetInstallSetting("serviceScheme", "https");
    velktest::SetInstallSetting("serviceHost", "127.0.0.1:" + std::to_string(peer.Port()));
    // The limits are global to the process, so they are kept here and put back below; otherwise
    // later tests would run with the peer's certificate as their trust store.
    const GuidexTransferLimits saved = GuidexGetTransferLimits();
    {
        auto page = Open();
        page->TestConnection();
        EXPECT_EQ(prompts.ids(), std::vector<int>{64604});
        EXPECT_EQ(prompts.asked.back().text.toStdString(),
                  "The certificate of the velk service at 127.0.0.1:" + std::to_string(peer.Port()) +
                      " was refused. Please check the date and time of this PC; a network that intercepts secure "
                      "connections (a company proxy or filter) can also cause this.");
        // The message box speaks to the user; the log keeps the error number with its meaning for
        // support.
        EXPECT_TRUE(inst.log->hasError("PropAccount: Test Connection failed with 1019 (certificate of the service refused)"));
    }
    // Starts from the current limits and replaces just the trust store, so the certificate is the
    // one difference between the two attempts.
    GuidexTransferLimits trusted = saved;
    trusted.caBundle = peer.CertFile();
    GuidexSetTransferLimits(trusted);
    auto page = Open();
    page->TestConnection();
    GuidexSetTransferLimits(saved);
    // The recorder was not cleared in between, so the list holds the refusal first and the success
    // after it.
    EXPECT_EQ(prompts.ids(), (std::vector<int>{64604, 2063}));
}

TEST_F(AccountPage, MissingKeyOnReadAndUnwritableKeyOnSaveAreLogged)
{
    {
        auto page = Open();
        Type(page.get(), "editPassword", "neu");
        // Switched on after the page was read, so it is the save that fails and not the reading.
        // It is taken back before the checks.
        VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
        // Here 0 stands for a real failure: the key could not be opened for writing.
        EXPECT_EQ(page->Save(), 0);
        VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);
        EXPECT_TRUE(inst.log->hasError("PropAccount: Save failed could not open key!"));
        // The typed password must not have reached the registry, not even in part.
        EXPECT_EQ(Stored("hash"), velksim::accessHash(kLogin, kPassword));
    }
    ASSERT_EQ(VelkRegDeleteTree(HKEY_LOCAL_MACHINE, kVelkServiceKey), ERROR_SUCCESS);
    // Built directly, since Open would already read the page. Calling Read here makes its result
    // visible.
    CVELKPropAccount page;
    EXPECT_EQ(page.Read(), 0);
    EXPECT_TRUE(inst.log->hasError("PropAccount: Reading settings no key for sync path!"));
    EXPECT_TRUE(inst.log->hasError("PropAccount: Reading settings FAILED!"));
    // With no key to read from, the box stays empty and shows no remains of the deleted account.
    EXPECT_TRUE(Child<QLineEdit>(&page, "editLogin")->text().isEmpty());
}

// A sheet can hold pages the user did not look at. Such a page has been read but not activated,
// and its Save must leave the registry alone, even with a changed box.
TEST_F(AccountPage, NeverActivatedPageWritesNothing)
{
    CVELKPropAccount page;
    page.EnsureRead();
    Type(&page, "editPassword", "neu");
    // Skipping counts as success, so an unvisited page does not keep the sheet from closing.
    EXPECT_EQ(page.Save(), 1);
    EXPECT_FALSE(Installation::HasValue(kVelkServiceKey, "LoggingEnabled"));
}

}  // namespace

// --- dial-up: a machine without a LAN that can dial ---

namespace {

// Replaces the network state and the dial commands by marker files: dialling creates one file,
// hanging up another. The state is worked out from the first, so the page sees the line come up as
// a result of its own command.
class DialUp : public AccountPage {
protected:
    void SetUp() override
    {
        // Has to come first, because the paths and settings below need the installation it checks.
        AccountPage::SetUp();
        dialled = inst.root.file("dialled");
        hungUp = inst.root.file("hung-up");
        velktest::SetInstallSetting("hangupCommand", "touch " + hungUp);
        // Offline until the dial command has run; then a dialled ppp line.
        const std::string marker = dialled;
        // The source captures its own copy of the path and not the fixture, so it does not depend
        // on the test object's lifetime. The file is looked up on each query, which is how the
        // state changes in the middle of an action.
        QRTSetNetSnapshotSource([marker](velk::NetSnapshot* out) {
            struct stat st {};
            *out = ::stat(marker.c_str(), &st) == 0 ? velktest::ScopedNetTable::Dialled()
                                                    : velktest::ScopedNetTable::Offline();
            return true;
        });
    }
    std::string dialled, hungUp;
};

// Each action has to dial, do its work over the line and hang up again, and then leave the page
// free for input. The message 2063 shows that the work in between succeeded.
TEST_F(DialUp, NetworkActionsDialFirstAndHangUpAfter)
{
    struct Case { const char* what; std::function<void(CVELKPropAccount&)> act; int message; };
    const Case cases[] = {
        {"test connection", [](CVELKPropAccount& p) { p.TestConnection(); }, 2063},
        {"test account", [](CVELKPropAccount& p) { p.TestAccount(); }, 2063},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(dialled.c_str());
        ::unlink(hungUp.c_str());
        // Together with the removal of both marker files this puts the case back to the start:
        // offline, not dialled, no message yet.
        prompts.asked.clear();
        // The command creates the marker, after which the next look at the network reports a
        // dialled line.
        velktest::SetInstallSetting("dialCommand", "touch " + dialled);
        auto page = Open();
        c.act(*page);
        EXPECT_TRUE(Exists(dialled));
        EXPECT_TRUE(Exists(hungUp));
        EXPECT_EQ(prompts.ids(), std::vector<int>{c.message});
        // The busy flag is shared by the pages and not held by this one alone, so leaving it set
        // would block others too.
        EXPECT_FALSE(CVELKPropPage::LibraryBusy());
        EXPECT_FALSE(page->IsBusy());
        EXPECT_TRUE(Child<QLineEdit>(page.get(), "editLogin")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(page.get(), "buttonTestAccount")->isEnabled());
    }
}

TEST_F(DialUp, FailedDialLeavesThePageUsable)
{
    // A command that just fails. It creates no marker, so the machine stays offline.
    velktest::SetInstallSetting("dialCommand", "false");
    auto page = Open();
    page->TestConnection();
    EXPECT_EQ(prompts.ids(), std::vector<int>{2067});
    // Hanging up belongs to a line that was opened; after a failed dial the command must not run.
    EXPECT_FALSE(Exists(hungUp)) << "nothing to hang up";
    // The early way out has to release the same flags and boxes as a finished test, or the page
    // would stay locked after the message.
    EXPECT_FALSE(CVELKPropPage::LibraryBusy());
    EXPECT_TRUE(Child<QLineEdit>(page.get(), "editPassword")->isEnabled());
}

}  // namespace
