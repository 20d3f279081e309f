// The matching behind --channels and --assign-channels-auto: pairs above the likeness threshold
// taken best first, each channel in one pair, ties left to the user.
#include <gtest/gtest.h>

#include <sstream>

#include "sync/LocalChannelLookup.h"
#include "tray/commands/ChannelTable.h"

namespace {

// "service -> pvr" for each suggestion, "service tie pvr" for one left to the user,
// "service outmatched" and "service -" for none.
std::vector<std::string> Describe(const std::vector<std::string>& services, const std::vector<std::string>& pvr,
                                  const std::vector<VelkChannelMatch>& matches) {
    std::vector<std::string> out;
    for (size_t r = 0; r < matches.size(); ++r) {
        const VelkChannelMatch& m = matches[r];
        if (m.suggested < 0)
            out.push_back(services[r] + (m.outmatched ? " outmatched" : " -"));
        else
            out.push_back(services[r] + (m.tie ? " tie " : " -> ") + pvr[static_cast<size_t>(m.suggested)]);
    }
    return out;
}

TEST(ChannelMatching, BestPairsFirstEachChannelOnceTiesLeftToTheUser) {
    struct Case {
        const char* what;
        std::vector<std::string> services, pvr;
        std::vector<bool> taken;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"exact matches are taken although a weaker pair points at one of them",
         {"Das Erste", "ZDF", "Arte"},
         {"Das Erste", "ZDF"},
         {},
         {"Das Erste -> Das Erste", "ZDF -> ZDF", "Arte outmatched"}},
        {"the better pair wins whatever the table order",
         {"Das Erste HD", "Das Erste"},
         {"Das Erste"},
         {},
         {"Das Erste HD outmatched", "Das Erste -> Das Erste"}},
        {"two PVR channels as alike to one service channel",
         {"ZDF"},
         {"ZDF", "ZDF"},
         {},
         {"ZDF tie ZDF"}},
        {"two service channels as alike to one PVR channel, which then goes to nobody",
         {"arte", "arte", "arte HD"},
         {"arte"},
         {},
         {"arte tie arte", "arte tie arte", "arte HD outmatched"}},
        {"a taken PVR channel is not offered",
         {"ZDF", "3sat"},
         {"ZDF", "3sat"},
         {true, false},
         {"ZDF -", "3sat -> 3sat"}},
        {"nothing at or below the threshold", {"Arte"}, {"ORF 1"}, {}, {"Arte -"}},
    };
    for (const Case& c : cases) {
        const std::vector<VelkChannelMatch> m = VelkMatchChannels(c.services, c.pvr, c.taken, {});
        EXPECT_EQ(Describe(c.services, c.pvr, m), c.want) << c.what;
    }
}

TEST(ChannelMatching, TiesNameTheirRivalsAndEverySuggestionPassesTheThreshold) {
    const std::vector<std::string> services = {"ZDF", "Das Erste", "Arte"};
    const std::vector<std::string> pvr = {"ZDF", "ZDF", "Das Erste"};
    const std::vector<VelkChannelMatch> m = VelkMatchChannels(services, pvr, {}, {});
    EXPECT_TRUE(m[0].tie);
    EXPECT_EQ(m[0].suggested, 0);
    EXPECT_EQ(m[0].rivalPvr, std::vector<int>{1});
    EXPECT_FALSE(m[1].tie);
    EXPECT_DOUBLE_EQ(m[1].score, 1.0);
    // What Arte would have had is above 0.4 but taken by a better pair.
    const double arte = CalcChannelSimilarity(QRTCountChannelCharacters("Arte"), QRTCountChannelCharacters("Das Erste"));
    EXPECT_GT(arte, kVelkLikenessThreshold);
    EXPECT_TRUE(m[2].outmatched);
    // A service channel that needs none gets none.
    const std::vector<VelkChannelMatch> done = VelkMatchChannels(services, pvr, {}, {false, true, false});
    EXPECT_EQ(done[1].suggested, -1);
    EXPECT_EQ(done[2].suggested, 2) << "Das Erste is free for Arte now";
}

}  // namespace
