// Sessions: opening, closing, workers that do not start or do not end in time.
#include "tests/pvrapi/VorlexTestSupport.h"

using namespace vtest;

namespace {

using VorlexSession = VorlexTest;

TEST_F(VorlexSession, OpenCloseAndCloseTwice) {
    uint32_t h = 0;
    ASSERT_EQ(VORLEX_OK, VorlexOpen(&h));
    EXPECT_NE(0u, h);
    EXPECT_EQ(VORLEX_OK, VorlexClose(h));
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexClose(h));
    int32_t cursor = 0;
    VorlexChannel c = ChannelRecord();
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexGetFirstChannel(h, &cursor, &c));
}

TEST_F(VorlexSession, SessionsAreIndependent) {
    Session a, b;
    ASSERT_EQ(VORLEX_OK, a.result());
    ASSERT_EQ(VORLEX_OK, b.result());
    EXPECT_NE(a.h(), b.h());
    int32_t ca = 0, cb = 0;
    VorlexChannel x = ChannelRecord(), y = ChannelRecord();
    ASSERT_EQ(VORLEX_OK, VorlexGetFirstChannel(a.h(), &ca, &x));
    ASSERT_EQ(VORLEX_OK, VorlexGetNextChannel(a.h(), &ca, &x));
    ASSERT_EQ(VORLEX_OK, VorlexGetFirstChannel(b.h(), &cb, &y));
    EXPECT_EQ(2, x.chNumber);
    EXPECT_EQ(1, y.chNumber);
    EXPECT_EQ(VORLEX_OK, a.Close());
    // b still works after a is gone.
    ASSERT_EQ(VORLEX_OK, VorlexGetNextChannel(b.h(), &cb, &y));
    EXPECT_EQ(2, y.chNumber);
}

TEST_F(VorlexSession, EngineRefusingToStartGives103AndLaterOpenWorks) {
    Fault("refuseStart", "1");
    uint32_t h = 0;
    EXPECT_EQ(VORLEX_ERR_LOAD, VorlexOpen(&h));
    // The handle was stored before the outcome was known, but it names no session.
    EXPECT_NE(0u, h);
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexClose(h));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexXVRIsRecording(h));
    Fault("refuseStart", "0");
    Session s;
    EXPECT_EQ(VORLEX_OK, s.result());
}

TEST_F(VorlexSession, WorkerThatNeverReportsIsAbandonedAndLaterOpenWorks) {
    TimeScale scale("0.02");  // start limit 600 ms
    Fault("startDelayMs", "2000");
    uint32_t h = 0;
    EXPECT_EQ(VORLEX_ERR_LOAD, VorlexOpen(&h));
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexXVRIsRecording(h));
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexClose(h));
    Fault("startDelayMs", "0");
    Session s;
    ASSERT_EQ(VORLEX_OK, s.result());
    EXPECT_NE(h, s.h());  // the abandoned worker still runs, so its id is not reused
    EXPECT_EQ(VORLEX_OK, VorlexXVRIsRecording(s.h()));
}

TEST_F(VorlexSession, WorkerBusyAtCloseIsAbandonedNotKilled) {
    TimeScale scale("0.02");  // request 300 ms, end 60 ms
    Session s;
    ASSERT_EQ(VORLEX_OK, s.result());
    Fault("slowMs", "1500");
    uint64_t space = 7;
    // The caller gives up while the worker is still inside the engine call ...
    EXPECT_EQ(VORLEX_ERR_FAILED, VorlexGetDiskSpaceLeft(s.h(), &space));
    EXPECT_EQ(7u, space);
    // ... so the worker cannot end within its limit: abandoned, the session is gone anyway.
    EXPECT_EQ(VORLEX_ERR_FAILED, s.Close());
    EXPECT_EQ(VORLEX_ERR_INVALID_ID, VorlexXVRIsRecording(s.h()));
    Fault("slowMs", "0");
    Session again;
    ASSERT_EQ(VORLEX_OK, again.result());
    EXPECT_EQ(VORLEX_OK, VorlexXVRIsRecording(again.h()));
    EXPECT_EQ(7u, space);
}

}  // namespace
