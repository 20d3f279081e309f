/*
 * Checks the process-wide message sink and the loop that serves it. The free functions hand their
 * message to the AppMessageLoop last given to SetAppMessageSink: a send waits for the handler's
 * result, a post just queues. The handler runs on the thread that calls run or processPending.
 * Since the sink is shared by the whole process, the tests that install a loop take it out again
 * before they end.
 */
#include "platform/MessageSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/TempRoot.h"

TEST(MessageSink, WithoutASinkNothingIsSent) {
    SetAppMessageSink(nullptr);
    EXPECT_EQ(SendAppMessage(WM_SYNC_FINISHED, 1, 2), 0);
    EXPECT_FALSE(PostAppMessage(WM_SYNC_FINISHED));
    EXPECT_FALSE(SetAppTimer(WM_TIMER_SYNC, 10));
}

TEST(MessageSink, MessageNumbersAreFixed) {
    // The numbers are written out so that a change to a constant fails here, even if the code
    // using it still agrees with itself.
    EXPECT_EQ(WM_USER, 1024u);
    EXPECT_EQ(WM_TRAY_NOTIFY, 1025u);
    EXPECT_EQ(WM_TIMER_SYNC, 1027u);
    EXPECT_EQ(WM_SYNC_FINISHED, 1125u);
    EXPECT_EQ(WM_RESTART_SCHEDULER, 1127u);
    EXPECT_EQ(WM_QUERY_UNSAVED, 1128u);
    EXPECT_EQ(WM_BROWSER_CLOSED, 1129u);
}

TEST(MessageSink, SendWaitsForTheLoopThreadAndReturnsItsResult) {
    std::thread::id handledOn;
    auto loop = std::make_shared<AppMessageLoop>([&](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
        handledOn = std::this_thread::get_id();
        if (msg == WM_USER) return -1;
        return static_cast<intptr_t>(msg) + static_cast<intptr_t>(w) + l;
    });
    SetAppMessageSink(loop);
    std::thread looper([&] { loop->run(); });
    // The looper may not have reached run yet; the message then waits in the queue. The handler
    // adds up number and parameters, 1128 + 2 + 3 = 1133.
    intptr_t r = SendAppMessage(WM_QUERY_UNSAVED, 2, 3);
    EXPECT_EQ(r, 1128 + 5);
    EXPECT_EQ(handledOn, looper.get_id());
    // Without quit the run call would not return and the join would hang.
    loop->quit();
    looper.join();
    SetAppMessageSink(nullptr);
}

TEST(MessageSink, PostQueuesInOrderAndSendOnTheLoopThreadRunsAtOnce) {
    std::vector<uint32_t> seen;
    // Declared before it is assigned, so that the handler can capture it by reference and send
    // through its own loop.
    std::shared_ptr<AppMessageLoop> loop;
    loop = std::make_shared<AppMessageLoop>([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        seen.push_back(msg);
        if (msg == WM_SYNC_FINISHED) {
            // This send comes from inside the handler. Queuing it and waiting would block the one
            // thread that could serve it, so it has to run at once.
            EXPECT_EQ(loop->send(WM_BROWSER_CLOSED, 0, 0), 0);
        }
        return 0;
    });
    SetAppMessageSink(loop);
    EXPECT_TRUE(PostAppMessage(WM_TIMER_SYNC));
    EXPECT_TRUE(PostAppMessage(WM_SYNC_FINISHED));
    EXPECT_TRUE(seen.empty()) << "posting does not run the handler";
    // The 2 counts the queued messages; the nested send is not among them, though it appears in
    // seen as a third entry.
    EXPECT_EQ(loop->processPending(), 2);
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_TIMER_SYNC, WM_SYNC_FINISHED, WM_BROWSER_CLOSED}));
    SetAppMessageSink(nullptr);
}

TEST(MessageSink, WaitingSenderIsReleasedWhenTheLoopCloses) {
    auto loop = std::make_shared<AppMessageLoop>([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 7; });
    SetAppMessageSink(loop);
    std::atomic<bool> returned{false};
    // Starts at -1, and the handler would give 7, so a 0 at the end can only come from a send that
    // was released unhandled.
    intptr_t result = -1;
    std::thread sender([&] {
        result = SendAppMessage(WM_TIMER_SYNC);
        returned = true;
    });
    // Nobody runs the loop: the sender waits until shut-down closes it.
    ASSERT_TRUE(velktest::waitFor([&] { return loop->queued() == 1; }));
    EXPECT_FALSE(returned);
    SetAppMessageSink(nullptr);
    loop->close();
    sender.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(result, 0) << "never handled";
    // Once closed, the loop refuses new work instead of queuing it or letting a sender wait.
    EXPECT_FALSE(loop->post(WM_TIMER_SYNC, 0, 0));
    EXPECT_EQ(loop->send(WM_TIMER_SYNC, 0, 0), 0);
}
