// Matching service channels to local ones by fingerprint, the PVR channel file and the
// lookup file of pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "sync/LocalChannelLookup.h"
#include "tests/support/TempRoot.h"

namespace {

// Checks how channel names are matched by counting their letters and digits, and how the two files
// around that matching are read and written. The first tests score pairs of names and pick the
// best candidate from a map. The next ones read captions and channel numbers from an XML file. The
// last ones write the chosen pairs to a lookup file and read them back, with mapOf building the
// channel maps that the matching works on.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The map sorts by name, with capitals before small letters, so the order of the arguments here is
// lost. Tests on ties depend on that.
QRTChannelLookupMap mapOf(std::initializer_list<const char*> names) {
    QRTChannelLookupMap m;
    for (const char* n : names) CalcChannel(n, &m);
    return m;
}

// The score is not symmetric. A character in both names adds the product of its counts if the
// query has at least as many; one missing from the candidate subtracts. "ard2" against "ard" gives
// 1+1+1-1 = 2 over sqrt(4*3), but "ard" against "ard2" gives 3 over the same root. "aab" against
// "ab" gives 2*1+1*1 = 3 over sqrt(5*2). Results of 0.4 or less become 0.
TEST(ChannelSimilarity, ScoresFollowTheFingerprintRule) {
    struct Case {
        const char* query;
        const char* candidate;
        double expected;
    } cases[] = {
        {"ARD", "dra", 1.0},                     // same letters, other order and case
        {"Sat.1", "1 TAS", 1.0},
        {"ard", "ard2", 3 / std::sqrt(12.0)},    // candidate has one more: 0.866
        {"ard2", "ard", 2 / std::sqrt(12.0)},    // query letter missing counts against: 0.577
        {"aab", "ab", 3 / std::sqrt(10.0)},      // query has more: counted as product
        {"ab", "aab", 0.0},                      // 1/sqrt(10) = 0.316, below the threshold
        {"aab", "abb", 0.0},                     // exactly 0.4 is not above it
        {"abcd", "ab", 0.0},                     // two of four letters: A = 0
        {"abc", "abd", 0.0},                     // 1/3
        {"", "ard", 0.0},                        // nothing counted on one side
        {"ard", "--", 0.0},
        {"zdf", "ard", 0.0},                     // nothing in common: negative, so 0
    };
    for (const Case& c : cases) {
        double got = CalcChannelSimilarity(QRTCountChannelCharacters(c.query),
                                           QRTCountChannelCharacters(c.candidate));
        EXPECT_DOUBLE_EQ(got, c.expected) << c.query << " vs " << c.candidate;
    }
}

// A later candidate replaces the best one only with a strictly higher score. The tie cases pass
// their names in reverse of map order, so a choice by insertion order would fail: "ARD" sorts
// before "dra", and "ard" before "dar".
TEST(ClosestChannel, BestAboveThresholdWinsAndTheFirstMetWinsTies) {
    struct Case {
        const char* what;
        QRTChannelLookupMap local;
        const char* query;
        const char* expected;
    } cases[] = {
        {"exact letters win over near ones", mapOf({"ard2", "Das Erste", "A.R.D."}), "ARD", "A.R.D."},
        {"higher likeness wins, wherever it stands", mapOf({"aab", "ab"}), "aab", "aab"},
        {"near match is taken when no exact one", mapOf({"zdf", "ard2"}), "ard", "ard2"},
        {"tie at 1: first in map order", mapOf({"dra", "ARD"}), "ard", "ARD"},
        {"tie below 1: first in map order", mapOf({"dar", "ard"}), "ard2", "ard"},
        {"nothing alike enough", mapOf({"zdf", "abd"}), "abc", "no match"},
        {"query without letters or digits", mapOf({"ard", "zdf"}), "+ -", "no match"},
        {"empty map", mapOf({}), "ard", "no match"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetLocalChannelForVELKChannel(c.query, &c.local), c.expected) << c.what;
    // No map at all gives the same text as no match, so callers get a string either way.
    EXPECT_EQ(GetLocalChannelForVELKChannel("ard", nullptr), "no match");
}

// The entries differ on purpose: a name twice with the number only in the second, a number without
// a name, an empty caption, a wrong element name, and number texts that are padded or empty.
const char* const kChannelFile =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
    "<channels>\n"
    "  <ch><caption>Das Erste</caption><channel>1</channel></ch>\n"
    "  <ch><caption>ZDF</caption></ch>\n"
    "  <ch><caption>ZDF</caption><channel>2</channel></ch>\n"
    "  <ch><channel>9</channel></ch>\n"
    "  <ch><caption/><channel>8</channel></ch>\n"
    "  <other><caption>Hidden</caption><channel>7</channel></other>\n"
    "  <ch><caption>arte</caption><channel>  44x</channel></ch>\n"
    "  <ch><caption>Empty</caption><channel/></ch>\n"
    "</channels>\n";

class PvrChannelFile : public ::testing::Test {
protected:
    velktest::TempRoot root;
    std::string path = root.file("channels.xml");
    void SetUp() override { writeAll(path, kChannelFile); }
};

// Only the caption decides whether an entry gets into the map, so "Empty" is there without a
// usable number, and the two ZDF entries become one key. The caller hands the table back through
// DeleteChannelLookupMap.
TEST_F(PvrChannelFile, CaptionsOfChEntriesBecomeTheLocalMap) {
    auto table = BuildKeruChannelLookupTable(path);
    ASSERT_TRUE(table);
    std::vector<std::string> names;
    for (const auto& e : *table) names.push_back(e.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Das Erste", "Empty", "ZDF", "arte"}));
    EXPECT_EQ(table->at("arte").counts, QRTCountChannelCharacters("arte"));
    DeleteChannelLookupMap(table);
}

// A matching entry without a number does not end the search, so ZDF reaches its second entry. For
// "  44x" the leading blanks are skipped and reading stops at the x, giving 44.
TEST_F(PvrChannelFile, ChannelNumberOfTheFirstEntryThatHasOne) {
    struct Case {
        const char* name;
        int expected;
    } cases[] = {
        {"Das Erste", 1},
        {"ZDF", 2},        // the first ZDF has no number
        {"zdf", -1},       // names compare case-sensitively
        {"arte", 44},      // atoi of the text
        {"Hidden", -1},    // not a "ch" entry
        {"Empty", -1},     // a "channel" without text
        {"Missing", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(GetChannelPosForLocalChannel(c.name, path), c.expected) << c.name;
}

// The text breaks off after a complete caption, yet nothing of it may be returned. The table is
// empty rather than null, for a broken file as well as for a missing one.
TEST_F(PvrChannelFile, UnreadableFileGivesEmptyMapAndNoNumber) {
    writeAll(path, "<channels><ch><caption>A</caption>");
    for (const std::string& p : {path, root.file("missing.xml")}) {
        auto table = BuildKeruChannelLookupTable(p);
        ASSERT_TRUE(table) << p;
        EXPECT_TRUE(table->empty()) << p;
        EXPECT_EQ(GetChannelPosForLocalChannel("A", p), -1) << p;
    }
}

class LookupFile : public ::testing::Test {
protected:
    velktest::TempRoot root;
    std::string path = root.file("lookup.csv");
};

// "ZDF" against "zdf HD" only just passes: z and f add 1 each, d adds nothing because the
// candidate has two, and 2 / sqrt(3*7) is about 0.436. The comma in "Sat.1, Gold" tests the
// quoting. A channel without a partner is still written, and "no match" reads back like a name.
TEST_F(LookupFile, PairsWrittenInMapOrderReadBack) {
    QRTChannelLookupMap service = mapOf({"ZDF", "ARD", "Sat.1, Gold", "+"});
    QRTChannelLookupMap local = mapOf({"zdf HD", "Das Erste ARD", "ard", "SAT 1 GOLD"});
    ASSERT_TRUE(CreateChannelLookupTable(&service, &local, path));
    EXPECT_EQ(readAll(path),
              "\"+\",\"no match\"\r\n"
              "\"ARD\",\"ard\"\r\n"
              "\"Sat.1, Gold\",\"SAT 1 GOLD\"\r\n"
              "\"ZDF\",\"zdf HD\"\r\n");
    auto back = GetVELK2KeruLookupTable(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (QRTStringMap{{"+", "no match"}, {"ARD", "ard"}, {"Sat.1, Gold", "SAT 1 GOLD"},
                                   {"ZDF", "zdf HD"}}));
    DeleteVELK2KeruLookupTable(back);
    // The call takes the pointer by reference and sets it to null, so the repeated call below has
    // nothing left to free.
    EXPECT_FALSE(back);
    DeleteVELK2KeruLookupTable(back);
}

TEST_F(LookupFile, WritingNeedsBothMapsAndAWritablePath) {
    QRTChannelLookupMap m = mapOf({"ARD"});
    EXPECT_FALSE(CreateChannelLookupTable(nullptr, &m, path));
    EXPECT_FALSE(CreateChannelLookupTable(&m, nullptr, path));
    EXPECT_FALSE(CreateChannelLookupTable(&m, &m, root.file("no/such/lookup.csv")));
    QRTChannelLookupMap empty;
    // An empty service map is no failure: the file is created with no lines in it.
    EXPECT_TRUE(CreateChannelLookupTable(&empty, &m, path));
    EXPECT_EQ(readAll(path), "");
}

// Lines with a wrong field count are skipped, while an empty line ends the reading, so the pair C
// is not seen. For a repeated name the last line counts.
TEST_F(LookupFile, ReaderKeepsTwoFieldLinesUpToTheFirstEmptyOne) {
    struct Case {
        const char* what;
        std::string content;
        QRTStringMap expected;
    } cases[] = {
        {"third line empty", "\"A\",\"a\"\r\n\"B\",\"b\"\r\n\r\n\"C\",\"c\"\r\n", {{"A", "a"}, {"B", "b"}}},
        {"three fields ignored", "\"A\",\"a\",\"x\"\r\n\"B\",\"b\"\r\n", {{"B", "b"}}},
        {"one field ignored", "\"A\"\r\n\"B\",\"b\"\r\n", {{"B", "b"}}},
        {"later line replaces", "A,a\r\nA,z\r\n", {{"A", "z"}}},
        {"last line without line end", "A,a\r\nB,b", {{"A", "a"}, {"B", "b"}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        writeAll(path, c.content);
        auto got = GetVELK2KeruLookupTable(path);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(*got, c.expected) << c.what;
    }
    // A missing file gives null, while an empty file gives an empty map, so the caller can tell
    // the two apart.
    EXPECT_FALSE(GetVELK2KeruLookupTable(root.file("missing.csv")));
}

}  // namespace
