// Direct queries against the simulated service: reachability, user device, target systems
// (from the service and from a file) and the version check.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "sync/FileHelpers.h"
#include "sync/Queries.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/support/TinyProxy.h"
#include "tests/support/TlsPeer.h"
#include "tools/velk-service-sim/ServiceSim.h"

namespace {

using velktest::LogCapture;
using velktest::ScopedNetTable;
using velktest::TempRoot;

// Baseline data that the tests' literal values depend on: the target order, the device pair of
// anna, and the version fields. Changing a value here means changing the matching expectations
// below.
velksim::Scenario QueryScenario() {
    velksim::Scenario s;
    s.targets = {{"tv.example", "de"}, {"radio.example", "at"}, {"web.example", "ch"}};
    // The reference is filled in before the next addAccount call, so it need not stay valid while
    // another account is added.
    velksim::Account& a = s.addAccount("anna", "secret");
    a.device = {"dev-7", "Keru Box"};
    s.addAccount("bert", "pw");  // no device
    s.version.latest = "1.1.0.700";
    // This flag decides the outcome of the version check. With the same version strings, 1 gives
    // GuidexErrNewerVersion and 0 gives plain success.
    s.version.update = 1;
    return s;
}

// GoogleTest builds a new fixture object for each test, so the simulator starts every test with an
// empty request log, no faults and the scenario above, even after a test that stopped it or edited
// its data.
class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        // Several tests count requests at the proxy and at the service, so a proxy taken from the
        // environment of the test machine must not reroute them.
        velktest::ClearProxyEnvironment();
        ASSERT_TRUE(sim.start());
        // The service has to be started before its address is stored as the host the queries
        // contact. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(velktest::SetInstallSetting("serviceHost", sim.hostPort()));
    }
    void Fault(const velksim::Faults& f) { sim.setFaults(f); }
    // Stores the account that queries fall back on when the caller passes none. The setting holds
    // the access hash, not the password. A failing ASSERT here only leaves this helper; the
    // calling test goes on.
    void ServiceSettings(const std::string& login, const std::string& password) {
        ASSERT_TRUE(velktest::SetMachineString(kVelkServiceKey, "login", login));
        ASSERT_TRUE(velktest::SetMachineString(kVelkServiceKey, "hash", velksim::accessHash(login, password)));
        // This value is sent as the product parameter of the request: "17" is accepted, while "99"
        // is refused with code 12 in TargetSystemFailures.
        ASSERT_TRUE(velktest::SetMachineString(kVelkServiceKey, "deviceID", "17"));
    }

    // The declaration order matters: log is constructed from root and so must follow it.
    // Destruction runs the other way, so sim goes first and root last.
    TempRoot root;
    LogCapture log{root};
    ScopedNetTable net{ScopedNetTable::Lan()};
    velksim::ServiceSim sim{QueryScenario()};
};

// ---- reachability ----------------------------------------------------------------------

TEST_F(Queries, ReachabilityAsksForTheProbeFile) {
    EXPECT_EQ(QRTCanDoVELKConnect("", ""), 0);
    auto requests = sim.requestLog();
    // The fatal check guards the index below: with an empty log, requests[0] would be undefined
    // behaviour.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/s.gif");
}

// Each failure on a network there is comes back as what it was, so that the user is told
// what to look at; the query itself logs nothing.
TEST_F(Queries, ReachabilityFailuresSayWhatFailed) {
    velktest::TinyProxy proxy(sim.port());
    ASSERT_TRUE(proxy.start());
    const std::string proxyPort = std::to_string(proxy.port());
    const std::string closedPort = std::to_string(velktest::ClosedLoopbackPort());
    // The fault is limited to the probe file, and the lambda replaces whatever faults were set
    // before.
    const auto httpStatus = [this](int status) {
        velksim::Faults f;
        f.httpStatus = status;
        f.onlyAction = "/s.gif";
        Fault(f);
    };
    struct Case {
        const char* what;
        // Runs after the loop has restored the host and cleared the faults, right before the
        // query. The lambdas hold references to locals of this test, so those must be declared
        // ahead of the table.
        std::function<void()> arrange;
        std::string proxyHost, proxyPort;
        GuidexError expected;
    };
    // The order of the rows matters. The last two stop the service and nothing starts it again, so
    // a row that needs a running service has to stand before them. The final row calls stop() a
    // second time, on a service already stopped.
    const Case cases[] = {
        {"service fine", [] {}, "", "", GuidexSuccess},
        {"HTTP 404", [&] { httpStatus(404); }, "", "", GuidexErrServiceHttp},
        {"HTTP 500", [&] { httpStatus(500); }, "", "", GuidexErrServiceHttp},
        {"HTTP 500 through a proxy", [&] { httpStatus(500); }, "127.0.0.1", proxyPort, GuidexErrServiceHttp},
        {"host name not found", [] { velktest::SetInstallSetting("serviceHost", "velk.invalid"); }, "", "",
         GuidexErrHostNotFound},
        {"proxy name not found", [] {}, "proxy.invalid", "3128", GuidexErrProxyNotFound},
        {"proxy refuses", [] {}, "127.0.0.1", closedPort, GuidexErrProxyNoAnswer},
        {"service stopped", [this] { sim.stop(); }, "", "", GuidexErrNoAnswer},
        // The proxy's "502 Bad Gateway" is the stopped service's silence, not its error.
        {"service stopped behind a proxy", [this] { sim.stop(); }, "127.0.0.1", proxyPort, GuidexErrNoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous row: without this, "velk.invalid" would stay the host for all later
        // rows, and a status of 500 would leak into the next one.
        velktest::SetInstallSetting("serviceHost", sim.hostPort());
        Fault(velksim::Faults{});
        c.arrange();
        EXPECT_EQ(QRTCanDoVELKConnect(c.proxyHost, c.proxyPort), c.expected);
    }
    // Replaces the fixture's LAN table until the end of the test. The service is already stopped,
    // so a query that still tried the transfer would give GuidexErrNoAnswer; GuidexErrNoConnection
    // shows that the missing network is reported first.
    ScopedNetTable offline(ScopedNetTable::Offline());
    EXPECT_EQ(QRTCanDoVELKConnect("", ""), GuidexErrNoConnection);
    EXPECT_EQ(log.lines(), 0);
}

// The same peer is queried twice, first without and then with its certificate in the CA bundle.
// Only the bundle changes between the calls, so the differing results come from certificate
// checking and not from the connection.
TEST_F(Queries, ReachabilityTellsARefusedCertificate) {
    if (!velktest::TlsPeer::Available()) GTEST_SKIP() << "no openssl program for a TLS peer";
    velktest::TlsPeer peer(root);
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(velktest::SetInstallSetting("serviceScheme", "https"));
    ASSERT_TRUE(velktest::SetInstallSetting("serviceHost", "127.0.0.1:" + std::to_string(peer.Port())));
    EXPECT_EQ(QRTCanDoVELKConnect("", ""), GuidexErrCertificate);
    // The limits are set through free functions and are not tied to the fixture, so they are put
    // back by hand. The checks in between are EXPECTs, which do not return early and so cannot
    // skip the restore.
    const GuidexTransferLimits saved = GuidexGetTransferLimits();
    GuidexTransferLimits trusted = saved;
    trusted.caBundle = peer.CertFile();
    GuidexSetTransferLimits(trusted);
    EXPECT_EQ(QRTCanDoVELKConnect("", ""), GuidexSuccess);
    GuidexSetTransferLimits(saved);
}

TEST_F(Queries, ReachabilityUsesTheProxyOnlyWithHostAndPort) {
    velktest::TinyProxy proxy(sim.port());
    ASSERT_TRUE(proxy.start());
    // The registry's proxy is not read by this query.
    ASSERT_TRUE(velktest::SetMachineDword(kVelkServiceKey, "useProxy", 1));
    ASSERT_TRUE(velktest::SetMachineString(kVelkServiceKey, "proxyHost", "127.0.0.1"));
    ASSERT_TRUE(velktest::SetMachineString(kVelkServiceKey, "proxyPort", std::to_string(proxy.port())));
    // A host without a port, a port without a host, and neither: these three calls go straight to
    // the service, as the proxy's empty request list shows.
    EXPECT_EQ(QRTCanDoVELKConnect("127.0.0.1", ""), 0);
    EXPECT_EQ(QRTCanDoVELKConnect("", std::to_string(proxy.port())), 0);
    EXPECT_EQ(QRTCanDoVELKConnect("", ""), 0);
    EXPECT_TRUE(proxy.requestLines().empty());
    EXPECT_EQ(QRTCanDoVELKConnect("127.0.0.1", std::to_string(proxy.port())), 0);
    ASSERT_EQ(proxy.requestLines().size(), 1u);
    // A plain HTTP request to a proxy carries the absolute URL, not just the path, which tells it
    // apart from a direct request.
    EXPECT_EQ(proxy.requestLines()[0], "GET http://" + sim.hostPort() + "/s.gif HTTP/1.1");
    // Three direct requests plus the one the proxy passed on make 4.
    EXPECT_EQ(sim.requestCount(), 4u);
}

// ---- user device -----------------------------------------------------------------------

TEST_F(Queries, UserDeviceOfTheAccount) {
    std::string first, second;
    // Starts at a value no reply here yields, so the 0 expected below proves that the query wrote
    // it.
    uint32_t code = 99;
    // This query returns 1 on success and 0 on failure, unlike the reachability query, where 0 is
    // success. The error code comes back separately in the third argument.
    EXPECT_EQ(QRTGetUserDeviceFromServer(first, second, code, "anna",
                                         velksim::accessHash("anna", "secret"), "tv.example", "", ""),
              1);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(first, "dev-7");
    EXPECT_EQ(second, "Keru Box");
    auto requests = sim.requestLog();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].action, "getUserDevice");
    EXPECT_EQ(requests[0].param("target"), "tv.example");
    EXPECT_EQ(requests[0].param("product"), "");
}

TEST_F(Queries, UserDeviceTakesTheAccountFromTheSettings) {
    ServiceSettings("anna", "secret");
    std::string first, second;
    uint32_t code = 99;
    // Login and hash are empty, so both come from the stored settings; getting the device of anna
    // shows that they were used.
    EXPECT_EQ(QRTGetUserDeviceFromServer(first, second, code, "", "", "", "", ""), 1);
    EXPECT_EQ(first, "dev-7");
    // An empty target setting means the service's own host.
    EXPECT_EQ(sim.requestLog().back().param("target"), sim.hostPort());
}

TEST_F(Queries, UserDeviceFailures) {
    struct Case {
        const char* name;
        std::string login, password;
        velksim::Faults faults;
        int result;
        uint32_t code;
    };
    // Each Faults object changes one thing, so every row has a single cause; none leaves the
    // service behaving normally.
    velksim::Faults none, status, oneField, empty, refused;
    status.httpStatus = 500;
    oneField.oneFieldHeader = true;
    // Cuts 1,048,576 bytes from the end of the reply, far more than it holds, so nothing is left
    // of the body.
    empty.cutBody = 1u << 20;
    refused.resultCode = 11;
    // "no device" and "bad hash" need no fault: the scenario itself produces them. In the "no
    // device" row both result and code are 0, so the code alone does not tell a caller that a
    // device was found.
    const Case cases[] = {
        // A device count other than 1 ends the query with the header's code.
        {"no device", "bert", "pw", none, 0, 0},
        {"bad hash", "anna", "wrong", none, 0, 10},
        {"refused", "anna", "secret", refused, 0, 11},
        {"status", "anna", "secret", status, 0, GuidexErrHttpStatus},
        {"one field", "anna", "secret", oneField, 0, GuidexErrQueryHeaderFields},
        {"empty", "anna", "secret", empty, 0, GuidexErrQueryEmptyReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setFaults(c.faults);
        // Both strings must keep their old content on failure, so they are seeded with a marker.
        std::string first = "unchanged", second = "unchanged";
        uint32_t code = 99;
        EXPECT_EQ(QRTGetUserDeviceFromServer(first, second, code, c.login,
                                             velksim::accessHash(c.login, c.password), "tv.example", "", ""),
                  c.result);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(first, "unchanged");
        EXPECT_EQ(second, "unchanged");
    }
    // Without a service there is no HTTP status at all, so the code is GuidexErrTransfer instead
    // of the GuidexErrHttpStatus of the "status" row.
    sim.stop();
    std::string first, second;
    uint32_t code = 0;
    EXPECT_EQ(QRTGetUserDeviceFromServer(first, second, code, "anna", "x", "t", "", ""), 0);
    EXPECT_EQ(code, static_cast<uint32_t>(GuidexErrTransfer));
}

TEST_F(Queries, UserDeviceGoesThroughTheGivenOrTheConfiguredProxy) {
    velktest::TinyProxy proxy(sim.port());
    ASSERT_TRUE(proxy.start());
    const std::string hash = velksim::accessHash("anna", "secret");
    std::string first, second;
    uint32_t code = 0;
    // Host and port passed by the caller are enough here; useProxy is not set until after this
    // call.
    EXPECT_EQ(QRTGetUserDeviceFromServer(first, second, code, "anna", hash, "tv.example", "127.0.0.1",
                                         std::to_string(proxy.port())),
              1);
    EXPECT_EQ(proxy.requestLines().size(), 1u);
    ASSERT_TRUE(velktest::SetMachineDword(kVelkServiceKey, "useProxy", 1));
    ASSERT_TRUE(velktest::SetMachineString(kVelkServiceKey, "proxyHost", "127.0.0.1"));
    ASSERT_TRUE(velktest::SetMachineString(kVelkServiceKey, "proxyPort", std::to_string(proxy.port())));
    // With both proxy arguments empty the query falls back on the stored proxy, and the proxy's
    // count rises from 1 to 2. The reachability query ignores these same settings.
    EXPECT_EQ(QRTGetUserDeviceFromServer(first, second, code, "anna", hash, "tv.example", "", ""), 1);
    EXPECT_EQ(proxy.requestLines().size(), 2u);
    EXPECT_EQ(first, "dev-7");
}

// ---- target systems --------------------------------------------------------------------

TEST_F(Queries, TargetSystemsFromTheService) {
    ServiceSettings("anna", "secret");
    std::vector<std::string> targets;
    uint32_t code = 99;
    // The call takes no account, so login, hash and product come from the settings stored above.
    // Names arrive in scenario order, without their country column.
    EXPECT_EQ(QRTGetAvailableTargetsFromServer(targets, code), 1);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(targets, (std::vector<std::string>{"tv.example", "radio.example", "web.example"}));
    EXPECT_EQ(sim.requestLog().back().param("product"), "17");
}

TEST_F(Queries, TargetSystemFailures) {
    ServiceSettings("anna", "secret");
    velksim::Faults refused;
    refused.resultCode = 11;
    sim.setFaults(refused);
    // The query appends to the vector and does not clear it, so the marker shows whether anything
    // was added.
    std::vector<std::string> targets{"kept"};
    uint32_t code = 0;
    EXPECT_EQ(QRTGetAvailableTargetsFromServer(targets, code), 0);
    EXPECT_EQ(code, 11u);
    EXPECT_EQ(targets, std::vector<std::string>{"kept"});

    velksim::Faults oneField;
    oneField.oneFieldHeader = true;
    sim.setFaults(oneField);
    EXPECT_EQ(QRTGetAvailableTargetsFromServer(targets, code), 0);
    EXPECT_EQ(code, static_cast<uint32_t>(GuidexErrQueryHeaderFields));
    // A header of the wrong shape is no refusal: the rows after it are still read.
    EXPECT_EQ(targets, (std::vector<std::string>{"kept", "tv.example", "radio.example", "web.example"}));
    // Drops the three rows the previous call appended; the last check of the test then covers both
    // the 404 and the wrong product.
    targets = {"kept"};

    velksim::Faults status;
    status.httpStatus = 404;
    sim.setFaults(status);
    EXPECT_EQ(QRTGetAvailableTargetsFromServer(targets, code), 0);
    EXPECT_EQ(code, static_cast<uint32_t>(GuidexErrHttpStatus));

    // A wrong product is refused by the service with 12.
    sim.clearFaults();
    ASSERT_TRUE(velktest::SetMachineString(kVelkServiceKey, "deviceID", "99"));
    EXPECT_EQ(QRTGetAvailableTargetsFromServer(targets, code), 0);
    EXPECT_EQ(code, 12u);
    EXPECT_EQ(targets, std::vector<std::string>{"kept"});
}

TEST_F(Queries, TargetSystemsFromAReplyFile) {
    const std::string folder = QRTGetDataFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(VelkMakeDirs(folder));
    const std::string path = QRTGetDataPathForType(1, folder);
    std::vector<std::string> targets;

    // The folder exists but the file does not yet, so this must run before the file is written
    // below. Success from a file is 0, not 1 as from the service.
    EXPECT_EQ(QRTGetAvailableTargetsFromFile(targets), GuidexErrFile);
    EXPECT_TRUE(log.hasError("Could not open file at path: " + path));

    {
        // Binary mode keeps the CR LF pairs as written on every platform. The enclosing block
        // closes the stream, which flushes the text before the query opens the file.
        std::ofstream out(path, std::ios::binary);
        // The third header field is the row count. With 2, reading stops after radio.example, and
        // beyond.example is ignored although it is in the file.
        out << "0,3,2\r\ntarget,country\r\ntv.example,de\r\nradio.example,at\r\nbeyond.example,ch\r\n";
    }
    EXPECT_EQ(QRTGetAvailableTargetsFromFile(targets), 0);
    EXPECT_EQ(targets, (std::vector<std::string>{"tv.example", "radio.example"}));

    // A count of 0, and an XML store, yield nothing.
    for (const char* content :
         {"0,3,0\r\ntarget,country\r\ntv.example,de\r\n",
          "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<epg_data serial=\"3\">\r\n</epg_data>\r\n"}) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        // The query runs while the stream object is still in scope, so the file has to be closed
        // explicitly to get its content to disk first.
        out.close();
        std::vector<std::string> none;
        EXPECT_EQ(QRTGetAvailableTargetsFromFile(none), 0);
        EXPECT_TRUE(none.empty()) << content;
    }
}

// ---- version check ---------------------------------------------------------------------

TEST_F(Queries, VersionCheckTellsOfANewerVersion) {
    std::string latest;
    // A newer version is reported through an error value, yet the call has succeeded: latest is
    // filled in as well.
    EXPECT_EQ(QRTDoVersionCheckFromServer(latest, "17", "Keru", "1.0.0.662", "tv.example"),
              GuidexErrNewerVersion);
    EXPECT_EQ(latest, "1.1.0.700");
    auto r = sim.requestLog().back();
    EXPECT_EQ(r.action, "getLatestVersion");
    EXPECT_EQ(r.param("name"), "Keru");
    EXPECT_EQ(r.param("version"), "1.0.0.662");
    EXPECT_EQ(r.param("product"), "17");

    // Changes the data of the running service. The version strings stay the same, so the result
    // follows the service's flag and not a comparison by the client; latest is still delivered.
    sim.edit([](velksim::Scenario& s) { s.version.update = 0; });
    // Cleared so that the next check cannot pass on the value left by the first call.
    latest.clear();
    EXPECT_EQ(QRTDoVersionCheckFromServer(latest, "17", "Keru", "1.0.0.662", "tv.example"), 0);
    EXPECT_EQ(latest, "1.1.0.700");
}

TEST_F(Queries, VersionCheckFailures) {
    struct Case {
        const char* name;
        velksim::Faults faults;
        GuidexError result;
    };
    velksim::Faults oneField, empty, status, refused14, refused40, refused13;
    oneField.oneFieldHeader = true;
    empty.cutBody = 1u << 20;
    status.httpStatus = 500;
    refused14.resultCode = 14;
    refused40.resultCode = 40;
    refused13.resultCode = 13;
    // A refusal code from the service is returned as it is, as the plain numbers 14 and 40 show,
    // while malformed replies and transfer failures map to named errors.
    const Case cases[] = {
        {"one field", oneField, GuidexErrQueryHeaderFields},
        {"empty", empty, GuidexErrQueryEmptyReply},
        // Any transfer failure, also a bad status, counts as 1011 here.
        {"status", status, GuidexErrTransfer},
        {"refused 14", refused14, 14},
        {"refused 40", refused40, 40},
        // 13 is no refusal of this query: the fields are read as they come.
        {"code 13", refused13, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setFaults(c.faults);
        std::string latest = "unchanged";
        EXPECT_EQ(QRTDoVersionCheckFromServer(latest, "17", "Keru", "1.0.0.662", "tv.example"), c.result);
        if (c.result != 0) {
            EXPECT_EQ(latest, "unchanged");
        } else {
            // Only the "code 13" row gets here. The marker has been overwritten with an empty
            // string, so the query did take its fields from that reply.
            EXPECT_EQ(latest, "");
        }
    }
    // A stopped service gives the same error as the status 500 above, so a caller cannot tell the
    // two apart from this result.
    sim.stop();
    std::string latest;
    EXPECT_EQ(QRTDoVersionCheckFromServer(latest, "17", "Keru", "1.0.0.662", "tv.example"), GuidexErrTransfer);
    EXPECT_EQ(log.lines(), 0);
}

TEST_F(Queries, ThreeFieldVersionReplyLeavesLatestUnchanged) {
    // "0,0,1.1.0.700,1\r\n" without its last four bytes: "0,0,1.1.0.700".
    velksim::Faults f;
    // The four bytes are the comma, the 1, CR and LF, which removes the whole last field. This
    // relies on the scenario's flag being a single digit.
    f.cutBody = 4;
    sim.setFaults(f);
    std::string latest = "unchanged";
    EXPECT_EQ(QRTDoVersionCheckFromServer(latest, "17", "Keru", "1.0.0.662", ""), GuidexErrQueryHeaderFields);
    // The version is present in the shortened reply, but the field count is checked before latest
    // is written.
    EXPECT_EQ(latest, "unchanged");
}

}  // namespace
