// The SVDRP client against a real VDR: greeting, multi-line replies, error replies, a VDR
// that went away and came back, and the fixture's own promises (own port, own folders).
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <csignal>
#include <thread>

#include "engine/vdr/SvdrpClient.h"
#include "engine/vdr/VdrBackend.h"
#include "tests/support/TempRoot.h"
#include "tests/support/VdrServer.h"

using engine::vdr::ParseSvdrpLine;
using engine::vdr::SvdrpClient;
using engine::vdr::SvdrpReply;
using engine::vdr::SvdrpReplyHooks;
using velktest::VdrServer;

namespace {

// One row of the parser table: the input line, whether it should parse, and the outputs expected
// if it does. In a row with valid = false the last three values are fillers that are never
// compared.
struct LineCase {
    const char* line;
    bool valid;
    int code;
    bool more;
    const char* text;
};

// The rows pin down the line format: exactly three digits, then the end of the line, a blank or a
// '-'. "250-1 Alpha" gives code 250, more = true and text "1 Alpha"; a bare "550" is a full line
// with empty text; "25 x" and "2500 x" fail on the number of digits.
TEST(SvdrpLine, ParsesCodeContinuationAndText) {
    const LineCase cases[] = {
        {"250-1 Alpha", true, 250, true, "1 Alpha"},
        {"250 3 Gamma", true, 250, false, "3 Gamma"},
        {"220 vm SVDRP VideoDiskRecorder 2.6.0; x; UTF-8", true, 220, false,
         "vm SVDRP VideoDiskRecorder 2.6.0; x; UTF-8"},
        {"550", true, 550, false, ""},
        {"214-", true, 214, true, ""},
        {"25 x", false, 0, false, ""},
        {"2500 x", false, 0, false, ""},
        {"abc def", false, 0, false, ""},
        {"", false, 0, false, ""},
    };
    for (const auto& c : cases) {
        int code = 0;
        bool more = false;
        std::string text;
        EXPECT_EQ(ParseSvdrpLine(c.line, &code, &more, &text), c.valid) << c.line;
        // The outputs mean nothing when the parse was refused, so only the return value counts for
        // such a row.
        if (!c.valid) continue;
        EXPECT_EQ(code, c.code) << c.line;
        EXPECT_EQ(more, c.more) << c.line;
        EXPECT_EQ(text, c.text) << c.line;
    }
}

// gtest builds a new fixture object for each test, so each one gets its own VDR. Timers, restarts
// and stops in one test cannot disturb the next.
class SvdrpAgainstVdr : public ::testing::Test {
protected:
    // A machine that cannot run VDR skips the test, while a VDR that is available but does not
    // start fails it. Both macros return from SetUp and keep the body from running, which is why
    // the bodies use vdr_ without a null check.
    void SetUp() override {
        std::string why;
        if (!VdrServer::available(&why)) GTEST_SKIP() << why;
        vdr_ = std::make_unique<VdrServer>();
        ASSERT_TRUE(vdr_->start(&why)) << why;
    }

    // Stays null when SetUp skips.
    std::unique_ptr<VdrServer> vdr_;
};

TEST_F(SvdrpAgainstVdr, GreetingNamesTheCharacterSet) {
    SvdrpClient client("127.0.0.1", vdr_->port());
    std::string error;
    ASSERT_TRUE(client.connect(&error)) << error;
    // Searched for anywhere in the text, because the host name comes before it, as in "vm SVDRP
    // VideoDiskRecorder 2.6.0".
    EXPECT_NE(client.greeting().find("SVDRP VideoDiskRecorder"), std::string::npos)
        << client.greeting();
    EXPECT_EQ(client.charset(), "UTF-8");
}

TEST_F(SvdrpAgainstVdr, TheGreetingGivesVdrsLocalTime) {
    engine::vdr::VdrBackend backend("127.0.0.1", vdr_->port());
    // Starts far outside the tolerance checked below, so a ClockOffset() that returned true
    // without writing the value would still fail.
    long offset = 99999;
    EXPECT_FALSE(backend.ClockOffset(&offset));  // no greeting yet
    std::string error;
    ASSERT_TRUE(backend.client().connect(&error)) << error;
    // ClockOffset() draws on the backend's own client, so connecting that client is enough to give
    // it a greeting.
    ASSERT_TRUE(backend.ClockOffset(&offset)) << backend.client().greeting();
    EXPECT_LE(std::labs(offset), 5);  // the same machine and zone
}

// The client must read on while the code is followed by '-' and stop at the first line with a
// blank. Stopping early would leave lines in the socket for the next command to pick up, and
// reading further would wait for a line that never comes.
TEST_F(SvdrpAgainstVdr, MultiLineReplyEndsAtTheLineWithABlank) {
    // The host is given by name here, so the client has to resolve it first.
    SvdrpClient client("localhost", vdr_->port());
    SvdrpReply reply;
    std::string error;
    ASSERT_TRUE(client.command("LSTC", reply, true, &error)) << error;
    EXPECT_EQ(reply.code, 250);
    ASSERT_EQ(reply.lines.size(), 6u) << reply.text();
    // rfind() with position 0 can only match at the very start, so a result of 0 means "starts
    // with".
    EXPECT_EQ(reply.lines[0].rfind("1 Alpha TV;", 0), 0u) << reply.lines[0];
    EXPECT_EQ(reply.lines[5].rfind("6 Zeta Data;", 0), 0u) << reply.lines[5];
    // The connection stays in step: the next reply is the next command's.
    ASSERT_TRUE(client.command("STAT DISK", reply, true, &error)) << error;
    EXPECT_EQ(reply.code, 250);
    ASSERT_EQ(reply.lines.size(), 1u);
    EXPECT_NE(reply.lines[0].find("MB"), std::string::npos) << reply.lines[0];
    // HELP has a long reply with its own code.
    ASSERT_TRUE(client.command("HELP", reply, true, &error)) << error;
    EXPECT_EQ(reply.code, 214);
    EXPECT_GT(reply.lines.size(), 5u);
    // All three commands went over one connection; a count of 2 would mean the client had hidden a
    // lost step by reconnecting.
    EXPECT_EQ(client.connectCount(), 1);
}

// Ties the hooks to the reply they accompany: sent runs once and before the first line, and line
// gets the same texts, in the same order and with the same code, that the reply holds afterwards.
TEST_F(SvdrpAgainstVdr, HooksSeeTheCommandGoOutAndEveryLineAsItIsRead) {
    SvdrpClient client("127.0.0.1", vdr_->port());
    struct Seen {
        size_t index;
        int code;
        std::string text;
    };
    std::vector<Seen> seen;
    int sent = 0;
    SvdrpReplyHooks hooks;
    // Finding seen still empty inside the hook is what proves the order; the counter alone would
    // not.
    hooks.sent = [&] {
        EXPECT_TRUE(seen.empty());
        ++sent;
    };
    hooks.line = [&](size_t index, int code, const std::string& text) { seen.push_back({index, code, text}); };
    SvdrpReply reply;
    std::string error;
    // One command with a reply of several lines and one with a single error line, so that the
    // hooks are checked on both kinds. The records are cleared in between because the lambdas
    // write to the same variables.
    for (const char* command : {"LSTC", "LSTT"}) {
        seen.clear();
        sent = 0;
        // The null pointer and the 0 stand where a caller could receive the connection's number or
        // bind the command to one; neither is wanted here.
        ASSERT_TRUE(client.command(command, reply, true, &error, nullptr, 0, &hooks)) << error;
        EXPECT_EQ(sent, 1) << command;
        // Must stop the test on a mismatch, since the loop indexes reply.lines by the size of
        // seen.
        ASSERT_EQ(seen.size(), reply.lines.size()) << command;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].index, i) << command;
            EXPECT_EQ(seen[i].code, reply.code) << command;
            EXPECT_EQ(seen[i].text, reply.lines[i]) << command;
        }
    }
    EXPECT_EQ(reply.code, 550);  // LSTT: "No timers defined", one line
    EXPECT_EQ(seen.size(), 1u);
}

// command() returns true when a complete reply was read, whatever its code. A caller that needs
// VDR's consent has to look at reply.code or reply.ok() as well.
TEST_F(SvdrpAgainstVdr, ErrorRepliesAreRepliesNotBrokenConnections) {
    SvdrpClient client("127.0.0.1", vdr_->port());
    SvdrpReply reply;
    std::string error;
    ASSERT_TRUE(client.command("LSTT", reply, true, &error)) << error;
    EXPECT_EQ(reply.code, 550) << reply.text();  // "No timers defined"
    EXPECT_FALSE(reply.ok());
    ASSERT_TRUE(client.command("NOSUCHCOMMAND", reply, true, &error)) << error;
    EXPECT_EQ(reply.code, 500) << reply.text();
    ASSERT_TRUE(client.command("DELT 77", reply, false, &error)) << error;
    EXPECT_EQ(reply.code, 501) << reply.text();
    // A refusal must not cost the connection: it is still open, and it is still the first one.
    EXPECT_TRUE(client.isOpen());
    EXPECT_EQ(client.connectCount(), 1);
}

// SVDRP ends a command at the line break, so VDR would take "DELT 1" as a command of its own and
// answer twice. Both CR LF and a bare LF have to be refused by the client, with an error that
// names the cause.
TEST_F(SvdrpAgainstVdr, LineBreaksCannotSmuggleASecondCommand) {
    SvdrpClient client("127.0.0.1", vdr_->port());
    SvdrpReply reply;
    std::string error;
    EXPECT_FALSE(client.command("LSTT\r\nDELT 1", reply, false, &error));
    EXPECT_FALSE(client.command("LSTT\nDELT 1", reply, false, &error));
    EXPECT_NE(error.find("line break"), std::string::npos);
}

// The client still holds a socket whose other end is closed. The next command has to notice this
// and open a second connection without the caller's help, hence the count of 2.
TEST_F(SvdrpAgainstVdr, ReconnectsAfterVdrClosedTheConnection) {
    SvdrpClient client("127.0.0.1", vdr_->port());
    SvdrpReply reply;
    std::string error;
    // QUIT makes VDR close its side, as its idle timeout does.
    ASSERT_TRUE(client.command("QUIT", reply, false, &error)) << error;
    EXPECT_EQ(reply.code, 221);
    ASSERT_TRUE(client.command("LSTC 1", reply, true, &error)) << error;
    EXPECT_EQ(reply.code, 250);
    EXPECT_EQ(client.connectCount(), 2);
}

// Does not use the fixture, because the timeout must be set before VDR starts and the fixture's
// SetUp has already started it.
TEST(SvdrpIdle, ReconnectsWhenVdrDroppedAnIdleConnection) {
    // VDR closes a connection that was idle for SVDRPTimeout seconds.
    std::string why;
    if (!VdrServer::available(&why)) GTEST_SKIP() << why;
    VdrServer vdr;
    vdr.setSetup("SVDRPTimeout", "1");
    ASSERT_TRUE(vdr.start(&why)) << why;
    SvdrpClient client("127.0.0.1", vdr.port());
    ASSERT_TRUE(client.connect(&why)) << why;
    // alive() has to turn false by itself. No command may be sent while waiting, as that would end
    // the idle time; the limit of 20 seconds leaves ample room above the timeout of 1.
    ASSERT_TRUE(velktest::waitFor([&] { return !client.alive(); }, std::chrono::seconds(20)));
    SvdrpReply reply;
    ASSERT_TRUE(client.command("LSTC 1", reply, false, &why)) << why;
    EXPECT_EQ(reply.code, 250);
    EXPECT_EQ(client.connectCount(), 2);
}

// The PING comes first so that the client holds an open connection for the restart to break.
TEST_F(SvdrpAgainstVdr, ReconnectsAfterVdrRestarted) {
    SvdrpClient client("127.0.0.1", vdr_->port());
    SvdrpReply reply;
    std::string error;
    ASSERT_TRUE(client.command("PING", reply, true, &error)) << error;
    // The client keeps the port it was constructed with. If the restarted VDR had to take another
    // one, the client could not find it, and that says nothing about reconnecting, so the test
    // skips.
    uint16_t port = vdr_->port();
    ASSERT_TRUE(vdr_->restart(&error)) << error;
    if (vdr_->port() != port) GTEST_SKIP() << "the port was taken during the restart";
    ASSERT_TRUE(client.command("LSTC 2", reply, true, &error)) << error;
    EXPECT_EQ(reply.code, 250);
    EXPECT_EQ(client.connectCount(), 2);
}

// "DELT 1" names a timer by number, and after a restart that number may belong to another timer. A
// command bound to a connection must therefore fail when that connection is gone, where an unbound
// one would reconnect.
TEST_F(SvdrpAgainstVdr, ACommandBoundToAConnectionNeverReachesARestartedVdr) {
    SvdrpClient client("127.0.0.1", vdr_->port());
    SvdrpReply reply;
    std::string error;
    int connection = 0;
    // The fields are flags (1 = active), channel, day, start, stop, priority, lifetime, file name
    // and an empty aux. The day lies far ahead, so the timer does not start during the test.
    ASSERT_TRUE(client.command("NEWT 1:1:2030-01-01:2000:2100:50:99:Kept:", reply, false, &error,
                               &connection)) << error;
    ASSERT_EQ(reply.code, 250);
    EXPECT_EQ(connection, 1);
    // VDR may write its timer file some time after the reply. Restarting before that would lose
    // the timer, and the LSTT at the end would fail for the wrong reason.
    ASSERT_TRUE(velktest::waitFor([&] { return !vdr_->timersConf().empty(); }));
    uint16_t port = vdr_->port();
    ASSERT_TRUE(vdr_->restart(&error)) << error;
    if (vdr_->port() != port) GTEST_SKIP() << "the port was taken during the restart";
    // Bound to connection 1, which ended with the old VDR process.
    EXPECT_FALSE(client.command("DELT 1", reply, false, &error, nullptr, connection));
    EXPECT_NE(error.find("lost"), std::string::npos) << error;
    // The same client works again once the command is unbound. The 250 also shows that timer 1
    // still exists, so the refused DELT had no effect.
    ASSERT_TRUE(client.command("LSTT 1", reply, true, &error, &connection)) << error;
    EXPECT_EQ(reply.code, 250);
    EXPECT_EQ(connection, 2);
}

TEST_F(SvdrpAgainstVdr, FailsCleanlyWhenVdrIsGone) {
    SvdrpClient client("127.0.0.1", vdr_->port(), std::chrono::seconds(2));
    SvdrpReply reply;
    std::string error;
    ASSERT_TRUE(client.command("PING", reply, true, &error)) << error;
    vdr_->stop(false);
    EXPECT_FALSE(client.command("LSTT", reply, true, &error));
    EXPECT_FALSE(error.empty());
    // The failed command leaves no half-open connection behind.
    EXPECT_FALSE(client.isOpen());
}

// What a failed command says about VDR: refused only when nothing listens on its port.
TEST_F(SvdrpAgainstVdr, AFailureTellsARefusedConnectionFromASilentVdr) {
    // The 500 ms limit keeps the silent case short and reappears in the error text checked below.
    SvdrpClient client("127.0.0.1", vdr_->port(), std::chrono::milliseconds(500));
    SvdrpReply reply;
    std::string error;
    ASSERT_TRUE(client.command("PING", reply, true, &error)) << error;
    EXPECT_FALSE(client.lastFailureRefused());

    // Stopped: the connection is accepted and never answered.
    ASSERT_EQ(kill(vdr_->pid(), SIGSTOP), 0);
    // Every thread of it, the one that serves SVDRP too.
    ASSERT_TRUE(velktest::waitFor([&] {
        // The directory holds one entry per thread. kill() may return before all of them have
        // stopped, and a thread still running could answer the command.
        const std::string tasks = "/proc/" + std::to_string(vdr_->pid()) + "/task";
        // With an error code the iterator does not throw but ends at once. The check of ec after
        // the loop turns that into "not yet" instead of a false success.
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            std::ifstream in(task.path() / "stat");
            std::string stat;
            std::getline(in, stat);
            // "pid (name) state ...": the name may hold blanks.
            const size_t close = stat.rfind(')');
            // For "812 (vdr) T 1 ..." the two characters after the last ')' are " T", the state of
            // a stopped thread. An unreadable file gives an empty string, finds no ')' and is
            // tried again.
            if (close == std::string::npos || stat.compare(close + 1, 2, " T") != 0) return false;
        }
        return !ec;
    }));
    // The connection of the PING is still open and the kernel takes the bytes even though the
    // process is stopped, so only the timeout can reveal the silence.
    EXPECT_FALSE(client.command("LSTT", reply, true, &error));
    // Resumed before the checks and before stop(), since a stopped process cannot act on a request
    // to end until it is continued.
    kill(vdr_->pid(), SIGCONT);
    EXPECT_NE(error.find("no reply within 500 ms"), std::string::npos) << error;
    EXPECT_FALSE(client.lastFailureRefused());

    vdr_->stop(false);
    EXPECT_FALSE(client.command("LSTT", reply, true, &error));
    EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
    EXPECT_TRUE(client.lastFailureRefused());
    // A client that never had a connection must report the refusal too, and through connect() as
    // well as through command().
    SvdrpClient fresh("127.0.0.1", vdr_->port(), std::chrono::milliseconds(500));
    EXPECT_FALSE(fresh.connect(&error));
    EXPECT_TRUE(fresh.lastFailureRefused());
}

// Both connections are open before either sends, so VDR has to serve one while the other is held.
TEST_F(SvdrpAgainstVdr, TwoClientsAtOnce) {
    SvdrpClient a("127.0.0.1", vdr_->port());
    SvdrpClient b("127.0.0.1", vdr_->port());
    std::string error;
    ASSERT_TRUE(a.connect(&error)) << error;
    ASSERT_TRUE(b.connect(&error)) << error;
    SvdrpReply ra, rb;
    ASSERT_TRUE(a.command("LSTC 1", ra, true, &error)) << error;
    ASSERT_TRUE(b.command("LSTC 2", rb, true, &error)) << error;
    EXPECT_EQ(ra.lines.at(0).rfind("1 Alpha", 0), 0u);
    EXPECT_EQ(rb.lines.at(0).rfind("2 Beta", 0), 0u);
}

// Four threads share one client, so sending a command and reading its whole reply must be one step
// under a lock. Otherwise a thread would read the answer to another thread's question.
TEST_F(SvdrpAgainstVdr, CommandsFromManyThreadsStayInStep) {
    SvdrpClient client("127.0.0.1", vdr_->port());
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                SvdrpReply r;
                // Runs through channels 1 to 6 and differs between threads at the same i: for i =
                // 4, thread 0 asks for 5 and thread 3 for 1 + 7 % 6 = 2. A swapped reply therefore
                // shows.
                int n = 1 + (t + i) % 6;
                // The size is tested before lines[0] is read. The blank after the number makes it
                // match as a whole, so "1 " does not accept "10 ...".
                if (!client.command("LSTC " + std::to_string(n), r, true) || r.lines.size() != 1 ||
                    r.lines[0].rfind(std::to_string(n) + " ", 0) != 0)
                    ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(VdrFixture, TwoServersHaveTheirOwnPortsAndFolders) {
    std::string why;
    if (!VdrServer::available(&why)) GTEST_SKIP() << why;
    VdrServer one, two;
    ASSERT_TRUE(one.start(&why)) << why;
    ASSERT_TRUE(two.start(&why)) << why;
    EXPECT_NE(one.port(), two.port());
    EXPECT_NE(one.folder(), two.folder());
    std::string folder = one.folder();
    // Taken before stop(), so that the process can still be probed afterwards.
    pid_t pid = one.pid();
    EXPECT_TRUE(one.stop(true));
    EXPECT_FALSE(one.running());
    // Signal 0 sends nothing and only asks whether the process exists. A zombie still exists and
    // would give 0.
    EXPECT_NE(kill(pid, 0), 0);  // reaped, not a zombie
    SvdrpClient client("127.0.0.1", two.port());
    SvdrpReply reply;
    // The second VDR goes on answering after the first was stopped.
    ASSERT_TRUE(client.command("PING", reply, true, &why)) << why;
    EXPECT_EQ(reply.code, 250);
}

TEST(VdrFixture, TheSocketSendsWithoutDelay) {
    std::string why;
    if (!VdrServer::available(&why)) GTEST_SKIP() << why;
    VdrServer vdr;
    ASSERT_TRUE(vdr.start(&why)) << why;
    SvdrpClient client("127.0.0.1", vdr.port());
    ASSERT_TRUE(client.connect(&why)) << why;
    int value = 0;
    socklen_t len = sizeof value;
    // len goes in as the size of the buffer and comes back as the size written, so it must be set
    // before the call.
    ASSERT_EQ(getsockopt(client.nativeSocket(), IPPROTO_TCP, TCP_NODELAY, &value, &len), 0);
    // The option is on for any value but 0.
    EXPECT_NE(value, 0);
}

}  // namespace
