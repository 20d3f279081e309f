// The pages' settings from a terminal, run as the programs: the proxy through a real proxy with
// the account checked through it, and the installation settings read by their type on the way
// to a real VDR, with the sync handed to the running service.
#include <gtest/gtest.h>

#include <string>

#include "engine/vdr/SvdrpClient.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/support/TinyProxy.h"
#include "tests/support/VdrServer.h"
#include "tests/tray/TerminalTestSupport.h"

namespace {

std::string serviceValue(const char* name) {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) return "<no key>";
    return key.queryString(name);
}

uint32_t serviceDword(const char* name) {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey)) return 0xFFFFFFFF;
    return key.queryDWORD(name, 0xFFFFFFFF);
}

int timerCount(uint16_t port) {
    engine::vdr::SvdrpClient client("127.0.0.1", port);
    engine::vdr::SvdrpReply reply;
    std::string error;
    if (!client.command("LSTT", reply, true, &error)) return -1;
    client.close();
    return reply.code == 250 ? static_cast<int>(reply.lines.size()) : 0;
}

}  // namespace

TEST(ProxyCommand, AccountCheckedThroughTheProxyThenThePagesValuesSaved) {
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetMachineDword(kVelkServiceKey, "LoggingEnabled", 0);
    velktest::TinyProxy proxy(inst.service.port());
    ASSERT_TRUE(proxy.start());
    const std::string port = std::to_string(proxy.port());

    ProgramRun r = velkforPC({"--set-proxy", "127.0.0.1", port});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Saved: requests to the service go through the proxy 127.0.0.1:" + port)) << r.out;
    EXPECT_FALSE(proxy.requestLines().empty()) << "the account check did not go through the proxy";
    EXPECT_EQ(serviceDword("useProxy"), 1u);
    EXPECT_EQ(serviceValue("proxyHost"), "127.0.0.1");
    EXPECT_EQ(serviceValue("proxyPort"), port);
    EXPECT_EQ(serviceDword("LoggingEnabled"), 1u);  // the account page's save switches it on
    EXPECT_EQ(serviceValue("deviceID"), "17");

    // Off: directly again; the host and port stay, as the page's boxes keep them.
    r = velkforPC({"--set-proxy", "off"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(serviceDword("useProxy"), 0u);
    EXPECT_EQ(serviceValue("proxyHost"), "127.0.0.1");
    EXPECT_EQ(serviceValue("proxyPort"), port);
    // Off again: the page's boxes are empty while no proxy is used, and so is what it saves.
    r = velkforPC({"--set-proxy", "off"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(serviceValue("proxyHost"), "");
    EXPECT_EQ(serviceValue("proxyPort"), "");
}

TEST(ProxyCommand, RefusedAccountHasItsOwnStatusAndChangesNothing) {
    EmptyInstallation inst;
    traytest::WriteAccountValues(inst.login, "falsch", inst.service.hostPort());
    velktest::TinyProxy proxy(inst.service.port());
    ASSERT_TRUE(proxy.start());
    const std::string hive = inst.Hive();
    const ProgramRun r = velkforPC({"--set-proxy", "127.0.0.1", std::to_string(proxy.port())});
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "Invalid account!")) << r.err;
    EXPECT_EQ(inst.Hive(), hive);
}

TEST(ProxyCommand, WithoutAnAccountNamesSetAccount) {
    EmptyInstallation inst;
    const std::string hive = inst.Hive();
    const ProgramRun r = velkforPC({"--set-proxy", "127.0.0.1", "3128"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "velkforPC --set-account LOGIN")) << r.err;
    EXPECT_EQ(inst.Hive(), hive);
}

// An administrator's spelling of the engine and a port given as REG_DWORD reach the VDR; the
// sync, handed to the running service, programs the jobs there.
TEST(InstallSettings, TypedValuesReachARealVdrThroughTheRunningService) {
    std::string why;
    if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
    velktest::VdrServer vdr;
    ASSERT_TRUE(vdr.start(&why)) << why << "\n" << vdr.logTail();
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetMachineDword(kVelkServiceKey, "doNotCheckUpdate", 1);
    velktest::SetInstallSetting("pvrEngine", "VDR");
    velktest::SetInstallSetting("vdrHost", "127.0.0.1");
    velktest::SetMachineDword(kVelkInstallKey, "vdrPort", vdr.port());
    ASSERT_EQ(velkforPC({"--assign-channels-auto"}).status, 0);
    ASSERT_EQ(velkforPC({"--assign-channel", "14", "5"}).status, 0);

    RunningService service;
    ASSERT_TRUE(service.Ready());
    const ProgramRun r = velkforPC({"--sync-now"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Run summary: 3 programmed,")) << r.out;
    EXPECT_EQ(timerCount(vdr.port()), 3);
    const std::string log = readFile(inst.root.file("var/lib/velkforPC/velkforPC.log"));
    EXPECT_FALSE(has(log, "Installation setting")) << log;
}

// Wrong values: the default, reported once in the log with the name and what it takes.
TEST(InstallSettings, WrongValuesAreReportedOnceWithTheirNameAndTheDefault) {
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetMachineDword(kVelkInstallKey, "transferTimeLimit", 0);
    velktest::SetInstallSetting("pvrEngine", "tivo");
    const ProgramRun r = velkforPC({"--sync-now"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    const std::string log = readFile(inst.root.file("var/lib/velkforPC/velkforPC.log"));
    const std::string limit =
        "Installation setting \"transferTimeLimit\" is REG_DWORD 0, but takes a number from 1 to 86400 (REG_SZ or "
        "REG_DWORD); the default \"300\" is used.";
    const std::string engine =
        "Installation setting \"pvrEngine\" is \"tivo\", but takes \"sim\" or \"vdr\" (REG_SZ); no recorder is started.";
    for (const std::string& line : {limit, engine}) {
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        EXPECT_EQ(n, 1u) << line << "\n" << log << "\nstderr: " << r.err;
    }
}
