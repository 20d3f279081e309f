// A job store read for a merge: the scan that takes entries in the saved layout without the
// parser against the same load with every entry checked by the parser. Both must agree on
// every file: whether it loads (a store the parser rejects is "damaged" and must stay so),
// each entry's text, uid and end time, and the bytes a save writes.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/StoreConvert.h"
#include "sync/XmlStore.h"
#include "sync/XmlStoreDoc.h"
#include "tests/sync/StoreTestUtil.h"

using namespace storetest;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n";

// Everything a load gives, as one text so that a difference shows where it is.
// With `savePath`, also the bytes a save of the store writes there.
std::string describeLoad(bool scan, const std::string& path, const std::string* savePath) {
    GuidexXmlSetMergeScan(scan);
    GuidexStoreDoc store;
    const bool loaded = GuidexXmlLoadStoreForMerge(store, path);
    GuidexXmlSetMergeScan(true);
    std::ostringstream out;
    if (!loaded) {
        out << "not loaded" << (store.root() || !store.tailEntries.empty() ? ", but not empty" : "");
        return out.str();
    }
    out << "serial " << GuidexXmlStoreSerial(store) << "\n";
    for (const GuidexStoreTailEntry& e : store.tailEntries) {
        out << (e.inSource ? "as read" : "anew") << " uid " << (e.hasUid ? e.uid : "-") << " end";
        if (e.hasEnd)
            for (int f : e.end.f) out << " " << f;
        else
            out << " -";
        out << (e.live ? "" : " gone") << " text["
            << std::string(store.textOf(e)) << "]\n";
    }
    if (savePath) {
        std::filesystem::remove(*savePath);
        out << "saved " << (GuidexXmlSaveStore(store, savePath->c_str()) ? readFile(*savePath) : "(failed)");
    }
    return out.str();
}

class MergeLoadTest : public ::testing::Test {
protected:
    MergeLoadTest() : tz_(kCentralEurope) {}

    // Both loads of `bytes`, with the saves when `save`; returns whether they loaded.
    // `scanned` counts the groups the scan took.
    bool expectSameLoad(const std::string& bytes, const std::string& what, bool save = true, size_t* scanned = nullptr) {
        // A new file each time: truncating one makes the file system write it out first.
        std::filesystem::remove(path());
        writeFile(path(), bytes);
        const std::string saveTo = savePath();
        const size_t groupsBefore = GuidexXmlScannedGroups();
        const std::string withScan = describeLoad(true, path(), save ? &saveTo : nullptr);
        if (scanned) *scanned = GuidexXmlScannedGroups() - groupsBefore;
        const std::string parsed = describeLoad(false, path(), save ? &saveTo : nullptr);
        EXPECT_EQ(parsed, withScan) << what << "\n--- file:\n" << bytes;
        return parsed != "not loaded";
    }
    std::string path() const { return inst_.folder() + "/jobs.xml"; }
    std::string savePath() const { return inst_.folder() + "/saved.xml"; }

    ScopedTz tz_;
    Installation inst_;
};

// Entries in the layout the stores are saved in, with what such entries hold: entities,
// single quotes around a value with a double quote, Latin-1, empty values, an element
// written as "<x />", an entry without children.
const std::string kSavedEntries =
    "    <epg_data_entry guidexChangeDate=\"2026-01-15 10:00:00 +0100\" starttime=\"2027-01-02 20:15:00 +0100\" "
    "endtime=\"2027-01-02 21:45:00 +0100\" channelid=\"1\" titel=\"A &amp; B\" uid=\"1001\">\n"
    "        <title>A &lt;&amp;&gt; B &quot;q&quot; &apos;s&apos;</title>\n"
    "        <description>M\xFCnster \xDF\xE9</description>\n"
    "        <format></format>\n"
    "        <nature />\n"
    "    </epg_data_entry>\n"
    "    <epg_data_entry guidexChangeDate=\"2026-01-15 10:00:00 +0100\" titel='Er sagt &quot;ja&quot;' uid=\"10&amp;02\" "
    "endtime=\"2027-01-03 00:30:00 +0200\" />\n"
    "    <epg_data_entry uid=\"\" endtime=\"\">\n        <x>y</x>\n    </epg_data_entry>\n"
    "    <epg_data_entry>\n        <title>no attributes</title>\n    </epg_data_entry>\n";

std::string savedStore(const std::string& entries) {
    return kDecl + "<epg_data serial=\"7\">\n" + entries + "</epg_data>\n";
}

const char* sourceDir() {
    if (const char* dir = std::getenv("VELK_SOURCE_DIR")) return dir;
    static const std::string fromHere =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
    return fromHere.c_str();
}

}  // namespace

TEST_F(MergeLoadTest, ScanAndParserAgreeOnStoresOfEveryShape) {
    const std::string good = savedStore(kSavedEntries);
    size_t scanned = 0;
    ASSERT_TRUE(expectSameLoad(good, "saved layout", true, &scanned));
    EXPECT_EQ(1u, scanned) << "the saved layout is taken by the scan";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no entries", savedStore("")},
        {"child not closed", savedStore("    <epg_data_entry uid=\"1\">\n        <title>A</titel>\n    </epg_data_entry>\n")},
        {"entry not closed", savedStore("    <epg_data_entry uid=\"1\">\n        <title>A</title>\n")},
        {"quote not closed", savedStore("    <epg_data_entry uid=\"1 />\n")},
        {"markup in a text", savedStore("    <epg_data_entry uid=\"1\">\n        <title>a<b</title>\n    </epg_data_entry>\n")},
        {"markup in a value", savedStore("    <epg_data_entry uid=\"1<2\" />\n")},
        {"'>' in a value", savedStore("    <epg_data_entry uid=\"1>2\" />\n")},
        {"'>' in a text", savedStore("    <epg_data_entry>\n        <t>a>b</t>\n    </epg_data_entry>\n")},
        {"raw quotes", savedStore("    <epg_data_entry t='a\"b' u=\"it's\">\n        <t>\"'</t>\n    </epg_data_entry>\n")},
        {"bare ampersand", savedStore("    <epg_data_entry uid=\"1&2\">\n        <t>a & b</t>\n    </epg_data_entry>\n")},
        {"unknown entity", savedStore("    <epg_data_entry uid=\"&nbsp;1\" />\n")},
        {"character references", savedStore("    <epg_data_entry uid=\"&#x31;\" endtime=\"2027-01-02&#32;21:45:00 +0100\" />\n")},
        {"control bytes", savedStore("    <epg_data_entry uid=\"1\x01\">\n        <t>a\x1f" "b</t>\n    </epg_data_entry>\n")},
        {"NUL in a text", savedStore(std::string("    <epg_data_entry uid=\"1\">\n        <t>a\0b</t>\n    </epg_data_entry>\n", 66))},
        {"tab and CR", savedStore("    <epg_data_entry uid=\"1\tx\">\n        <t>a\r\nb</t>\n    </epg_data_entry>\n")},
        {"attribute name with a digit first", savedStore("    <epg_data_entry 1uid=\"1\" />\n")},
        {"attribute name with a colon first", savedStore("    <epg_data_entry :uid=\"1\" uid=\"2\" />\n")},
        {"attribute without a value", savedStore("    <epg_data_entry uid />\n")},
        {"attribute value without quotes", savedStore("    <epg_data_entry uid=1 />\n")},
        {"blanks around '='", savedStore("    <epg_data_entry uid = \"1\" />\n")},
        {"two blanks between attributes", savedStore("    <epg_data_entry a=\"1\"  uid=\"2\" />\n")},
        {"no blank between attributes", savedStore("    <epg_data_entry a=\"1\"uid=\"2\" />\n")},
        {"the same attribute twice", savedStore("    <epg_data_entry uid=\"1\" uid=\"2\" endtime=\"x\" endtime=\"2027-01-02 21:45:00 +0100\" />\n")},
        {"self-closing without a blank", savedStore("    <epg_data_entry uid=\"1\"/>\n")},
        {"end tag with a blank", savedStore("    <epg_data_entry uid=\"1\">\n        <t>a</t >\n    </epg_data_entry >\n")},
        {"grandchildren", savedStore("    <epg_data_entry uid=\"1\">\n        <t><u>a</u></t>\n    </epg_data_entry>\n")},
        {"comment in an entry", savedStore("    <epg_data_entry uid=\"1\"><!-- c -->\n        <t>a</t>\n    </epg_data_entry>\n")},
        {"CDATA in an entry", savedStore("    <epg_data_entry uid=\"1\">\n        <t><![CDATA[a<b]]></t>\n    </epg_data_entry>\n")},
        {"processing instruction in an entry", savedStore("    <epg_data_entry uid=\"1\">\n        <?pi x?>\n    </epg_data_entry>\n")},
        {"doctype in an entry", savedStore("    <epg_data_entry uid=\"1\">\n        <!DOCTYPE x>\n    </epg_data_entry>\n")},
        {"text between children", savedStore("    <epg_data_entry uid=\"1\">\n        <t>a</t>loose\n    </epg_data_entry>\n")},
        {"children indented by tabs", savedStore("    <epg_data_entry uid=\"1\">\n\t\t<t>a</t>\n\t</epg_data_entry>\n")},
        {"entry indented by a tab", savedStore("\t<epg_data_entry uid=\"1\">\n        <t>a</t>\n    </epg_data_entry>\n")},
        {"entries on one line", savedStore("    <epg_data_entry uid=\"1\" /><epg_data_entry uid=\"2\" />\n")},
        {"child names of every kind", savedStore("    <epg_data_entry>\n        <a-b.c:d>1</a-b.c:d>\n        <_x\xB7\xE9>2</_x\xB7\xE9>\n"
                                                  "        <\xE9t\xE9>3</\xE9t\xE9>\n        <\xD7x>4</\xD7x>\n    </epg_data_entry>\n")},
        {"child names that differ", savedStore("    <epg_data_entry>\n        <title>1</titl>\n    </epg_data_entry>\n")},
        {"end tag name longer", savedStore("    <epg_data_entry>\n        <t>1</tt>\n    </epg_data_entry>\n")},
        {"child name with a digit first", savedStore("    <epg_data_entry>\n        <1t>1</1t>\n    </epg_data_entry>\n")},
        {"end tag of another entry", savedStore("    <epg_data_entry uid=\"1\">\n        <t>a</t>\n    </epg_data_entryx>\n")},
        {"another element as an entry", savedStore("    <epg_data_entryx uid=\"1\" />\n")},
        {"Latin-1 and UTF-8 lead bytes", savedStore("    <epg_data_entry uid=\"\xC3\" t=\"\xFF\xFE\">\n        <t>\xE2\x82</t>\n    </epg_data_entry>\n")},
        {"a store cut inside an entry", good.substr(0, good.size() / 2)},
        {"a store cut inside an entity", good.substr(0, good.find("&amp;") + 3)},
        {"nothing after the last entry", good.substr(0, good.rfind("</epg_data>"))},
        {"text after the root", good + "x"},
        {"another root", kDecl + "<other>\n" + kSavedEntries + "</other>\n"},
        {"root without attributes", kDecl + "<epg_data>\n" + kSavedEntries + "</epg_data>\n"},
        {"root attribute with a reference", kDecl + "<epg_data serial=\"&#55;\">\n" + kSavedEntries + "</epg_data>\n"},
        // The scan ends the declaration at the first "?>", the parser may read an element there.
        {"element inside the declaration", "<?xml version=\"1.0\" id=\"1\" />\n  <epg_data_entry id=\"2\" ?>\n<epg_data>\n" +
                                                std::string(kSavedEntries) + "</epg_data>\n"},
        {"entry under a name the writer refuses", savedStore("    <epg_data_entry\xD7 uid=\"1\" />\n")},
        {"child under a name the writer refuses",
         savedStore("    <epg_data_entry uid=\"1\">\n        <t\xD7>a</t\xD7>\n    </epg_data_entry>\n")},
        {"attribute under a name the writer refuses", savedStore("    <epg_data_entry uid=\"1\" u\xD7=\"2\" />\n")},
        {"text beside children of an entry",
         savedStore("    <epg_data_entry uid=\"1\">a\n        <t>b</t>\n    </epg_data_entry>\n")},
        {"CRLF line ends", [] {
             std::string s = savedStore(kSavedEntries);
             std::string out;
             for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return out;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameLoad(c.bytes, c.name);
    }
    // Damaged files stay damaged, whatever way they are read.
    for (const char* damaged : {"child not closed", "entry not closed", "quote not closed", "markup in a text",
                                "child names that differ", "end tag name longer", "a store cut inside an entry"}) {
        for (const Case& c : cases)
            if (std::string(c.name) == damaged) {
                writeFile(path(), c.bytes);
                GuidexStoreDoc store;
                EXPECT_FALSE(GuidexXmlLoadStoreForMerge(store, path())) << damaged;
            }
    }
}

// Every byte of a store in the saved layout taken out, doubled or replaced by a byte that
// means something to a parser: each such file loads alike both ways.
TEST_F(MergeLoadTest, ScanAndParserAgreeOnEveryOneByteChangeOfASavedStore) {
    const std::string good = savedStore(kSavedEntries);
    static const char kReplacements[] = "<>&\"'/= \n\t\r\0x#;!?-\xE9\xB7";
    const std::string replacements(kReplacements, sizeof kReplacements - 1);
    int loaded = 0;
    int rejected = 0;
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<std::string> variants;
        variants.push_back(good.substr(0, i) + good.substr(i + 1));
        variants.push_back(good.substr(0, i + 1) + good.substr(i));
        for (char r : replacements)
            if (r != good[i]) variants.push_back(good.substr(0, i) + r + good.substr(i + 1));
        for (const std::string& v : variants) {
            // The saves follow from what was loaded; left out here for time.
            if (expectSameLoad(v, "changed at byte " + std::to_string(i), false)) ++loaded;
            else ++rejected;
            if (HasFailure()) return;
        }
    }
    // Both kinds are met many times, so the table tests what it should.
    EXPECT_GT(loaded, 1000);
    EXPECT_GT(rejected, 1000);
}

// Stores of many groups, where only some groups hold an entry the scan does not take: the
// entries of the other groups, the order and the bytes saved are the same as the parser's.
TEST_F(MergeLoadTest, GroupsTheScanTakesAndGroupsTheParserChecksMakeOneStore) {
    auto entry = [](int i, const std::string& extra) {
        return "    <epg_data_entry guidexChangeDate=\"2026-01-15 10:00:00 +0100\" endtime=\"2027-01-02 21:45:00 +0100\" uid=\"" +
               std::to_string(i) + "\"" + extra + ">\n        <title>Sendung " + std::to_string(i) +
               "</title>\n    </epg_data_entry>\n";
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> odd;  // entry number -> the odd part of it
        bool loads;
        size_t scanned;  // groups of 512 the scan takes
    } cases[] = {
        {"all saved", {}, true, 4},
        {"a reference in the second group", {{700, " t=\"&#x41;\""}}, true, 3},
        {"references in the first and last groups", {{0, " t=\"&#x41;\""}, {1599, " t=\"&#x09;\""}}, true, 2},
        {"a damaged entry in the third group", {{1300, " t=\"a\" x"}}, false, 2},
        {"markup in a value, which the parser takes", {{1300, " t=\"a<b\""}}, true, 3},
        {"a damaged entry at a group's end", {{511, " t=\"a\"b\""}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string entries;
        for (int i = 0; i < 1600; ++i) {
            std::string extra;
            for (const auto& odd : c.odd)
                if (odd.first == i) extra = odd.second;
            entries += entry(i, extra);
        }
        size_t scanned = 0;
        EXPECT_EQ(c.loads, expectSameLoad(savedStore(entries), c.name, true, &scanned));
        EXPECT_EQ(c.scanned, scanned);
    }
}

namespace {

// The root and its entries as the full reader takes them (names, attributes, texts).
std::string fullRead(const std::string& path) {
    GuidexStoreDoc store;
    if (GuidexXmlLoadStore(store, path) != GuidexLoadResult::Loaded || !store.root()) return "not loaded";
    std::ostringstream out;
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            out << "[" << n.value() << "]";
            return;
        }
        if (n.type() != pugi::node_element) return;
        out << "<" << n.name();
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) out << " " << a.name() << "=" << a.value();
        out << ">";
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) walk(c);
        out << "</>\n";
    };
    walk(store.root());
    return out.str();
}

}  // namespace

// What the merge's loader saves is what the full reader read from the file: it keeps no entry,
// child or attribute that the full reader passes over, and reads the prolog as it does.
TEST_F(MergeLoadTest, TheMergeLoaderKeepsWhatTheFullReaderReads) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"element inside the declaration", "<?xml version=\"1.0\" id=\"1\" />\n  <epg_data_entry id=\"2\" ?>\n<epg_data>\n" +
                                                kSavedEntries + "</epg_data>\n"},
        {"entry under a name the writer refuses", savedStore(kSavedEntries + "    <epg_data_entry\xD7 uid=\"1\" />\n")},
        {"child under a name the writer refuses",
         savedStore("    <epg_data_entry uid=\"1\">\n        <t\xD7>a</t\xD7>\n        <t>b</t>\n    </epg_data_entry>\n")},
        {"attribute under a name the writer refuses", savedStore("    <epg_data_entry uid=\"1\" u\xD7=\"2\" />\n")},
        {"attribute twice", savedStore("    <epg_data_entry uid=\"1\" endtime=\"a\" uid=\"2\" endtime=\"b\" />\n")},
        {"text beside children", savedStore("    <epg_data_entry uid=\"1\">a\n        <t>b</t>\n    </epg_data_entry>\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(), c.bytes);
        const std::string read = fullRead(path());
        GuidexStoreDoc store;
        if (!GuidexXmlLoadStoreForMerge(store, path())) continue;  // then the full reader loads it
        ASSERT_TRUE(GuidexXmlSaveStore(store, savePath().c_str()));
        EXPECT_EQ(read, fullRead(savePath())) << readFile(savePath());
    }
}

// The seed files of the fuzz targets, as they are and without the first byte that picks a
// target's reader.
TEST_F(MergeLoadTest, ScanAndParserAgreeOnTheFuzzSeeds) {
    const std::filesystem::path corpus = std::filesystem::path(sourceDir()) / "tests" / "fuzz" / "corpus";
    int files = 0;
    for (const auto& dir : std::filesystem::directory_iterator(corpus))
        for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
            const std::string bytes = readFile(file.path().string());
            ++files;
            expectSameLoad(bytes, file.path().string());
            if (!bytes.empty()) expectSameLoad(bytes.substr(1), file.path().string() + " without its first byte");
        }
    EXPECT_GT(files, 20) << corpus;
}
