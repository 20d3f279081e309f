// Folder change notification: writes are seen, a stop ends the wait, a removed folder is an
// error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/FileWatch.h"
#include "tests/support/TempRoot.h"

namespace {

TEST(FileWatchTest, MissingFolderOrFileCannotBeWatched) {
    velktest::TempRoot root;
    velk::FileWatch watch;
    std::string error;
    EXPECT_FALSE(watch.Open(root.file("missing"), velk::FileWatch::kLastWriteEvents, &error));
    // The message has to name the path that failed, not just say that opening did.
    EXPECT_NE(error.find("missing"), std::string::npos);
    std::ofstream(root.file("plain")) << "x";
    EXPECT_FALSE(watch.Open(root.file("plain"))) << "only folders";
    EXPECT_FALSE(watch.IsOpen());
    // A watch that is not open answers Error even with a wait of zero, so a caller can tell it
    // from a quiet folder, which gives Timeout.
    EXPECT_EQ(watch.Wait(0), velk::FileWatch::WaitResult::Error);
}

TEST(FileWatchTest, WritesAndRenamesIntoTheFolderAreSeen) {
    velktest::TempRoot root;
    velk::FileWatch watch;
    ASSERT_TRUE(watch.Open(root.path()));
    EXPECT_EQ(watch.Wait(0), velk::FileWatch::WaitResult::Timeout);

    std::ofstream(root.file("jobs.xml")) << "<jobs/>";
    std::vector<velk::FileWatchEvent> events;
    // The ten seconds are an upper bound for a slow machine; the wait ends as soon as the change
    // arrives.
    ASSERT_EQ(watch.Wait(10000, nullptr, &events), velk::FileWatch::WaitResult::Changed);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().name, "jobs.xml");

    // Drain, then a save through a temporary file and rename.
    while (watch.Wait(0) == velk::FileWatch::WaitResult::Changed) {
    }
    mkdir(root.file("sub").c_str(), 0755);
    std::ofstream(root.file("sub/tmp")) << "x";
    events.clear();
    // The temporary file was written in sub, outside the watched folder itself, so its final name
    // can only become known through the rename.
    ASSERT_EQ(std::rename(root.file("sub/tmp").c_str(), root.file("channels.xml").c_str()), 0);
    ASSERT_EQ(watch.Wait(10000, nullptr, &events), velk::FileWatch::WaitResult::Changed);
    bool sawRename = false;
    // The whole batch is searched because making sub may have queued an event ahead of the rename.
    for (const auto& e : events) sawRename |= e.name == "channels.xml";
    EXPECT_TRUE(sawRename);
}

TEST(FileWatchTest, SubfoldersAreNotWatched) {
    velktest::TempRoot root;
    // The subfolder is made before the watch opens, so its own creation cannot be what ends the
    // wait.
    mkdir(root.file("sub").c_str(), 0755);
    velk::FileWatch watch;
    ASSERT_TRUE(watch.Open(root.path()));
    std::ofstream(root.file("sub/deep.txt")) << "x";
    EXPECT_EQ(watch.Wait(50), velk::FileWatch::WaitResult::Timeout);
}

TEST(FileWatchTest, StopSignalEndsAWaitFromAnotherThread) {
    velktest::TempRoot root;
    velk::FileWatch watch;
    ASSERT_TRUE(watch.Open(root.path()));
    velk::StopSignal stop;
    EXPECT_FALSE(stop.IsSignaled());
    velk::FileWatch::WaitResult result = velk::FileWatch::WaitResult::Timeout;
    // With -1 there is no time limit, so the signal has to end the wait. It may come before or
    // after the thread enters Wait, and both orders must give Stopped. The result is read after
    // join, when the thread has finished writing it.
    std::thread waiter([&] { result = watch.Wait(-1, &stop); });
    stop.Signal();
    waiter.join();
    EXPECT_EQ(result, velk::FileWatch::WaitResult::Stopped);
    EXPECT_TRUE(stop.IsSignaled());
}

TEST(FileWatchTest, RemovedFolderEndsTheWatchWithAnError) {
    velktest::TempRoot root;
    const std::string folder = root.file("watched");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    velk::FileWatch watch;
    ASSERT_TRUE(watch.Open(folder));
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    velk::FileWatch::WaitResult r;
    // The removal may first show up as a change, so changes are skipped until something else
    // comes. A Timeout would also leave the loop and then fail the check below.
    do {
        r = watch.Wait(10000);
    } while (r == velk::FileWatch::WaitResult::Changed);
    EXPECT_EQ(r, velk::FileWatch::WaitResult::Error);
}

}  // namespace
