// Reply conversion, the exact store formats, the job merge and safe saving.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sync/CStringParser.h"
#include "sync/StoreConvert.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "sync/XmlText.h"
#include "tests/sync/StoreTestUtil.h"

using namespace storetest;

namespace {

// These twelve names must stay in step with the twelve fields jobRow writes, because a row whose
// field count differs from the header is not stored.
const char* const kJobColumns =
    "uid,action,channelid,channel,starttime,endtime,titel,title,priority,format,nature,description\r\n";

// The title fills both the titel and the title column, so a changed title differs in an attribute
// and in a child element of the entry. Nothing is quoted here: a title with a comma would make
// thirteen fields and the row would be dropped. The default end lies after the fixture's clock, so
// such a job is not outdated.
std::string jobRow(const std::string& uid, const std::string& title, const std::string& action = "rec",
                   const std::string& end = "2027-01-02 21:45:00 +0100") {
    return uid + "," + action + ",1,Das Erste,2027-01-02 20:15:00 +0100," + end + "," + title + "," + title +
           ",1,16:9,Krimi,Ein Fall\r\n";
}

// The serial is the second field of the first line. The count at its end stays 1 whatever rows
// holds; tests pass two rows and find both stored, so the count does not limit what is read.
std::string jobsReply(const std::string& serial, const std::string& rows) {
    return "0," + serial + ",csv,1\r\n" + kJobColumns + rows;
}

// Each test gets its own installation folder, a fixed zone and a clock that stands still until the
// test moves it, so change dates and the names of damaged copies can be compared as literal text.
class StoresTest : public ::testing::Test {
protected:
    // The zone has to be set before localTime turns 10:00 into a time value. In January this zone
    // is one hour ahead of UTC, which is why the expected change dates end in +0100.
    StoresTest() : tz_(kCentralEurope), clock_(localTime(2026, 1, 15, 10, 0, 0)), scoped_(clock_) {}

    // Type 1 writes targets, 2 channels and 4 jobs. The result is 1 on success, 0 for a type that
    // is not known, 2001 when the reply has no usable line and 1008 when the store could not be
    // read or saved. The size is passed along, so NUL bytes inside a reply reach the converter.
    int write(const std::string& name, const std::string& reply, uint32_t type) {
        return QRTWriteXMLFileFromGuidexData(inst_.store(name).c_str(), reply.data(), reply.size(), type);
    }
    std::string text(const std::string& name) const { return readFile(inst_.store(name)); }

    // Members are built in this order and destroyed in reverse. tz_ must come before clock_, whose
    // start value is a local time, and clock_ must outlive scoped_, which makes the code under
    // test use it.
    ScopedTz tz_;
    velk::ManualClock clock_;
    velk::ScopedClock scoped_;
    Installation inst_;
};

}  // namespace

// Read entry by entry, a store gives the same elements, in the same order, as the whole
// document does; what lies between them is passed over.
TEST_F(StoresTest, EntriesOneByOneAreTheElementsOfTheDocument) {
    // The comment, the loose text and the element with another name are there on purpose: the
    // first two must be skipped, while the third counts as an entry although it is not called
    // epg_data_entry.
    writeFile(inst_.store("jobs.xml"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"7\">\n"
              "    <epg_data_entry uid=\"1\" titel=\"M&#252;nchen &amp; mehr\">\n"
              "        <title>Tatort</title>\n        <description><![CDATA[a < b]]></description>\n"
              "    </epg_data_entry>\n    <!-- a note -->\n    text between\n"
              "    <other a=\"b\"/>\n    <epg_data_entry uid=\"2\"><nature/></epg_data_entry>\n</epg_data>\n");
    TiXmlDocument doc;
    ASSERT_EQ(GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")), GuidexLoadResult::Loaded);
    std::vector<std::string> whole;
    // FirstChildElement and NextSiblingElement step over comments and text, so this walk gives the
    // reference list. Each element is printed back to text because two separately parsed trees can
    // only be compared by content.
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        TiXmlPrinter printer;
        e->Accept(&printer);
        whole.push_back(printer.Str());
    }
    GuidexXmlEntries entries;
    ASSERT_EQ(entries.Load(inst_.store("jobs.xml")), GuidexLoadResult::Loaded);
    ASSERT_TRUE(entries.HasRoot());
    // Three are counted: uid 1, the element named other, and uid 2.
    EXPECT_EQ(entries.Count(), 3u);
    std::vector<std::string> one;
    entries.ForEach([&](const TiXmlElement& e) {
        TiXmlPrinter printer;
        e.Accept(&printer);
        one.push_back(printer.Str());
    });
    EXPECT_EQ(one, whole);
    ASSERT_EQ(one.size(), 3u);
    // The reference &#252; is decoded to the single Latin-1 byte 0xFC and printed as that byte,
    // while the ampersand is escaped again on output.
    EXPECT_NE(one[0].find("M\xfcnchen &amp; mehr"), std::string::npos) << one[0];

    // The same object is loaded again, so the three entries of the first load must be gone
    // afterwards. A file holding only a declaration and a comment still counts as Loaded; HasRoot
    // is what tells a caller that there is no root.
    writeFile(inst_.store("jobs.xml"), "<?xml version=\"1.0\" ?>\n<!-- no root -->\n");
    EXPECT_EQ(entries.Load(inst_.store("jobs.xml")), GuidexLoadResult::Loaded);
    EXPECT_FALSE(entries.HasRoot());
    EXPECT_EQ(entries.Count(), 0u);
    EXPECT_EQ(entries.Load(inst_.store("missing.xml")), GuidexLoadResult::Missing);
}

TEST_F(StoresTest, TargetStoreHasTheExactFormat) {
    // Both columns become attributes behind the change date, in the order of the header. The byte
    // 0xE9 goes into the file as it came, which agrees with the iso-8859-1 named in the
    // declaration.
    ASSERT_EQ(1, write("targets.xml", "0,5,csv,2\r\ntarget,country\r\nKERU Zone,de\r\nT\xE9l\xE9 Maison,fr\r\n", 1));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n"
              "<epg_data serial=\"5\">\n"
              "    <epg_data_entry guidexChangeDate=\"2026-01-15 10:00:00 +0100\" target=\"KERU Zone\" country=\"de\" />\n"
              "    <epg_data_entry guidexChangeDate=\"2026-01-15 10:00:00 +0100\" target=\"T\xE9l\xE9 Maison\" country=\"fr\" />\n"
              "</epg_data>\n",
              text("targets.xml"));
}

TEST_F(StoresTest, ChannelStoreHasTheExactFormat) {
    // Here logo becomes a child element and the other columns stay attributes. The second row ends
    // in a comma, so its logo is an empty field: it is written as an empty element and not left
    // out. The bars in the country list pass through unchanged.
    ASSERT_EQ(1, write("channels.xml",
                       "0,3,csv,2\r\nid,sname,isocode,country,category,logo\r\n"
                       "1,Das Erste,de,de,public,erste.png\r\n3,3sat,de,de|at|ch,public,\r\n",
                       2));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n"
              "<epg_data serial=\"3\">\n"
              "    <epg_data_entry guidexChangeDate=\"2026-01-15 10:00:00 +0100\" id=\"1\" sname=\"Das Erste\" isocode=\"de\" country=\"de\" category=\"public\">\n"
              "        <logo>erste.png</logo>\n"
              "    </epg_data_entry>\n"
              "    <epg_data_entry guidexChangeDate=\"2026-01-15 10:00:00 +0100\" id=\"3\" sname=\"3sat\" isocode=\"de\" country=\"de|at|ch\" category=\"public\">\n"
              "        <logo></logo>\n"
              "    </epg_data_entry>\n"
              "</epg_data>\n",
              text("channels.xml"));
}

TEST_F(StoresTest, JobStoreHasTheExactFormat) {
    // The description is quoted because it contains a comma; without the quotes the row would have
    // thirteen fields. In the store action, title, format, nature and description are child
    // elements and the rest are attributes, so action appears after priority although it is the
    // second column.
    ASSERT_EQ(1, write("jobs.xml",
                       jobsReply("7", "100001,rec,1,Das Erste,2027-01-02 20:15:00 +0100,2027-01-02 21:45:00 +0100,"
                                      "Tatort: M\xFCnster,Tatort: M\xFCnster,1,16:9,Krimi,\"Thiel & Boerne, <wieder>\"\r\n"),
                       4));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n"
              "<epg_data serial=\"7\">\n"
              "    <epg_data_entry guidexChangeDate=\"2026-01-15 10:00:00 +0100\" uid=\"100001\" channelid=\"1\" "
              "channel=\"Das Erste\" starttime=\"2027-01-02 20:15:00 +0100\" endtime=\"2027-01-02 21:45:00 +0100\" "
              "titel=\"Tatort: M\xFCnster\" priority=\"1\">\n"
              "        <action>rec</action>\n"
              "        <title>Tatort: M\xFCnster</title>\n"
              "        <format>16:9</format>\n"
              "        <nature>Krimi</nature>\n"
              "        <description>Thiel &amp; Boerne, &lt;wieder&gt;</description>\n"
              "    </epg_data_entry>\n"
              "</epg_data>\n",
              text("jobs.xml"));
}

TEST_F(StoresTest, ChangeDateCarriesTheZoneAsHoursTimesHundred) {
    // The zone is the offset in hours times one hundred, not hours and minutes: 5.5 hours give
    // 550, written +0550 and not +0530. For the two zones whose standard offset is zero a 0 stands
    // in place of the sign, even in summer when the offset is one hour, hence 00100.
    struct Case {
        const char* tz;
        int month;
        const char* zone;
    } cases[] = {
        {kCentralEurope, 1, " +0100"},
        {kCentralEurope, 7, " +0200"},
        {"UTC0", 1, " 00000"},
        {"GMT0BST,M3.5.0/1,M10.5.0", 7, " 00100"},
        {"EST5EDT,M3.2.0,M11.1.0", 1, " -0500"},
        {"EST5EDT,M3.2.0,M11.1.0", 7, " -0400"},
        {"IST-5:30", 1, " +0550"},
    };
    for (const Case& c : cases) {
        // This zone must be in force before localTime runs, since the same wall clock time is a
        // different moment in each zone. It hides the fixture's zone for one pass of the loop.
        ScopedTz tz(c.tz);
        time_t when = localTime(2026, c.month, 15, 10, 0, 0);
        // Only months 1 and 7 occur in the table, so the month text needs just these two values.
        EXPECT_EQ(std::string("2026-") + (c.month == 1 ? "01" : "07") + "-15 10:00:00" + c.zone,
                  GuidexChangeDateText(when))
            << c.tz << " month " << c.month;
    }
}

TEST_F(StoresTest, ConversionKeepsOnlyCompleteRows) {
    // The serial flag says whether the stored serial should be 5 or empty: a first line of three
    // fields gives none, one of four does. The line noise has a single field, so it is skipped and
    // not taken for the column names. The NUL case needs its length spelled out, 11 + 16 + 6 + 7 =
    // 40 bytes, because a string built without it would end at the NUL.
    struct Case {
        const char* what;
        std::string reply;
        std::vector<std::string> targets;
        bool serial;
    } cases[] = {
        {"last row without CR LF", "0,5,csv,2\r\ntarget,country\r\nA,de\r\nB,at", {"A"}, true},
        {"row with one field more", "0,5,csv,2\r\ntarget,country\r\nA,de,x\r\nB,at\r\n", {"B"}, true},
        {"row with one field less", "0,5,csv,2\r\ntarget,country,extra\r\nA,de\r\nB,at,1\r\n", {"B"}, true},
        {"empty and one-field lines", "\r\n0,5,csv,2\r\nnoise\r\ntarget,country\r\n\r\nA,de\r\n", {"A"}, true},
        {"header of three fields", "0,5,2\r\ntarget,country\r\nA,de\r\n", {"A"}, false},
        {"quoted comma", "0,5,csv,1\r\ntarget,country\r\n\"A, B\",de\r\n", {"A, B"}, true},
        {"a NUL byte is dropped, the rows after it stay",
         std::string("0,5,csv,1\r\ntarget,country\r\nA,de\r\n\0B,at\r\n", 40), {"A", "B"}, true},
    };
    // The store is removed before each case, so the targets read back can only come from this
    // reply.
    for (const Case& c : cases) {
        ::unlink(inst_.store("targets.xml").c_str());
        // A dropped row is not an error: the write still returns 1, and only the targets read back
        // show which rows were kept.
        ASSERT_EQ(1, write("targets.xml", c.reply, 1)) << c.what;
        std::vector<std::string> targets;
        ASSERT_EQ(0, QRTGetTargetsFromXMLFile(targets)) << c.what;
        EXPECT_EQ(c.targets, targets) << c.what;
        // A store without a serial reads as an empty text here, not as "0".
        EXPECT_EQ(c.serial ? "5" : "", QRTGetVersionFromXMLFile(inst_.store("targets.xml").c_str())) << c.what;
    }
}

namespace {

// The rows of a reply by the plain rule, line by line with the general splitter: complete
// lines without their NUL bytes, of two fields or more; the first is the header line, the
// second the column names, each later one a row of the names' fields (a name that appears
// twice keeps its first place and takes the later field) or an empty row when the field
// count differs.
GuidexRows rowsByThePlainRule(const std::string& reply) {
    // This is a deliberately simple second implementation, used as the reference for
    // QRTRowsFromGuidexData. Its worth lies in being independent, so it should not share line or
    // row handling with the function it checks.
    GuidexRows rows;
    for (size_t pos = 0;;) {
        // Only CR LF ends a line. A lone LF stays inside the line and becomes part of a field, so
        // two lines joined by it are read as one.
        const size_t end = reply.find("\r\n", pos);
        // Text after the last CR LF is dropped, even if it looks like a whole row.
        if (end == std::string::npos) break;
        std::string line;
        // NUL bytes are removed after the line was cut out, so a NUL between CR and LF would keep
        // the two from ending a line.
        for (char c : reply.substr(pos, end - pos))
            if (c) line += c;
        pos = end + 2;
        const QRTStringArray fields = QRTStringSeparatedBy(line, ',');
        // Short lines are skipped before the states below are looked at. An empty line therefore
        // neither uses up the header's place nor leaves an empty row behind.
        if (fields.size() < 2) continue;
        if (!rows.hasInfo) {
            rows.hasInfo = true;
            rows.info = fields;
        } else if (!rows.hasHeader) {
            rows.hasHeader = true;
            rows.header = fields;
        } else if (fields.size() != rows.header.size()) {
            // The empty element holds the row's place, so the number of elements still equals the
            // number of row lines and later rows keep their index.
            rows.elements.emplace_back();
        } else {
            GuidexRow row;
            for (size_t i = 0; i < fields.size(); ++i) {
                bool placed = false;
                // With the header b,a,b and the row 1,2,3 the first pass adds b=1, the second a=2,
                // and the third finds b and overwrites it, leaving b=3, a=2. No break is needed,
                // as a name is added at most once and so at most one column matches.
                for (auto& column : row.columns)
                    if (column.first == rows.header[i]) {
                        column.second = fields[i];
                        placed = true;
                    }
                if (!placed) row.columns.emplace_back(rows.header[i], fields[i]);
            }
            rows.elements.push_back(row);
        }
    }
    return rows;
}

}  // namespace

// Replies of random lines: column names with and without repeats, rows of the right and of
// other field counts, quotes, NUL bytes, empty fields, lines without an end.
TEST_F(StoresTest, ReplyRowsAreWhatThePlainRuleGives) {
    // The fixed seed, and taking remainders instead of using a library distribution, gives the
    // same 400 replies on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    // Odd replies draw from the first three names, even ones from the whole list with its second
    // uid and the empty name. Draws are independent, so odd replies can repeat a name too.
    const std::vector<std::string> names = {"uid", "title", "action", "uid", "x", ""};
    // The literal has eight characters, and the length 9 takes in its terminating NUL; one more
    // NUL is added. Of these ten bytes three are quotes and two are NULs, so both turn up often.
    const std::string bytes = std::string("ab,\"\"\" \xE9", 9) + std::string(1, '\0');
    for (int reply = 0; reply < 400; ++reply) {
        std::string text = "0," + std::to_string(reply) + ",csv,3\r\n";
        // Two to six columns. Two is the least that makes the line count as a header line.
        const size_t columns = 2 + rng() % 5;
        for (size_t i = 0; i < columns; ++i) text += (i ? "," : "") + names[rng() % (reply % 2 ? 3 : names.size())];
        text += "\r\n";
        for (int line = 0; line < 12; ++line) {
            // About a quarter of the lines take a field count from 0 to 7 regardless of the
            // header, which may still happen to match it. Commas and quotes inside the fields
            // shift the count further.
            const size_t fields = rng() % 4 == 0 ? rng() % 8 : columns;
            for (size_t f = 0; f < fields; ++f) {
                if (f) text += ',';
                const size_t length = rng() % 3 == 0 ? 0 : rng() % 30;
                // Three bytes in four are plain letters from c to v; the others come from the
                // special bytes above.
                for (size_t b = 0; b < length; ++b) text += rng() % 4 ? static_cast<char>('c' + rng() % 20) : bytes[rng() % bytes.size()];
            }
            // About one line in ten ends in a lone LF and so runs into the next line. When this
            // falls on the last line, the reply ends without a complete line.
            text += rng() % 10 ? "\r\n" : "\n";
        }
        SCOPED_TRACE(text);
        const GuidexRows expected = rowsByThePlainRule(text);
        const GuidexRows got = QRTRowsFromGuidexData(text.data(), text.size());
        ASSERT_EQ(expected.hasInfo, got.hasInfo);
        ASSERT_EQ(expected.info, got.info);
        ASSERT_EQ(expected.hasHeader, got.hasHeader);
        ASSERT_EQ(expected.header, got.header);
        // The sizes must match before the loop below indexes both lists, and ASSERT stops the test
        // if they do not.
        ASSERT_EQ(expected.elements.size(), got.elements.size());
        for (size_t i = 0; i < expected.elements.size(); ++i) ASSERT_EQ(expected.elements[i].columns, got.elements[i].columns) << "row " << i;
    }
}

TEST_F(StoresTest, ReplyWithoutACompleteLineLeavesTheStoreAsItWas) {
    ASSERT_EQ(1, write("targets.xml", "0,5,csv,1\r\ntarget,country\r\nA,de\r\n", 1));
    const std::string before = text("targets.xml");
    // The LF endings leave no complete line at all. The same result, 2001, comes back below for a
    // reply without any line end and for one whose complete lines are empty or have one field.
    EXPECT_EQ(2001, write("targets.xml", "0,6,csv,1\ntarget,country\nB,de\n", 1));
    EXPECT_EQ(2001, write("targets.xml", "0,6,csv,1", 1));
    EXPECT_EQ(2001, write("targets.xml", "\r\nnoise\r\n0,6", 1));
    // The comparison covers the whole file, so neither the serial 6 nor a new change date may have
    // slipped in.
    EXPECT_EQ(before, text("targets.xml"));
}

TEST_F(StoresTest, RowsKeepTheColumnOrderAndTakeTheLaterOfTwoSameNames) {
    // The name b appears first and third. The first row becomes b=3, a=2 in that order; the second
    // has two fields against three names and becomes an empty row.
    const char* reply = "0,1\r\nb,a,b\r\n1,2,3\r\n1,2\r\n";
    GuidexRows rows = QRTRowsFromGuidexData(reply, std::strlen(reply));
    ASSERT_EQ(2u, rows.elements.size());
    ASSERT_EQ(2u, rows.elements[0].columns.size());
    EXPECT_EQ("b", rows.elements[0].columns[0].first);
    EXPECT_EQ("3", rows.elements[0].columns[0].second);
    EXPECT_EQ("a", rows.elements[0].columns[1].first);
    EXPECT_TRUE(rows.elements[1].empty());
}

TEST_F(StoresTest, TargetAndChannelStoresAreRebuiltFromTheReplyAlone) {
    ASSERT_EQ(1, write("channels.xml", "0,3,csv,2\r\nid,sname\r\n1,Eins\r\n2,Zwei\r\n", 2));
    // Channels 1 and 2 are not in this reply and must vanish. This is the opposite of the job
    // store, where entries that a reply does not name stay.
    ASSERT_EQ(1, write("channels.xml", "0,4,csv,1\r\nid,sname\r\n3,Drei\r\n", 2));
    QRTChannelMap map;
    ASSERT_EQ(0, QRTGetChannelsFromXMLFile(map));
    EXPECT_EQ(1u, map.channelCount());
    EXPECT_NE(nullptr, map.findById("3"));
    EXPECT_EQ(4u, QRTGetDWORDVersionFromXMLFile(inst_.store("channels.xml").c_str()));
}

TEST_F(StoresTest, UnknownCallTypeWritesNothing) {
    // The reply itself is a valid job reply, so only the type 16 can be the reason that nothing is
    // written. The result 0 differs from the error codes and from the 1 of a successful write.
    EXPECT_EQ(0, write("jobs.xml", jobsReply("7", jobRow("1", "A")), 16));
    EXPECT_FALSE(exists(inst_.store("jobs.xml")));
}

TEST_F(StoresTest, UnchangedJobKeepsItsEntryAndChangedJobMovesToTheEnd) {
    ASSERT_EQ(1, write("jobs.xml", jobsReply("7", jobRow("1", "Erster") + jobRow("2", "Zweiter")), 4));
    // The clock moves by ninety minutes between the replies, so the change date of an entry tells
    // which of the two wrote it.
    clock_.Set(localTime(2026, 1, 15, 11, 30, 0));
    ASSERT_EQ(1, write("jobs.xml", jobsReply("8", jobRow("1", "Erster neu") + jobRow("2", "Zweiter")), 4));

    TiXmlDocument doc;
    ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")));
    std::vector<std::string> order, dates, titles;
    for (TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        order.push_back(e->Attribute("uid"));
        dates.push_back(e->Attribute("guidexChangeDate"));
        titles.push_back(e->FirstChildElement("title")->GetText());
    }
    // Job 1 changed: its old entry was removed and a new one added at the end. Job 2 is the same
    // in both replies and keeps its place and its date of 10:00.
    EXPECT_EQ((std::vector<std::string>{"2", "1"}), order);
    EXPECT_EQ((std::vector<std::string>{"2026-01-15 10:00:00 +0100", "2026-01-15 11:30:00 +0100"}), dates);
    EXPECT_EQ((std::vector<std::string>{"Zweiter", "Erster neu"}), titles);
    // The serial follows the latest reply even though one of the entries was kept as it was.
    EXPECT_EQ("8", QRTGetVersionFromXMLFile(inst_.store("jobs.xml").c_str()));
}

TEST_F(StoresTest, JobsTheReplyDoesNotMentionStayAndDeletesAreStoredAndCounted) {
    ASSERT_EQ(1, write("jobs.xml", jobsReply("7", jobRow("1", "A") + jobRow("2", "B")), 4));
    // Job 1 is missing from this reply, job 2 comes back as a delete and job 3 is new.
    ASSERT_EQ(1, write("jobs.xml", jobsReply("8", jobRow("2", "B", "delete") + jobRow("3", "C")), 4));
    uint32_t records = 0, deletes = 0;
    setMachineValue(kVelkServiceKey, "login", "anna");
    // This counts the entries of the whole store by their action, not those of the last reply.
    GuidexXmlGetJobCount(records, deletes);
    EXPECT_EQ(2u, records);  // 1 and 3
    EXPECT_EQ(1u, deletes);  // 2, now "delete"
    // The values in the common store describe the last reply alone: one record, job 3, and one
    // delete, job 2. That is why lastRecords is 1 although the store holds two records.
    std::string last;
    ASSERT_EQ(0, GuidexValueFromCommonDB("lastRecords", last));
    EXPECT_EQ("1", last);
    ASSERT_EQ(0, GuidexValueFromCommonDB("lastDeletes", last));
    EXPECT_EQ("1", last);
    EXPECT_NE(std::string::npos, inst_.log().find("Sync did receive: 1 record(s), 1 delete(s)."));
}

TEST_F(StoresTest, MergeMatchesTheFirstEntryWithThatUid) {
    // A store that holds one uid twice (written by hand or an old version).
    writeFile(inst_.store("jobs.xml"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"1\">\n"
              "<epg_data_entry guidexChangeDate=\"2026-01-01 00:00:00 +0100\" uid=\"9\"><title>first</title></epg_data_entry>\n"
              "<!-- a comment is passed over -->\n"
              "<epg_data_entry guidexChangeDate=\"2026-01-01 00:00:00 +0100\" uid=\"9\"><title>second</title></epg_data_entry>\n"
              "</epg_data>\n");
    // The rows are built by hand and given to the writer directly, without a reply being converted
    // first. The second info field, 2, is the serial.
    GuidexRows rows;
    rows.hasInfo = rows.hasHeader = true;
    rows.info = {"0", "2", "csv", "1"};
    rows.header = {"uid", "title"};
    rows.elements.push_back(GuidexRow{{{"uid", "9"}, {"title", "changed"}}});
    // This row equals the old second entry. Had it been matched with the entry that row 1 has just
    // appended, whose title is changed, it would have been written as a change instead.
    rows.elements.push_back(GuidexRow{{{"uid", "9"}, {"title", "second"}}});
    ASSERT_EQ(1, QRTWriteXMLFile(inst_.store("jobs.xml").c_str(), &rows, 4));
    // Row 1 replaces the first entry (appended at the end); row 2 then finds the old second
    // entry first and leaves it as it was.
    TiXmlDocument doc;
    ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")));
    std::vector<std::string> titles, dates;
    for (TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        titles.push_back(e->FirstChildElement("title")->GetText());
        dates.push_back(e->Attribute("guidexChangeDate"));
    }
    EXPECT_EQ((std::vector<std::string>{"second", "changed"}), titles);
    // The old date proves that row 2 caused no rewrite; a replaced entry would carry the fixture's
    // date.
    EXPECT_EQ("2026-01-01 00:00:00 +0100", dates[0]);
}

TEST_F(StoresTest, ParameterNeedsUpdateComparesAttributesThenChildren) {
    TiXmlDocument doc;
    // The element blank appears twice, first empty and then with x, and nested holds an element
    // but no text. Both are cases where looking at one child or at one kind of content is not
    // enough.
    doc.Parse("<e uid=\"1\" empty=\"\"><title>T</title><blank/><blank>x</blank><nested><a/></nested></e>");
    const TiXmlElement* e = doc.RootElement();
    struct Case {
        const char* name;
        const char* value;
        int result;
    } cases[] = {
        {"uid", "1", 0},      {"uid", "2", 1},     {"empty", "", 0},   {"title", "T", 0},
        {"title", "t", 1},    {"blank", "x", 0},   {"nested", "", 0},  {"nested", "a", 1},
        {"missing", "", 0},   {"missing", "v", 1}, {"", "1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, QRTParameterNeedsUpdate(e, c.name, c.value)) << c.name << "=" << c.value;
    // Without an entry to compare with, the answer is that an update is needed, so a new job takes
    // the same path as a changed one.
    EXPECT_EQ(1, QRTParameterNeedsUpdate(nullptr, "uid", "1"));
}

TEST_F(StoresTest, Latin1TextRoundTripsThroughTheStore) {
    // The bytes lie above 0x7F and reach up to 0xFF, the last Latin-1 character. Reading or
    // writing them as another encoding would change them.
    std::string title = "K\xE4se \xE0 la cr\xE8me \xA7 \xFF";
    ASSERT_EQ(1, write("jobs.xml", jobsReply("7", jobRow("1", title)), 4));
    // Unchanged on the second reply: the stored bytes compare equal to the reply's.
    clock_.Set(localTime(2026, 1, 15, 12, 0, 0));
    ASSERT_EQ(1, write("jobs.xml", jobsReply("7", jobRow("1", title)), 4));
    std::string stored = text("jobs.xml");
    EXPECT_NE(std::string::npos, stored.find("<title>" + title + "</title>"));
    // The kept date is the real proof. If storing had altered one byte, the second reply would
    // have counted as a change and the entry would be dated 12:00.
    EXPECT_NE(std::string::npos, stored.find("10:00:00 +0100"));
    EXPECT_EQ(std::string::npos, stored.find("12:00:00 +0100"));
}

TEST_F(StoresTest, CommonStoreKeepsOneEntryPerNameTheLatestLast) {
    ASSERT_EQ(0, GuidexUpdateCommonDB("lastSyncTime", "10:00:00 15.01.2026"));
    ASSERT_EQ(0, GuidexUpdateCommonDB("nextSyncTime", "14:00:00 15.01.2026"));
    // The second value for lastSyncTime removes the old entry and appends a new one, so
    // nextSyncTime now comes first. The root of this store carries no serial.
    ASSERT_EQ(0, GuidexUpdateCommonDB("lastSyncTime", "11:00:00 15.01.2026"));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n"
              "<epg_data>\n"
              "    <epg_data_entry nextSyncTime=\"14:00:00 15.01.2026\" />\n"
              "    <epg_data_entry lastSyncTime=\"11:00:00 15.01.2026\" />\n"
              "</epg_data>\n",
              text("common.xml"));
    std::string value = "unchanged";
    ASSERT_EQ(0, GuidexValueFromCommonDB("lastSyncTime", value));
    EXPECT_EQ("11:00:00 15.01.2026", value);
    // A name that is not stored returns 0 and leaves the caller's string alone. Callers therefore
    // have to set a default first and cannot tell absence from the return value.
    value = "unchanged";
    ASSERT_EQ(0, GuidexValueFromCommonDB("lastRecords", value));
    EXPECT_EQ("unchanged", value);
}

TEST_F(StoresTest, CommonStoreErrors) {
    std::string value;
    EXPECT_EQ(1008, GuidexValueFromCommonDB("lastSyncTime", value));  // missing
    writeFile(inst_.store("common.xml"), "");                            // as the first run leaves it
    EXPECT_EQ(1008, GuidexValueFromCommonDB("lastSyncTime", value));
    // Reading an empty file fails with 1008, but updating it works and creates the document. An
    // empty file is not treated as damaged, so no copy of it is set aside.
    EXPECT_EQ(0, GuidexUpdateCommonDB("lastSyncTime", "x"));            // an empty store starts anew
    EXPECT_TRUE(filesStartingWith(inst_.folder(), "common.xml.damaged").empty());
    writeFile(inst_.store("common.xml"), "<?xml version=\"1.0\" ?>\n<!-- no root -->\n");
    // The file can be parsed but has no root element, which gives 1012 and not the 1008 of a
    // missing or empty store.
    EXPECT_EQ(1012, GuidexValueFromCommonDB("lastSyncTime", value));
}

TEST_F(StoresTest, SerialOfMissingOrSerialLessStoreIsZero) {
    EXPECT_EQ(0u, QRTGetDWORDVersionFromXMLFile(inst_.store("jobs.xml").c_str()));
    EXPECT_EQ("", QRTGetVersionFromXMLFile(inst_.store("jobs.xml").c_str()));
    writeFile(inst_.store("jobs.xml"), "<epg_data><epg_data_entry/></epg_data>");
    EXPECT_EQ(0u, QRTGetDWORDVersionFromXMLFile(inst_.store("jobs.xml").c_str()));
    writeFile(inst_.store("jobs.xml"), "<epg_data serial=\"4000000000\"/>");
    // This value is above 2147483647, so it comes through only if the serial is handled as an
    // unsigned 32-bit number.
    EXPECT_EQ(4000000000u, QRTGetDWORDVersionFromXMLFile(inst_.store("jobs.xml").c_str()));
    // Read as a reply's serial is read, so a stored serial compares as it did when it came.
    const struct {
        const char* serial;
        uint32_t value;
    } cases[] = {{"4294967295", 0xFFFFFFFFu}, {"4294967296", 0xFFFFFFFFu}, {"99999999999999999999", 0xFFFFFFFFu},
                 {"12abc", 12u}, {"-1", 0u}};
    for (const auto& c : cases) {
        writeFile(inst_.store("jobs.xml"), std::string("<epg_data serial=\"") + c.serial + "\"/>");
        EXPECT_EQ(c.value, QRTGetDWORDVersionFromXMLFile(inst_.store("jobs.xml").c_str())) << c.serial;
    }
}

// ---- saving

TEST_F(StoresTest, DamagedJobStoreIsKeptBesideBeforeItStartsAnew) {
    // The text breaks off inside a start tag, as a file cut short would.
    const std::string damaged = "<?xml version=\"1.0\"?>\n<epg_data serial=\"3\"><epg_data_entry uid=\"1\"";
    writeFile(inst_.store("jobs.xml"), damaged);
    ASSERT_EQ(1, write("jobs.xml", jobsReply("7", jobRow("5", "Neu")), 4));
    std::vector<std::string> kept = filesStartingWith(inst_.folder(), "jobs.xml.damaged-");
    ASSERT_EQ(1u, kept.size());
    // The name is made from the clock's local time, 2026-01-15 10:00:00.
    EXPECT_EQ("jobs.xml.damaged-20260115-100000", kept[0]);
    EXPECT_EQ(damaged, readFile(inst_.store(kept[0])));
    EXPECT_NE(std::string::npos, text("jobs.xml").find("uid=\"5\""));
    EXPECT_NE(std::string::npos, inst_.log().find("GuidexXml: Damaged file"));

    // A second damage in the same second gets a name of its own.
    writeFile(inst_.store("jobs.xml"), "garbage <");
    // The clock has not moved, so the plain name is taken already. The first copy must not be
    // overwritten by the second.
    ASSERT_EQ(1, write("jobs.xml", jobsReply("8", jobRow("6", "Neu")), 4));
    EXPECT_EQ(2u, filesStartingWith(inst_.folder(), "jobs.xml.damaged-").size());
}

TEST_F(StoresTest, FailedSaveLeavesTheOldStoreWhole) {
    ASSERT_EQ(1, write("jobs.xml", jobsReply("7", jobRow("1", "Alt")), 4));
    const std::string before = text("jobs.xml");
    // The hook is called when the new content is ready and only the rename is left. Returning
    // false makes the save fail at the last moment at which the old store is still in place.
    GuidexXmlSetBeforeRenameHook([](const std::string&) { return false; });
    int result = write("jobs.xml", jobsReply("8", jobRow("1", "Neu") + jobRow("2", "Zwei")), 4);
    // The hook is global, so it is taken out before the checks; left in place it would make later
    // saves fail too.
    GuidexXmlSetBeforeRenameHook(nullptr);
    EXPECT_EQ(1008, result);
    EXPECT_EQ(before, text("jobs.xml"));
    // A failed save also has to remove its temporary file, or such files would pile up in the data
    // folder.
    EXPECT_TRUE(filesStartingWith(inst_.folder(), "jobs.xml_velktmp").empty());
    EXPECT_NE(std::string::npos, inst_.log().find("GuidexXml: Could not save file"));
    std::string records = "none";
    GuidexValueFromCommonDB("lastRecords", records);
    // The first write stored 1 and the failed reply held two records, so a 2 here would mean that
    // the statistics were saved before the store was.
    EXPECT_EQ("1", records);  // the statistics of the failed write were not stored
}

TEST_F(StoresTest, WriteErrorOfTheTemporaryFileLeavesTheOldStoreWhole) {
    ASSERT_EQ(1, write("channels.xml", "0,3,csv,1\r\nid,sname\r\n1,Eins\r\n", 2));
    const std::string before = text("channels.xml");
    std::string big = "0,4,csv,2000\r\nid,sname\r\n";
    // Each name has at least 30 characters, so 2000 rows bring more than 60000 bytes, far beyond
    // the limit of 4096 set below.
    for (int i = 0; i < 2000; ++i) big += std::to_string(i) + ",Kanal mit einem langen Namen " + std::to_string(i) + "\r\n";

    // A real write failure: the file-size limit stops the temporary file part way.
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, which is the path to be tested.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int result = write("channels.xml", big, 2);
    // The limit holds for the whole process, including the test's own output files, so it is
    // lifted before the expectations run.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(1008, result);
    EXPECT_EQ(before, text("channels.xml"));
    EXPECT_TRUE(filesStartingWith(inst_.folder(), "channels.xml_velktmp").empty());
}

TEST_F(StoresTest, SaveKeepsModeAndGroupAndReplacesALinkInsteadOfFollowingIt) {
    ASSERT_EQ(1, write("targets.xml", "0,1,csv,1\r\ntarget,country\r\nA,de\r\n", 1));
    const std::string path = inst_.store("targets.xml");
    // The mode 0640 differs from the 0660 a new store gets, so the check below can tell a kept
    // mode from a default one.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    const gid_t group = 4242;
    // A user id of -1 tells chown to leave the owner as it is and change only the group.
    ASSERT_EQ(0, ::chown(path.c_str(), static_cast<uid_t>(-1), group));  // the suites run as root
    // Saving replaces the file by a new one, so mode and group do not carry over by themselves;
    // the save has to copy them from the old store.
    ASSERT_EQ(1, write("targets.xml", "0,2,csv,1\r\ntarget,country\r\nB,at\r\n", 1));
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(group, st.st_gid);

    // A new store is writable by the data folder's group.
    ASSERT_EQ(1, write("channels.xml", "0,1,csv,1\r\nid,sname\r\n1,A\r\n", 2));
    ASSERT_EQ(0, ::stat(inst_.store("channels.xml").c_str(), &st));
    EXPECT_EQ(0660u, st.st_mode & 07777);

    // A planted link is replaced, its target stays as it was.
    const std::string outside = inst_.root().file("outside.txt");
    writeFile(outside, "precious");
    ::unlink(inst_.store("channels.xml").c_str());
    // The store's name now leads to a file outside the data folder. Writing through the link would
    // overwrite that file.
    ASSERT_EQ(0, ::symlink(outside.c_str(), inst_.store("channels.xml").c_str()));
    ASSERT_EQ(1, write("channels.xml", "0,1,csv,1\r\nid,sname\r\n1,A\r\n", 2));
    EXPECT_EQ("precious", readFile(outside));
    // lstat looks at the name itself. stat would follow a link and report a regular file in either
    // case, so it could not show that the link is gone.
    ASSERT_EQ(0, ::lstat(inst_.store("channels.xml").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(StoresTest, UnreadableJobStoreIsNeitherMergedNorOverwritten) {
    const std::string outside = inst_.root().file("outside.xml");
    writeFile(outside, "<epg_data serial=\"1\"/>");
    // The target is a valid store, so the refusal is due to the link and not to the content. A
    // merge must read the old store first and stops here, while the channel store is rebuilt
    // without that step and simply replaces a link.
    ASSERT_EQ(0, ::symlink(outside.c_str(), inst_.store("jobs.xml").c_str()));
    EXPECT_EQ(1008, write("jobs.xml", jobsReply("7", jobRow("1", "A")), 4));
    EXPECT_EQ("<epg_data serial=\"1\"/>", readFile(outside));
    struct stat st;
    ASSERT_EQ(0, ::lstat(inst_.store("jobs.xml").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A store that cannot be read reports serial 0, the same as a missing one.
    EXPECT_EQ(0u, QRTGetDWORDVersionFromXMLFile(inst_.store("jobs.xml").c_str()));
}

TEST_F(StoresTest, SpecialFileInPlaceOfAStoreIsLeftAlone) {
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so code that opened it in the plain way would hang the test.
    ASSERT_EQ(0, ::mkfifo(inst_.store("jobs.xml").c_str(), 0660));
    EXPECT_EQ(1008, write("jobs.xml", jobsReply("7", jobRow("1", "A")), 4));  // returns, does not block
    std::string value;
    ASSERT_EQ(0, ::mkfifo(inst_.store("common.xml").c_str(), 0660));
    EXPECT_EQ(1008, GuidexValueFromCommonDB("lastSyncTime", value));
}

TEST_F(StoresTest, ColumnWithoutAValidXmlNameIsLeftOutSoTheStoreStaysReadable) {
    // A blank and angle brackets cannot be part of an XML name; written as attributes they would
    // make the file unreadable at the next load. The row still has three fields for three names,
    // so it is kept and loses only those two values.
    ASSERT_EQ(1, write("targets.xml", "0,1,csv,1\r\ntarget,bad name,<x>\r\nA,1,2\r\n", 1));
    std::vector<std::string> targets;
    ASSERT_EQ(0, QRTGetTargetsFromXMLFile(targets));
    EXPECT_EQ(std::vector<std::string>{"A"}, targets);
}

TEST_F(StoresTest, ColumnWithoutAValidXmlNameDoesNotMakeAnUnchangedJobChange) {
    // The value of the column with the blank never reaches the store. If the merge compared it all
    // the same, it would be a missing value against x, which counts as a change, and the job would
    // get a new date on each sync.
    const std::string columns = "uid,action,channelid,starttime,endtime,title,bad name\r\n";
    const std::string row = "1,rec,1,2027-01-02 20:15:00 +0100,2027-01-02 21:45:00 +0100,A,x\r\n";
    ASSERT_EQ(1, write("jobs.xml", "0,7,csv,1\r\n" + columns + row, 4));
    clock_.Set(localTime(2026, 1, 15, 11, 30, 0));
    ASSERT_EQ(1, write("jobs.xml", "0,8,csv,1\r\n" + columns + row, 4));
    TiXmlDocument doc;
    ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")));
    const TiXmlElement* entry = doc.RootElement()->FirstChildElement();
    ASSERT_NE(nullptr, entry);
    // The date of the first write shows that the entry was kept, although the second reply came
    // ninety minutes later.
    EXPECT_STREQ("2026-01-15 10:00:00 +0100", entry->Attribute("guidexChangeDate"));
    EXPECT_EQ(nullptr, entry->NextSiblingElement());
}

// ---- what one sync run reuses instead of parsing the job store again

TEST_F(StoresTest, SerialOfAStoreChangedByAnotherWriterIsReadAfresh) {
    ASSERT_EQ(1, write("jobs.xml", jobsReply("7", jobRow("1", "A")), 4));
    const std::string path = inst_.store("jobs.xml");
    // This read gives any remembered serial the chance to settle, so the reads below show whether
    // a change made behind its back is noticed.
    EXPECT_EQ(7u, QRTGetDWORDVersionFromXMLFile(path.c_str()));
    // Rewritten in place by someone else.
    writeFile(path, "<epg_data serial=\"8\"/>");
    EXPECT_EQ(8u, QRTGetDWORDVersionFromXMLFile(path.c_str()));
    // Replaced by another file.
    const std::string other = inst_.store("other.xml");
    writeFile(other, "<epg_data serial=\"9\"><epg_data_entry/></epg_data>");
    // The rename puts a different file under the same name, unlike the rewrite above, which
    // changed the content of the existing one.
    ASSERT_EQ(0, ::rename(other.c_str(), path.c_str()));
    EXPECT_EQ(9u, QRTGetDWORDVersionFromXMLFile(path.c_str()));
    // Damaged after it was read.
    writeFile(path, "<epg_data serial=\"9\"><epg_data_entry></epg_data>");
    // The serial attribute itself is still legible, but the end tags do not match. The whole
    // document has to be sound before its serial counts, so the result is 0 and not 9.
    EXPECT_EQ(0u, QRTGetDWORDVersionFromXMLFile(path.c_str()));
}

TEST_F(StoresTest, OutdatedJobRemovalWorksOnTheStoreAsItIsNow) {
    const time_t now = velk::ClockNow();
    ASSERT_EQ(1, write("jobs.xml", jobsReply("7", jobRow("future", "A", "rec", "2027-01-02 21:45:00 +0100") +
                                                      jobRow("past", "B", "rec", "2026-01-15 09:00:00 +0100")),
                       4));
    // Another writer replaced the store between the merge and the removal.
    const std::string path = inst_.store("jobs.xml");
    // The new content shares no uid with the merged one. If the removal worked on entries
    // remembered from the merge, future would come back and the other writer's entries would be
    // lost.
    writeFile(path, "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"3\">\n"
                    "<epg_data_entry uid=\"other-past\" endtime=\"2026-01-15 09:30:00 +0100\"/>\n"
                    "<epg_data_entry uid=\"other-future\" endtime=\"2027-01-15 09:30:00 +0100\"/>\n</epg_data>\n");
    // This guards the test data: 9:30 must lie before the fixture's 10:00, or other-past would not
    // be outdated.
    ASSERT_LT(localTime(2026, 1, 15, 9, 30, 0), now);
    EXPECT_EQ(1, GuidexXmlCheckCheckForInvalidJobs(path.c_str(), "endtime"));
    const std::string left = text("jobs.xml");
    EXPECT_NE(std::string::npos, left.find("other-future"));
    EXPECT_EQ(std::string::npos, left.find("other-past"));
    // The quotes are part of the search text, since other-future ends in the same word and would
    // match without them.
    EXPECT_EQ(std::string::npos, left.find("\"future\""));
    // The removal keeps the serial of the file it found, 3, and not the 7 of the earlier merge.
    EXPECT_EQ(3u, QRTGetDWORDVersionFromXMLFile(path.c_str()));

    // Straight after a merge the removal sees the merged entries.
    ASSERT_EQ(1, write("jobs.xml", jobsReply("8", jobRow("past2", "C", "rec", "2026-01-15 09:00:00 +0100") +
                                                      jobRow("offcalendar", "D", "rec", "2030-01-02 42:45:00 +0100")),
                       4));
    EXPECT_EQ(1, GuidexXmlCheckCheckForInvalidJobs(path.c_str(), "endtime"));
    EXPECT_EQ(std::string::npos, text("jobs.xml").find("past2"));
    EXPECT_NE(std::string::npos, text("jobs.xml").find("offcalendar")) << "an unreadable end is not outdated";
    // This entry came from the other writer. It outlived the first removal, the merge of serial 8,
    // which does not name it, and the second removal.
    EXPECT_NE(std::string::npos, text("jobs.xml").find("other-future"));
    EXPECT_EQ(8u, QRTGetDWORDVersionFromXMLFile(path.c_str()));
}

TEST_F(StoresTest, AReplyNamingAUidTwiceLeavesOneEntryWithTheLastDifferentRow) {
    // Each row is compared with the entry as the rows before it left it, not with the stored
    // state. In the last case the store holds A and Y; row B moves uid 1 behind Y, row C replaces
    // it again, so Y, C remain. Changed back ends with one entry A, after two rewrites.
    struct Case {
        const char* name;
        std::string stored;  // rows already in the store
        std::string reply;   // rows of the reply
        std::vector<std::string> titles;  // titles of the entries afterwards, in order
    } cases[] = {
        {"same twice", "", jobRow("1", "A") + jobRow("1", "A"), {"A"}},
        {"changed in the same reply", "", jobRow("1", "A") + jobRow("2", "X") + jobRow("1", "B"), {"X", "B"}},
        {"changed and repeated", "", jobRow("1", "A") + jobRow("1", "B") + jobRow("1", "B"), {"B"}},
        {"changed back", "", jobRow("1", "A") + jobRow("1", "B") + jobRow("1", "A"), {"A"}},
        {"stored, then changed twice", jobRow("1", "A") + jobRow("3", "Y"),
         jobRow("1", "B") + jobRow("1", "C"), {"Y", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A job write merges into what is there, so entries of the case before would show up in
        // the titles if the file stayed.
        std::remove(inst_.store("jobs.xml").c_str());
        if (!c.stored.empty()) {
            ASSERT_EQ(1, write("jobs.xml", jobsReply("6", c.stored), 4));
        }
        ASSERT_EQ(1, write("jobs.xml", jobsReply("7", c.reply), 4));
        TiXmlDocument doc;
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")));
        std::vector<std::string> titles;
        for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
            titles.push_back(e->Attribute("titel"));
        EXPECT_EQ(c.titles, titles);
    }
}

TEST_F(StoresTest, MergeDecidesAsParameterNeedsUpdateOnEntriesInAnyLayout) {
    // Stored entries as a hand or another program may have left them; the reply row is always
    // uid=1, title=A, format=16:9, titel=A.
    const std::string row = "0,8,csv,1\r\nuid,titel,title,format\r\n1,A,A,16:9\r\n";
    // The shapes differ in the order of attributes and children, in repeated children, in a column
    // stored as attribute where a child is usual and the other way round, in CDATA, and in a
    // column that is absent.
    const std::string entries[] = {
        "<epg_data_entry uid=\"1\" titel=\"A\"><title>A</title><format>16:9</format></epg_data_entry>",
        "<epg_data_entry titel=\"A\" uid=\"1\"><format>16:9</format><title>A</title></epg_data_entry>",
        "<epg_data_entry uid=\"1\" titel=\"A\"><title/><title>A</title><format>16:9</format></epg_data_entry>",
        "<epg_data_entry uid=\"1\" titel=\"A\"><format>4:3</format><title>A</title><format>16:9</format></epg_data_entry>",
        "<epg_data_entry uid=\"1\" titel=\"A\"><title>B</title><x>1</x><title>A</title><format>16:9</format></epg_data_entry>",
        "<epg_data_entry uid=\"1\" titel=\"A\" title=\"A\"><format>16:9</format></epg_data_entry>",
        "<epg_data_entry uid=\"1\" titel=\"B\"><titel>A</titel><title>A</title><format>16:9</format></epg_data_entry>",
        "<epg_data_entry uid=\"1\"><!-- c --><title>A</title>text<format>16:9</format><titel>A</titel></epg_data_entry>",
        "<epg_data_entry uid=\"1\" titel=\"A\"><title><![CDATA[A]]></title><format>16:9</format></epg_data_entry>",
        "<epg_data_entry uid=\"1\" titel=\"A\"><title>A</title></epg_data_entry>",
    };
    const std::string path = inst_.store("jobs.xml");
    for (const std::string& entry : entries) {
        SCOPED_TRACE(entry);
        writeFile(path, "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"7\">" + entry + "</epg_data>");
        TiXmlDocument before;
        // The stored entry is loaded before the merge, because the merge replaces the file. The
        // expected answer is then worked out column by column with QRTParameterNeedsUpdate.
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(before, path));
        const TiXmlElement* stored = before.RootElement()->FirstChildElement();
        bool expectChanged = false;
        for (const char* column : {"uid", "titel", "title", "format"})
            expectChanged = expectChanged || QRTParameterNeedsUpdate(stored, column, column == std::string("format") ? "16:9" : column == std::string("uid") ? "1" : "A");
        ASSERT_EQ(1, write("jobs.xml", row, 4));
        TiXmlDocument after;
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(after, path));
        const TiXmlElement* kept = after.RootElement()->FirstChildElement();
        ASSERT_NE(nullptr, kept);
        // None of the entries above has a change date, so its presence afterwards shows that the
        // entry was written anew. The last one lacks format, which the reply gives as 16:9, so it
        // has to change.
        EXPECT_EQ(expectChanged, kept->Attribute("guidexChangeDate") != nullptr);
    }
}

TEST_F(StoresTest, MergeOfAStoreItWroteDecidesAsParameterNeedsUpdate) {
    // The store is written by a first merge, so its entries are in the saved layout; the
    // second reply's row for uid 1 must count as changed exactly when QRTParameterNeedsUpdate
    // finds a column of it that the stored entry does not hold.
    struct Case {
        const char* name;
        std::string firstHeader;
        std::string first;
        std::string secondHeader;
        std::string second;
    } cases[] = {
        {"same row", "uid,titel,title", "1,A,A", "uid,titel,title", "1,A,A"},
        {"child changed", "uid,titel,title", "1,A,A", "uid,titel,title", "1,A,B"},
        {"attribute changed", "uid,titel,title", "1,A,A", "uid,titel,title", "1,B,A"},
        {"control stored as blank", "uid,titel,title", "1,A\x01" "B,A\x02" "B", "uid,titel,title", "1,A\x01" "B,A B"},
        {"tab, quote, markup", "uid,titel,title", "1,\"a\"\"b\t<&>\",'x'", "uid,titel,title", "1,\"a\"\"b\t<&>\",'x'"},
        {"quote appears", "uid,titel,title", "1,ab,x", "uid,titel,title", "1,\"a\"\"b\",x"},
        {"latin-1 and trailing blank", "uid,titel,title", "1,\xe9t\xe9 ,\xa0", "uid,titel,title", "1,\xe9t\xe9 ,\xa0"},
        {"trailing blank lost", "uid,titel,title", "1,A ,A", "uid,titel,title", "1,A,A"},
        {"empty values", "uid,titel,title,format", "1,,,", "uid,titel,title,format", "1,,,"},
        {"empty becomes text", "uid,titel,title,format", "1,A,A,", "uid,titel,title,format", "1,A,A,4:3"},
        {"columns reordered", "uid,titel,title,format", "1,A,A,16:9", "format,title,uid,titel", "16:9,A,1,A"},
        {"column no reader takes", "uid,titel,:logo", "1,A,x", "uid,titel,:logo", "1,A,y"},
        {"empty column name", "uid,titel,", "1,A,x", "uid,titel,", "1,A,x"},
        {"store holds more columns", "uid,titel,title,format", "1,A,A,16:9", "uid,titel", "1,A"},
        {"reply adds a column", "uid,titel", "1,A", "uid,titel,title", "1,A,A"},
        {"change date as a column", "uid,guidexChangeDate", "1,x", "uid,guidexChangeDate", "1,x"},
    };
    int changed = 0;
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(inst_.store("jobs.xml").c_str());
        // The pass before left the clock at 11:00. Both writes of a case would then share one date
        // and a change could not be seen.
        clock_.Set(localTime(2026, 1, 15, 10, 0, 0));
        ASSERT_EQ(1, write("jobs.xml", "0,7,csv,1\r\n" + c.firstHeader + "\r\n" + c.first + "\r\n", 4));
        TiXmlDocument before;
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(before, inst_.store("jobs.xml")));
        const TiXmlElement* stored = before.RootElement()->FirstChildElement();
        ASSERT_NE(nullptr, stored);
        const std::string firstDate = stored->Attribute("guidexChangeDate");
        // The expected result uses the same splitter as a reply, so quoted values are compared
        // without their quotes.
        const QRTStringArray names = QRTStringSeparatedBy(c.secondHeader, ',');
        const QRTStringArray values = QRTStringSeparatedBy(c.second, ',');
        ASSERT_EQ(names.size(), values.size());
        bool expectChanged = false;
        // A column no store holds (its name is left out) cannot tell a change.
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].empty() || GuidexXmlIsName(names[i]))
                expectChanged = expectChanged || QRTParameterNeedsUpdate(stored, names[i], values[i]);

        clock_.Set(localTime(2026, 1, 15, 11, 0, 0));
        ASSERT_EQ(1, write("jobs.xml", "0,8,csv,1\r\n" + c.secondHeader + "\r\n" + c.second + "\r\n", 4));
        TiXmlDocument after;
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(after, inst_.store("jobs.xml")));
        const TiXmlElement* entry = after.RootElement()->FirstChildElement();
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(expectChanged, firstDate != entry->Attribute("guidexChangeDate"));
        ++(expectChanged ? changed : kept);
    }
    // At least four cases must fall on each side; otherwise a merge that rewrites each entry, or
    // none, could pass with little to contradict it.
    EXPECT_GT(changed, 3);
    EXPECT_GT(kept, 3);
}

TEST_F(StoresTest, MergeWritesTheStoreInItsLayoutWhateverShapeTheFileHad) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n";
    // The date differs from the clock's, so this text can appear in the result only if the merge
    // judged job 1 unchanged and kept its date.
    const std::string old1 = "    <epg_data_entry guidexChangeDate=\"2026-01-01 08:00:00 +0100\" uid=\"1\" titel=\"A B\">\n"
                             "        <title>A B</title>\n    </epg_data_entry>\n";
    const std::string new2 = "    <epg_data_entry guidexChangeDate=\"2026-01-15 10:00:00 +0100\" uid=\"2\" titel=\"N\">\n"
                             "        <title>N</title>\n    </epg_data_entry>\n";
    // The control character is stored as a blank, so this titel equals the stored A B and job 1
    // counts as unchanged. Job 2 is new and goes to the end.
    const std::string reply = "0,8,csv,1\r\nuid,titel,title\r\n1,A\x01" "B,A B\r\n2,N,N\r\n";
    // Whatever quotes, blanks or missing declaration the stored file has, the result has the usual
    // layout. The comment between entries is kept and gets the entries' indentation.
    struct Case {
        const char* name;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"as saved", decl + "<epg_data serial=\"7\">\n" + old1 + "</epg_data>\n",
         decl + "<epg_data serial=\"8\">\n" + old1 + new2 + "</epg_data>\n"},
        {"old control references", decl + "<epg_data serial=\"7\">\n    <epg_data_entry guidexChangeDate=\"2026-01-01 08:00:00 +0100\" "
                                          "uid=\"1\" titel=\"A&#x01;B\">\n        <title>A&#x01;B</title>\n    </epg_data_entry>\n</epg_data>\n",
         decl + "<epg_data serial=\"8\">\n" + old1 + new2 + "</epg_data>\n"},
        {"other blanks", "<epg_data serial='7'>\n\n\t<epg_data_entry guidexChangeDate=\"2026-01-01 08:00:00 +0100\" uid=\"1\" "
                         "titel=\"A B\"><title>A B</title></epg_data_entry>  </epg_data>",
         decl + "<epg_data serial=\"8\">\n" + old1 + new2 + "</epg_data>\n"},
        {"a comment between entries", decl + "<epg_data serial=\"7\">\n<!-- kept -->\n" + old1 + "</epg_data>\n",
         decl + "<epg_data serial=\"8\">\n    <!-- kept -->\n" + old1 + new2 + "</epg_data>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(inst_.store("jobs.xml"), c.stored);
        ASSERT_EQ(1, write("jobs.xml", reply, 4));
        EXPECT_EQ(c.expected, text("jobs.xml"));
        // Read back by the full reader, the next merge of the same reply changes nothing.
        const std::string saved = text("jobs.xml");
        // An hour later a rewritten entry would carry 11:00, so equal files show that nothing was
        // touched. The clock goes back at the end of the pass because new2 expects 10:00 in the
        // next case.
        clock_.Set(localTime(2026, 1, 15, 11, 0, 0));
        ASSERT_EQ(1, write("jobs.xml", reply, 4));
        EXPECT_EQ(saved, text("jobs.xml"));
        clock_.Set(localTime(2026, 1, 15, 10, 0, 0));
    }
}

TEST_F(StoresTest, EntryDamagedInsideIsFoundByTheMergeAndTheStoreStartsAnew) {
    // The root and the entry are closed properly; only the title's end tag does not match. A
    // reader that merely finds where entries begin and end would not notice it.
    writeFile(inst_.store("jobs.xml"), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"7\">\n"
                                       "    <epg_data_entry uid=\"1\"><title>A</titel></epg_data_entry>\n</epg_data>\n");
    ASSERT_EQ(1, write("jobs.xml", jobsReply("8", jobRow("2", "B")), 4));
    EXPECT_EQ(1u, filesStartingWith(inst_.folder(), "jobs.xml.damaged-").size());
    // The sound parts of a damaged store are not carried over: job 1 exists only in the copy set
    // aside, and the new store starts with the reply.
    EXPECT_EQ(std::string::npos, text("jobs.xml").find("uid=\"1\""));
    EXPECT_NE(std::string::npos, text("jobs.xml").find("uid=\"2\""));
}

TEST_F(StoresTest, EntryWrittenAnewFromAnOldStoreKeepsItsEntities) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n";
    const std::string entry = "    <epg_data_entry guidexChangeDate=\"2026-01-01 08:00:00 +0100\" uid=\"1\" titel=\"A &amp; B\">\n"
                              "        <title>A &lt;&amp;&gt; B</title>\n    </epg_data_entry>\n";
    // Indented by a tab and with a character reference, so the entry is written anew.
    writeFile(inst_.store("jobs.xml"), decl + "<epg_data serial=\"7\">\n\t<epg_data_entry guidexChangeDate=\"2026-01-01 08:00:00 +0100\" "
                                              "uid=\"&#x31;\" titel=\"A &amp; B\"><title>A &lt;&amp;&gt; B</title></epg_data_entry>\n</epg_data>\n");
    // The reply holds plain characters while the store holds entities, so they match only after
    // decoding; &#x31; is the digit 1. The entry is unchanged and keeps its date, and its text is
    // escaped exactly once when it is written in the usual layout.
    ASSERT_EQ(1, write("jobs.xml", "0,8,csv,1\r\nuid,titel,title\r\n1,A & B,A <&> B\r\n", 4));
    EXPECT_EQ(decl + "<epg_data serial=\"8\">\n" + entry + "</epg_data>\n", text("jobs.xml"));
}

// Stores long enough that their entries go to the file in long runs straight from memory
// (a first sync, then merges that keep most entries as read and move changed ones to the
// end): the bytes are those the document writer gives the same store read as a document.
TEST_F(StoresTest, LongStoresWrittenInRunsAreWhatTheDocumentWriterWrites) {
    // With changedEvery at 0 no title is marked, and the test for 0 comes first so that the
    // remainder is not taken by zero. With 10, the jobs 0, 10, 20 and so on get the mark, 300 of
    // 3000.
    auto reply = [](const std::string& serial, int jobs, int changedEvery, const std::string& mark) {
        std::string rows;
        for (int i = 0; i < jobs; ++i) {
            std::string title = "Sendung " + std::to_string(i) + (changedEvery && i % changedEvery == 0 ? mark : "");
            rows += jobRow(std::to_string(100000 + i), title);
        }
        return jobsReply(serial, rows);
    };
    const std::string path = inst_.store("jobs.xml");
    const std::string copy = inst_.folder() + "/copy.xml";
    // The steps build on one store. The third reply names only 2500 jobs, and the other 500 stay
    // as they are. It changes 1000 entries: 834 get the new mark, and 166 lose the mark of the
    // second step. The fourth sends the same rows with a new serial.
    struct Step {
        const char* name;
        std::string reply;
    } steps[] = {
        {"first sync", reply("1", 3000, 0, "")},
        {"a tenth changed", reply("2", 3000, 10, " (neu)")},
        {"every third changed, some gone", reply("3", 2500, 3, " & <mehr>")},
        {"nothing changed", reply("4", 2500, 3, " & <mehr>")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(1, write("jobs.xml", step.reply, 4));
        const std::string saved = text("jobs.xml");
        // More than 1048576 bytes, about 350 for each of the 3000 entries, makes sure the store is
        // long enough for the case this test is about.
        ASSERT_GT(saved.size(), size_t(1) << 20);
        TiXmlDocument doc;
        ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, path));
        ASSERT_TRUE(GuidexXmlSaveDoc(doc, copy.c_str()));
        // A plain comparison is used instead of EXPECT_EQ, which would print both texts of over a
        // megabyte on a failure.
        EXPECT_TRUE(readFile(copy) == saved);
        // From the second step on the clock shows 11:00, so kept and rewritten entries differ in
        // their dates within the same store.
        clock_.Set(localTime(2026, 1, 15, 11, 0, 0));
    }
}
