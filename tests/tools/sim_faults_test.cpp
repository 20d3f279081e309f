// The simulator's fault switches, set through the API and through the control path.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/support/TempRoot.h"
#include "tests/tools/SimHttp.h"

using simtest::actionUrl;
using simtest::get;
using simtest::HttpResult;

namespace {

const std::string kAnnaHash = "n55xBRatPvfScxnpMcI2qg==";

class SimFaults : public ::testing::Test {
protected:
    // With deleteAfter at 0 the job list stays the same however often it is fetched, which every
    // comparison with the clean list needs.
    void SetUp() override {
        velksim::Scenario s = simtest::testScenario();
        for (auto& j : s.account("anna")->jobs) j.deleteAfter = 0;
        sim = std::make_unique<velksim::ServiceSim>(s);
        ASSERT_TRUE(sim->start());
        // Fetched before any fault is set. It also counts as the first request and the first list
        // sent, and later tests build on both counts.
        clean = jobs().body;
        // The 11 characters are the nine of "0,5,csv,3" and the line end.
        ASSERT_EQ(clean.compare(0, 11, "0,5,csv,3\r\n"), 0);
    }

    HttpResult jobs(long timeoutMs = 20000) {
        return get(actionUrl(*sim, "getjobs",
                             {{"doctype", "csv"}, {"product", "17"}, {"initiator", "0"}, {"target", "x"},
                              {"account", "anna"}, {"access", kAnnaHash}, {"serial", "0"}}),
                   timeoutMs);
    }

    HttpResult guide() {
        return get(actionUrl(*sim, "channelguide",
                             {{"doctype", "csv"}, {"product", "17"}, {"target", "x"}, {"account", "anna"},
                              {"access", kAnnaHash}, {"serial", "0"}}));
    }

    // Starts from default faults and replaces the whole set, so nothing carries over from an
    // earlier call. The plain function pointer takes only lambdas without captures.
    void set(void (*change)(velksim::Faults&)) {
        velksim::Faults f;
        change(f);
        sim->setFaults(f);
    }

    std::unique_ptr<velksim::ServiceSim> sim;
    std::string clean;  // the unfaulted job list
};

TEST_F(SimFaults, FixedHttpStatus) {
    set([](velksim::Faults& f) { f.httpStatus = 404; });
    HttpResult r = jobs();
    // An HTTP error is still a complete transfer, so curl reports success and only the status
    // tells.
    EXPECT_EQ(r.curl, CURLE_OK);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body.find("0,5,csv"), std::string::npos);
    EXPECT_EQ(sim->requestLog().back().status, 404);
    // -1 marks a reply that carried no result code of the service.
    EXPECT_EQ(sim->requestLog().back().resultCode, -1);
    sim->clearFaults();
    EXPECT_EQ(jobs().body, clean);
}

TEST_F(SimFaults, ForcedResultCodeKeepsTheHeaderShape) {
    set([](velksim::Faults& f) { f.resultCode = 11; });
    // The forced code empties the list but keeps each action's number of fields: four for the job
    // list, three for the target systems below.
    EXPECT_EQ(jobs().body, "11,0,csv,0\r\n");
    EXPECT_EQ(get(actionUrl(*sim, "gettargetsystems", {{"doctype", "csv"}, {"product", "17"}})).body, "11,0,0\r\n");
    EXPECT_EQ(get(sim->baseUrl() + velksim::kProbePath).status, 200);  // not a service action
}

// Each row derives its expected body from the clean one, so the table need not repeat the
// scenario's text. A cut larger than the body must give an empty body.
TEST_F(SimFaults, BodyShapes) {
    struct Case {
        const char* name;
        void (*change)(velksim::Faults&);
        std::string (*expect)(const std::string& clean);
    } cases[] = {
        {"one field header", [](velksim::Faults& f) { f.oneFieldHeader = true; },
         [](const std::string& c) { return "0" + c.substr(c.find("\r\n")); }},
        {"LF only", [](velksim::Faults& f) { f.lfOnly = true; },
         [](const std::string& c) {
             std::string out;
             for (char ch : c)
                 if (ch != '\r') out += ch;
             return out;
         }},
        {"cut short", [](velksim::Faults& f) { f.cutBody = 2; },
         [](const std::string& c) { return c.substr(0, c.size() - 2); }},
        {"cut to nothing", [](velksim::Faults& f) { f.cutBody = 1u << 20; },
         [](const std::string&) { return std::string(); }},
        {"closed early without length", [](velksim::Faults& f) { f.closeEarly = true; },
         [](const std::string& c) { return c.substr(0, c.size() / 2); }},
        {"trickled", [](velksim::Faults& f) { f.trickleMs = 1; }, [](const std::string& c) { return c; }},
        {"one field and LF only", [](velksim::Faults& f) { f.oneFieldHeader = f.lfOnly = true; },
         [](const std::string& c) {
             // The header is replaced while the CRs are still there, because the search needs
             // "\r\n". "0,5,csv,3\r\n" becomes "0\r\n" and then "0\n".
             std::string out = "0" + c.substr(c.find("\r\n"));
             std::string lf;
             for (char ch : out)
                 if (ch != '\r') lf += ch;
             return lf;
         }},
    };
    for (const auto& c : cases) {
        set(c.change);
        HttpResult r = jobs();
        // This holds for the early close too: with no length announced, the closed connection
        // simply counts as the end of the body. DroppedConnectionMidReply shows the other case.
        EXPECT_EQ(r.curl, CURLE_OK) << c.name;
        EXPECT_EQ(r.status, 200) << c.name;
        EXPECT_EQ(r.body, c.expect(clean)) << c.name;
    }
}

TEST_F(SimFaults, GarbageReplacesTheBodyWithTheSameRandomBytesEveryTime) {
    set([](velksim::Faults& f) { f.garbageBytes = 1 << 20; });
    const HttpResult first = jobs();
    EXPECT_EQ(first.status, 200);
    ASSERT_EQ(first.body.size(), 1u << 20);
    EXPECT_NE(first.body.compare(0, 2, "0,"), 0);
    // The same bytes come back for each request, so a client's failure on garbage can be repeated.
    EXPECT_EQ(jobs().body, first.body);
    // Zero bytes must survive the whole way, so the body has to be handled by its length and not
    // as a C string.
    EXPECT_NE(first.body.find('\0'), std::string::npos);

    set([](velksim::Faults& f) {
        f.garbageBytes = 1 << 20;
        f.garbageAfterHeader = true;
    });
    const std::string headed = jobs().body;
    // For "0,5,csv,3\r\n" the search gives 9, and the 2 more keep the line end in the header.
    const std::string header = clean.substr(0, clean.find("\r\n") + 2);
    // The garbage after the header is the same as without one, so the header does not shift the
    // random sequence.
    EXPECT_EQ(headed, header + first.body);
    sim->clearFaults();
    EXPECT_EQ(jobs().body, clean);
}

TEST_F(SimFaults, PaddingAddsFillerLinesOfTheRequestedSize) {
    set([](velksim::Faults& f) { f.padBytes = 80 * 40000; });
    HttpResult r = jobs();
    ASSERT_EQ(r.curl, CURLE_OK);
    // 80 * 40000 is 3,200,000 bytes, which makes 40,000 lines of 78 x and a line end.
    EXPECT_EQ(r.body.size(), clean.size() + 80 * 40000);
    EXPECT_EQ(r.body.compare(0, clean.size(), clean), 0);
    EXPECT_EQ(r.body.substr(clean.size(), 80), std::string(78, 'x') + "\r\n");
    EXPECT_EQ(r.body.substr(r.body.size() - 80), std::string(78, 'x') + "\r\n");

    // The cut takes bytes off the filler first.
    set([](velksim::Faults& f) {
        f.padBytes = 100;
        f.cutBody = 30;
    });
    r = jobs();
    // Of 100 filler bytes a cut of 30 leaves 70, which ends inside the first line, before its line
    // end.
    EXPECT_EQ(r.body, clean + std::string(70, 'x'));
    set([](velksim::Faults& f) {
        f.padBytes = 90;
        f.cutBody = 2;
    });
    // 90 bytes are one full line of 80 and 10 more; the cut takes 2 of those and leaves 8.
    EXPECT_EQ(jobs().body, clean + std::string(78, 'x') + "\r\n" + std::string(8, 'x'));
    set([](velksim::Faults& f) {
        f.padBytes = 10;
        f.cutBody = 12;
    });
    // The cut of 12 uses up the 10 filler bytes and then takes 2 from the real list, its last line
    // end.
    EXPECT_EQ(jobs().body, clean.substr(0, clean.size() - 2));

    // Streamed: a size far beyond a client's cap costs the simulator no memory.
    set([](velksim::Faults& f) { f.padBytes = std::size_t(40) << 20; });
    r = jobs();
    ASSERT_EQ(r.curl, CURLE_OK);
    // 40 << 20 is 41,943,040 bytes, all of which must arrive.
    EXPECT_EQ(r.body.size(), clean.size() + (std::size_t(40) << 20));

    set([](velksim::Faults& f) {
        f.padBytes = 1000;
        f.dropMidReply = true;
    });
    r = jobs();
    EXPECT_EQ(r.curl, CURLE_PARTIAL_FILE);
    // The drop comes at half of the padded size, not half of the list, so padding is added before
    // the halfway point is worked out.
    EXPECT_EQ(r.body.size(), (clean.size() + 1000) / 2);
}

TEST_F(SimFaults, DroppedConnectionMidReply) {
    set([](velksim::Faults& f) { f.dropMidReply = true; });
    HttpResult r = jobs();
    // Curl can tell that the body is short because the reply had announced its full length.
    EXPECT_EQ(r.curl, CURLE_PARTIAL_FILE);
    EXPECT_EQ(r.body, clean.substr(0, clean.size() / 2));
    sim->clearFaults();
    EXPECT_EQ(jobs().body, clean);  // the server lives on
}

TEST_F(SimFaults, StallHoldsTheSecondHalfBack) {
    set([](velksim::Faults& f) { f.stallMs = 60000; });
    // The client gives up after 300 ms, long before the 60 s stall ends, yet it already holds the
    // first half.
    HttpResult r = jobs(300);
    EXPECT_EQ(r.curl, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(r.body, clean.substr(0, clean.size() / 2));
    set([](velksim::Faults& f) { f.stallMs = 20; });
    EXPECT_EQ(jobs().body, clean);
}

TEST_F(SimFaults, DelayHoldsTheWholeReplyBack) {
    set([](velksim::Faults& f) { f.delayMs = 60000; });
    HttpResult r = jobs(300);
    EXPECT_EQ(r.curl, CURLE_OPERATION_TIMEDOUT);
    // Unlike a stall, a delay lets no byte of the body out before it is over.
    EXPECT_TRUE(r.body.empty());
    set([](velksim::Faults& f) { f.delayMs = 20; });
    EXPECT_EQ(jobs().body, clean);
}

TEST_F(SimFaults, StopDoesNotWaitForADelayedReply) {
    set([](velksim::Faults& f) { f.delayMs = 3600000; });
    HttpResult r;
    // The request needs its own thread, since it blocks until stop() ends it.
    std::thread client([&] { r = jobs(120000); });
    // The fixture made request 1, so a count of 2 means this one has reached the simulator.
    // Stopping sooner might not meet a delayed reply at all.
    ASSERT_TRUE(velktest::waitFor([&] { return sim->requestCount() == 2; }));
    sim->stop();  // would hang for an hour if the delay did not give way
    // The thread writes r, so it may be read only after the join.
    client.join();
    EXPECT_FALSE(sim->running());
    // How the request fails is left open; it just must not pass for a good reply.
    EXPECT_NE(r.status, 200);
}

TEST_F(SimFaults, OnlyTheNamedActionAndOnlySoManyTimes) {
    velksim::Faults f;
    f.httpStatus = 500;
    f.onlyAction = "channelguide";
    f.times = 2;
    sim->setFaults(f);
    // A request for another action gets a normal reply and uses up none of the two turns.
    EXPECT_EQ(jobs().body, clean);
    EXPECT_EQ(guide().status, 500);
    // The count goes down with each faulted reply: 2, 1, and then the whole set is cleared.
    EXPECT_EQ(sim->faults().times, 1);
    EXPECT_EQ(guide().status, 500);
    EXPECT_EQ(guide().status, 200);
    EXPECT_FALSE(sim->faults().any());  // used up: cleared

    f.onlyAction = velksim::kProbePath;
    // A negative count never runs out. f is the test's own copy, so it still holds the status 500
    // although the simulator cleared its set.
    f.times = -1;
    sim->setFaults(f);
    EXPECT_EQ(get(sim->baseUrl() + velksim::kProbePath).status, 500);
    EXPECT_EQ(get(sim->baseUrl() + velksim::kProbePath).status, 500);
    EXPECT_EQ(guide().status, 200);
}

TEST_F(SimFaults, AFaultedJobListDoesNotCountAsSent) {
    // Edits the scenario of the running simulator; the other jobs keep deleteAfter at 0.
    sim->edit([](velksim::Scenario& s) { s.account("anna")->jobByUid("100002")->deleteAfter = 2; });
    // The fixture's clean list was the first one sent.
    set([](velksim::Faults& f) { f.httpStatus = 503; });
    EXPECT_EQ(jobs().status, 503);
    set([](velksim::Faults& f) { f.dropMidReply = true; });
    EXPECT_EQ(jobs().curl, CURLE_PARTIAL_FILE);
    sim->clearFaults();
    // Neither the 503 nor the broken transfer raised the count, so it still stands at the
    // fixture's one list.
    EXPECT_EQ(sim->scenario().account("anna")->jobListsSent, 1u);
    // This list brings the count to 2. The change shows only in the list after it, where the
    // second field goes from 5 to 6.
    EXPECT_EQ(jobs().firstLine(), "0,5,csv,3");  // the second list that arrived
    EXPECT_EQ(jobs().firstLine(), "0,6,csv,3");  // now with the web user's delete
}

TEST_F(SimFaults, ControlPathSwitchesFaultsAndChangesJobs) {
    const std::string control = sim->baseUrl() + velksim::kControlPath;
    EXPECT_EQ(get(control + "faults?status=503&action=getjobs&times=1").body, "ok\r\n");
    velksim::Faults f = sim->faults();
    EXPECT_EQ(f.httpStatus, 503);
    EXPECT_EQ(f.onlyAction, "getjobs");
    // Still 1, so the control request that set the fault did not use it up.
    EXPECT_EQ(f.times, 1);
    // Without "clear" the switches add up.
    get(control + "faults?lfonly=1");
    EXPECT_TRUE(sim->faults().lfOnly);
    EXPECT_EQ(sim->faults().httpStatus, 503);
    get(control + "faults?clear&cut=5");
    // "clear" empties the set before the rest of the query applies: the 503 is gone and the cut of
    // 5 is in force.
    EXPECT_EQ(sim->faults().httpStatus, 0);
    EXPECT_EQ(sim->faults().cutBody, 5u);
    HttpResult bad = get(control + "faults?bogus=1");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "unknown fault \"bogus\"\r\n");
    EXPECT_EQ(get(control + "faults?delay=soon").status, 400);
    EXPECT_EQ(sim->faults().cutBody, 5u);  // a refused change changes nothing
    EXPECT_EQ(get(control + "clear").body, "ok\r\n");
    EXPECT_FALSE(sim->faults().any());

    EXPECT_EQ(get(control + "job?account=anna&uid=100001&action=delete").body, "ok\r\n");
    // An unknown job gives 404, while a value the control path does not understand, such as
    // "stars" below, gives 400.
    EXPECT_EQ(get(control + "job?account=anna&uid=999&action=delete").status, 404);
    EXPECT_EQ(get(control + "bump?account=anna&what=channels").body, "ok\r\n");
    EXPECT_EQ(get(control + "bump?account=anna&what=stars").status, 400);
    HttpResult r = jobs();
    // The second field rises from 5 to 6, but the last stays 3, because the deleted job is still
    // sent, as a row marked delete.
    EXPECT_EQ(r.firstLine(), "0,6,csv,3");
    EXPECT_NE(r.body.find("\r\n100001,delete,"), std::string::npos);
    EXPECT_EQ(guide().firstLine(), "0,4,csv,2");

    // The reply holds the entries from before the clearing, so one request both reads and empties
    // the log.
    HttpResult log = get(control + "log?clear=1");
    EXPECT_NE(log.body.find("GET /cgi-bin/WebObjects/Guidex.woa/wa/getjobs?doctype=csv"), std::string::npos);
    EXPECT_NE(log.body.find(" 200 0\r\n"), std::string::npos);
    // Zero also shows that the log request did not enter itself after the clearing.
    EXPECT_EQ(sim->requestCount(), 0u);
    EXPECT_EQ(get(control + "nothing").status, 404);
}

// Calls the parser directly, without a simulator. An empty value turns a switch such as "onefield"
// on, but "times" needs a number. -1 is accepted for "code" and refused for "garbage".
TEST(SimFaultParse, KeysAndValues) {
    struct Case {
        const char* key;
        const char* value;
        bool ok;
    } cases[] = {
        {"delay", "250", true},   {"delay", "-5", false},  {"delay", "x", false},   {"status", "500", true},
        {"status", "1000", false}, {"code", "11", true},   {"code", "-1", true},    {"onefield", "", true},
        {"lfonly", "yes", true},  {"drop", "maybe", false}, {"cut", "3", true},     {"stall", "10", true},
        {"pad", "1048576", true}, {"close", "1", true}, {"trickle", "5", true}, {"trickle", "x", false},
        {"action", "getjobs", true}, {"times", "2", true}, {"times", "", false},
        {"garbage", "1048576", true}, {"garbage", "-1", false}, {"garbagehead", "on", true},
        {"colour", "red", false},
    };
    for (const auto& c : cases) {
        // A fresh set for each row, so no row depends on the one before.
        velksim::Faults f;
        std::string error;
        EXPECT_EQ(velksim::parseFault(c.key, c.value, f, &error), c.ok) << c.key << "=" << c.value;
        // The error text is filled exactly when the parser refuses, so callers can rely on having
        // a message.
        EXPECT_EQ(error.empty(), c.ok) << c.key << "=" << c.value << ": " << error;
    }
    // Several calls on one set add up, and the error pointer may be left out.
    velksim::Faults f;
    ASSERT_TRUE(velksim::parseFault("delay", "250", f));
    ASSERT_TRUE(velksim::parseFault("onefield", "", f));
    ASSERT_TRUE(velksim::parseFault("cut", "3", f));
    EXPECT_EQ(f.delayMs, 250);
    EXPECT_TRUE(f.oneFieldHeader);
    EXPECT_EQ(f.cutBody, 3u);
    EXPECT_TRUE(f.any());
    EXPECT_FALSE(velksim::Faults().any());
}

}  // namespace
