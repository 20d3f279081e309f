// What the stores make of names, texts and declarations: every store written loads back in
// every reader, texts come back byte for byte, and no load reads past the file's bytes.
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <tinyxml.h>

#include "sync/StoreConvert.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "sync/XmlText.h"
#include "tests/sync/StoreTestUtil.h"

using namespace storetest;

namespace {

class StoreTextTest : public ::testing::Test {
protected:
    StoreTextTest() : tz_(kCentralEurope), clock_(localTime(2026, 1, 15, 10, 0, 0)), scoped_(clock_) {}

    int write(const std::string& name, const std::string& reply, uint32_t type) {
        return QRTWriteXMLFileFromGuidexData(inst_.store(name).c_str(), reply.data(), reply.size(), type);
    }
    std::string text(const std::string& name) const { return readFile(inst_.store(name)); }

    // One job whose title, description and "titel" attribute are `value`.
    std::string jobReply(const std::string& serial, const std::string& value) {
        return "0," + serial + ",csv,1\r\nuid,action,channelid,starttime,endtime,titel,title,description\r\n"
               "1,rec,1,2027-01-02 20:15:00 +0100,2027-01-02 21:45:00 +0100," +
               value + "," + value + "," + value + "\r\n";
    }

    ScopedTz tz_;
    velk::ManualClock clock_;
    velk::ScopedClock scoped_;
    Installation inst_;
};

// XML 1.0 allows no C0 control but tab, LF and CR, neither as a byte nor as a reference.
bool isXml10Chars(const std::string& bytes) {
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return false;
    }
    static const std::regex badReference("&#(x0*([0-8bBcCeEfF]|1[0-9a-fA-F])|0*([0-8]|1[1-2]|1[4-9]|2[0-9]|3[01]));");
    return !std::regex_search(bytes, badReference);
}

// The store's bytes as TinyXML's own parser and pugixml read them: both must take them.
void expectEveryReaderLoads(const std::string& bytes) {
    TiXmlDocument tiny;
    tiny.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    EXPECT_FALSE(tiny.Error()) << tiny.ErrorDesc() << "\n" << bytes;
    pugi::xml_document pugi;
    EXPECT_TRUE(pugi.load_string(bytes.c_str())) << bytes;
    EXPECT_TRUE(isXml10Chars(bytes)) << bytes;
}

}  // namespace

TEST(StoreTextRules, NamesAreWhatEveryReaderTakes) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"title", true},      {"_x", true},          {"a:b", true},         {"a-b.c", true},
        {"x1", true},         {"\xE9t\xE9", true},   {"a\xB7" "b", true},   {":name", false},
        {"1abc", false},      {"-x", false},         {".x", false},         {"a b", false},
        {"<x>", false},       {"", false},           {"\xD7x", false},      {"a\xF7" "b", false},
        {"\xB7x", false},     {"a\x01", false},      {"a&b", false},        {"\xA0x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.valid, GuidexXmlIsName(c.name)) << c.name;
}

TEST(StoreTextRules, EscapingAndDecodingRoundTrip) {
    struct Case {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain", "plain"},
        {"<a & \"b\" 'c'>", "&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;"},
        {"tab\tlf\ncr\r", "tab&#x09;lf&#x0A;cr&#x0D;"},
        {"&#x41;", "&amp;#x41;"},
        {"M\xFCnster \xDF", "M\xFCnster \xDF"},
        {"  two  blanks  ", "  two  blanks  "},
    };
    for (const Case& c : cases) {
        std::string out;
        GuidexXmlAppendEscaped(out, c.text);
        EXPECT_EQ(c.escaped, out);
        EXPECT_EQ(c.text, GuidexXmlDecode(out));
    }
    // Controls XML cannot carry become blanks; references read by their Latin-1 byte.
    std::string out;
    GuidexXmlAppendEscaped(out, std::string("a\x01" "b\x1b[1m\x7f", 8));
    EXPECT_EQ("a b [1m\x7f", out);
    EXPECT_EQ("\xE9?A&unknown;&", GuidexXmlDecode("&#xE9;&#x20AC;&#65;&unknown;&"));
    EXPECT_TRUE(GuidexXmlStoresAs("a\x01" "b", "a b"));
    EXPECT_TRUE(GuidexXmlStoresAs("a\x01" "b", "a\x02" "b"));
    EXPECT_FALSE(GuidexXmlStoresAs("a\x01" "b", "a\x01"));
}

TEST_F(StoreTextTest, ColumnNamesNoReaderTakesAreLeftOutOfEveryStore) {
    ASSERT_EQ(1, write("channels.xml",
                       "0,3,csv,2\r\nid,sname,country,:logo,1st,\xD7x,logo\r\n1,Das Erste,de,a,b,c,erste.png\r\n", 2));
    const std::string bytes = text("channels.xml");
    expectEveryReaderLoads(bytes);
    EXPECT_EQ(std::string::npos, bytes.find(":logo"));
    EXPECT_NE(std::string::npos, bytes.find("<logo>erste.png</logo>"));
    QRTChannelMap channels;
    ASSERT_EQ(0, QRTGetChannelsFromXMLFile(channels));
    EXPECT_EQ(1u, channels.channelCount());
}

TEST_F(StoreTextTest, ControlBytesFromTheServiceLeaveAWellFormedStoreAndNoChangeOnTheNextSync) {
    const std::string value = std::string("Film\x01" "Teil\x1b[1m 2\x0b", 16);
    ASSERT_EQ(1, write("jobs.xml", jobReply("7", value), 4));
    const std::string bytes = text("jobs.xml");
    expectEveryReaderLoads(bytes);
    EXPECT_NE(std::string::npos, bytes.find("<title>Film Teil [1m 2 </title>"));

    // The same reply again: the job is unchanged and keeps its entry and change date.
    clock_.Set(localTime(2026, 1, 15, 11, 0, 0));
    ASSERT_EQ(1, write("jobs.xml", jobReply("8", value), 4));
    EXPECT_EQ(std::string::npos, text("jobs.xml").find("11:00:00"));
}

TEST_F(StoreTextTest, TextsSurviveTheStoreByteForByte) {
    QRTChannelMap channels;
    channels.add("de", {"Das Erste", "de", "public", "1"});
    const std::string texts[] = {
        "  two  blanks  ",   "   ",           "tab\there",    "line\nbreak",   "lone\rcr",
        "&#x41; &amp; raw",  "<tag> 'a' &amp b>", "M\xFCnster \xDF \xE9t\xE9", "trailing ", "\xA0nbsp\xA0",
    };
    for (const std::string& value : texts) {
        SCOPED_TRACE(value);
        std::remove(inst_.store("jobs.xml").c_str());
        clock_.Set(localTime(2026, 1, 15, 10, 0, 0));
        ASSERT_EQ(1, write("jobs.xml", jobReply("7", value), 4));
        expectEveryReaderLoads(text("jobs.xml"));

        TiXmlDocument doc;
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")));
        const TiXmlElement* entry = doc.RootElement()->FirstChildElement();
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(value, entry->Attribute("titel"));
        VELKProgramme job;
        ASSERT_EQ(1, GuidexGetProgrammeFromXMLNode(entry, job, channels));
        EXPECT_EQ(value, job.title);
        EXPECT_EQ(value, job.description);

        // Read back, the text is what the service sent: the next sync sees no change.
        clock_.Set(localTime(2026, 1, 15, 11, 0, 0));
        ASSERT_EQ(1, write("jobs.xml", jobReply("8", value), 4));
        EXPECT_EQ(std::string::npos, text("jobs.xml").find("11:00:00"));

        // A document saved again as the PVR extension saves its files keeps the bytes.
        const std::string before = text("jobs.xml");
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")));
        ASSERT_TRUE(GuidexXmlSaveDoc(doc, inst_.store("jobs.xml").c_str()));
        EXPECT_EQ(before, text("jobs.xml"));
    }
}

TEST_F(StoreTextTest, EverySaveWritesTheStoreDeclaration) {
    // A job store and a record database whose declaration names no encoding, with Latin-1.
    const std::string body = "<epg_data serial=\"3\">\n    <epg_data_entry uid=\"9\" titel=\"M\xFCnster\" "
                             "endtime=\"2027-01-02 21:45:00 +0100\" />\n</epg_data>\n";
    const std::string declarations[] = {"<?xml version=\"1.0\" ?>\n", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n",
                                        ""};
    const std::string kStoreDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n";
    for (const std::string& declaration : declarations) {
        SCOPED_TRACE(declaration);
        writeFile(inst_.store("jobs.xml"), declaration + body);
        ASSERT_EQ(1, write("jobs.xml", jobReply("4", "Neu"), 4));
        std::string merged = text("jobs.xml");
        EXPECT_EQ(0u, merged.find(kStoreDeclaration));
        EXPECT_NE(std::string::npos, merged.find("titel=\"M\xFCnster\""));

        writeFile(inst_.store("seJobDB.xml"), declaration + body);
        TiXmlDocument doc;
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, inst_.store("seJobDB.xml")));
        ASSERT_TRUE(GuidexXmlSaveDoc(doc, inst_.store("seJobDB.xml").c_str()));
        EXPECT_EQ(kStoreDeclaration + body, text("seJobDB.xml"));
    }
    // A document built without any declaration gets it too.
    TiXmlDocument bare;
    bare.LinkEndChild(new TiXmlElement("velk_data"));
    ASSERT_TRUE(GuidexXmlSaveDoc(bare, inst_.store("bare.xml").c_str()));
    EXPECT_EQ(kStoreDeclaration + "<velk_data />\n", text("bare.xml"));
}

TEST_F(StoreTextTest, SavedDocumentsHaveTinyXmlsLayout) {
    // Old and new code must write the same bytes, so that a store looks as it always did.
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "iso-8859-1", ""));
    auto* root = new TiXmlElement("velk_data");
    root->SetAttribute("serial", "5");
    doc.LinkEndChild(root);
    auto* entry = new TiXmlElement("velk_data_element");
    entry->SetAttribute("uid", "1");
    entry->SetAttribute("q", "say \"hi\"");
    root->LinkEndChild(entry);
    auto* child = new TiXmlElement("rp_channel");
    child->LinkEndChild(new TiXmlText("Das Erste & <3sat>"));
    entry->LinkEndChild(child);
    auto* nested = new TiXmlElement("nested");
    nested->LinkEndChild(new TiXmlElement("empty"));
    nested->LinkEndChild(new TiXmlText("tail"));
    entry->LinkEndChild(nested);
    auto* comment = new TiXmlComment();
    comment->SetValue(" note ");
    root->LinkEndChild(comment);
    root->LinkEndChild(new TiXmlElement("last"));

    const std::string path = inst_.store("layout.xml");
    FILE* file = std::fopen((path + ".tiny").c_str(), "wb");
    ASSERT_NE(nullptr, file);
    ASSERT_TRUE(doc.SaveFile(file));
    std::fclose(file);
    ASSERT_TRUE(GuidexXmlSaveDoc(doc, path.c_str()));
    EXPECT_EQ(readFile(path + ".tiny"), readFile(path));
}

TEST_F(StoreTextTest, StoresThatEndInsideAnEntityOrAnUtf8LeadByteLoadAsDamagedWithinTheirBytes) {
    // Without an encoding TinyXML reads UTF-8 and steps over the end of its buffer on these.
    const std::string heads[] = {"<?xml version=\"1.0\"?>\n<epg_data><e t=\"&", "<?xml version=\"1.0\"?><epg_data>&",
                                 "<?xml version=\"1.0\"?><epg_data><", "<epg_data a=\"", "<?xml version=\"1.0\"?><e>&#x"};
    for (const std::string& head : heads)
        for (unsigned lead : {0xC3u, 0xE2u, 0xF0u, 0xF4u}) {
            SCOPED_TRACE(head + " " + std::to_string(lead));
            writeFile(inst_.store("jobs.xml"), head + static_cast<char>(lead));
            TiXmlDocument doc;
            EXPECT_EQ(GuidexLoadResult::Damaged, GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")));
            EXPECT_EQ(0u, QRTGetDWORDVersionFromXMLFile(inst_.store("jobs.xml").c_str()));
        }
}

// Why no store goes to TinyXML's parser: given the bytes of such a file right before a page
// that cannot be read, the parser itself faults.
TEST(StoreTextLibrary, TinyXmlsParserReadsPastTheEndOfItsBuffer) {
    const std::string bytes = std::string("<?xml version=\"1.0\"?>\n<epg_data><e t=\"&") + '\xF0';
    EXPECT_DEATH(
        {
            const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
            void* area = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (area == MAP_FAILED) std::abort();
            char* guard = static_cast<char*>(area) + page;
            ::mprotect(guard, page, PROT_NONE);
            char* text = guard - bytes.size() - 1;
            std::memcpy(text, bytes.c_str(), bytes.size() + 1);
            TiXmlDocument doc;
            doc.Parse(text);
            std::fprintf(stderr, "parsed within the buffer\n");
            std::exit(0);
        },
        "");
}

TEST_F(StoreTextTest, ControlBytesInAStoreAreReadAsTheSaveWritesThem) {
    // Raw controls (from a store of the old code, or planted) read as the blanks a save writes,
    // so that the outdated-job removal decides alike before and after its own save.
    const std::string store =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"9\">\n"
        "    <epg_data_entry uid=\"1\" endtime=\"\x01" "2030-01-02 21:45:00 +0100\">\n"
        "        <title>Tat\x02ort</title>\n    </epg_data_entry>\n"
        "    <epg_data_entry uid=\"2\" endtime=\"\x12" "030-01-02 21:45:00 +0100\" />\n"
        "    <epg_data_entry uid=\"3\" endtime=\"&#x01;2030-01-02 21:45:00 +0100\" />\n"
        "</epg_data>\n";
    writeFile(inst_.store("jobs.xml"), store);
    TiXmlDocument doc;
    ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")));
    const TiXmlElement* first = doc.RootElement()->FirstChildElement();
    EXPECT_STREQ(" 2030-01-02 21:45:00 +0100", first->Attribute("endtime"));
    EXPECT_STREQ("Tat ort", first->FirstChildElement("title")->GetText());

    GuidexXmlCheckCheckForInvalidJobs(inst_.store("jobs.xml").c_str(), "endtime");
    const std::string once = text("jobs.xml");
    EXPECT_TRUE(isXml10Chars(once)) << once;
    GuidexXmlCheckCheckForInvalidJobs(inst_.store("jobs.xml").c_str(), "endtime");
    EXPECT_EQ(once, text("jobs.xml"));
}
