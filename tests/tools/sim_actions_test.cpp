// The simulator's service actions over real HTTP: replies, result codes, serial rules.
#include <gtest/gtest.h>

#include <memory>

#include "tests/tools/SimHttp.h"

using simtest::actionUrl;
using simtest::get;
using simtest::HttpResult;

namespace {

// Runs the service simulator on a fixed scenario and checks its answers over HTTP, mostly as
// complete CSV texts. Each test gets a simulator of its own, and the fixture's helpers build the
// query of an action from a few values. The first line of a reply starts with the result code and,
// for job lists and channel guides, goes on with the serial, the format and the number of rows.
// Many tests ask, change the scenario and ask again, so the order of their requests matters: a job
// list that went out can itself change the next one.
const std::string kAnnaHash = "n55xBRatPvfScxnpMcI2qg==";     // Hovrant + anna + geheim
const std::string kJuergenHash = "CinDBchGktYaXEZhupJF5A==";  // over the Latin-1 bytes

class SimActions : public ::testing::Test {
protected:
    // A fresh simulator for each test keeps raised serials, edited accounts and logged requests
    // from reaching the next one.
    void SetUp() override {
        sim = std::make_unique<velksim::ServiceSim>(simtest::testScenario());
        ASSERT_TRUE(sim->start());
    }

    // The defaults are a valid request for anna, so a test names only what it varies. Logins
    // outside ASCII are given in Latin-1 bytes, and the ü of jürgen goes out as %FC.
    HttpResult jobs(const std::string& serial, const std::string& account = "anna",
                    const std::string& access = kAnnaHash, const std::string& product = "17") {
        return get(actionUrl(*sim, "getjobs",
                             {{"doctype", "csv"}, {"product", product}, {"initiator", "0"}, {"target", "KERU Zone"},
                              {"account", account}, {"access", access}, {"serial", serial}}));
    }

    HttpResult guide(const std::string& serial, const std::string& access = kAnnaHash) {
        return get(actionUrl(*sim, "channelguide",
                             {{"doctype", "csv"}, {"product", "17"}, {"target", "KERU Zone"}, {"account", "anna"},
                              {"access", access}, {"serial", serial}}));
    }

    // An empty target is still sent as a parameter without a value; it is not left out of the
    // query.
    HttpResult check(const std::string& account, const std::string& access, const std::string& product = "17",
                     const std::string& target = "") {
        return get(actionUrl(*sim, "checkaccount",
                             {{"doctype", "csv"}, {"product", product}, {"target", target}, {"account", account},
                              {"access", access}}));
    }

    // Keeps the serials still: no job turns to "delete" after a list went out.
    void noWebDeletes() {
        // In the scenario, job 100002 turns to "delete" after one list, which also raises the
        // serial from 5 to 6. Tests that send several requests and expect fixed serials have to
        // call this first.
        sim->edit([](velksim::Scenario& s) {
            for (auto& j : s.account("anna")->jobs) j.deleteAfter = 0;
        });
    }

    std::unique_ptr<velksim::ServiceSim> sim;
};

// The title has two columns, titel and title, and each row repeats the same text in both.
const std::string kJobColumns =
    "uid,action,channelid,channel,starttime,endtime,titel,title,priority,format,nature,description\r\n";

TEST(SimHash, MatchesMd5OfPrefixLoginPasswordInBase64) {
    EXPECT_EQ(velksim::accessHash("anna", "geheim"), kAnnaHash);
    // Scenario texts are UTF-8; the hash runs over their Latin-1 bytes, as the client's does.
    EXPECT_EQ(velksim::accessHash("jürgen", "pässwort"), kJuergenHash);
    // The same login and password already in Latin-1 give the same hash, so bytes that are not
    // valid UTF-8 are taken as they are.
    EXPECT_EQ(velksim::accessHash("j\xfcrgen", "p\xe4sswort"), kJuergenHash);
    EXPECT_EQ(velksim::accessHash("", ""), "EP8cSitGBsfzhruUxl28Ew==");
    EXPECT_EQ(velksim::accessHash("anna", "geheim").size(), 24u);
}

TEST_F(SimActions, JobListCarriesEveryColumnOfTheJobStoreInLatin1WithCrLf) {
    HttpResult r = jobs("0");
    ASSERT_EQ(r.curl, CURLE_OK);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.contentType.find("ISO-8859-1"), std::string::npos);
    // The scenario starts at 12:00 UTC; one day and 7:15 hours later is 19:15 UTC, shown as 20:15
    // +0100. Fields with commas or quotes are quoted and inner quotes doubled, while CR and LF in
    // a description each become a blank, so a job stays on one line. The third job's own channel
    // name takes precedence over the name belonging to its channel id.
    const std::string expected =
        "0,5,csv,3\r\n" + kJobColumns +
        "100001,rec,1,Das Erste,2030-06-16 20:15:00 +0100,2030-06-16 21:45:00 +0100,"
        "Tatort: M\xfcnster,Tatort: M\xfcnster,1,16:9,Krimi,\"Thiel, Boerne\"\r\n"
        "100002,rec,3,3sat,2030-06-17 20:15:00 +0100,2030-06-17 21:00:00 +0100,"
        "\"Kulturzeit \"\"extra\"\"\",\"Kulturzeit \"\"extra\"\"\",0,16:9,Krimi,Zeile 1  Zeile 2\r\n"
        "100003,delete,3,Eigener Name,2030-06-18 20:15:00 +0100,2030-06-18 20:45:00 +0100,"
        "\"Weg, \"\"f\xfcr\"\" immer\",\"Weg, \"\"f\xfcr\"\" immer\",0,16:9,Krimi,\r\n";
    EXPECT_EQ(r.body, expected);
}

TEST_F(SimActions, JobSerialRules) {
    struct Case {
        const char* serial;
        const char* header;
        bool rows;
    } cases[] = {
        {"0", "0,5,csv,3", true},   // the client ignores its local data
        {"4", "0,5,csv,3", true},   // older copy
        {"5", "1,5,csv,0", false},  // current copy: nothing new
        {"9", "0,5,csv,3", true},   // newer than the service: data, the client refuses it
    };
    // Without this the first list would raise the serial to 6, and the later cases would no longer
    // find 5.
    noWebDeletes();
    for (const auto& c : cases) {
        HttpResult r = jobs(c.serial);
        EXPECT_EQ(r.firstLine(), c.header) << "serial " << c.serial;
        // The column line appears exactly when data is sent, so it serves as the sign for rows.
        EXPECT_EQ(r.body.find(kJobColumns) != std::string::npos, c.rows) << "serial " << c.serial;
        if (!c.rows) {
            EXPECT_EQ(r.body, std::string(c.header) + "\r\n");
        }
    }
}

TEST_F(SimActions, PastTheJobLimitTheReplyHasCodeTwoAndTheFirstJobsOnly) {
    // The account has three jobs and a limit of two: code 2, a row count of 2, and the third job
    // missing from the list.
    HttpResult r = jobs("0", "j\xfcrgen", kJuergenHash);
    EXPECT_EQ(r.body, "2,1,csv,2\r\n" + kJobColumns +
                          "200000,rec,7,Rai 1,2030-06-16 13:00:00 +0100,2030-06-16 14:00:00 +0100,Rai 0,Rai 0,0,,,\r\n"
                          "200001,rec,7,Rai 1,2030-06-17 13:00:00 +0100,2030-06-17 14:00:00 +0100,Rai 1,Rai 1,0,,,\r\n");
    // Current serial still wins over the limit.
    EXPECT_EQ(jobs("1", "j\xfcrgen", kJuergenHash).body, "1,1,csv,0\r\n");
}

TEST_F(SimActions, AJobDeletedOnTheWebSiteArrivesWithTheNextSerial) {
    // Asking is what sets the change off: job 100002 is marked to turn to "delete" after one list
    // has gone out.
    HttpResult first = jobs("0");
    EXPECT_EQ(first.firstLine(), "0,5,csv,3");
    EXPECT_NE(first.body.find("\r\n100002,rec,"), std::string::npos);
    // The client stored serial 5; the web user deleted job 100002 since.
    HttpResult second = jobs("5");
    // The deleted job keeps its row and only its action changes, so the count stays at 3 while the
    // serial moves from 5 to 6.
    EXPECT_EQ(second.firstLine(), "0,6,csv,3");
    EXPECT_NE(second.body.find("\r\n100002,delete,"), std::string::npos);
    // With the new serial stored, the client is up to date again and gets the header alone.
    EXPECT_EQ(jobs("6").body, "1,6,csv,0\r\n");
}

TEST_F(SimActions, RefusalsCarryTheServiceCodeInTheActionsHeaderShape) {
    // Code 10 answers an unknown account and a wrong or absent access value, 12 a product the
    // service does not know, and 13 a parameter that is absent or malformed, such as serial "x1".
    // The header keeps the shape of its action: four fields for job lists and channel guides,
    // three for target systems, devices and account checks, and an empty version field for
    // getLatestVersion.
    struct Case {
        const char* action;
        std::vector<std::pair<std::string, std::string>> query;
        const char* body;
    } cases[] = {
        {"getjobs",
         {{"doctype", "csv"}, {"product", "18"}, {"initiator", "0"}, {"target", "x"}, {"account", "anna"},
          {"access", kAnnaHash}, {"serial", "0"}},
         "12,0,csv,0\r\n"},
        {"getjobs",
         {{"doctype", "csv"}, {"product", ""}, {"initiator", "0"}, {"target", "x"}, {"account", "anna"},
          {"access", kAnnaHash}, {"serial", "0"}},
         "12,0,csv,0\r\n"},
        {"getjobs",
         {{"doctype", "csv"}, {"product", "17"}, {"initiator", "0"}, {"target", "x"}, {"account", "nobody"},
          {"access", kAnnaHash}, {"serial", "0"}},
         "10,0,csv,0\r\n"},
        {"getjobs",
         {{"doctype", "csv"}, {"product", "17"}, {"initiator", "0"}, {"target", "x"}, {"account", "anna"},
          {"access", kJuergenHash}, {"serial", "0"}},
         "10,0,csv,0\r\n"},
        {"getjobs",
         {{"doctype", "csv"}, {"product", "17"}, {"initiator", "0"}, {"target", "x"}, {"account", "anna"},
          {"serial", "0"}},
         "10,0,csv,0\r\n"},
        {"getjobs",
         {{"product", "17"}, {"initiator", "0"}, {"target", "x"}, {"account", "anna"}, {"access", kAnnaHash},
          {"serial", "0"}},
         "13,0,csv,0\r\n"},
        {"getjobs",
         {{"doctype", "csv"}, {"product", "17"}, {"initiator", "0"}, {"target", "x"}, {"account", "anna"},
          {"access", kAnnaHash}, {"serial", "x1"}},
         "13,0,csv,0\r\n"},
        {"getjobs",
         {{"doctype", "csv"}, {"product", "17"}, {"target", "x"}, {"account", "anna"}, {"access", kAnnaHash},
          {"serial", "0"}},
         "13,0,csv,0\r\n"},
        {"channelguide",
         {{"doctype", "csv"}, {"product", "99"}, {"target", "x"}, {"account", "anna"}, {"access", kAnnaHash},
          {"serial", "0"}},
         "12,0,csv,0\r\n"},
        {"channelguide",
         {{"doctype", "csv"}, {"product", "17"}, {"target", "x"}, {"account", "anna"}, {"access", "abc"},
          {"serial", "0"}},
         "10,0,csv,0\r\n"},
        {"gettargetsystems", {{"doctype", "csv"}, {"product", "18"}}, "12,0,0\r\n"},
        {"gettargetsystems", {{"doctype", "xml"}, {"product", "17"}}, "13,0,0\r\n"},
        {"getUserDevice", {{"doctype", "csv"}, {"target", "x"}, {"account", "anna"}, {"access", "bad"}}, "10,0,0\r\n"},
        {"getLatestVersion",
         {{"product", "18"}, {"target", "x"}, {"name", "Keru"}, {"version", "1.0.0.662"}, {"doctype", "csv"}},
         "12,0,,0\r\n"},
        {"getLatestVersion", {{"product", "17"}, {"target", "x"}, {"version", "1.0.0.662"}, {"doctype", "csv"}},
         "13,0,,0\r\n"},
        {"checkaccount", {{"doctype", "csv"}, {"product", "17"}, {"account", "anna"}, {"access", "bad"}},
         "10,0,0\r\n"},
        {"checkaccount", {{"doctype", "csv"}, {"product", "18"}, {"account", "anna"}, {"access", kAnnaHash}},
         "12,0,0\r\n"},
    };
    for (const auto& c : cases) {
        HttpResult r = get(actionUrl(*sim, c.action, c.query));
        // A refusal is an ordinary HTTP answer; the code in the body is what tells the client
        // about it.
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, c.body) << c.action << " " << actionUrl(*sim, c.action, c.query);
    }
}

TEST_F(SimActions, AccountBoundToAnotherProductIsRefusedAsInvalidProduct) {
    // Product 23 has to be known to the service first. Otherwise code 12 would come from the
    // unknown product and say nothing about the account's own.
    sim->edit([](velksim::Scenario& s) { s.products.push_back("23"); });
    EXPECT_EQ(check("anna", kAnnaHash, "23").body, "12,0,0\r\n");
    EXPECT_EQ(jobs("0", "anna", kAnnaHash, "23").firstLine(), "12,0,csv,0");
    // jürgen is bound to no product: both are fine.
    EXPECT_EQ(check("j\xfcrgen", kJuergenHash, "23").firstLine(), "0,0,1");
}

TEST_F(SimActions, ChannelGuideSerialRules) {
    HttpResult full = guide("0");
    EXPECT_EQ(full.body,
              "0,3,csv,2\r\nid,sname,isocode,country,category\r\n"
              "1,Das Erste,de,de,public\r\n3,3sat,de,de|at|ch,public\r\n");
    // The rule is the same as for jobs: an older serial gets the full list, the current one only a
    // header.
    EXPECT_EQ(guide("2").firstLine(), "0,3,csv,2");
    EXPECT_EQ(guide("3").body, "1,3,csv,0\r\n");
    // Replacing the channels raises the serial from 3 to 4, so a client holding 3 is out of date
    // and gets the new list.
    ASSERT_TRUE(sim->setChannels("anna", {{"9", "TF1", "fr", "fr", "private"}}));
    EXPECT_EQ(guide("3").body, "0,4,csv,1\r\nid,sname,isocode,country,category\r\n9,TF1,fr,fr,private\r\n");
}

TEST_F(SimActions, TargetSystemsDeviceAndAccountCheck) {
    EXPECT_EQ(get(actionUrl(*sim, "gettargetsystems", {{"doctype", "csv"}, {"product", "17"}})).body,
              "0,1,2\r\ntarget,country\r\nKERU Zone,de\r\nRuvo Box,at\r\n");
    EXPECT_EQ(get(actionUrl(*sim, "getUserDevice",
                            {{"doctype", "csv"}, {"target", "KERU Zone"}, {"account", "anna"}, {"access", kAnnaHash}}))
                  .body,
              "0,0,1\r\ndeviceid,devicename\r\n17,Ruvo KERU\r\n");
    // An account without a device: a row count the client reads as "no device".
    EXPECT_EQ(get(actionUrl(*sim, "getUserDevice",
                            {{"doctype", "csv"}, {"target", "x"}, {"account", "j\xfcrgen"}, {"access", kJuergenHash}}))
                  .body,
              "0,0,0\r\ndeviceid,devicename\r\n");
    EXPECT_EQ(check("anna", kAnnaHash).body, "0,0,1\r\naccount,device\r\nanna,17\r\n");
    // The row is there and counted although its device field is empty, so the count alone does not
    // show whether a device exists.
    EXPECT_EQ(check("j\xfcrgen", kJuergenHash).body, "0,0,1\r\naccount,device\r\nj\xfcrgen,\r\n");
    // The UTF-8 form of the login is not the account the client means.
    EXPECT_EQ(check("jürgen", kJuergenHash).body, "10,0,0\r\n");
}

TEST_F(SimActions, UnknownTargetIsRefusedOnlyWhenTheScenarioNamesItsWebHosts) {
    // As long as the scenario names no web hosts, the target is not checked and any text passes.
    EXPECT_EQ(check("anna", kAnnaHash, "17", "anything").firstLine(), "0,0,1");
    // From here on a target has to be one of these hosts or a listed target system, or be empty;
    // anything else gets code 14.
    sim->edit([](velksim::Scenario& s) { s.webHosts = {"www.velk.example"}; });
    EXPECT_EQ(check("anna", kAnnaHash, "17", "anything").body, "14,0,0\r\n");
    EXPECT_EQ(check("anna", kAnnaHash, "17", "www.velk.example").firstLine(), "0,0,1");
    EXPECT_EQ(check("anna", kAnnaHash, "17", "Ruvo Box").firstLine(), "0,0,1");
    EXPECT_EQ(check("anna", kAnnaHash, "17", "").firstLine(), "0,0,1");  // the sheet sends none
    EXPECT_EQ(jobs("0").firstLine(), "0,5,csv,3");                        // a listed target system
}

TEST_F(SimActions, LatestVersionFlag) {
    // The last field of the reply is the update flag; the field before it names the latest version
    // whatever the client has.
    auto version = [&](const std::string& v) {
        return get(actionUrl(*sim, "getLatestVersion",
                             {{"product", "17"}, {"target", "x"}, {"name", "Keru"}, {"version", v}, {"doctype", "csv"}}))
            .body;
    };
    EXPECT_EQ(version("1.0.0.662"), "0,0,1.1.0.700,1\r\n");
    EXPECT_EQ(version("1.1.0.700"), "0,0,1.1.0.700,0\r\n");
    EXPECT_EQ(version("1.10.0.1"), "0,0,1.1.0.700,0\r\n");
    // Set in the scenario, the flag goes out as it is, even to a client whose version is higher
    // than the latest.
    sim->edit([](velksim::Scenario& s) { s.version.update = 1; });
    EXPECT_EQ(version("9.9"), "0,0,1.1.0.700,1\r\n");
}

TEST_F(SimActions, EditsThroughTheHelpersMoveTheSerial) {
    noWebDeletes();
    velksim::Job j;
    j.uid = "100009";
    j.channelId = "1";
    j.start = simtest::referenceNow() + 3600;
    j.end = j.start + 600;
    // Adding the job moves the serial from 5 to 6 and the count from 3 to 4.
    ASSERT_TRUE(sim->addJob("anna", j));
    EXPECT_EQ(jobs("5").firstLine(), "0,6,csv,4");
    ASSERT_TRUE(sim->updateJob("anna", "100009", [](velksim::Job& job) { job.title = "Neu"; }));
    ASSERT_TRUE(sim->removeJob("anna", "100001"));
    // The job is already gone, so this call and the next one fail, and neither moves the serial.
    EXPECT_FALSE(sim->removeJob("anna", "100001"));
    EXPECT_FALSE(sim->addJob("nobody", j));
    // Three successful changes since serial 5, the add, the update and the removal, make 8; four
    // jobs less one leave 3.
    EXPECT_EQ(jobs("0").firstLine(), "0,8,csv,3");
    // edit() changes data without a new serial, for tests of the client's serial rules.
    sim->edit([](velksim::Scenario& s) { s.account("anna")->jobs.clear(); });
    // The jobs are gone but the serial still matches, so the client hears of nothing new; only
    // serial 0 brings the empty list.
    EXPECT_EQ(jobs("8").body, "1,8,csv,0\r\n");
    EXPECT_EQ(jobs("0").body, "0,8,csv,0\r\n" + kJobColumns);
}

TEST_F(SimActions, ProbeFileUnknownActionsAndMethods) {
    HttpResult gif = get(sim->baseUrl() + velksim::kProbePath);
    EXPECT_EQ(gif.status, 200);
    EXPECT_EQ(gif.contentType, "image/gif");
    EXPECT_EQ(gif.body.compare(0, 6, "GIF89a"), 0);
    EXPECT_EQ(get(sim->serviceUrl() + "getnothing?doctype=csv").status, 404);
    EXPECT_EQ(get(sim->baseUrl() + "/cgi-bin/other").status, 404);
    // Passing form fields makes curl send a POST, which the service actions do not accept.
    EXPECT_EQ(get(sim->serviceUrl() + "getjobs", 20000, "doctype=csv").status, 405);
}

TEST_F(SimActions, RequestLogKeepsRawTargetAndDecodedValues) {
    jobs("0");
    get(sim->baseUrl() + velksim::kProbePath);
    get(sim->baseUrl() + "/velksim/log");  // control paths are not logged
    auto log = sim->requestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].action, "getjobs");
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].param("access"), kAnnaHash);
    EXPECT_EQ(log[0].param("target"), "KERU Zone");
    // The raw target keeps the encoding of the request, with '=' as %3D and the blank as '+',
    // while param() above returns the decoded value.
    EXPECT_NE(log[0].target.find("access=n55xBRatPvfScxnpMcI2qg%3D%3D"), std::string::npos);
    EXPECT_NE(log[0].target.find("target=KERU+Zone"), std::string::npos);
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[0].resultCode, 0);
    EXPECT_EQ(log[1].action, velksim::kProbePath);
    // The probe file has no service result, so its entry holds -1 instead of a code.
    EXPECT_EQ(log[1].resultCode, -1);
    EXPECT_EQ(sim->requestCount("getjobs"), 1u);
    EXPECT_EQ(sim->requestCount(), 2u);
    sim->clearRequestLog();
    EXPECT_EQ(sim->requestCount(), 0u);
}

TEST_F(SimActions, AnswersAsAProxyInFrontOfTheService) {
    // The service host need not resolve: the proxy is asked for it.
    const std::string url = "http://velk.invalid:8080" + std::string(velksim::kServicePath) +
                            "gettargetsystems?doctype=csv&product=17";
    // Names under .invalid never resolve, so an answer shows that the request went through the
    // proxy.
    HttpResult r = get(url, 20000, "", sim->hostPort());
    EXPECT_EQ(r.curl, CURLE_OK);
    EXPECT_EQ(r.firstLine(), "0,1,2");
    EXPECT_EQ(get("http://velk.invalid/s.gif", 20000, "", sim->hostPort()).status, 200);
    auto log = sim->requestLog();
    ASSERT_EQ(log.size(), 2u);
    // The host is logged as it was asked for, with the port if the address had one; the second
    // request below shows it without.
    EXPECT_EQ(log[0].proxiedHost, "velk.invalid:8080");
    EXPECT_EQ(log[0].action, "gettargetsystems");
    // The path has lost both the host and the query, so an action is recognised the same way as in
    // a direct request.
    EXPECT_EQ(log[0].path, std::string(velksim::kServicePath) + "gettargetsystems");
    EXPECT_EQ(log[1].proxiedHost, "velk.invalid");
    EXPECT_EQ(log[1].action, velksim::kProbePath);
    jobs("0");
    EXPECT_EQ(sim->requestLog().back().proxiedHost, "");  // asked directly
}

TEST_F(SimActions, RegistrationPageCreatesAndMovesAccounts) {
    const std::string page = sim->baseUrl() + velksim::kRegistrationPath;
    HttpResult form = get(page + "?account=&password=&velkProduct=17&control=3&language=de");
    EXPECT_EQ(form.status, 200);
    EXPECT_NE(form.contentType.find("ISO-8859-1"), std::string::npos);
    EXPECT_NE(form.body.find("Neuen Zugang anlegen"), std::string::npos);
    EXPECT_NE(form.body.find("<form method=\"post\""), std::string::npos);
    // Echoed values are escaped.
    EXPECT_NE(get(page + "?account=%3Cb%3E&control=1").body.find("value=\"&lt;b&gt;\""), std::string::npos);
    // French page in Latin-1: "Compte oublié".
    EXPECT_NE(get(page + "?control=1&language=fr").body.find("Compte oubli\xe9"), std::string::npos);

    // A form sent by POST with control=3 creates an account. The values are decoded into Latin-1
    // bytes: %FC is the ü and the plus sign a blank.
    HttpResult made = get(page, 20000, "account=neu%FC&password=pw+1&velkProduct=17&control=3&language=en");
    EXPECT_EQ(made.status, 200);
    EXPECT_NE(made.body.find("has been created"), std::string::npos);
    // Hashing the decoded login and password proves that the account was stored with exactly these
    // bytes.
    EXPECT_EQ(check("neu\xfc", velksim::accessHash("neu\xfc", "pw 1")).firstLine(), "0,0,1");
    // The login is already taken, so nothing is created and the page answers with a conflict.
    EXPECT_EQ(get(page, 20000, "account=anna&password=x&control=3").status, 409);

    // Binds anna to another known product, so that her check with product 17 fails until the
    // account is moved.
    sim->edit([](velksim::Scenario& s) {
        s.products.push_back("23");
        s.account("anna")->product = "23";
    });
    EXPECT_EQ(check("anna", kAnnaHash).body, "12,0,0\r\n");
    // control=5 moves an account to the product given, but only with its password: the wrong one
    // is refused, the right one makes the check below succeed again.
    EXPECT_EQ(get(page, 20000, "account=anna&password=wrong&velkProduct=17&control=5").status, 403);
    EXPECT_EQ(get(page, 20000, "account=anna&password=geheim&velkProduct=17&control=5").status, 200);
    EXPECT_EQ(check("anna", kAnnaHash).firstLine(), "0,0,1");
    // A forgotten account gets the same answer whether it exists or not.
    EXPECT_EQ(get(page, 20000, "account=nobody&control=1").body, get(page, 20000, "account=anna&control=1").body);
}

}  // namespace
