// Channel fingerprints and the lookup table read from a channel list.
#include <gtest/gtest.h>

#include <fstream>

#include "sync/ChannelLookup.h"
#include "tests/support/TempRoot.h"

namespace {

// Letters take slots 0 to 25 and digits 26 to 35: 'd' lands in 3, '1' in 26 + 1 = 27. Pass letters
// in lower case, as 'A' would take the digit branch and give 26 + 17 = 43.
QRTChannelCounts counts(std::initializer_list<std::pair<char, int>> set) {
    QRTChannelCounts c{};
    for (auto [ch, n] : set) c[ch >= 'a' ? ch - 'a' : 26 + (ch - '0')] = static_cast<uint8_t>(n);
    return c;
}

TEST(ChannelFingerprint, CountsLettersCaseFreeAndDigitsOnly) {
    struct Case {
        const char* name;
        QRTChannelCounts expected;
    } cases[] = {
        {"ARD 1", counts({{'a', 1}, {'r', 1}, {'d', 1}, {'1', 1}})},
        {"Sat.1 Gold", counts({{'s', 1}, {'a', 1}, {'t', 1}, {'1', 1}, {'g', 1}, {'o', 1}, {'l', 1}, {'d', 1}})},
        {"ProSieben", counts({{'p', 1}, {'r', 1}, {'o', 1}, {'s', 1}, {'i', 1}, {'e', 2}, {'b', 1}, {'n', 1}})},
        {"09 90", counts({{'0', 2}, {'9', 2}})},
        {"\xc4-\xe9! ", counts({})},  // Latin-1 letters and punctuation are not counted
        {"", counts({})},
    };
    for (const Case& c : cases) EXPECT_EQ(QRTCountChannelCharacters(c.name), c.expected) << c.name;
}

TEST(ChannelFingerprint, CounterStopsAtItsLimit) {
    // Slot 25 is 'z'. The count must stay at 255; a byte that wrapped would show 300 - 256 = 44
    // here.
    EXPECT_EQ(QRTCountChannelCharacters(std::string(300, 'z'))[25], 255);
}

TEST(CalcChannel, OneEntryPerNameWithCaseKept) {
    QRTChannelLookupMap table;
    CalcChannel("ARD", &table);
    CalcChannel("ARD", &table);
    CalcChannel("ard", &table);
    CalcChannel("", &table);
    // The repeated "ARD" and the empty name add nothing, which leaves "ARD" and "ard": the keys
    // differ by case although the fingerprints are equal.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("ARD").name, "ARD");
    EXPECT_EQ(table.at("ARD").counts, table.at("ard").counts);
    // A null table must be accepted; the check is simply that the call returns.
    CalcChannel("x", nullptr);
}

class ChannelList : public ::testing::Test {
protected:
    velktest::TempRoot root;
    std::string path = root.file("channels.csv");
    // The temporary stream closes at the end of its statement, so the content is written out
    // before the table is built. Names come out in the table's own order, which the expected lists
    // must follow.
    std::vector<std::string> namesOf(const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
        auto table = BuildChannelLookupTable(path);
        std::vector<std::string> names;
        if (table)
            for (const auto& e : *table) names.push_back(e.first);
        return names;
    }
};

TEST_F(ChannelList, RowsBecomeEntriesUnlessMarkedUnused) {
    using V = std::vector<std::string>;
    // The header's fourth and last field is the row count, the second line is skipped, and a row
    // has its name in field two and its mark in field five. A count of 1 before rows A and B gives
    // only A.
    struct Case {
        const char* what;
        std::string content;
        V names;
    } cases[] = {
        {"used and unused rows",
         "0,7,csv,3\r\nid,name,a,b,state\r\n1,ARD,x,y,used\r\n2,ZDF,x,y,unused\r\n3,\"Sat.1, HD\",x,y,\r\n",
         V{"ARD", "Sat.1, HD"}},
        {"a row of four fields is not marked unused", "0,7,csv,1\ncols\n1,arte,x,y\n", V{"arte"}},
        {"a row without a name adds nothing", "0,7,csv,2\ncols\n1\n2,,x,y,used\n", V{}},
        {"count limits the rows", "0,7,csv,1\ncols\n1,A,x,y,z\n2,B,x,y,z\n", V{"A"}},
        {"an empty line ends the rows", "0,7,csv,3\ncols\n1,A,x,y,z\n\n2,B,x,y,z\n", V{"A"}},
        {"a header of three fields counts none", "0,7,3\ncols\n1,A,x,y,z\n", V{}},
        {"a header of five fields counts none", "0,7,csv,1,x\ncols\n1,A,x,y,z\n", V{}},
        {"a repeated name keeps one entry", "0,7,csv,2\ncols\n1,A,x,y,z\n2,A,x,y,z\n", V{"A"}},
    };
    for (const Case& c : cases) EXPECT_EQ(namesOf(c.content), c.names) << c.what;
}

TEST_F(ChannelList, MissingFileGivesAnEmptyTable) {
    auto table = BuildChannelLookupTable(root.file("none.csv"));
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->empty());
    // The call also sets the variable to null, which is the state the second call below starts
    // from.
    DeleteChannelLookupMap(table);
    EXPECT_FALSE(table);
    DeleteChannelLookupMap(table);  // null is fine
}

TEST(ProcessChannelRow, EscapedQuoteStaysInTheName) {
    QRTChannelLookupMap table;
    // In the row itself a backslash stands before each inner quote. Such a quote does not end the
    // field, and the backslash is dropped from the name.
    ProcessChannelRow("1,\"Kanal \\\"Eins\\\"\",a,b,used", &table);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.begin()->first, "Kanal \"Eins\"");
}

}  // namespace
