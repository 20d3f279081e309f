// A PVR chosen while the program runs (the PVR page, --set-pvr) is taken up without a restart:
// the session is opened anew once the preferences are closed, or at the next finished sync,
// and never under the feet of the open preferences.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequestTestEnv.h"
#include "tests/support/VdrServer.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/TrayTiming.h"
#include "tray/commands/CommandSupport.h"
#include "tray/commands/SetPvrCommand.h"
#include "tray/pvr/PvrxPvrChoice.h"

using namespace traytest;

namespace {

// The channel names the session lists now ("" when the listing fails).
std::string channelsOf(uint32_t session) {
    std::vector<VelkPvrChannelEntry> channels;
    if (!VelkListPvrChannels(session, &channels)) return "";
    std::string names;
    for (const auto& c : channels) names += (names.empty() ? "" : ", ") + c.name;
    return names;
}

class PvrTakeUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        UseFastTiming();
        std::string why;
        if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
        ASSERT_TRUE(vdr.start(&why)) << why << "\n" << vdr.logTail();
    }
    void TearDown() override { VelkSetTiming(VelkTrayTiming()); }

    static VelkAppOptions options() {
        VelkAppOptions o = TestOptions();
        o.processJobs = [](PvrxContext&) { return 0; };
        return o;
    }
    velktest::VdrServer vdr;
};

TEST_F(PvrTakeUpTest, AChoiceSavedInThePreferencesIsUsedOnceTheyAreClosed) {
    Installation inst(true, true);
    FakeUi ui;
    CVELKApp app(&ui, options());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.pvrAvailable);
    const std::string sim = channelsOf(app.pvr.session);
    ASSERT_NE(sim.find("Das Erste"), std::string::npos) << sim;

    PvrxPvrChoice choice;
    choice.vdr = true;
    choice.host = "127.0.0.1";
    choice.port = vdr.port();
    std::string during, afterSync;
    ui.duringPreferences = [&] {
        ASSERT_TRUE(PvrxSavePvrChoice(choice));  // what the PVR page's Apply writes
        // A sync that finishes meanwhile leaves the session to the open sheet's pages.
        app.OnSyncFinished();
        afterSync = channelsOf(app.pvr.session);
        during = channelsOf(app.pvr.session);
    };
    app.OnPreferences();
    EXPECT_EQ(afterSync, sim);
    EXPECT_EQ(during, sim);
    EXPECT_EQ(channelsOf(app.pvr.session), "Alpha TV, Beta TV, Gamma HD, Epsilon S\xfc" "d");
    EXPECT_TRUE(inst.Logged("PVR: changed from sim to vdr 127.0.0.1:" + std::to_string(vdr.port()) +
                            ", the PVR session is opened anew."));

    // Closing the preferences again changes nothing.
    ui.duringPreferences = nullptr;
    app.OnPreferences();
    EXPECT_EQ(inst.CountLogged("PVR: changed from"), 1);
    app.ExitInstance();
}

TEST_F(PvrTakeUpTest, AChoiceSetFromATerminalIsUsedFromTheNextFinishedSync) {
    Installation inst(true, true);
    velktest::SetInstallSetting("pvrEngine", "vdr");
    velktest::SetInstallSetting("vdrHost", "127.0.0.1");
    velktest::SetInstallSetting("vdrPort", std::to_string(vdr.port()));
    FakeUi ui;
    CVELKApp app(&ui, options());
    ASSERT_TRUE(app.InitInstance());
    ASSERT_NE(channelsOf(app.pvr.session).find("Alpha TV"), std::string::npos);

    std::ostringstream out, err;
    ASSERT_EQ(RunSetPvrCommand({"sim"}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("A velkforPC that is running uses it from its next synchronisation on."),
              std::string::npos)
        << out.str();
    app.OnSyncFinished();
    EXPECT_NE(channelsOf(app.pvr.session).find("Das Erste"), std::string::npos);
    EXPECT_TRUE(inst.Logged("PVR: changed from vdr 127.0.0.1:" + std::to_string(vdr.port()) +
                            " to sim, the PVR session is opened anew."));
    app.ExitInstance();
}

}  // namespace
