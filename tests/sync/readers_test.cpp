// Readers of the stores: channel map by country, job records with their cut widths, targets,
// outdated-job removal and the job counts.
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include <gtest/gtest.h>

#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "tests/sync/StoreTestUtil.h"

using namespace storetest;

namespace {

// Opens the epg_data element that kTail closes; whatever goes between the two must be whole
// entries, or the store does not parse.
const char* const kHead = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<epg_data serial=\"1\">\n";
const char* const kTail = "</epg_data>\n";

// Shared ground for the store tests: a fixed zone, a clock that stands still and an installation
// of its own, into which each test writes the store files before calling a reader.
class ReadersTest : public ::testing::Test {
protected:
    // Now is noon on 1 July 2026 in the Central European zone, which is summer time; the +0200 in
    // the job entries below fits this date.
    ReadersTest() : tz_(kCentralEurope), clock_(localTime(2026, 7, 1, 12, 0, 0)), scoped_(clock_) {}

    void writeStore(const std::string& name, const std::string& entries) {
        writeFile(inst_.store(name), std::string(kHead) + entries + kTail);
    }
    // The entries are chosen for their order and gaps: channel 3 belongs to three countries, 7 has
    // no category, and id 8 occurs twice, first for "at" and then for "de". The map tests depend
    // on all of this.
    void writeChannels() {
        writeStore("channels.xml",
                   "<epg_data_entry id=\"1\" sname=\"Das Erste\" country=\"de\" category=\"public\"/>\n"
                   "<epg_data_entry id=\"2\" sname=\"ZDF\" country=\"de\" category=\"public\"/>\n"
                   "<epg_data_entry id=\"3\" sname=\"3sat\" country=\"de|at|ch\" category=\"public\"/>\n"
                   "<epg_data_entry id=\"7\" sname=\"Rai 1\" country=\"it\"/>\n"
                   "<epg_data_entry id=\"8\" sname=\"ORF 2\" country=\"at\"/>\n"
                   "<epg_data_entry id=\"8\" sname=\"ORF 2 DE\" country=\"de\"/>\n");
    }

    // The declaration order matters: the zone has to be set before clock_ is computed from a local
    // time, and the clock has to exist before scoped_ puts it in force.
    ScopedTz tz_;
    velk::ManualClock clock_;
    velk::ScopedClock scoped_;
    Installation inst_;
};

// Gives "id:country" for each channel, so a test sees the single country a channel is listed under
// and not the "de|at|ch" of the store. A null list, the answer for an unknown country, gives no
// ids.
std::vector<std::string> idsOf(const QRTChannelMap::Channels* list) {
    std::vector<std::string> ids;
    if (list)
        for (const auto& c : *list) ids.push_back(c.id + ":" + c.country);
    return ids;
}

// Adds a valid change date to every entry, since an entry without one gives no programme record.
// Attributes and children go in as they are, so the caller has to supply well-formed XML.
std::string jobEntry(const std::string& attributes, const std::string& children = "") {
    return "<epg_data_entry guidexChangeDate=\"2026-07-01 10:00:00 +0200\" " + attributes + ">" + children +
           "</epg_data_entry>\n";
}

}  // namespace

TEST_F(ReadersTest, ChannelMapListsEachChannelUnderEveryCountryInStoreOrder) {
    writeChannels();
    QRTChannelMap map;
    ASSERT_EQ(0, QRTGetChannelsFromXMLFile(map));
    std::vector<std::string> countries;
    // Countries stand in the order of their first appearance: "de" from channel 1, "at" and "ch"
    // from the list of channel 3, "it" from channel 7.
    for (const auto& c : map.countries()) countries.push_back(c.first);
    EXPECT_EQ((std::vector<std::string>{"de", "at", "ch", "it"}), countries);
    EXPECT_EQ((std::vector<std::string>{"1:de", "2:de", "3:de", "8:de"}), idsOf(map.channelsOf("de")));
    EXPECT_EQ((std::vector<std::string>{"3:at", "8:at"}), idsOf(map.channelsOf("at")));
    EXPECT_EQ((std::vector<std::string>{"3:ch"}), idsOf(map.channelsOf("ch")));
    // An unknown country gives a null pointer, not an empty list, so callers have to check before
    // they dereference.
    EXPECT_EQ(nullptr, map.channelsOf("fr"));
    EXPECT_EQ("", map.channelsOf("it")->front().category);  // missing attribute: empty text

    // The first channel with an id, countries in map order: "de" comes before "at".
    VELKChannel channel;
    GuidexClearChannel(channel);
    // In the store the "at" entry with id 8 comes first, but the search goes country by country
    // and so finds the "de" entry.
    ASSERT_EQ(1, GuidexGetChannelFromMap(map, "8", channel));
    EXPECT_STREQ("ORF 2 DE", channel.sname);
    EXPECT_STREQ("de", channel.country);
    ASSERT_EQ(1, GuidexGetChannelFromMap(map, "3", channel));
    EXPECT_STREQ("3sat", channel.sname);
    EXPECT_STREQ("de", channel.country);
    EXPECT_STREQ("public", channel.category);
    EXPECT_STREQ("3", channel.id);
    // A failed lookup returns 0 and leaves the record of the previous one in place, so only the
    // return value tells whether the record is current.
    EXPECT_EQ(0, GuidexGetChannelFromMap(map, "99", channel));
    EXPECT_STREQ("3sat", channel.sname);  // unchanged

    QRTFreeChannelMap(map);
    EXPECT_TRUE(map.empty());
}

TEST_F(ReadersTest, ChannelMapOfAMissingStoreIs1008WithItsLogLine) {
    QRTChannelMap map;
    EXPECT_EQ(1008, QRTGetChannelsFromXMLFile(map));
    // A normal line: the stamp's blank right before the text, no error mark.
    EXPECT_NE(std::string::npos, inst_.log().find(" GuidexXml: Cant load target file " + inst_.store("channels.xml")));
}

TEST_F(ReadersTest, UnknownDataFolderReadsNoStoreAtTheFileSystemRoot) {
    // Both stores are written while the data folder is still known, so the 1008 below comes from
    // the unknown folder and not from missing files.
    writeChannels();
    writeStore("targets.xml", "<epg_data_entry target=\"KERU Zone\"/>\n");
    setMachineValue(kShellFoldersKey, "Common AppData", "");
    ASSERT_EQ("", QRTGetDataFolder());
    QRTChannelMap map;
    EXPECT_EQ(1008, QRTGetChannelsFromXMLFile(map));
    EXPECT_TRUE(map.empty());
    EXPECT_NE(std::string::npos, inst_.log().find("GuidexXml: Cant load target file"));
    // An empty folder joined with the file name would give "/channels.xml", a path at the root of
    // the file system.
    EXPECT_EQ(std::string::npos, inst_.log().find("/channels.xml"));  // no look at the root
    std::vector<std::string> targets;
    EXPECT_EQ(1008, QRTGetTargetsFromXMLFile(targets));
    EXPECT_TRUE(targets.empty());
}

TEST_F(ReadersTest, ChannelTextsAreCutToTheirWidths) {
    // Each text is longer than its field: 300 against 256 for name and category, 150 against 100
    // for the country, 20 against 10 for the id.
    std::string longName(300, 'n'), longCategory(300, 'c'), longCountry(150, 'x'), longId(20, '9');
    writeStore("channels.xml", "<epg_data_entry id=\"" + longId + "\" sname=\"" + longName + "\" country=\"" +
                                   longCountry + "\" category=\"" + longCategory + "\"/>\n");
    QRTChannelMap map;
    ASSERT_EQ(0, QRTGetChannelsFromXMLFile(map));
    VELKChannel channel;
    // The lookup is asked for the full id of 20 digits, while the record it fills holds only the
    // first 10.
    ASSERT_EQ(1, GuidexGetChannelFromMap(map, longId, channel));
    EXPECT_EQ(std::string(256, 'n'), channel.sname);
    EXPECT_EQ(std::string(256, 'c'), channel.category);
    EXPECT_EQ(std::string(100, 'x'), channel.country);
    EXPECT_EQ(std::string(10, '9'), channel.id);
}

TEST_F(ReadersTest, ProgrammeRecordHoldsTheJobWithItsCutWidths) {
    writeChannels();
    QRTChannelMap map;
    ASSERT_EQ(0, QRTGetChannelsFromXMLFile(map));
    TiXmlDocument doc;
    // The entry spoils several things at once: texts that are too long, an unknown child element,
    // and a second, empty title at the end, which must not wipe the first one.
    doc.Parse(jobEntry("uid=\"1234567890123456789012345\" channelid=\"3\" starttime=\"2026-07-02 20:15:00 +0200\" "
                       "endtime=\"2026-07-02 21:45:00 +0000\"",
                       "<title>" + std::string(300, 't') + "</title><format>16:9</format><action>deleteeeeeeee</action>"
                       "<nature>Krimi</nature><description>" + std::string(5000, 'd') + "</description>"
                       "<other>ignored</other><title></title>")
                  .c_str());
    VELKProgramme p;
    GuidexClearProgramme(p);
    ASSERT_EQ(1, GuidexGetProgrammeFromXMLNode(doc.RootElement(), p, map));
    // The uid has 25 digits and is cut after 20; below, the action is cut after 10 characters in
    // the same way.
    EXPECT_STREQ("12345678901234567890", p.uid);
    EXPECT_EQ(std::string(256, 't'), p.title);
    EXPECT_STREQ("16:9", p.format);
    EXPECT_STREQ("deleteeeee", p.action);
    EXPECT_STREQ("Krimi", p.nature);
    // 4096 counts the characters before the terminator, so the field needs room for one more.
    EXPECT_EQ(4096u, std::strlen(p.description));
    // The entry carries only channelid 3; the name comes from the channel map, which is why the
    // map has to be read first.
    EXPECT_STREQ("3sat", p.channel.sname);
    // The local offset in July is +0200, so the start keeps its 20:15, while 21:45 at +0000 is
    // 23:45 on the local clock.
    EXPECT_EQ(localTime(2026, 7, 2, 20, 15, 0), p.startTime.GetTime());
    EXPECT_EQ(localTime(2026, 7, 2, 23, 45, 0), p.endTime.GetTime());  // read in zone +0000
    EXPECT_EQ(localTime(2026, 7, 1, 10, 0, 0), p.changeDate.GetTime());
}

TEST_F(ReadersTest, IncompleteJobEntriesGiveNoRecord) {
    writeChannels();
    QRTChannelMap map;
    ASSERT_EQ(0, QRTGetChannelsFromXMLFile(map));
    // Valid times shared by the rows that test something else, so each row fails only for the
    // reason it names.
    const std::string times = "starttime=\"2026-07-02 20:15:00 +0200\" endtime=\"2026-07-02 21:00:00 +0200\"";
    struct Case {
        const char* what;
        std::string entry;
    } cases[] = {
        {"unknown channel", jobEntry("uid=\"1\" channelid=\"99\" " + times)},
        {"no channelid", jobEntry("uid=\"1\" " + times)},
        {"no endtime", jobEntry("uid=\"1\" channelid=\"1\" starttime=\"2026-07-02 20:15:00 +0200\"")},
        {"time without zone", jobEntry("uid=\"1\" channelid=\"1\" starttime=\"2026-07-02 20:15:00\" "
                                       "endtime=\"2026-07-02 21:00:00 +0200\"")},
        {"no change date", "<epg_data_entry uid=\"1\" channelid=\"1\" " + times + "/>"},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        doc.Parse(c.entry.c_str());
        VELKProgramme p;
        EXPECT_EQ(0, GuidexGetProgrammeFromXMLNode(doc.RootElement(), p, map)) << c.what;
    }
    VELKProgramme p;
    // A null element is accepted and gives 0, as an incomplete entry does.
    EXPECT_EQ(0, GuidexGetProgrammeFromXMLNode(nullptr, p, map));
    EXPECT_STREQ("", p.uid);
}

TEST_F(ReadersTest, TargetsAreReadInStoreOrder) {
    std::vector<std::string> targets;
    // A missing store gives 1008, so this call has to come before the file is written.
    EXPECT_EQ(1008, QRTGetTargetsFromXMLFile(targets));
    // The XML comment and the entry without a target are passed over; neither stops the reading
    // nor adds an empty name.
    writeStore("targets.xml", "<epg_data_entry target=\"KERU Zone\" country=\"de\"/>\n<!-- c -->\n"
                              "<epg_data_entry country=\"fr\"/>\n<epg_data_entry target=\"Ruvo Box\"/>\n");
    ASSERT_EQ(0, QRTGetTargetsFromXMLFile(targets));
    EXPECT_EQ((std::vector<std::string>{"KERU Zone", "Ruvo Box"}), targets);
    // This file loads but has no root element, which is told apart from a missing store by 1012.
    writeFile(inst_.store("targets.xml"), "<?xml version=\"1.0\" ?>\n");
    EXPECT_EQ(1012, QRTGetTargetsFromXMLFile(targets));
}

TEST_F(ReadersTest, OutdatedJobsAreRemovedAndLogged) {
    // The time comes from the fixture's fixed clock, so an end just one second ago stays on the
    // same side of now however long the test runs.
    const time_t now = velk::ClockNow();
    // Writes local time with a fixed +0200, which is right only while the local zone has that
    // offset, as it does around the fixture's July date.
    auto stamp = [](time_t t) {
        char text[64];
        struct tm local;
        localtime_r(&t, &local);
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0200", &local);
        return std::string(text);
    };
    // Of the seven jobs three have ended: "past", the one without a uid, and "control", whose time
    // is still read although a control character stands before it. Jobs with no end time or one
    // that cannot be read as a date are kept.
    writeStore("jobs.xml", jobEntry("uid=\"past\" endtime=\"" + stamp(now - 1) + "\"") +
                               jobEntry("uid=\"soon\" endtime=\"" + stamp(now + 60) + "\"") +
                               jobEntry("uid=\"none\"") + jobEntry("uid=\"bad\" endtime=\"gestern\"") +
                               jobEntry("endtime=\"" + stamp(now - 3600) + "\"") +
                               jobEntry("uid=\"offcalendar\" endtime=\"2030-01-02 42:45:00 +0100\"") +
                               jobEntry("uid=\"control\" endtime=\"\x12" + stamp(now - 7200) + "\""));
    const std::string path = inst_.store("jobs.xml");
    // The return value is the number of removed entries.
    EXPECT_EQ(3, GuidexXmlCheckCheckForInvalidJobs(path.c_str(), "endtime"));
    std::vector<std::string> left;
    TiXmlDocument doc;
    ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, path));
    for (TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        left.push_back(e->Attribute("uid") ? e->Attribute("uid") : "-");
    EXPECT_EQ((std::vector<std::string>{"soon", "none", "bad", "offcalendar"}), left);
    const std::string log = inst_.log();
    EXPECT_NE(std::string::npos,
              log.find("Will remove outdated element from xml file\r\n    " + path + "\r\n    where uid is past!"));
    // The removed entry without a uid gets the shorter message, which ends right after the path.
    EXPECT_NE(std::string::npos, log.find("Will remove outdated element from xml file\r\n    " + path + "!"));

    // A store that cannot be loaded is left alone.
    writeFile(path, "broken <");
    // -1 keeps a store that cannot be loaded apart from one with nothing to remove, and the file's
    // content stays as it was.
    EXPECT_EQ(-1, GuidexXmlCheckCheckForInvalidJobs(path.c_str(), "endtime"));
    EXPECT_EQ("broken <", readFile(path));
}

TEST_F(ReadersTest, JobCountNeedsALogin) {
    // The fourth job has two actions, "other" and then "rec"; it still counts as a record, which
    // makes 3 records and 1 delete.
    writeStore("jobs.xml", jobEntry("uid=\"1\"", "<action>rec</action>") + jobEntry("uid=\"2\"", "<action>rec</action>") +
                               jobEntry("uid=\"3\"", "<action>delete</action>") +
                               jobEntry("uid=\"4\"", "<action>other</action><action>rec</action>"));
    // Starting at 9 shows that without a login the counts are set to 0 and not just left alone.
    uint32_t records = 9, deletes = 9;
    GuidexXmlGetJobCount(records, deletes);
    EXPECT_EQ(0u, records);
    EXPECT_EQ(0u, deletes);
    setMachineValue(kVelkServiceKey, "login", "anna");
    GuidexXmlGetJobCount(records, deletes);
    EXPECT_EQ(3u, records);
    EXPECT_EQ(1u, deletes);
}

TEST_F(ReadersTest, StatisticsGoToTheCommonStore) {
    GuidexXmlWriteStat(12, 3);
    std::string value;
    ASSERT_EQ(0, GuidexValueFromCommonDB("lastRecords", value));
    EXPECT_EQ("12", value);
    ASSERT_EQ(0, GuidexValueFromCommonDB("lastDeletes", value));
    EXPECT_EQ("3", value);
    EXPECT_NE(std::string::npos, inst_.log().find("Sync did receive: 12 record(s), 3 delete(s)."));

    // The common store cannot be read: the first value fails, the second is not tried.
    ::unlink(inst_.store("common.xml").c_str());
    // The name now exists but leads nowhere, so the store cannot be read. The old file had to be
    // removed first, because symlink fails on a name that is taken.
    ASSERT_EQ(0, ::symlink("/nonexistent", inst_.store("common.xml").c_str()));
    // Clearing the log leaves only the lines of the second call for the search below.
    inst_.clearLog();
    GuidexXmlWriteStat(1, 1);
    const std::string log = inst_.log();
    size_t first = log.find("Statistic save failed!");
    ASSERT_NE(std::string::npos, first);
    // Searching on from just behind the first hit proves that the message was logged once, so the
    // second value was not tried.
    EXPECT_EQ(std::string::npos, log.find("Statistic save failed!", first + 1));
}

TEST(StoreTimeText, ReadsAsTheSevenNumberPatternDoes) {
    velktest::ScopedTz tz(kCentralEurope);
    // The texts probe where the pattern is lenient and where it is strict: blanks before a number,
    // signs, missing zeros and trailing text are accepted, but a blank before a dash, a "T"
    // between date and time or a missing zone is not.
    const char* const texts[] = {
        "2027-01-02 20:15:00 +0100", "2027-01-02 20:15:00 100",    "2027-1-2 3:4:5 -0500", " 2027-01-02  20:15:00\t+0200",
        "2027-01-02T20:15:00 +0100", "2027-01-02 20:15:00",        "2027-01-02 20:15:00 +", "2027 -01-02 20:15:00 +0100",
        "2027-01-02 20:15:00 +0100 trailing", "",                  "-2027-+01-02 20:15:00 0", "2027-01-02 20:15:00x+0100",
        "2027-01-02 20:15 +0100",    "abc",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        int f[7];
        // sscanf serves as the model: it returns how many numbers it converted, and only all seven
        // count. "2027-01-02 20:15 +0100" stops after five, as the pattern wants a colon after the
        // minutes.
        bool expected = std::sscanf(text, "%d-%d-%d %d:%d:%d %d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]) == 7;
        CQRTTime got;
        ASSERT_EQ(expected, GuidexReadStoreTime(text, got));
        // The array is fully set only when all seven numbers were converted, so it is used only
        // then.
        if (expected) {
            EXPECT_EQ(CQRTTime::GetLocalTimeFromOther(f[0], f[1], f[2], f[3], f[4], f[5], f[6]), got);
        }
    }
}

// The end times of a long store are compared with now from their fields: the answer must be
// the one the time they read as gives, for times right around now (where the local offset's
// half hour decides), far from it, near 1970, under zones with half hours and summer time,
// and for fields off the calendar.
TEST(StoreTimeText, BeforeNowIsWhatTheTimeItReadsAsSays) {
    // In these zone texts the sign is the reverse of the usual one: "IST-5:30" lies five and a
    // half hours east of UTC, "<-0930>9:30" nine and a half hours west.
    const char* const zones[] = {kCentralEurope, "UTC0", "IST-5:30", "NST3:30NDT,M3.2.0,M11.1.0", "<-0930>9:30",
                                 "<+1345>-13:45<+1445>,M9.5.0/2:45,M4.1.0/3:45"};
    const long long nows[] = {1798761600LL,  // 2027-01-01
                              1806537600LL,  // 2027-03-28, the night summer time begins in Europe
                              1824681600LL,  // 2027-10-24, when it ends
                              3600, 7000, 0};
    // The steps lie one second to either side of whole hours as well as on them, where a wrong
    // comparison or rounding would show first.
    const long long offsets[] = {-86400, -7300, -7200, -3601, -3600, -3599, -1800, -60, -1, 0,
                                 1,      59,    1799,  3599,  3600,  3601,  7200,  7201, 86400};
    // Only the hundreds count, as whole hours: 530 shifts the fields by 5 hours, and -330 by 3
    // hours back, since the division drops the rest toward zero.
    const int zoneFields[] = {100, 200, -500, 530, 0, -330, 1345, 9999, -9999, 10000, -10000};
    int compared = 0;
    for (const char* zone : zones) {
        velktest::ScopedTz tz(zone);
        for (long long now : nows)
            for (long long offset : offsets)
                for (int z : zoneFields) {
                    // The fields that read as now + offset under the zone field z.
                    const time_t instant = static_cast<time_t>(now + offset + static_cast<long long>(z / 100) * 3600);
                    // The fields are taken in UTC because the zone's hours were already added by
                    // hand; the local zone must not enter a second time.
                    struct tm t {};
                    if (!gmtime_r(&instant, &t)) continue;
                    char text[64];
                    // Nothing is padded and the zone gets no plus sign: 2027-01-01 midnight UTC
                    // with offset 0 and zone field 100 becomes "2027-1-1 1:0:0 100".
                    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d %d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                  t.tm_hour, t.tm_min, t.tm_sec, z);
                    SCOPED_TRACE(std::string(zone) + " now " + std::to_string(now) + ": " + text);
                    CQRTTime read;
                    ASSERT_TRUE(GuidexReadStoreTime(text, read));
                    GuidexStoreTimeFields fields;
                    ASSERT_TRUE(GuidexReadStoreTimeFields(text, fields));
                    const CQRTTime at{static_cast<time_t>(now)};
                    // A time that is not set might still compare as smaller than now, so the
                    // expected value asks for a set time first; the quick comparison of the fields
                    // has to agree.
                    EXPECT_EQ(read != CQRTTime() && read < at, GuidexStoreTimeIsBefore(fields, at));
                    ++compared;
                }
    }
    // 6 zones, 6 nows, 19 offsets and 11 zone fields make 7524 combinations; the bound fails the
    // test if many of them were skipped.
    EXPECT_GT(compared, 7000);
    // Fields off the calendar read as "not set", which is never before now.
    velktest::ScopedTz tz(kCentralEurope);
    // The expected answer is worked out from the time each text reads as, as in the loop above, so
    // the list needs no results of its own.
    for (const char* text : {"2027-13-01 10:00:00 +0100", "2027-00-01 10:00:00 +0100", "2027-01-32 10:00:00 +0100",
                             "2027-01-01 24:00:00 +0100", "0-01-01 10:00:00 +0100", "10000-01-01 10:00:00 +0100",
                             "2020-01-01 10:00:00 +10000", "1970-01-01 00:00:00 0", "1969-12-31 23:30:00 -0100"}) {
        SCOPED_TRACE(text);
        CQRTTime read;
        GuidexStoreTimeFields fields;
        ASSERT_TRUE(GuidexReadStoreTime(text, read));
        ASSERT_TRUE(GuidexReadStoreTimeFields(text, fields));
        const CQRTTime at{static_cast<time_t>(1798761600LL)};
        EXPECT_EQ(read != CQRTTime() && read < at, GuidexStoreTimeIsBefore(fields, at));
    }
    GuidexStoreTimeFields fields;
    // A text without the zone number and a null pointer are both turned down with false, without a
    // crash on the null.
    EXPECT_FALSE(GuidexReadStoreTimeFields("2027-01-02 20:15:00", fields));
    EXPECT_FALSE(GuidexReadStoreTimeFields(nullptr, fields));
}
