// Channel assignments against a recorder whose channel list changes under them: a re-sort
// (as VDR's MOVC, here the simulated recorder's SimMoveChannel) is followed, a channel that is
// gone is treated as not assigned and never used by its old number, and entries of older files
// (numbers alone) take the identity of the channel listed at their numbers.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include "engine/sim/SimControl.h"
#include "tests/pvr/PvrxWorld.h"
#include "tray/pvr/PvrxChannelDB.h"
#include "tray/pvr/PvrxProcessor.h"

using namespace pvrxtest;

namespace {

time_t At(int hour, int minute, int day = 11) { return Local(2026, 3, day, hour, minute); }

class ChannelIdentityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
    void SetUp() override {
        w.AddServiceChannel("1", "Das Erste");
        w.AddServiceChannel("2", "ZDF");
        w.AddServiceChannel("3", "Arte");
        w.AddPvrChannel(1, "Das Erste");
        w.AddPvrChannel(2, "ZDF");
        w.AddPvrChannel(3, "Arte");
    }
    // The assignments as an older version wrote them: numbers alone.
    void Start() {
        w.Start();
        w.Assign("1", 1);
        w.Assign("2", 2);
        w.Assign("3", 3);
        w.inst.TakeLog();
    }
    static void Move(int from, int to) {
        std::string error;
        ASSERT_TRUE(engine::sim::SimMoveChannel(from, to, &error)) << error;
    }
    // "serviceId:rpChNumber:rpChannelId:rpChannelName" of every entry, in file order.
    static std::vector<std::string> Entries() {
        std::vector<std::string> out;
        TiXmlDocument doc;
        if (!doc.LoadFile(PvrxChannelDbPath()) || !doc.FirstChildElement()) return out;
        for (TiXmlElement* e = doc.FirstChildElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const TiXmlElement* rp = e->FirstChildElement("rp_channel");
            const TiXmlElement* v = e->FirstChildElement("velk_channel");
            auto a = [](const TiXmlElement* x, const char* n) {
                const char* t = x ? x->Attribute(n) : nullptr;
                return std::string(t ? t : "-");
            };
            out.push_back(a(v, "channelId") + ":" + a(rp, "rpChNumber") + ":" + a(rp, "rpChannelId") + ":" +
                          a(rp, "rpChannelName"));
        }
        return out;
    }
    static std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& part) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }

    World w{Local(2026, 3, 10, 12, 0)};
};

TEST_F(ChannelIdentityTest, NewJobsFollowTheirChannelsAfterTheRecorderRenumbers) {
    w.AddJob("101", "1", At(20, 15), At(21, 45), "Tatort");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"1 20:15-21:45 Tatort"});
    // The first run gave the old entries the identity of the channels at their numbers.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1:1:SIMCH1/Das Erste:Das Erste", "2:2:SIMCH2/ZDF:ZDF",
                                                   "3:3:SIMCH3/Arte:Arte"}));
    EXPECT_EQ(With(w.inst.TakeLog(), "is now kept by its identity").size(), 3u);

    // Das Erste goes to the end; ZDF and Arte move up by one.
    Move(1, 3);
    w.AddJob("102", "1", At(22, 0), At(23, 0), "Anne Will");
    w.AddJob("103", "2", At(19, 0), At(19, 20), "heute");
    w.AddJob("104", "3", At(18, 0), At(18, 30), "Arte Journal");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.TimerLines(), (std::vector<std::string>{"3 20:15-21:45 Tatort", "3 22:00-23:00 Anne Will",
                                                        "1 19:00-19:20 heute", "2 18:00-18:30 Arte Journal"}));
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_EQ(With(log, " moved from "),
              (std::vector<std::string>{
                  "PVRX CH DB: PVR channel Das Erste [SIMCH1/Das Erste] moved from 1 to 3, the assignment of VELK "
                  "Channel Das Erste [1] follows it.",
                  "PVRX CH DB: PVR channel ZDF [SIMCH2/ZDF] moved from 2 to 1, the assignment of VELK Channel ZDF [2] "
                  "follows it.",
                  "PVRX CH DB: PVR channel Arte [SIMCH3/Arte] moved from 3 to 2, the assignment of VELK Channel Arte "
                  "[3] follows it."}));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1:3:SIMCH1/Das Erste:Das Erste", "2:1:SIMCH2/ZDF:ZDF",
                                                   "3:2:SIMCH3/Arte:Arte"}));

    // The file holds the new numbers: the next run moves nothing.
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_TRUE(With(w.inst.TakeLog(), "PVRX CH DB:").empty());
}

TEST_F(ChannelIdentityTest, GoneChannelIsNotAssignedAndNeverUsedByItsOldNumber) {
    w.AddJob("101", "2", At(19, 0), At(19, 20), "heute");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    w.inst.TakeLog();

    // Das Erste is gone; another channel now sits at its number.
    std::string error;
    ASSERT_TRUE(engine::sim::SimRemoveChannel(1, &error)) << error;
    ASSERT_TRUE(engine::sim::SimAddChannel(1, "Shopping TV", "", 1, &error)) << error;
    w.AddJob("102", "1", At(20, 15), At(21, 45), "Tatort");
    w.assigner.answer = FakeAssigner::Answer::Cancel;
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.TimerLines(), std::vector<std::string>{"2 19:00-19:20 heute"}) << "nothing on Shopping TV";
    EXPECT_EQ(w.assigner.askedFor, std::vector<std::string>{"1"}) << "asked as for an unassigned channel";
    EXPECT_EQ(w.context.summary.unassigned, 1);
    EXPECT_EQ(w.context.summary.channelGone, 1);
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_EQ(With(log, "is no longer listed"),
              std::vector<std::string>{"ERROR:PVRX CH DB: PVR channel 1 Das Erste [SIMCH1/Das Erste] of VELK Channel "
                                       "Das Erste [1] is no longer listed, treated as unassigned!"});
    EXPECT_EQ(With(log, "Run summary"),
              std::vector<std::string>{"PVRX: Run summary: 0 programmed, 1 already programmed, 0 deleted, 0 skipped "
                                       "for a conflict, 0 refused, 1 on an unassigned channel (1 of them on a PVR "
                                       "channel no longer listed), 0 not reached"});

    // Assigned anew in the dialog: the gone entry is pruned, the job programmed.
    ASSERT_TRUE(engine::sim::SimAddChannel(4, "Das Erste HD", "", 1, &error)) << error;
    w.assigner.answer = FakeAssigner::Answer::Ok;
    w.assigner.assignTo = 4;
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(w.TimerLines(), (std::vector<std::string>{"2 19:00-19:20 heute", "4 20:15-21:45 Tatort"}));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"2:2:SIMCH2/ZDF:ZDF", "3:3:SIMCH3/Arte:Arte",
                                                   "1:4:SIMCH4/Das Erste HD:Das Erste HD"}));
}

}  // namespace
