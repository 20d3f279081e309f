// What the readers of the stores take is what the writer writes: a name the writer cannot
// write is refused on reading too (with a log line naming the file), a save of a loaded store
// is a fixed point, an attribute named twice has one answer (the first) in every reader, and a
// merge of the same reply twice adds nothing, within one process as across processes.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "sync/StoreConvert.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "sync/XmlStoreCache.h"
#include "sync/XmlStoreDoc.h"
#include "tests/sync/StoreTestUtil.h"

using namespace storetest;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n";
// pugixml takes this byte in a name, the store writer does not (the multiplication sign).
const std::string kOdd = "\xD7";

class StoreAgreeTest : public ::testing::Test {
protected:
    StoreAgreeTest() : tz_(kCentralEurope), clock_(localTime(2026, 7, 1, 12, 0, 0)), scoped_(clock_) {}
    ~StoreAgreeTest() override { GuidexXmlDropKeptDoc(); }

    std::string path(const std::string& name) const { return inst_.store(name); }
    std::string text(const std::string& name) const { return readFile(path(name)); }

    // Entries below the root as the PVR extension reads them (TinyXML document).
    std::vector<std::string> entriesOf(const std::string& name, const char* attribute) const {
        std::vector<std::string> found;
        TiXmlDocument doc;
        if (GuidexXmlLoadDoc(doc, path(name)) != GuidexLoadResult::Loaded || !doc.RootElement()) return found;
        for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
            found.push_back(std::string(e->Value()) + ":" + (e->Attribute(attribute) ? e->Attribute(attribute) : "-"));
        return found;
    }
    // The same as the sync library reads it (pugixml document).
    std::vector<std::string> storeEntriesOf(const std::string& name, const char* attribute) const {
        std::vector<std::string> found;
        GuidexStoreDoc store;
        if (GuidexXmlLoadStore(store, path(name)) != GuidexLoadResult::Loaded || !store.root()) return found;
        for (pugi::xml_node e = store.root().first_child(); e; e = e.next_sibling())
            if (e.type() == pugi::node_element)
                found.push_back(std::string(e.name()) + ":" + e.attribute(attribute).as_string("-"));
        return found;
    }

    ScopedTz tz_;
    velk::ManualClock clock_;
    velk::ScopedClock scoped_;
    Installation inst_;
};

std::string jobEntry(const std::string& element, const std::string& uid, const std::string& end,
                     const std::string& title = "A") {
    return "    <" + element + " guidexChangeDate=\"2026-07-01 10:00:00 +0200\" starttime=\"2026-07-02 20:15:00 +0200\" "
           "endtime=\"" + end + "\" channelid=\"1\" uid=\"" + uid + "\">\n        <title>" + title +
           "</title>\n        <action>rec</action>\n    </" + element + ">\n";
}

const char* const kJobColumns = "uid,action,channelid,starttime,endtime,title\r\n";

std::string jobsReply(const std::string& serial, const std::string& uid, const std::string& title) {
    return "0," + serial + ",csv,1\r\n" + kJobColumns + uid +
           ",rec,1,2026-07-02 20:15:00 +0200,2026-07-02 21:45:00 +0200," + title + "\r\n";
}

}  // namespace

// An entry under a name the writer refuses used to count for the readers, and the next save
// left it out; now every reader passes over it, says so once, and the save keeps what they read.
TEST_F(StoreAgreeTest, ANameTheWriterCannotWriteIsRefusedByEveryReader) {
    struct Case {
        const char* name;
        const char* file;
        std::string content;
    } cases[] = {
        {"job entry", "jobs.xml",
         kDecl + "<epg_data serial=\"1\">\n" + jobEntry("epg_data_entry", "1", "2026-07-02 21:45:00 +0200") +
             jobEntry("epg_data_entry" + kOdd, "2", "2026-07-02 21:45:00 +0200") + "</epg_data>\n"},
        {"child element", "jobs.xml",
         kDecl + "<epg_data>\n    <epg_data_entry uid=\"1\">\n        <title>A</title>\n        <ti" + kOdd +
             "le>B</ti" + kOdd + "le>\n    </epg_data_entry>\n</epg_data>\n"},
        {"attribute", "targets.xml",
         kDecl + "<epg_data>\n    <epg_data_entry target=\"A\" country" + kOdd + "=\"de\" />\n</epg_data>\n"},
        {"common value", "common.xml",
         kDecl + "<epg_data>\n    <epg_data_entr" + kOdd + " lastSyncTime=\"odd\" />\n"
                 "    <epg_data_entry lastSyncTime=\"12:00\" />\n</epg_data>\n"},
        {"record database entry", "seJobDB.xml",
         kDecl + "<velk_data>\n    <velk_data_element" + kOdd + " jobId=\"1\" jobAction=\"rec\" />\n"
                 "    <velk_data_element jobId=\"2\" jobAction=\"rec\" />\n</velk_data>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(c.file), c.content);
        inst_.clearLog();
        const std::vector<std::string> read = entriesOf(c.file, "uid");
        const std::string log = inst_.log();
        EXPECT_EQ(read, storeEntriesOf(c.file, "uid"));
        for (const std::string& e : read) EXPECT_EQ(std::string::npos, e.find(kOdd)) << e;
        EXPECT_NE(std::string::npos, log.find(path(c.file))) << log;
        EXPECT_NE(std::string::npos, log.find("without a valid name")) << log;
        EXPECT_EQ(log.find("without a valid name"), log.rfind("without a valid name")) << "one line per load\n" << log;
        // What a save writes is what was read, element for element.
        TiXmlDocument doc;
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, path(c.file)));
        ASSERT_TRUE(GuidexXmlSaveDoc(doc, path(c.file).c_str()));
        EXPECT_EQ(read, entriesOf(c.file, "uid"));
        EXPECT_EQ(std::string::npos, text(c.file).find(kOdd)) << text(c.file);
    }
    // The values the readers give.
    writeFile(path("common.xml"), cases[3].content);
    std::string value;
    ASSERT_EQ(0, GuidexValueFromCommonDB("lastSyncTime", value));
    EXPECT_EQ("12:00", value);
    writeFile(path("channels.xml"), kDecl + "<epg_data>\n    <epg_data_entr" + kOdd +
                                        " id=\"1\" sname=\"Odd\" country=\"de\" category=\"x\" />\n"
                                        "    <epg_data_entry id=\"2\" sname=\"Two\" country=\"de\" category=\"x\" />\n</epg_data>\n");
    QRTChannelMap channels;
    ASSERT_EQ(0, QRTGetChannelsFromXMLPath(path("channels.xml"), channels));
    EXPECT_EQ(nullptr, channels.findById("1"));
    EXPECT_NE(nullptr, channels.findById("2"));
}

// A root holding a text (edited by hand, or damaged) used to gain "&#x0A;    " with every save:
// the indentation joined the text. Saving a loaded store twice gives the same bytes.
TEST_F(StoreAgreeTest, SavingALoadedStoreIsAFixedPoint) {
    const std::string entry = "<epg_data_entry lastSyncTime=\"1\" />";
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"text before the entries", "<epg_data>x" + entry + "</epg_data>"},
        {"text after the entries", "<epg_data>" + entry + "x</epg_data>"},
        {"text between entries", "<epg_data>" + entry + " x y " + entry + "</epg_data>"},
        {"text beside children of an entry", "<epg_data><epg_data_entry a=\"1\">t<b>c</b>u</epg_data_entry></epg_data>"},
        {"line ends in the text", "<epg_data>\n  x &#x0A; y\n  " + entry + "\n</epg_data>"},
        {"text after CDATA", "<epg_data><e><![CDATA[c]]>t</e>" + entry + "</epg_data>"},
        {"text split by an element the writer leaves out", "<epg_data><e>a<b" + kOdd + "/>b</e></epg_data>"},
        {"text split by a processing instruction", "<epg_data><e>a<?pi x?>b<f/></e></epg_data>"},
        {"comment beside a text", "<epg_data>x<!-- c -->y" + entry + "</epg_data>"},
    };
    const std::string file = path("common.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, kDecl + c.content + "\n");
        // The sync library's document and the PVR extension's document save alike.
        GuidexStoreDoc store;
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadStore(store, file));
        ASSERT_TRUE(GuidexXmlSaveStore(store, file.c_str()));
        const std::string once = text("common.xml");
        for (int round = 0; round < 3; ++round) {
            TiXmlDocument doc;
            ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, file));
            ASSERT_TRUE(GuidexXmlSaveDoc(doc, file.c_str()));
            EXPECT_EQ(once, text("common.xml"));
            ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadStore(store, file));
            ASSERT_TRUE(GuidexXmlSaveStore(store, file.c_str()));
            EXPECT_EQ(once, text("common.xml"));
        }
    }
    // The common store of a sync run: two values set per sync, no byte more each time.
    writeFile(file, kDecl + "<epg_data>x" + entry + "</epg_data>\n");
    ASSERT_EQ(0, GuidexUpdateCommonDB("lastSyncTime", "12:00"));
    const size_t size = text("common.xml").size();
    for (int sync = 0; sync < 3; ++sync) {
        ASSERT_EQ(0, GuidexUpdateCommonDB("lastSyncTime", "12:00"));
        GuidexXmlWriteStat(1, 0);
        GuidexXmlWriteStat(1, 0);
    }
    ASSERT_EQ(0, GuidexUpdateCommonDB("lastSyncTime", "12:00"));
    GuidexXmlWriteStat(1, 0);
    const std::string settled = text("common.xml");
    ASSERT_EQ(0, GuidexUpdateCommonDB("lastSyncTime", "12:00"));
    GuidexXmlWriteStat(1, 0);
    EXPECT_EQ(settled, text("common.xml"));
    EXPECT_LE(settled.size(), size + 80) << settled;
    // The job store through the outdated-job removal of each sync.
    writeFile(path("jobs.xml"), kDecl + "<epg_data>x\n" + jobEntry("epg_data_entry", "1", "2026-07-02 21:45:00 +0200") +
                                    "</epg_data>\n");
    GuidexXmlCheckCheckForInvalidJobs(path("jobs.xml").c_str(), "endtime");
    const std::string jobs = text("jobs.xml");
    GuidexXmlCheckCheckForInvalidJobs(path("jobs.xml").c_str(), "endtime");
    EXPECT_EQ(jobs, text("jobs.xml"));
}

// An entry with two "endtime": the clean-up took the first, the PVR run's reader the last, so
// the entry stayed and the PVR got an end before the start. Every reader takes the first.
TEST_F(StoreAgreeTest, AnAttributeNamedTwiceHasOneAnswerTheFirst) {
    writeFile(path("channels.xml"), kDecl + "<epg_data>\n    <epg_data_entry id=\"1\" sname=\"Eins\" country=\"de\" "
                                            "category=\"x\" />\n</epg_data>\n");
    QRTChannelMap channels;
    ASSERT_EQ(0, QRTGetChannelsFromXMLPath(path("channels.xml"), channels));
    struct Case {
        const char* name;
        const char* first;
        const char* last;
        bool stays;
    } cases[] = {
        {"first in the future", "2026-07-02 21:45:00 +0200", "2026-07-02 20:12:00 +0200", true},
        {"first in the past", "2026-06-30 21:45:00 +0200", "2026-07-02 21:45:00 +0200", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = "    <epg_data_entry guidexChangeDate=\"2026-07-01 10:00:00 +0200\" starttime=\"2026-07-02 "
                                  "20:15:00 +0200\" endtime=\"" + std::string(c.first) + "\" channelid=\"1\" uid=\"7\" endtime=\"" +
                                  c.last + "\" uid=\"8\">\n        <title>A</title>\n    </epg_data_entry>\n";
        writeFile(path("jobs.xml"), kDecl + "<epg_data>\n" + entry + "</epg_data>\n");
        TiXmlDocument doc;
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, path("jobs.xml")));
        VELKProgramme p;
        GuidexClearProgramme(p);
        ASSERT_EQ(1, GuidexGetProgrammeFromXMLNode(doc.RootElement()->FirstChildElement(), p, channels));
        CQRTTime first;
        ASSERT_TRUE(GuidexReadStoreTime(c.first, first));
        EXPECT_EQ(first.GetTime(), p.endTime.GetTime());
        EXPECT_STREQ("7", p.uid);
        EXPECT_EQ(c.stays ? 0 : 1, GuidexXmlCheckCheckForInvalidJobs(path("jobs.xml").c_str(), "endtime"));
        EXPECT_EQ(c.stays ? std::vector<std::string>{"epg_data_entry:7"} : std::vector<std::string>{},
                  entriesOf("jobs.xml", "uid"));
        // The save keeps the attribute once, with the value every reader took.
        if (c.stays) {
            EXPECT_EQ(std::string::npos, text("jobs.xml").find(c.last)) << text("jobs.xml");
            EXPECT_EQ(std::string::npos, text("jobs.xml").find("uid=\"8\"")) << text("jobs.xml");
        }
    }
    // The merge finds the entry by its first "uid" too.
    writeFile(path("jobs.xml"), kDecl + "<epg_data>\n    <epg_data_entry uid=\"7\" uid=\"8\" starttime=\"2026-07-02 20:15:00 "
                                        "+0200\" endtime=\"2026-07-02 21:45:00 +0200\" channelid=\"1\" action=\"rec\" />\n</epg_data>\n");
    ASSERT_EQ(1, QRTWriteXMLFileFromGuidexData(path("jobs.xml").c_str(), jobsReply("2", "8", "B").data(),
                                               jobsReply("2", "8", "B").size(), 4));
    EXPECT_EQ((std::vector<std::string>{"epg_data_entry:7", "epg_data_entry:8"}), entriesOf("jobs.xml", "uid"));
}

// The same reply merged twice adds nothing, whether the second merge starts from the document
// the first kept in this process (the tray program, --headless) or from the file.
TEST_F(StoreAgreeTest, AMergeTwiceAddsNothingWithinOneProcessAsAcross) {
    const std::string stored = kDecl + "<epg_data serial=\"1\">\n" + jobEntry("epg_data_entry", "1", "2026-07-02 21:45:00 +0200") +
                               jobEntry("epg_data_entr" + kOdd, "1", "2026-07-02 21:45:00 +0200", "Odd") + "</epg_data>\n";
    const std::string reply = jobsReply("2", "1", "New");
    for (bool sameProcess : {true, false}) {
        SCOPED_TRACE(sameProcess ? "one process" : "two processes");
        writeFile(path("jobs.xml"), stored);
        GuidexXmlDropKeptDoc();
        for (int pass = 0; pass < 2; ++pass) {
            // A sync run reads the serial first, which keeps the document for the merge.
            GuidexXmlSerialForMerge(path("jobs.xml").c_str());
            ASSERT_EQ(1, QRTWriteXMLFileFromGuidexData(path("jobs.xml").c_str(), reply.data(), reply.size(), 4));
            if (!sameProcess) GuidexXmlDropKeptDoc();
            EXPECT_EQ(std::vector<std::string>{"epg_data_entry:1"}, entriesOf("jobs.xml", "uid")) << text("jobs.xml");
        }
    }
}
