// The simulator object's life: ports, start and stop, edits while requests run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/tools/SimHttp.h"

namespace {

// Goes out as the access parameter. It has to fit the login and password that testScenario gives
// anna; the replies that start with 0 below depend on it.
const std::string kAnnaHash = "n55xBRatPvfScxnpMcI2qg==";

std::string jobsUrl(const velksim::ServiceSim& sim) {
    return simtest::actionUrl(sim, "getjobs",
                              {{"doctype", "csv"}, {"product", "17"}, {"initiator", "0"}, {"target", "x"},
                               {"account", "anna"}, {"access", kAnnaHash}, {"serial", "0"}});
}

TEST(SimServer, AddressesAndLifecycle) {
    velksim::ServiceSim sim(simtest::testScenario());
    EXPECT_FALSE(sim.running());
    ASSERT_TRUE(sim.start());
    EXPECT_TRUE(sim.running());
    EXPECT_GT(sim.port(), 0);
    EXPECT_EQ(sim.hostPort(), "127.0.0.1:" + std::to_string(sim.port()));
    EXPECT_EQ(sim.baseUrl(), "http://" + sim.hostPort());
    EXPECT_EQ(sim.serviceUrl(), sim.baseUrl() + "/cgi-bin/WebObjects/Guidex.woa/wa/");
    EXPECT_FALSE(sim.start());  // already serving

    // Another simulator cannot take the same port.
    velksim::ServiceSim other;
    EXPECT_FALSE(other.start(sim.port()));
    EXPECT_FALSE(other.running());

    const int port = sim.port();
    sim.stop();
    EXPECT_FALSE(sim.running());
    EXPECT_NE(simtest::get(jobsUrl(sim), 2000).curl, CURLE_OK);
    sim.stop();  // twice is harmless

    // Restart on the same port: the scenario and its serials are kept.
    ASSERT_TRUE(sim.start(port));
    EXPECT_EQ(sim.port(), port);
    // Status 0, list serial 5, the format, then the number of job rows.
    EXPECT_EQ(simtest::get(jobsUrl(sim)).firstLine(), "0,5,csv,3");
}

// No request is made between start and stop, so the server may still be coming up when it is told
// to end. Twenty rounds give a rare hang or crash a chance to show.
TEST(SimServer, StopRightAfterStartReturns) {
    for (int i = 0; i < 20; ++i) {
        velksim::ServiceSim sim;
        ASSERT_TRUE(sim.start());
        sim.stop();
    }
}

TEST(SimServer, ScenarioReplacedAndReadWhileServing) {
    velksim::ServiceSim sim;
    ASSERT_TRUE(sim.start());
    EXPECT_EQ(simtest::get(jobsUrl(sim)).firstLine(), "10,0,csv,0");  // the empty scenario knows nobody
    // No restart is needed: the next request already sees the new account.
    sim.setScenario(simtest::testScenario());
    EXPECT_EQ(simtest::get(jobsUrl(sim)).firstLine(), "0,5,csv,3");
    // The copy shows the run-time counter the list moved.
    velksim::Scenario seen = sim.scenario();
    EXPECT_EQ(seen.account("anna")->jobListsSent, 1u);
    EXPECT_EQ(seen.account("anna")->jobsSerial, 6u);  // job 100002 was deleted on the web site
}

// One thread edits the list while four clients fetch it. A reply built from a list that changed
// halfway would announce a row count that differs from its rows.
TEST(SimServer, RepliesStayWholeWhileJobsChange) {
    velksim::ServiceSim sim(simtest::testScenario());
    ASSERT_TRUE(sim.start());
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < 300; ++i) {
            velksim::Job j;
            j.uid = std::to_string(500000 + i);
            j.channelId = "1";
            j.start = simtest::referenceNow() + i * 60;
            j.end = j.start + 60;
            j.title = "Job " + std::to_string(i);
            sim.addJob("anna", j);
            // i / 2 names a job added earlier or just now: round 6 removes 500003, round 0 the one
            // it has just added. The list grows and shrinks during the run.
            if (i % 3 == 0) sim.removeJob("anna", std::to_string(500000 + i / 2));
        }
        done = true;
    });
    std::vector<std::thread> clients;
    std::atomic<int> bad{0}, seen{0};
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&] {
            // Goes on until the edits are over and at least 8 replies came in, so a fast editor
            // cannot leave the test without a sample.
            while (!done || seen < 8) {
                simtest::HttpResult r = simtest::get(jobsUrl(sim));
                ++seen;
                // The header's row count matches the rows that follow.
                int rows = 0, count = -1;
                std::size_t pos = 0, lines = 0;
                while ((pos = r.body.find("\r\n", pos)) != std::string::npos) {
                    ++lines;
                    pos += 2;
                }
                // The starred fields are read but not stored, so a good header gives exactly one
                // conversion.
                if (std::sscanf(r.body.c_str(), "%*d,%*u,csv,%d", &count) != 1) {
                    ++bad;
                    continue;
                }
                // Two line ends do not belong to jobs, the header's being one of them: a list of 3
                // has 5.
                rows = static_cast<int>(lines) - 2;
                if (rows != count) ++bad;
            }
        });
    }
    editor.join();
    for (auto& t : clients) t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GE(seen, 8);
}

}  // namespace
