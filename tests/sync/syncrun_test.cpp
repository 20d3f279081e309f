// Whole sync runs against the service simulator on loopback.
#include <atomic>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/MessageSink.h"
#include "sync/StoreReaders.h"
#include "sync/SyncRun.h"
#include "sync/XmlStore.h"
#include "tests/support/FakeNet.h"
#include "tests/support/TinyProxy.h"
#include "tests/sync/StoreTestUtil.h"
#include "tools/velk-service-sim/ServiceSim.h"

using namespace storetest;

namespace {

// Builds one simulator job lasting `minutes`: the end is start + minutes * 60, so 90 gives an end
// 5400 seconds after the start. Format, nature and description are the same for every job, so
// tests tell jobs apart by uid, channel, times and title.
velksim::Job job(const std::string& uid, const std::string& channel, time_t start, int minutes,
                 const std::string& title) {
    velksim::Job j;
    j.uid = uid;
    j.channelId = channel;
    j.start = start;
    j.end = start + minutes * 60;
    j.title = title;
    j.format = "16:9";
    j.nature = "Krimi";
    j.description = "Eine Beschreibung";
    return j;
}

// The account the tests start from. Job times are counted from the real clock, one and two days
// ahead, because a sync that fetches jobs also removes outdated ones; fixed dates would sooner or
// later be dropped from the store. Tests rely on the serials 3 and 7 and on the order of the two
// jobs.
velksim::Scenario scenario() {
    const time_t now = std::time(nullptr);
    velksim::Scenario s;
    s.targets = {{"KERU Zone", "de"}, {"Ruvo Box", "at"}};
    velksim::Account& a = s.addAccount("anna", "geheim");
    a.product = "17";
    a.device = {"17", "Ruvo KERU"};
    a.channelSerial = 3;
    a.jobsSerial = 7;
    a.channels = {{"1", "Das Erste", "de", "de", "public"}, {"3", "3sat", "de", "de|at|ch", "public"}};
    a.jobs = {job("100001", "1", now + 86400, 90, "Tatort: M\xC3\xBCnster"),
              job("100002", "3", now + 2 * 86400, 45, "Kulturzeit")};
    return s;
}

// Progress bar that keeps every position it is given, in order, so a test can compare the whole
// movement and not just the final value. The range 0 to 100 lets positions be read as percentages.
class RecordingBar : public GuidexProgress {
public:
    void GetRange(int& lower, int& upper) const override {
        lower = 0;
        upper = 100;
    }
    int GetPos() const override { return pos_; }
    void SetPos(int pos) override {
        pos_ = pos;
        positions.push_back(pos);
    }
    std::vector<int> positions;

private:
    int pos_ = 0;
};

class SyncRunTest : public ::testing::Test {
protected:
    // Members are built in declaration order, not in the order written here: the installation
    // first, then the network table, then the simulator. They are destroyed in reverse, so the
    // simulator goes before the installation and the network table.
    SyncRunTest() : net_(velktest::ScopedNetTable::Lan()), sim_(scenario()) {}

    // The simulator has to be started before configure(), which stores its host and port as the
    // service host. A failed start is a fatal failure here, so the test body is not run.
    void SetUp() override {
        ASSERT_TRUE(sim_.start());
        configure();
    }
    // The account and the service host in the current installation.
    void configure() {
        setMachineValue(kVelkInstallKey, "serviceHost", sim_.hostPort());
        setMachineValue(kVelkServiceKey, "login", "anna");
        // The account page stores the hash without a terminator.
        const std::string hash = velksim::accessHash("anna", "geheim");
        // Written through the key directly so that the length can be given: hash.size() leaves out
        // the terminating zero, and a reader has to go by the stored length.
        QRTRegKey key;
        key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
        key.setValue("hash", hash.data(), static_cast<uint32_t>(hash.size()));
        setMachineValue(kVelkServiceKey, "deviceID", "17");
    }

    // Takes the bytes of the three stores by file name, so that comparing two snapshots shows any
    // change, even one that would parse to the same data.
    std::map<std::string, std::string> stores() const {
        std::map<std::string, std::string> s;
        for (const char* name : {"targets.xml", "channels.xml", "jobs.xml"}) s[name] = readFile(inst_.store(name));
        return s;
    }
    // The lookup's own result is dropped; callers compare the text, which starts out empty.
    std::string common(const char* name) const {
        std::string value;
        GuidexValueFromCommonDB(name, value);
        return value;
    }
    // Flattens the request log into texts such as "getjobs serial=7", so one comparison checks
    // which requests went out, their order and the serial sent. A request without a serial, as the
    // target systems call is, ends in a bare "serial=".
    std::vector<std::string> actions() const {
        std::vector<std::string> a;
        for (const auto& r : sim_.requestLog()) a.push_back(r.action + " serial=" + r.param("serial"));
        return a;
    }

    Installation inst_;
    velktest::ScopedNetTable net_;
    velksim::ServiceSim sim_;
};

}  // namespace

// The mask 7 is 1 + 2 + 4: target systems, channel guide and jobs. The second argument, 1, ignores
// the local data, so the serials sent are 0. The test then follows the replies through the stores,
// the readers, the common values and the log.
TEST_F(SyncRunTest, FullSyncFillsTheStores) {
    ASSERT_EQ(0, GuidexNow(7, 1, nullptr));
    EXPECT_EQ((std::vector<std::string>{"gettargetsystems serial=", "channelguide serial=0", "getjobs serial=0"}),
              actions());
    for (const auto& r : sim_.requestLog()) {
        EXPECT_EQ("17", r.param("product")) << r.action;
        if (r.action != "gettargetsystems") {
            EXPECT_EQ("anna", r.param("account"));
            EXPECT_EQ(velksim::accessHash("anna", "geheim"), r.param("access"));
            EXPECT_EQ(sim_.hostPort(), r.param("target"));  // no "targetSystem": the service host
        }
    }

    std::vector<std::string> targets;
    ASSERT_EQ(0, QRTGetTargetsFromXMLFile(targets));
    EXPECT_EQ((std::vector<std::string>{"KERU Zone", "Ruvo Box"}), targets);

    QRTChannelMap map;
    ASSERT_EQ(0, QRTGetChannelsFromXMLFile(map));
    // 3sat is listed for "de|at|ch" and Das Erste for "de" alone, so the first channel under "at"
    // must be 3sat. This shows the country list being split.
    ASSERT_NE(nullptr, map.channelsOf("at"));
    EXPECT_EQ("3sat", map.channelsOf("at")->front().sname);
    // The stores carry the serials the service replied with, 3 and 7, not the 0 that was sent.
    // Later runs send these values.
    EXPECT_EQ(3u, QRTGetDWORDVersionFromXMLFile(inst_.store("channels.xml").c_str()));
    EXPECT_EQ(7u, QRTGetDWORDVersionFromXMLFile(inst_.store("jobs.xml").c_str()));

    TiXmlDocument doc;
    ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")));
    VELKProgramme p;
    // The entry holds a channel id, and the map read above turns it into a channel: id 1 becomes
    // "Das Erste". The channels therefore have to be loaded before the job is read.
    ASSERT_EQ(1, GuidexGetProgrammeFromXMLNode(doc.RootElement()->FirstChildElement(), p, map));
    EXPECT_STREQ("100001", p.uid);
    EXPECT_STREQ("Tatort: M\xFCnster", p.title);  // ISO-8859-1 in the store
    EXPECT_STREQ("Das Erste", p.channel.sname);
    EXPECT_STREQ("rec", p.action);

    EXPECT_TRUE(std::regex_match(common("lastSyncTime"), std::regex(R"(\d\d:\d\d:\d\d \d\d\.\d\d\.\d{4})")));
    EXPECT_EQ("2", common("lastRecords"));
    EXPECT_EQ("0", common("lastDeletes"));
    EXPECT_EQ(1, GuidexCheckSyncFilePaths());
    const std::string log = inst_.log();
    EXPECT_NE(std::string::npos, log.find("Guidex: Will Sync..."));
    EXPECT_NE(std::string::npos, log.find("sync joblist successful -> new data written"));
}

TEST_F(SyncRunTest, SerialRulesPerCallType) {
    ASSERT_EQ(0, GuidexNow(7, 1, nullptr));
    const auto first = stores();
    sim_.clearRequestLog();

    // The local serials go out; the service has nothing newer.
    ASSERT_EQ(0, GuidexNow(6, 0, nullptr));
    // The mask 6 is 2 + 4, so no target systems request goes out.
    EXPECT_EQ((std::vector<std::string>{"channelguide serial=3", "getjobs serial=7"}), actions());
    EXPECT_EQ(first, stores());
    EXPECT_NE(std::string::npos, inst_.log().find("sync channelguide successful -> no new data"));
    EXPECT_NE(std::string::npos, inst_.log().find("sync joblist successful -> no new data"));
    EXPECT_EQ("0", common("lastRecords"));  // "no new data" resets the statistics

    // A changed job moves the service's serial on: only that entry is new.
    ASSERT_TRUE(sim_.updateJob("anna", "100002", [](velksim::Job& j) { j.title = "Kulturzeit extra"; }));
    sim_.clearRequestLog();
    ASSERT_EQ(0, GuidexNow(4, 0, nullptr));
    // The request still says 7, since the run before brought nothing new and left the store's
    // serial as it was.
    EXPECT_EQ((std::vector<std::string>{"getjobs serial=7"}), actions());
    TiXmlDocument doc;
    ASSERT_EQ(GuidexLoadResult::Loaded, GuidexXmlLoadDoc(doc, inst_.store("jobs.xml")));
    EXPECT_STRNE("7", doc.RootElement()->Attribute("serial"));
    // Walks to the last entry, because a changed job is expected at the end of the store, behind
    // the unchanged 100001.
    TiXmlElement* last = nullptr;
    for (TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) last = e;
    ASSERT_NE(nullptr, last);
    EXPECT_STREQ("100002", last->Attribute("uid"));
    EXPECT_STREQ("Kulturzeit extra", last->FirstChildElement("title")->GetText());

    // Ignoring the local data asks for everything; the channel guide is stored again only
    // because its serial is above the 0 that was sent.
    sim_.clearRequestLog();
    ASSERT_EQ(0, GuidexNow(6, 1, nullptr));
    EXPECT_EQ((std::vector<std::string>{"channelguide serial=0", "getjobs serial=0"}), actions());
    EXPECT_EQ(3u, QRTGetDWORDVersionFromXMLFile(inst_.store("channels.xml").c_str()));
}

TEST_F(SyncRunTest, FailedRequestsLeaveTheStoresUntouched) {
    // Fills the stores first, so that the failing runs below have something they could damage.
    ASSERT_EQ(0, GuidexNow(7, 1, nullptr));
    const auto before = stores();
    // Each fault with the result the run must return. HTTP status 500 gives 1003 and a reply cut
    // off midway gives 1011. A header with one field and a reply without CRLF line ends both give
    // 2002. A code sent by the service itself is passed on as it is: 10 stays 10.
    struct Case {
        const char* what;
        velksim::Faults faults;
        int result;
    } cases[] = {
        {"status 500", [] { velksim::Faults f; f.httpStatus = 500; return f; }(), 1003},
        {"connection dropped", [] { velksim::Faults f; f.dropMidReply = true; return f; }(), 1011},
        {"one-field header", [] { velksim::Faults f; f.oneFieldHeader = true; return f; }(), 2002},
        {"service code 10", [] { velksim::Faults f; f.resultCode = 10; return f; }(), 10},
        {"LF-only lines", [] { velksim::Faults f; f.lfOnly = true; return f; }(), 2002},
    };
    for (const Case& c : cases) {
        sim_.setFaults(c.faults);
        EXPECT_EQ(c.result, GuidexNow(7, 1, nullptr)) << c.what;
        EXPECT_EQ(before, stores()) << c.what;
        EXPECT_NE(std::string::npos, inst_.log().find("Got request error!")) << c.what;
        // No temporary file of the job store may be left behind after a failure.
        EXPECT_TRUE(filesStartingWith(inst_.folder(), "jobs.xml_velktmp").empty()) << c.what;
        // Emptied after each case, so that the error line looked for in the next one cannot come
        // from this one.
        inst_.clearLog();
    }
    sim_.clearFaults();
}

// A failed request does not stop the run, and the result is that of the last request. With mask 7
// the jobs come last, so a failing channel guide still gives 0 and leaves just its own store
// unwritten, while failing jobs give 1003.
TEST_F(SyncRunTest, LaterRequestsRunAfterAFailureAndDecideTheResult) {
    velksim::Faults f;
    f.httpStatus = 503;
    f.onlyAction = "channelguide";
    sim_.setFaults(f);
    EXPECT_EQ(0, GuidexNow(7, 1, nullptr));
    EXPECT_FALSE(exists(inst_.store("channels.xml")));
    EXPECT_TRUE(exists(inst_.store("jobs.xml")));
    EXPECT_TRUE(exists(inst_.store("targets.xml")));

    f.onlyAction = "getjobs";
    sim_.setFaults(f);
    EXPECT_EQ(1003, GuidexNow(7, 1, nullptr));
    // The channel guide was fetched this time, although the run as a whole returned 1003.
    EXPECT_TRUE(exists(inst_.store("channels.xml")));
}

TEST_F(SyncRunTest, OutdatedJobsAreRemovedAfterTheJobsCall) {
    const time_t now = std::time(nullptr);
    // Starts three hours ago and runs 60 minutes, so it ended two hours ago and counts as
    // outdated. The service still delivers it; the removal takes it out of the store after the
    // write.
    sim_.addJob("anna", job("100009", "1", now - 3 * 3600, 60, "Vorbei"));
    ASSERT_EQ(0, GuidexNow(4, 1, nullptr));
    const std::string jobs = readFile(inst_.store("jobs.xml"));
    EXPECT_EQ(std::string::npos, jobs.find("100009"));
    EXPECT_NE(std::string::npos, jobs.find("100001"));
    EXPECT_NE(std::string::npos, inst_.log().find("where uid is 100009!"));
    EXPECT_EQ("3", common("lastRecords"));  // the statistics count what the reply brought
}

TEST_F(SyncRunTest, ProxySettingSendsEveryRequestThroughTheProxy) {
    // Forwards to the simulator's port, so the requests are seen by the proxy and still get real
    // replies.
    velktest::TinyProxy proxy(sim_.port());
    ASSERT_TRUE(proxy.start());
    setMachineValue(kVelkServiceKey, "useProxy", 1u);
    setMachineValue(kVelkServiceKey, "proxyHost", "127.0.0.1");
    setMachineValue(kVelkServiceKey, "proxyPort", std::to_string(proxy.port()));
    ASSERT_EQ(0, GuidexNow(7, 1, nullptr));
    std::vector<std::string> lines = proxy.requestLines();
    ASSERT_EQ(3u, lines.size());
    // A proxy is sent the absolute address in the request line, scheme and host included, where a
    // direct request would carry the path alone.
    const std::string prefix = "GET http://" + sim_.hostPort() + "/cgi-bin/WebObjects/Guidex.woa/wa/";
    EXPECT_EQ(0u, lines[0].find(prefix + "gettargetsystems?")) << lines[0];
    EXPECT_EQ(0u, lines[1].find(prefix + "channelguide?")) << lines[1];
    EXPECT_EQ(0u, lines[2].find(prefix + "getjobs?")) << lines[2];
    EXPECT_TRUE(exists(inst_.store("jobs.xml")));
}

TEST_F(SyncRunTest, LocalReplyFileStandsInForOneCallType) {
    // The file holds a reply just as the service would send it, CRLF line ends included: the
    // header line with result code 0 and serial 9, then the column names, then one channel.
    const std::string reply = inst_.root().file("channels.csv");
    writeFile(reply, "0,9,csv,1\r\nid,sname,isocode,country,category\r\n1,Lokal Eins,de,de,public\r\n");
    // The number in the value's name is the call type, here 2 for the channel guide. The other two
    // call types still go to the service, as the request counts below show.
    setMachineValue(kVelkServiceKey, "callType_2", reply);
    ASSERT_EQ(0, GuidexNow(7, 1, nullptr));
    EXPECT_EQ(0u, sim_.requestCount("channelguide"));
    EXPECT_EQ(1u, sim_.requestCount("getjobs"));
    EXPECT_EQ(1u, sim_.requestCount("gettargetsystems"));
    QRTChannelMap map;
    ASSERT_EQ(0, QRTGetChannelsFromXMLFile(map));
    ASSERT_NE(nullptr, map.findById("1"));
    EXPECT_EQ("Lokal Eins", map.findById("1")->sname);
    EXPECT_NE(std::string::npos, inst_.log().find("Reading content from file at path:" + reply));

    setMachineValue(kVelkServiceKey, "callType_2", inst_.root().file("missing.csv"));
    EXPECT_EQ(2001, GuidexNow(2, 1, nullptr));  // an unreadable file is an empty reply
    EXPECT_NE(std::string::npos, inst_.log().find("Got request error for file request!"));
}

// Each case breaks one precondition of a run, which must then return its code and log its line
// before any request is sent or any file is written.
TEST_F(SyncRunTest, RunsThatCannotStartWriteNothing) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        int result;
        const char* line;
    } cases[] = {
        {"no connection", [] { QRTSetNetSnapshotSource([](velk::NetSnapshot* out) {
              *out = velktest::ScopedNetTable::Offline();
              return true;
          }); },
         1005, "Guidex: No Internet connection available! Syncing aborted!"},
        {"service key missing", [] { VelkRegDeleteTree(HKEY_LOCAL_MACHINE, kVelkServiceKey); }, 1004,
         "Guidex: Sync failed path not found!"},
        {"no hash", [] { QRTRegKey k; k.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true); k.deleteValue("hash"); },
         1004, "Guidex: Sync failed not enougth reg values!"},
        {"proxy without port", [] {
             setMachineValue(kVelkServiceKey, "useProxy", 1u);
             setMachineValue(kVelkServiceKey, "proxyHost", "127.0.0.1");
         },
         1004, "Guidex: Sync failed not enougth reg values!"},
        {"data folder unknown", [] { setMachineValue(kShellFoldersKey, "Common AppData", ""); }, 1006,
         "Guidex: Sync failed user path not found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets an installation and a network table of its own, so one case's broken
        // setting does not carry over. The order matters: configure() writes a complete setup into
        // the new installation, and c.setup() then breaks one part of it. The other way round,
        // configure() would put back what setup had removed.
        Installation inst;
        velktest::ScopedNetTable net(velktest::ScopedNetTable::Lan());
        configure();
        c.setup();
        sim_.clearRequestLog();
        EXPECT_EQ(c.result, GuidexNow(7, 1, nullptr));
        EXPECT_NE(std::string::npos, inst.log().find(" ERROR:" + std::string(c.line)));
        EXPECT_EQ(0u, sim_.requestCount());
        // The empty prefix matches any name, so the folder must hold no file at all, temporary
        // ones included.
        EXPECT_TRUE(filesStartingWith(inst.folder(), "").empty());
    }
}

TEST_F(SyncRunTest, SuccessIsAnnouncedAndWaitsUntilHandled) {
    std::atomic<bool> returned{false};
    std::atomic<int> finished{0};
    // Starts as true, so the check below also fails if the message is never handled.
    bool returnedBeforeHandled = true;
    // The handler runs inside loop->run() on the test's thread and looks at whether GuidexNow has
    // already returned on the other one. A false there shows that the run was still waiting for
    // the message to be handled.
    auto loop = std::make_shared<AppMessageLoop>([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        if (msg == WM_SYNC_FINISHED) {
            returnedBeforeHandled = returned.load();
            ++finished;
        }
        return 0;
    });
    SetAppMessageSink(loop);
    int result = -1;
    // The run needs a thread of its own, because it waits for the message while this thread
    // handles it. quit() comes after the return and ends loop->run() below.
    std::thread run([&] {
        result = GuidexNow(0, 0, nullptr);  // no call type: only the times are written
        returned = true;
        loop->quit();
    });
    loop->run();
    // `result` is a plain int, so it may be read only after the join.
    run.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(1, finished.load());
    EXPECT_FALSE(returnedBeforeHandled);
    EXPECT_EQ(0u, sim_.requestCount());
    EXPECT_FALSE(common("lastSyncTime").empty());

    // A failed run sends nothing.
    velksim::Faults f;
    f.httpStatus = 500;
    sim_.setFaults(f);
    // Reset before the second thread starts; left at true, the wait below would end at once.
    returned = false;
    std::thread failing([&] {
        result = GuidexNow(4, 1, nullptr);
        returned = true;
    });
    // Keeps handling messages while it waits. A message sent by mistake would then be counted in
    // `finished` instead of leaving the run waiting.
    EXPECT_TRUE(velktest::waitFor([&] {
        loop->processPending();
        return returned.load();
    }));
    failing.join();
    // Handles whatever was still queued when the thread ended, so that the count below is final.
    loop->processPending();
    EXPECT_EQ(1003, result);
    EXPECT_EQ(1, finished.load());
    // The sink's handler refers to local variables of this test, so it has to be taken out before
    // they go out of scope.
    SetAppMessageSink(nullptr);

    // Without a sink a successful run sends nothing and does not wait.
    sim_.clearFaults();
    EXPECT_EQ(0, GuidexNow(4, 1, nullptr));
}

TEST_F(SyncRunTest, ProgressMovesInFixedSteps) {
    RecordingBar bar;
    ASSERT_EQ(0, GuidexNow(7, 1, &bar));
    // step = 0.9 * 100 / 5 = 18; each of the three requests moves 18 / 3.
    EXPECT_EQ((std::vector<int>{18, 36, 54, 60, 66, 72, 90}), bar.positions);
}

TEST_F(SyncRunTest, NextSyncTimeIsStoredWhenScheduled) {
    ASSERT_EQ(0, GuidexNow(0, 0, nullptr));
    EXPECT_EQ("", common("nextSyncTime"));  // no schedule key: -1 stores an empty text
    setMachineValue(kVelkScheduleKey, "isAutoSync", 0u);
    ASSERT_EQ(0, GuidexNow(0, 0, nullptr));
    EXPECT_EQ("", common("nextSyncTime"));
    // Both values are needed for this case: automatic sync switched on, and the five-minute
    // interval chosen. The expected next time is then now + 300 seconds.
    setMachineValue(kVelkScheduleKey, "isAutoSync", 1u);
    setMachineValue(kVelkScheduleKey, "is5MinSync", 1u);
    // A clock the test holds still, so the five minutes are exact however slow the run is.
    const time_t now = std::time(nullptr);
    velk::ManualClock clock(now);
    velk::ScopedClock useIt(clock);
    ASSERT_EQ(0, GuidexNow(0, 0, nullptr));
    EXPECT_EQ(GuidexSyncTimeText(now + 300), common("nextSyncTime"));
    EXPECT_EQ(GuidexSyncTimeText(now), common("lastSyncTime"));
    EXPECT_NE(std::string::npos, inst_.log().find("Next sync time set!"));
}

// Both calls return 1 only when all three stores are there. A missing one makes the removal return
// 0, yet it goes on to the rest. The content "x" is no XML, so the check goes by the files'
// presence and not by what they hold.
TEST(SyncFilesTest, CheckAndRemoveTheThreeStores) {
    Installation inst;
    EXPECT_EQ(0, GuidexCheckSyncFilePaths());
    for (const char* name : {"targets.xml", "jobs.xml"}) writeFile(inst.store(name), "x");
    EXPECT_EQ(0, GuidexCheckSyncFilePaths());
    EXPECT_EQ(0, GuidexRemoveSyncFiles());  // "channels.xml" was missing, the others still go
    EXPECT_FALSE(exists(inst.store("targets.xml")));
    EXPECT_FALSE(exists(inst.store("jobs.xml")));
    EXPECT_NE(std::string::npos,
              inst.log().find("Guidex: Unable to remove file at path " + inst.store("channels.xml") + " !"));
    for (const char* name : {"targets.xml", "channels.xml", "jobs.xml"}) writeFile(inst.store(name), "x");
    EXPECT_EQ(1, GuidexCheckSyncFilePaths());
    EXPECT_EQ(1, GuidexRemoveSyncFiles());

    // Without a data folder no store path can be formed, so both calls return 0.
    setMachineValue(kShellFoldersKey, "Common AppData", "");
    EXPECT_EQ(0, GuidexCheckSyncFilePaths());
    EXPECT_EQ(0, GuidexRemoveSyncFiles());
    EXPECT_NE(std::string::npos, inst.log().find("GuidexCheck: Could not get userDataPath!"));
}

TEST(PrepareJobsTest, OneRequestPerSelectedCallTypeInFixedOrder) {
    Installation inst;
    writeFile(inst.store("channels.xml"), "<epg_data serial=\"3\"/>");
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so a serial handled as
    // signed anywhere between the store and the address would come out wrong.
    writeFile(inst.store("jobs.xml"), "<epg_data serial=\"4000000000\"/>");
    const std::string base = "http://host/cgi-bin/WebObjects/Guidex.woa/wa/";
    auto prepare = [&](uint32_t mask, int ignoreLocal) {
        std::vector<CallUrlParams> jobs;
        PrepareGuidexJobs(jobs, mask, inst.folder(), base, "17", "0", "web.example", "anna", "a+b/c=", true,
                          "proxy", "3128", 0x402, 0, ignoreLocal);
        return jobs;
    };
    // The bits 8 and 16 belong to no call type: a mask of 31 still gives three requests.
    std::vector<CallUrlParams> jobs = prepare(7 | 8 | 16, 0);
    ASSERT_EQ(3u, jobs.size());
    const uint32_t types[] = {1, 2, 4};
    // The first serial is 0 as there is no target store; the other two are read from the files
    // written above.
    const uint32_t serials[] = {0, 3, 4000000000u};
    const char* files[] = {"targets.xml", "channels.xml", "jobs.xml"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(types[i], jobs[i].callType);
        EXPECT_EQ(serials[i], jobs[i].serial);
        EXPECT_EQ(inst.store(files[i]), jobs[i].filePath);
        EXPECT_EQ(GuidexBuildRequestUrl(types[i], base, std::to_string(serials[i]), "17", "0", "web.example", "anna",
                                        "a+b/c=", "", ""),
                  jobs[i].url);
        EXPECT_TRUE(jobs[i].useProxy);
        EXPECT_EQ("proxy", jobs[i].proxyHost);
        EXPECT_EQ("3128", jobs[i].proxyPort);
        EXPECT_EQ(0x402u, jobs[i].notifyMessage);
        EXPECT_EQ(0u, jobs[i].notify);
        EXPECT_FALSE(jobs[i].busy);
    }
    // The loop compares against the address builder itself, so this check on the literal text
    // shows independently that the serial got through.
    EXPECT_NE(std::string::npos, jobs[2].url.find("&serial=4000000000"));

    // With the local data ignored, the serials 3 and 4000000000 in the stores are passed over and
    // both requests carry 0.
    for (const CallUrlParams& job : prepare(6, 1)) EXPECT_EQ(0u, job.serial);
    EXPECT_TRUE(prepare(0, 0).empty());

    // The single jobs request always carries the local serial.
    CallUrlParams one;
    PrepareGuidexNowJob(one, inst.folder(), base, "17", "0", "web.example", "anna", "x", false, "", "", 0x402, 0);
    EXPECT_EQ(4u, one.callType);
    EXPECT_EQ(4000000000u, one.serial);
    EXPECT_EQ(inst.store("jobs.xml"), one.filePath);
    // The dot of "web.example" is percent-encoded too, as %2E, although an address would allow it
    // as it is.
    EXPECT_NE(std::string::npos, one.url.find("getjobs?doctype=csv&product=17&initiator=0&target=web%2Eexample&"));
}
