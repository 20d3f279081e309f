// The shared log: line format, registration, the size cap and writers in several threads and
// processes at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "sync/GuidexLogger.h"
#include "tests/support/TempRoot.h"

namespace {

// Log lines are written through a CGuidexLogger or the free GuidexLog functions, and the file is
// then read back byte by byte. Constructing a logger registers it for the whole process and
// destroying it ends that, so the tests keep loggers in narrow scopes and depend on none being
// left over. The LoggerTest fixture gives each test its own folder and log path and sets the zone
// to UTC, while a manual clock fixes the stamp where exact text is compared. The concurrency tests
// split the file with crlfLines and match each line against one pattern, which exposes torn or
// mixed lines. The last test counts open descriptors to see which file the logger holds.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content but keeps an existing file's inode, so a logger that already has the
// file open is still on the same file.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Splits at CR LF; every line must end with one.
std::vector<std::string> crlfLines(const std::string& content, bool* wellTerminated) {
    std::vector<std::string> lines;
    size_t at = 0;
    *wellTerminated = true;
    // Empty content gives no lines and counts as well terminated.
    while (at < content.size()) {
        size_t end = content.find("\r\n", at);
        if (end == std::string::npos) {
            *wellTerminated = false;
            // The unterminated rest is still returned: "a\r\nb" gives "a" and "b" with the flag
            // false.
            lines.push_back(content.substr(at));
            break;
        }
        lines.push_back(content.substr(at, end - at));
        // Skips both bytes of the pair. After a final CR LF this equals the size, so no empty line
        // is added at the end.
        at = end + 2;
    }
    return lines;
}

// The zone belongs to the whole process, so the fixture must put it back for the tests that
// follow.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is copied before setenv replaces it. hadTz_ tells an unset TZ from an
        // empty one, which TearDown has to restore differently.
        if (const char* tz = std::getenv("TZ")) oldTz_ = tz, hadTz_ = true;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ before local times are formed.
        tzset();
        path_ = root_.file("velkforPC.log");
    }
    void TearDown() override {
        if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    velktest::TempRoot root_;
    std::string path_;
    std::string oldTz_;
    bool hadTz_ = false;
};

// 2005-04-16 11:13:13 UTC
constexpr time_t kStamp = 1113649993;

TEST_F(LoggerTest, LineFormatOfNormalAndErrorLines) {
    velk::ManualClock clock(kStamp);
    // Declared after the clock it refers to, so it is destroyed first and the clock outlives its
    // use.
    velk::ScopedClock useIt(clock);
    CGuidexLogger logger(path_.c_str());
    EXPECT_EQ(logger.IsLoggingEnabled(), 1);
    GuidexLog(0, "Guidex: sync %s with %d jobs", "jobs", 3);
    GuidexLog(1, "x");
    GuidexLog(7, "any level but 0 is an error");
    // A line break at the end of the message is kept and CR LF still follows, hence "\n\r\n" in
    // the expected text.
    GuidexLog(0, "sync joblist successful -> no new data\n");
    // An empty message still makes a record: the stamp, one blank and CR LF.
    logger.Log(0, "");
    EXPECT_EQ(readFile(path_),
              "2005-04-16 11:13:13 Guidex: sync jobs with 3 jobs\r\n"
              "2005-04-16 11:13:13 ERROR:x\r\n"
              "2005-04-16 11:13:13 ERROR:any level but 0 is an error\r\n"
              "2005-04-16 11:13:13 sync joblist successful -> no new data\n\r\n"
              "2005-04-16 11:13:13 \r\n");
}

TEST_F(LoggerTest, ControlBytesFromOutsideCannotForgeLines) {
    velk::ManualClock clock(kStamp);
    velk::ScopedClock useIt(clock);
    CGuidexLogger logger(path_.c_str());
    // What comes out: control bytes appear as \xNN, while a tab, Latin-1 bytes and one final LF
    // stay as they are. CR LF also stays when at least four blanks follow, as in "indented"; with
    // three blanks it is escaped. The NUL case gives its length, 8, because a plain literal would
    // end at the NUL.
    const struct {
        std::string message;
        std::string written;
    } cases[] = {
        {"title A\n2005-04-16 11:13:13 ERROR:forged", "title A\\x0A2005-04-16 11:13:13 ERROR:forged"},
        {"CR\r alone", "CR\\x0D alone"},
        {"\x1B[2J\x1B]0;title\x07 terminal", "\\x1B[2J\\x1B]0;title\\x07 terminal"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7F and tab\tstay", "del\\x7F and tab\tstay"},
        {"two at the end\n\n", "two at the end\\x0A\n"},
        {"Latin-1 \xE4\xF6\xFC stays", "Latin-1 \xE4\xF6\xFC stays"},
        {"indented\r\n    continuation\r\nnot\r\n   three", "indented\r\n    continuation\\x0D\\x0Anot\\x0D\\x0A   three"},
    };
    // The string goes to Log directly; formatting it with "%s" would stop at the NUL byte.
    for (const auto& c : cases) logger.Log(1, c.message);
    bool terminated = false;
    std::vector<std::string> lines = crlfLines(readFile(path_), &terminated);
    EXPECT_TRUE(terminated);
    // A continuation line belongs to the record above it.
    for (size_t i = 1; i < lines.size();) {
        if (lines[i].compare(0, 4, "    ") == 0) {
            // Puts back the CR LF that the split took out, so the joined text can be compared with
            // `written`.
            lines[i - 1] += "\r\n" + lines[i];
            // i stays where it is, because the next line has moved into this place and may be a
            // continuation as well.
            lines.erase(lines.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    // Must stop the test on a mismatch, since the loop pairs lines[i] with cases[i].
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], "2005-04-16 11:13:13 ERROR:" + cases[i].written) << i;
        // Takes away what is allowed before looking for raw control bytes: first the one final LF,
        // then the CR LF of each continuation line, leaving its blanks.
        std::string body = lines[i].substr(0, lines[i].size() - (cases[i].written.back() == '\n' ? 1 : 0));
        for (size_t at; (at = body.find("\r\n    ")) != std::string::npos;) body.erase(at, 2);
        // The length 4 brings the NUL into the set of bytes searched for.
        EXPECT_EQ(body.find_first_of(std::string("\r\n\x1B\0", 4)), std::string::npos) << i;
    }
}

// Berlin is on summer time at this date, two hours ahead of UTC, so 11:13:13 becomes 13:13:13.
// TearDown undoes the zone.
TEST_F(LoggerTest, StampIsLocalTime) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    velk::ManualClock clock(kStamp);
    velk::ScopedClock useIt(clock);
    CGuidexLogger logger(path_.c_str());
    GuidexLog(0, "a");
    EXPECT_EQ(readFile(path_), "2005-04-16 13:13:13 a\r\n");
}

TEST_F(LoggerTest, LongMessagesAreNotCut) {
    CGuidexLogger logger(path_.c_str());
    const std::string big(10000, 'm');
    GuidexLog(0, "%s", big.c_str());
    // Finding the full text directly before CR LF shows that nothing was dropped at its end.
    EXPECT_NE(readFile(path_).find(big + "\r\n"), std::string::npos);
}

TEST_F(LoggerTest, NoLoggerMeansNoEffect) {
    // Holds only if earlier tests left no logger registered, which is why loggers here live in
    // local scopes.
    EXPECT_EQ(GuidexGetLogger(), nullptr);
    GuidexLog(1, "nobody listens");
    GuidexLogEnabled(1);
    {
        CGuidexLogger logger(path_.c_str());
        EXPECT_EQ(GuidexGetLogger(), &logger);
        GuidexLog(0, "while alive");
    }
    EXPECT_EQ(GuidexGetLogger(), nullptr);
    GuidexLog(0, "after it is gone");
    const std::string content = readFile(path_);
    EXPECT_NE(content.find("while alive"), std::string::npos);
    EXPECT_EQ(content.find("after it is gone"), std::string::npos);
}

TEST_F(LoggerTest, SwitchingOffAndOn) {
    CGuidexLogger logger(path_.c_str());
    // The free function switches the registered logger, as the member call below confirms.
    GuidexLogEnabled(0);
    EXPECT_EQ(logger.IsLoggingEnabled(), 0);
    GuidexLog(0, "hidden");
    GuidexLogEnabled(1);
    GuidexLog(0, "shown");
    const std::string content = readFile(path_);
    EXPECT_EQ(content.find("hidden"), std::string::npos);
    EXPECT_NE(content.find("shown"), std::string::npos);
}

TEST_F(LoggerTest, UnopenableFileDisablesAndTellsThePreviousLogger) {
    CGuidexLogger first(path_.c_str());
    // The folder does not exist, so the file cannot be opened. The message about it must land in
    // the log of `first`, which was registered until then.
    const std::string bad = root_.file("missing-folder/velkforPC.log");
    {
        CGuidexLogger second(bad.c_str());
        EXPECT_EQ(second.IsLoggingEnabled(), 0);
        EXPECT_EQ(GuidexGetLogger(), &second) << "the newest logger is registered";
        GuidexLog(0, "lost");
        // Switching logging on does not open the file; the next line is dropped as well.
        second.SetLoggingEnabled(1);
        GuidexLog(0, "lost too: still no file");
    }
    // `first` is still alive, yet the registration does not return to it when `second` goes.
    EXPECT_EQ(GuidexGetLogger(), nullptr);
    EXPECT_FALSE(exists(bad));
    EXPECT_NE(readFile(path_).find(" ERROR:Could not open file at path: " + bad + " !\n\r\n"),
              std::string::npos);
}

TEST_F(LoggerTest, LogMsgGoesThroughTheRegisteredLogger) {
    const std::string other = root_.file("other.log");
    CGuidexLogger a(other.c_str());
    CGuidexLogger b(path_.c_str());
    // Called on `a` but written by `b`, since the logger constructed last is the registered one.
    a.LogMsg(1, "via %s", "a");
    EXPECT_NE(readFile(path_).find("ERROR:via a"), std::string::npos);
    EXPECT_EQ(readFile(other), "");
}

TEST_F(LoggerTest, LogFileIsCreatedWithTheDataFileMode) {
    CGuidexLogger logger(path_.c_str());
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(LoggerTest, SixthLineCutsAnOversizedFileToItsNewestLines) {
    std::string old;
    // Stops at the first size of 600000 or more, above the 500000 cap checked below.
    for (int i = 0; old.size() < 600000; ++i) old += "2005-04-16 11:13:13 old line " + std::to_string(i) + "\r\n";
    writeFile(path_, old);
    CGuidexLogger logger(path_.c_str());
    EXPECT_EQ(logger.MaxFileSize(), 500000u);
    for (int i = 1; i <= 5; ++i) GuidexLog(0, "new %d", i);
    const std::string beforeCut = readFile(path_);
    ASSERT_GT(beforeCut.size(), 600000u) << "five lines only append";
    GuidexLog(0, "new 6");
    const std::string after = readFile(path_);
    // The search starts three bytes before the end to pass over the final CR LF. It finds the pair
    // before it, and two bytes further the last line begins.
    const std::string sixth = after.substr(after.rfind("\r\n", after.size() - 3) + 2);
    EXPECT_NE(sixth.find(" new 6\r\n"), std::string::npos);
    const std::string kept = after.substr(0, after.size() - sixth.size());
    // The cut goes back from 1024 bytes before the end to the start of a line. An old line has at
    // most 36 bytes here, so the kept part exceeds 1024 by less than the 64 allowed.
    EXPECT_GT(kept.size(), 1024u);
    EXPECT_LT(kept.size(), 1024u + 64u);
    // Compared with the file as it was after five lines, so the cut is shown to happen before the
    // sixth line is added.
    EXPECT_EQ(beforeCut.compare(beforeCut.size() - kept.size(), kept.size(), kept), 0)
        << "the kept text is the old end";
    EXPECT_EQ(beforeCut.substr(beforeCut.size() - kept.size() - 2, 2), "\r\n") << "cut at a line boundary";
    EXPECT_EQ(kept.substr(0, 5), "2005-");
}

TEST_F(LoggerTest, SmallFilesAndFilesBelowTheCapStay) {
    CGuidexLogger logger(path_.c_str());
    // The file is over this cap at 902 bytes, but 1024 bytes would be kept anyway, so it stays
    // whole.
    logger.SetMaxFileSize(100);
    writeFile(path_, std::string(900, 'a') + "\r\n");
    logger.CheckCurrentFileSize();
    EXPECT_EQ(readFile(path_).size(), 902u) << "at most 1024 bytes are never cut";
    logger.SetMaxFileSize(5000);
    writeFile(path_, std::string(4000, 'b'));
    // Calling the check directly avoids having to write six lines first.
    logger.CheckCurrentFileSize();
    EXPECT_EQ(readFile(path_).size(), 4000u);
}

TEST_F(LoggerTest, CutWithoutAnyLineBreakStartsAt1024BeforeTheEnd) {
    CGuidexLogger logger(path_.c_str());
    logger.SetMaxFileSize(1000);
    std::string content;
    // The running alphabet makes a cut that is off by a byte visible, which one repeated letter
    // would not.
    for (int i = 0; i < 3000; ++i) content.push_back(static_cast<char>('a' + i % 26));
    writeFile(path_, content);
    logger.CheckCurrentFileSize();
    EXPECT_EQ(readFile(path_), content.substr(content.size() - 1024));
}

TEST_F(LoggerTest, CutNeverSplitsACarriageReturnFromItsLineFeed) {
    CGuidexLogger logger(path_.c_str());
    logger.SetMaxFileSize(1000);
    // The byte 1024 before the end is the CR of a CR LF pair.
    std::string content = std::string(2000, 'x') + "\r\n" + std::string(1022, 'y');
    writeFile(path_, content);
    logger.CheckCurrentFileSize();
    // The file has 3024 bytes, so 1024 before the end is offset 2000, the CR. Starting there would
    // leave an empty line and starting at 2001 a lone LF; the kept text starts at 2002.
    EXPECT_EQ(readFile(path_), std::string(1022, 'y'));
}

TEST_F(LoggerTest, MistypedHiveLinesAreLoggedWithTheirLineNumber) {
    CGuidexLogger logger(path_.c_str());
    ASSERT_TRUE(VelkMakeDirs(VelkMachineHiveDir()));
    // Written while the logger is alive and before the key is opened, so that reading the hive can
    // report its third line to the log.
    writeFile(VelkMachineHiveFile(),
              "[Software\\\\velkforPC\\\\velkweb]\n\"login\"=\"alice\"\nthis line is broken\n");
    HKEY key = nullptr;
    // The key still opens: one broken line does not spoil the entries before it.
    ASSERT_EQ(VelkRegOpenKey(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\velkweb", KEY_READ, &key), ERROR_SUCCESS);
    VelkRegCloseKey(key);
    const std::string content = readFile(path_);
    EXPECT_NE(content.find(" ERROR:"), std::string::npos) << content;
    EXPECT_NE(content.find(":3"), std::string::npos) << content;
}

// The forty letters are the alphabet plus "a" to "n", the tail each writer appends. A line cut
// short or mixed with another does not match.
std::regex lineShape() {
    return std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (ERROR:)?w\d+ n\d+ [a-z]{40}$)");
}

TEST_F(LoggerTest, ThreadsNeverMixLinesAndLoseNone) {
    CGuidexLogger logger(path_.c_str());
    // 3200 lines of about 70 bytes stay far below this cap, so no cut can take a line away.
    logger.SetMaxFileSize(100000000);
    const int kThreads = 8, kLines = 400;
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([w] {
            for (int n = 0; n < kLines; ++n)
                GuidexLog(n % 2, "w%d n%d %s", w, n, "abcdefghijklmnopqrstuvwxyzabcdefghijklmn");
        });
    for (auto& t : threads) t.join();
    bool terminated = false;
    auto lines = crlfLines(readFile(path_), &terminated);
    EXPECT_TRUE(terminated);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::set<std::string> seen;
    const std::regex shape = lineShape();
    for (const auto& l : lines) {
        ASSERT_TRUE(std::regex_match(l, shape)) << l;
        // Drops the 20 characters of stamp and blank. What remains names writer and line number,
        // so a line written twice would make the set smaller than the list.
        seen.insert(l.substr(20));
    }
    EXPECT_EQ(seen.size(), lines.size());
}

TEST_F(LoggerTest, ProcessesAndThreadsCuttingAtOnceKeepWholeLines) {
    // Several processes, each with its own logger and threads, under a small cap so that
    // cuts happen all the time while others append.
    const int kProcesses = 4, kThreads = 3, kLines = 300;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Made after the fork, so each child opens the log for itself and does not share the
            // parent's descriptor.
            CGuidexLogger logger(path_.c_str());
            // The children write about 250000 bytes together, so the file must be cut many times.
            logger.SetMaxFileSize(8000);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([p, t] {
                    // p * 10 + t gives each thread its own number, such as 21 for thread 1 of
                    // process 2.
                    for (int n = 0; n < kLines; ++n)
                        GuidexLog(0, "w%d n%d %s", p * 10 + t, n, "abcdefghijklmnopqrstuvwxyzabcdefghijklmn");
                });
            for (auto& th : threads) th.join();
            // Leaves without running destructors or exit handlers, so the child does not tear down
            // the fixture the parent still uses.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string content = readFile(path_);
    bool terminated = false;
    auto lines = crlfLines(content, &terminated);
    EXPECT_TRUE(terminated);
    // The file may pass the cap between two cuts; the bound is 24384 bytes, about a tenth of what
    // was written.
    EXPECT_LT(content.size(), 8000u + 1024u * 16) << "the cap holds";
    ASSERT_FALSE(lines.empty());
    const std::regex shape = lineShape();
    // Cuts drop old lines on purpose, so only the shape is checked here and not the number.
    for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, shape)) << "[" << l << "]";
}

TEST_F(LoggerTest, ProcessesWithoutCapLoseNoLine) {
    const int kProcesses = 4, kLines = 500;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CGuidexLogger logger(path_.c_str());
            // With cuts out of the way the count must be exact: 4 processes times 500 lines make
            // 2000.
            logger.SetMaxFileSize(100000000);
            for (int n = 0; n < kLines; ++n)
                GuidexLog(1, "w%d n%d %s", p, n, "abcdefghijklmnopqrstuvwxyzabcdefghijklmn");
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    bool terminated = false;
    auto lines = crlfLines(readFile(path_), &terminated);
    EXPECT_TRUE(terminated);
    EXPECT_EQ(lines.size(), static_cast<size_t>(kProcesses * kLines));
    const std::regex shape = lineShape();
    for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, shape)) << l;
}

}  // namespace

namespace {

// Descriptors of this process open on the file at `path` (by its inode).
int openDescriptorsOn(const std::string& path) {
    struct stat want {};
    // With nothing at the path there is no inode to compare, and the count is 0.
    if (stat(path.c_str(), &want) != 0) return 0;
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat st {};
        // Device and inode identify the file whatever its name is now, so a descriptor is still
        // recognised after a rename. fstat fails for numbers that are not open.
        if (fstat(fd, &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) ++count;
    }
    return count;
}

}  // namespace

// Lines of one run share one open file; a log removed or rotated away between lines is
// started anew at its path, so no line goes to a file nobody sees.
TEST_F(LoggerTest, TheLogStaysOpenBetweenLinesAndFollowsItsPath) {
    // Held by pointer so that the test can end the logger before the last descriptor count.
    auto logger = std::make_unique<CGuidexLogger>(path_.c_str());
    for (int i = 0; i < 20; ++i) GuidexLog(0, "line %d", i);
    EXPECT_EQ(openDescriptorsOn(path_), 1);

    // The rename keeps the inode, so a descriptor left open would go on writing to the ".1" file.
    // The next line has to notice this and start a file at the old path.
    ASSERT_EQ(rename(path_.c_str(), (path_ + ".1").c_str()), 0);
    GuidexLog(0, "after the rotation");
    EXPECT_NE(readFile(path_).find(" after the rotation\r\n"), std::string::npos);
    EXPECT_EQ(readFile(path_ + ".1").find("after the rotation"), std::string::npos);
    EXPECT_EQ(openDescriptorsOn(path_ + ".1"), 0) << "the rotated file is let go";

    // An unlinked file lives on while it is open, so a write to the old descriptor would succeed
    // and be lost.
    ASSERT_EQ(unlink(path_.c_str()), 0);
    GuidexLog(1, "after the removal");
    EXPECT_NE(readFile(path_).find(" ERROR:after the removal\r\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "made again as a data file";

    logger.reset();
    EXPECT_EQ(openDescriptorsOn(path_), 0) << "closed with the logger";
}
