// The channel database "seChannelDB.xml" against a real Vorlex session on the simulated
// recorder: lookups both ways, assigning, pruning (also when the PVR cannot list its
// channels), saving the channel page's list, and the channel map search.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <tinyxml.h>

#include "pvrapi/Vorlex.h"
#include "tests/pvr/PvrxWorld.h"
#include "tray/pvr/PvrxChannelDB.h"

using namespace pvrxtest;

namespace {

VELKChannel Service(const std::string& id, const std::string& name, const std::string& country = "de",
                    const std::string& category = "public") {
    VELKChannel c;
    // Zeroing comes first because strncpy writes no terminator when the text fills the given
    // length. With one byte less than the field copied, the last byte stays 0 and a longer text is
    // cut.
    std::memset(&c, 0, sizeof c);
    std::strncpy(c.id, id.c_str(), sizeof c.id - 1);
    std::strncpy(c.sname, name.c_str(), sizeof c.sname - 1);
    std::strncpy(c.country, country.c_str(), sizeof c.country - 1);
    std::strncpy(c.category, category.c_str(), sizeof c.category - 1);
    return c;
}

class ChannelDbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
    void SetUp() override {
        for (int n : {1, 2, 12}) w.AddPvrChannel(n, "Ch" + std::to_string(n));
        ASSERT_EQ(VorlexOpen(&w.state.session), 0);
    }
    uint32_t session() { return w.state.session; }

    // Each test gets its own world whose clock starts at noon on 10 March 2026, still winter time,
    // which is why the change date is expected as 12:00:00 +0100.
    World w{Local(2026, 3, 10, 12, 0)};

    // (rpChNumber, channelId) of every entry in file order.
    std::vector<std::pair<std::string, std::string>> Entries() {
        std::vector<std::pair<std::string, std::string>> out;
        TiXmlDocument doc;
        if (!doc.LoadFile(PvrxChannelDbPath())) return out;
        for (TiXmlElement* e = doc.FirstChildElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
            TiXmlElement* rp = e->FirstChildElement("rp_channel");
            TiXmlElement* v = e->FirstChildElement("velk_channel");
            const char* ch = rp ? rp->Attribute("rpChNumber") : nullptr;
            const char* id = v ? v->Attribute("channelId") : nullptr;
            // A missing element or attribute becomes a dash, so an incomplete entry still takes
            // its place in the list, like the pair of - and d in the pruning test.
            out.emplace_back(ch ? ch : "-", id ? id : "-");
        }
        return out;
    }
    // Replaces the whole file. The stream is a temporary that is closed at the end of the
    // statement, so the text is in the file before the next lookup reads it.
    void WriteFile(const std::string& body) {
        std::ofstream(PvrxChannelDbPath(), std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data>" << body << "</velk_data>";
    }
    // Builds an entry that knows its channel by number alone. Null for ch or disp leaves that
    // attribute out altogether, which is not the same as writing it empty. The service channel is
    // named after its id, so 8 gives N8, the name the prune log shows.
    static std::string Entry(const char* ch, const char* disp, const char* id) {
        std::string rp = "<rp_channel";
        if (ch) rp += std::string(" rpChNumber=\"") + ch + "\"";
        if (disp) rp += std::string(" rpDisplayNumber=\"") + disp + "\"";
        rp += " />";
        return "<velk_data_element guidexChangeDate=\"x\">" + rp + "<velk_channel channelId=\"" + id +
               "\" channelName=\"N" + id + "\" country=\"de\" category=\"c\" /></velk_data_element>";
    }
    // An entry that names its channel by key (may be empty) and name as well.
    static std::string Keyed(const char* ch, const std::string& key, const std::string& name, const char* id) {
        std::string rp = std::string("<rp_channel rpChNumber=\"") + ch + "\" rpDisplayNumber=\"" + ch + "\"";
        if (!key.empty()) rp += " rpChannelId=\"" + key + "\"";
        if (!name.empty()) rp += " rpChannelName=\"" + name + "\"";
        return "<velk_data_element guidexChangeDate=\"x\">" + rp + " /><velk_channel channelId=\"" + id +
               "\" channelName=\"N" + id + "\" country=\"de\" category=\"c\" /></velk_data_element>";
    }
    // "number key name" of the entry of a service channel id.
    static std::string Rp(const std::string& id) {
        // Reads the file afresh, so the answer shows what a lookup has written back. The texts for
        // no file and no entry keep a missing entry apart from one that lacks attributes, such as
        // "7 - -".
        TiXmlDocument doc;
        if (!doc.LoadFile(PvrxChannelDbPath())) return "no file";
        for (TiXmlElement* e = doc.FirstChildElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const TiXmlElement* v = e->FirstChildElement("velk_channel");
            if (!v || id != v->Attribute("channelId")) continue;
            const TiXmlElement* rp = e->FirstChildElement("rp_channel");
            auto a = [&](const char* n) {
                const char* t = rp->Attribute(n);
                return std::string(t ? t : "-");
            };
            return a("rpChNumber") + " " + a("rpChannelId") + " " + a("rpChannelName");
        }
        return "no entry";
    }
};

TEST_F(ChannelDbTest, AssignedChannelIsFoundBothWays) {
    ASSERT_EQ(PvrxChannelDbAssign(session(), MakeChannel(12), Service("7", "ZDF")), 0);

    VorlexChannel local;
    ASSERT_EQ(PvrxChannelDbFindLocalChannel(session(), local, Service("7", "ZDF")), 0);
    EXPECT_EQ(local.chNumber, 12);
    EXPECT_STREQ(local.name, "Ch12") << "the PVR's own record";

    VELKChannel service;
    ASSERT_EQ(PvrxChannelDbFindServiceChannel(MakeChannel(12), service), 0);
    EXPECT_STREQ(service.id, "7");
    EXPECT_STREQ(service.sname, "ZDF");
    EXPECT_STREQ(service.country, "de");
    EXPECT_STREQ(service.category, "public");

    // The two directions report a miss differently: the service lookup returns 0 and hands back an
    // empty id, which has to replace the 7 left in the record, while the local lookup returns
    // kPvrxNothingFound. Callers test the id in the one case and the return value in the other.
    ASSERT_EQ(PvrxChannelDbFindServiceChannel(MakeChannel(2), service), 0);
    EXPECT_STREQ(service.id, "") << "not assigned: empty";
    EXPECT_EQ(PvrxChannelDbFindLocalChannel(session(), local, Service("8", "arte")), kPvrxNothingFound);
}

TEST_F(ChannelDbTest, EntryLayout) {
    ASSERT_EQ(PvrxChannelDbAdd(MakeChannel(12), Service("7", "ZDF", "de|at", "public")), 0);
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(PvrxChannelDbPath()));
    EXPECT_STREQ(doc.FirstChild()->ToDeclaration()->Encoding(), "iso-8859-1");
    TiXmlElement* e = doc.FirstChildElement("velk_data")->FirstChildElement("velk_data_element");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Attribute("guidexChangeDate"), "2026-03-10 12:00:00 +0100");
    TiXmlElement* rp = e->FirstChildElement();
    EXPECT_STREQ(rp->Value(), "rp_channel");
    EXPECT_STREQ(rp->Attribute("rpChNumber"), "12");
    EXPECT_STREQ(rp->Attribute("rpDisplayNumber"), "12");
    TiXmlElement* v = rp->NextSiblingElement();
    EXPECT_STREQ(v->Value(), "velk_channel");
    std::vector<std::string> names;
    // Walks the attributes in file order, since the order of the four names is part of the
    // expected layout and access by name would not notice a change.
    for (TiXmlAttribute* a = v->FirstAttribute(); a; a = a->Next()) names.push_back(a->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"channelId", "channelName", "country", "category"}));
    EXPECT_STREQ(v->Attribute("country"), "de|at");
}

TEST_F(ChannelDbTest, LookupComparesNumbersAsTextsAndTakesTheFirstEntry) {
    // Service channel 6 has two entries, for 12 and then for 1, and 9 has an incomplete one for 2
    // before a complete one for 1. A search that went on past the first match would answer 1 for 9
    // instead of nothing.
    WriteFile(Entry("012", "012", "5") + Entry("12", "12", "6") + Entry("1", "1", "6") +
              Entry("2", nullptr, "9") + Entry("1", "1", "9"));
    VorlexChannel local;
    EXPECT_EQ(PvrxChannelDbFindLocalChannel(session(), local, Service("5", "x")), kPvrxNothingFound)
        << "\"012\" is not channel 12";
    ASSERT_EQ(PvrxChannelDbFindLocalChannel(session(), local, Service("6", "x")), 0);
    EXPECT_EQ(local.chNumber, 12) << "the first of two entries";
    EXPECT_EQ(PvrxChannelDbFindLocalChannel(session(), local, Service("9", "x")), kPvrxNothingFound)
        << "the first entry lacks rpDisplayNumber; later ones are not looked at";
}

// One entry at a time against the listing 1 Ch1, 2 Ch2, 12 Ch12 (and the recorder's 3 ... 6):
// what the lookup answers and what the entry says afterwards.
TEST_F(ChannelDbTest, EachKindOfEntryIsHeldToTheListing) {
    struct Case {
        const char* what;
        std::string file;
        int lookup;            // of service channel "5"
        int number;            // the channel found, when lookup is 0
        const char* entry;     // Rp("5") afterwards
    };
    // The rule behind the rows is that a key decides before a name and a name before a number. A
    // key for Ch12 beside the old number 1 gives 12 and is rewritten to 12, while a key or name
    // that is not listed gives kPvrxChannelGone even though a channel sits at the old number.
    const Case cases[] = {
        {"numbers alone, listed: taken, and given the channel's key and name", Entry("12", "12", "5"), 0, 12,
         "12 SIMCH12/Ch12 Ch12"},
        {"numbers alone, not listed: not assigned, left as it is", Entry("7", "7", "5"), kPvrxNothingFound, 0,
         "7 - -"},
        {"keyed, listed under another number: followed", Keyed("1", "SIMCH12/Ch12", "Ch12", "5"), 0, 12,
         "12 SIMCH12/Ch12 Ch12"},
        {"keyed, its key not listed: gone, never its old number", Keyed("1", "SIMCH1/Erstes", "Erstes", "5"),
         kPvrxChannelGone, 0, "1 SIMCH1/Erstes Erstes"},
        {"keyed, renamed on the recorder: kept, the new name taken", Keyed("2", "SIMCH2/Ch2", "Zwei", "5"), 0, 2,
         "2 SIMCH2/Ch2 Ch2"},
        {"named only (an engine without keys), moved: followed by its name", Keyed("2", "", "Ch12", "5"), 0, 12,
         "12 SIMCH12/Ch12 Ch12"},
        {"named only, its name nowhere: gone", Keyed("2", "", "Zwei", "5"), kPvrxChannelGone, 0, "2 - Zwei"},
        {"numbers alone at a number whose channel another entry names: gone",
         Keyed("44", "SIMCH1/Ch1", "Ch1", "6") + Entry("1", "1", "5"), kPvrxChannelGone, 0, "1 - -"},
    };
    for (const Case& c : cases) {
        WriteFile(c.file);
        VorlexChannel local;
        // Cleared so that the number and version checked below come from this row's lookup and not
        // from leftover memory.
        std::memset(&local, 0, sizeof local);
        EXPECT_EQ(PvrxChannelDbFindLocalChannel(session(), local, Service("5", "x")), c.lookup) << c.what;
        if (c.lookup == 0) {
            EXPECT_EQ(local.chNumber, c.number) << c.what;
            EXPECT_EQ(local.version, VORLEX_VERSION_CHANNEL) << c.what << ": a record a timer can carry";
        }
        // Checked after failed lookups as well: those leave the entry as it stood, while a
        // successful one writes number, key and name back to the file.
        EXPECT_EQ(Rp("5"), c.entry) << c.what;
    }
}

TEST_F(ChannelDbTest, ChannelsAreFoundByTheirKeysBeforeNumbersAndGoneEntriesArePruned) {
    // Service channel 7's entry names Ch12 by its key but still has the number from before a
    // re-sort; the older entry of 8 has number 12 alone and comes first.
    WriteFile(Entry("12", "12", "8") + Keyed("1", "SIMCH12/Ch12", "Ch12", "7") +
              Keyed("2", "SIMCH9/Gone", "Gone", "9"));
    VELKChannel service;
    // Both 8, by its number, and 7, by its key, could claim channel 12. The entry of 8 comes
    // first, so a plain search by number would give 8; the key has to be tried on the whole file
    // before numbers count.
    ASSERT_EQ(PvrxChannelDbFindServiceChannel(PvrxPvrChannel(MakeChannel(12), "SIMCH12/Ch12"), service), 0);
    EXPECT_STREQ(service.id, "7") << "the entry that names the channel by its key";
    ASSERT_EQ(PvrxChannelDbFindServiceChannel(PvrxPvrChannel(MakeChannel(1), "SIMCH1/Ch1"), service), 0);
    EXPECT_STREQ(service.id, "") << "a keyed entry is not found by its old number";
    ASSERT_EQ(PvrxChannelDbFindServiceChannel(PvrxPvrChannel(MakeChannel(2), "SIMCH2/Ch2"), service), 0);
    EXPECT_STREQ(service.id, "") << "nor is a gone one";

    w.inst.TakeLog();
    ASSERT_EQ(PvrxChannelDbPrune(session()), 0);
    EXPECT_EQ(Entries(), (std::vector<std::pair<std::string, std::string>>{{"12", "7"}}))
        << "8 lost its number to 7's channel, 9's channel is gone";
    // The lines show the order of the work: the keyed entries of 7 and 9 are settled first, then
    // the number-only entry of 8, although 8 stands first in the file. 8 can be judged only once
    // it is known that 7 names Ch12.
    const std::vector<std::string> log = w.inst.TakeLog();
    EXPECT_EQ(log, (std::vector<std::string>{
                       "PVRX CH DB: PVR channel Ch12 [SIMCH12/Ch12] moved from 1 to 12, the assignment of VELK Channel "
                       "N7 [7] follows it.",
                       "ERROR:PVRX CH DB: PVR channel 2 Gone [SIMCH9/Gone] of VELK Channel N9 [9] is no longer listed, "
                       "treated as unassigned!",
                       "ERROR:PVRX CH DB: PVR channel 12 of VELK Channel N8 [8] now holds Ch12 [SIMCH12/Ch12], which "
                       "another assignment names, treated as unassigned!"}));
}

TEST_F(ChannelDbTest, AssigningAgainReplacesTheEntryAtTheEnd) {
    ASSERT_EQ(PvrxChannelDbAssign(session(), MakeChannel(1), Service("1", "A")), 0);
    ASSERT_EQ(PvrxChannelDbAssign(session(), MakeChannel(2), Service("2", "B")), 0);
    // Channel 1 is assigned a second time: its entry for service channel 1 goes and the one for 3
    // is appended, so channel 2 moves to the front.
    ASSERT_EQ(PvrxChannelDbAssign(session(), MakeChannel(1), Service("3", "C")), 0);
    EXPECT_EQ(Entries(), (std::vector<std::pair<std::string, std::string>>{{"2", "2"}, {"1", "3"}}));
}

TEST_F(ChannelDbTest, IncompleteServiceChannelIsRefused) {
    EXPECT_EQ(PvrxChannelDbAssign(session(), MakeChannel(1), Service("1", "A", "de", "")), 1010);
    EXPECT_EQ(PvrxChannelDbAdd(MakeChannel(1), Service("1", "", "de", "x")), 1010);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ChannelDbTest, PruneDropsChannelsThePvrNoLongerLists) {
    // Two entries go for different reasons: 44 is not listed, and 2 is listed but its entry lacks
    // rpDisplayNumber. The entry of d has no rp_channel at all and stays.
    WriteFile(Entry("1", "1", "a") + Entry("44", "44", "b") + Entry("2", nullptr, "c") +
              "<velk_data_element><velk_channel channelId=\"d\" /></velk_data_element>" + Entry("12", "12", "e"));
    ASSERT_EQ(PvrxChannelDbPrune(session()), 0);
    EXPECT_EQ(Entries(),
              (std::vector<std::pair<std::string, std::string>>{{"1", "a"}, {"-", "d"}, {"12", "e"}}));
}

TEST_F(ChannelDbTest, PruneKeepsEverythingWhenThePvrCannotListItsChannels) {
    WriteFile(Entry("1", "1", "a") + Entry("44", "44", "b"));
    // Without a listing, 44 looks no different from 1, so dropping entries now could wipe good
    // assignments. The prune still returns 0 and leaves one error line.
    w.SetEngineFault("failLists", "1");
    w.inst.TakeLog();
    ASSERT_EQ(PvrxChannelDbPrune(session()), 0);
    EXPECT_EQ(Entries(), (std::vector<std::pair<std::string, std::string>>{{"1", "a"}, {"44", "b"}}));
    const std::vector<std::string> log = w.inst.TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("ERROR:PVRX CH DB: Can't read the channel list", 0), 0u) << log[0];

    // The assignment the user made meanwhile still reaches the file.
    ASSERT_EQ(PvrxChannelDbAssign(session(), MakeChannel(2), Service("c", "C")), 0);
    EXPECT_EQ(Entries().size(), 3u);
}

TEST_F(ChannelDbTest, RemoveNeedsALoadableFile) {
    // Nothing has been written yet in this test, so there is no file to load. Once Add has created
    // it, the same call returns 0 and takes the entry out.
    EXPECT_EQ(PvrxChannelDbRemove(MakeChannel(1)), 1008);
    EXPECT_TRUE(w.inst.Logged("PVRX CH DB: Cant load file path: "));
    ASSERT_EQ(PvrxChannelDbAdd(MakeChannel(1), Service("1", "A")), 0);
    ASSERT_EQ(PvrxChannelDbRemove(MakeChannel(1)), 0);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ChannelDbTest, SavingThePageListReplacesRemovesAndAppends) {
    ASSERT_EQ(PvrxChannelDbAssign(session(), MakeChannel(1), Service("1", "A")), 0);
    ASSERT_EQ(PvrxChannelDbAssign(session(), MakeChannel(2), Service("2", "B")), 0);
    // A row with an empty service channel stands for no assignment. Starting from channel 1 with
    // service 1 and channel 2 with service 2, the three rows leave 2 with 9 and 12 with 5.
    PvrxChannelAssignmentList list(3);
    list[0] = {MakeChannel(2), Service("9", "Z"), ""};  // replaced in place
    list[1] = {MakeChannel(1), Service("", ""), ""};    // cleared: removed
    list[2] = {MakeChannel(12), Service("5", "E"), ""}; // new: appended
    ASSERT_EQ(PvrxChannelDbSave(session(), list), 0);
    const std::vector<std::pair<std::string, std::string>> expected = {{"2", "9"}, {"12", "5"}};
    EXPECT_EQ(Entries(), expected);
    // The same list is saved again an hour later. The first entry must then read 13:00, so a save
    // renews the change date even when the assignment is the same.
    w.SetClock(Local(2026, 3, 10, 13, 0));
    ASSERT_EQ(PvrxChannelDbSave(session(), list), 0);
    EXPECT_EQ(Entries(), expected) << "saving twice gives the same entries in the same order";
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(PvrxChannelDbPath()));
    EXPECT_STREQ(doc.FirstChildElement()->FirstChildElement()->Attribute("guidexChangeDate"),
                 "2026-03-10 13:00:00 +0100");
}

TEST_F(ChannelDbTest, ChannelMapSearchCutsEveryTextToEndWithNul) {
    QRTChannelMap map;
    map.add("de", {"Das Erste", "de", "public", "1"});
    // A row holds name, country, category and id. The 300 character texts and the ten character id
    // are longer than the fields, so the copies are cut to 255 and 9 characters, which leaves room
    // for the terminator.
    map.add("at", {std::string(300, 'n'), "at", std::string(300, 'c'), "1234567890"});
    VELKChannel out = Service("x", "x");
    PvrxChannelMapFind(map, "1", out);
    EXPECT_STREQ(out.sname, "Das Erste");
    EXPECT_STREQ(out.country, "de");
    PvrxChannelMapFind(map, "1234567890", out);
    EXPECT_EQ(std::strlen(out.id), 9u);
    EXPECT_EQ(std::strlen(out.sname), 255u);
    EXPECT_EQ(std::strlen(out.category), 255u);
    // The record still holds the long texts of the search before, so the empty name shows that a
    // miss does not leave an old channel in it.
    PvrxChannelMapFind(map, "nope", out);
    EXPECT_STREQ(out.sname, "") << "cleared when not found";
}

}  // namespace
