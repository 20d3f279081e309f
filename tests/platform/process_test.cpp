// Child processes from argument vectors: arguments arrive verbatim, no shell is involved,
// exit states, bounded waits, and the split of command settings into words.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "tests/support/TempRoot.h"

namespace {

using Words = std::vector<std::string>;

// F_OK asks just whether the path exists, not whether it can be read or run.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(ProcessSpawn, ArgumentsArriveVerbatimWithoutAShell) {
    velktest::TempRoot root;
    // Three of the arguments below would create this file if a shell looked at them, so its
    // absence is the proof.
    const std::string marker = root.file("pwned");
    // printf gets a backslash and an n and turns them into the line break itself. It repeats the
    // format for each further argument, so each one comes back on a line of its own, in brackets.
    const Words args = {"printf", "[%s]\\n",
                        "two words",
                        "\"double\" 'single'",
                        "$(touch " + marker + ")",
                        "`touch " + marker + "`",
                        "; touch " + marker,
                        "| cat && echo",
                        "*",
                        "~",
                        "$HOME",
                        "",
                        "back\\slash"};
    velk::ExitStatus status;
    std::string output, error;
    ASSERT_TRUE(velk::RunProcess(args, std::chrono::seconds(20), &status, &output, &error)) << error;
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    std::string expected;
    // Counting from 2 skips the program and the format. The empty argument has to come back as
    // "[]", so a dropped one would show.
    for (size_t i = 2; i < args.size(); ++i) expected += "[" + args[i] + "]\n";
    EXPECT_EQ(output, expected);
    EXPECT_FALSE(exists(marker)) << "nothing was run by a shell";
}

TEST(ProcessSpawn, ExitCodesAndSignals) {
    // One command and how it should end. A child ended by a signal has no exit code, which the
    // status shows as -1; a signal of 0 means that none ended it.
    struct Case {
        Words argv;
        bool exited;
        int code;
        int signal;
    };
    const Case cases[] = {
        {{"true"}, true, 0, 0},
        {{"false"}, true, 1, 0},
        {{"sh", "-c", "exit 7"}, true, 7, 0},
        {{"sh", "-c", "kill -KILL $$"}, false, -1, SIGKILL},
    };
    for (const auto& c : cases) {
        velk::ExitStatus s;
        ASSERT_TRUE(velk::RunProcess(c.argv, std::chrono::seconds(20), &s)) << c.argv.back();
        EXPECT_EQ(s.exited, c.exited) << c.argv.back();
        EXPECT_EQ(s.code, c.code) << c.argv.back();
        EXPECT_EQ(s.signaled, c.signal != 0) << c.argv.back();
        EXPECT_EQ(s.signal, c.signal) << c.argv.back();
    }
}

TEST(ProcessSpawn, MissingProgramOrEmptyVectorIsAnError) {
    velk::ChildProcess child;
    std::string error;
    // A program that cannot be found is reported by Start itself, with its name in the error,
    // rather than later through the exit code of a child.
    EXPECT_FALSE(child.Start({"velk-no-such-program-here"}, {}, &error));
    EXPECT_NE(error.find("velk-no-such-program-here"), std::string::npos);
    EXPECT_FALSE(child.Start({}, {}, &error));
    EXPECT_FALSE(child.Start({"/nonexistent/bin/tool"}, {}, &error));
    EXPECT_FALSE(child.IsRunning());
    EXPECT_FALSE(velk::RunProcess({"velk-no-such-program-here"}, std::chrono::seconds(1)));
}

TEST(ProcessSpawn, BoundedWaitThenKill) {
    velk::ChildProcess child;
    ASSERT_TRUE(child.Start({"sleep", "30"}));
    EXPECT_TRUE(child.IsRunning());
    velk::ExitStatus s;
    // Wait returning false means that the bound ran out. The child keeps running and can still be
    // signalled and waited for.
    EXPECT_FALSE(child.Wait(std::chrono::milliseconds(20), &s)) << "still running after the bound";
    // Without an argument Kill sends SIGTERM, as the status shows below. It just sends the signal;
    // the wait after it collects the child.
    EXPECT_TRUE(child.Kill());
    EXPECT_TRUE(child.WaitForever(&s));
    EXPECT_TRUE(s.signaled);
    EXPECT_EQ(s.signal, SIGTERM);
    EXPECT_FALSE(child.IsRunning());
    // After the child is collected, the system may give its process number to another process, so
    // a late Kill must not send anything.
    EXPECT_FALSE(child.Kill()) << "nothing left to signal";
}

TEST(ProcessSpawn, RunProcessKillsWhatOverrunsItsBound) {
    velk::ExitStatus s;
    std::string error;
    // The call fails, yet the status is still filled in, so a caller can see how the child was
    // ended. Here it is SIGKILL, which a program cannot ignore, where Kill by default sends
    // SIGTERM.
    EXPECT_FALSE(velk::RunProcess({"sleep", "30"}, std::chrono::milliseconds(50), &s, nullptr, &error));
    EXPECT_TRUE(s.signaled);
    EXPECT_EQ(s.signal, SIGKILL);
    EXPECT_NE(error.find("did not end in time"), std::string::npos);
}

TEST(ProcessSpawn, EnvironmentAndWorkingFolder) {
    velktest::TempRoot root;
    // The same name is set in our own environment and in extraEnv. The child has to see "ours", so
    // the extra entries win over inherited ones.
    setenv("VELK_PROCESS_TEST", "inherited", 1);
    velk::SpawnOptions options;
    options.extraEnv = {"VELK_PROCESS_TEST=ours", "VELK_OTHER=x y"};
    options.workingDir = root.path();
    std::string output;
    ASSERT_TRUE(velk::RunProcess({"sh", "-c", "pwd; echo \"$VELK_PROCESS_TEST|$VELK_OTHER\""},
                                 std::chrono::seconds(20), nullptr, &output, nullptr, options));
    char real[4096];
    // The folder may be reached through a symbolic link while pwd prints the real path, so the
    // expected text is resolved too.
    ASSERT_NE(realpath(root.path().c_str(), real), nullptr);
    EXPECT_EQ(output, std::string(real) + "\nours|x y\n");
    unsetenv("VELK_PROCESS_TEST");
}

TEST(ProcessSpawn, ChildStartsWithDefaultSignalsEvenWhenWeIgnoreThem) {
    // An ignored signal stays ignored across exec. If the spawn did not reset it, sleep would
    // ignore the SIGTERM, outlast the wait of 20 seconds and fail the test.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &old);
    velk::ChildProcess child;
    ASSERT_TRUE(child.Start({"sleep", "30"}));
    child.Kill(SIGTERM);
    velk::ExitStatus s;
    EXPECT_TRUE(child.Wait(std::chrono::seconds(20), &s));
    EXPECT_EQ(s.signal, SIGTERM);
    // The setting holds for the whole process, so the old one goes back for the tests that follow.
    sigaction(SIGTERM, &old, nullptr);
}

TEST(ProcessSpawn, DetachedChildRunsOnItsOwn) {
    velktest::TempRoot root;
    const std::string done = root.file("done");
    ASSERT_TRUE(velk::SpawnDetached({"touch", done}));
    // There is no handle to wait on, so the file the child makes is the sign that it ran.
    EXPECT_TRUE(velktest::waitFor([&] { return exists(done); }));
    {
        velk::ChildProcess child;
        ASSERT_TRUE(child.Start({"touch", done + "2"}));
    }  // destroyed unwaited: reaped in the background, not killed
    EXPECT_TRUE(velktest::waitFor([&] { return exists(done + "2"); }));
}

TEST(ProcessSpawn, LargeOutputIsCapturedWhole) {
    std::string output;
    // 300000 bytes are more than a Linux pipe holds by default, 65536. The output has to be read
    // while the child runs; waiting for its end first would leave head blocked on a full pipe.
    ASSERT_TRUE(velk::RunProcess({"head", "-c", "300000", "/dev/zero"}, std::chrono::seconds(20), nullptr, &output));
    EXPECT_EQ(output.size(), 300000u);
}

// A command setting and the words it should give. When ok is false the words are not compared with
// this list.
struct SplitCase {
    std::string command;
    bool ok;
    Words words;
};

TEST(SplitCommandLineTest, WordsWithoutAnyExpansion) {
    // Single quotes keep backslashes as they are. In double quotes a backslash escapes a quote or
    // another backslash but stays before other letters, so \d keeps both characters. Quoted and
    // bare parts that touch form one word, and a pair of empty quotes is a word of its own.
    const SplitCase cases[] = {
        {"nmcli connection up \"My Dial-up\"", true, {"nmcli", "connection", "up", "My Dial-up"}},
        {"  pon   provider  ", true, {"pon", "provider"}},
        {"", true, {}},
        {"   ", true, {}},
        {"a 'b c' d", true, {"a", "b c", "d"}},
        {"a\\ b", true, {"a b"}},
        {"'it''s'", true, {"its"}},
        {"\"a\\\"b\\\\c\\d\"", true, {"a\"b\\c\\d"}},
        {"'no \\escape'", true, {"no \\escape"}},
        {"x\"y z\"w", true, {"xy zw"}},
        {"\"\" ''", true, {"", ""}},
        {"$(rm -rf /) ; x | y && z `id` $HOME ~ *", true,
         {"$(rm", "-rf", "/)", ";", "x", "|", "y", "&&", "z", "`id`", "$HOME", "~", "*"}},
        {"tab\tseparated", true, {"tab", "separated"}},
        {"\"unterminated", false, {}},
        {"'unterminated", false, {}},
        {"trailing\\", false, {}},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that a failed split that had cleared or partly written the list
        // would be noticed.
        Words words = {"untouched"};
        std::string error;
        bool ok = velk::SplitCommandLine(c.command, &words, &error);
        EXPECT_EQ(ok, c.ok) << "[" << c.command << "]";
        if (c.ok) {
            EXPECT_EQ(words, c.words) << "[" << c.command << "]";
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(words, Words{"untouched"}) << "no partial result";
        }
    }
}

TEST(SplitCommandLineTest, SplitWordsRunVerbatim) {
    Words words;
    // The split removes the quotes, leaving printf, the format and two arguments. The $(id) stays
    // text because neither the split nor the start of the process expands it.
    ASSERT_TRUE(velk::SplitCommandLine("printf '%s|' 'a b' \"$(id)\"", &words));
    std::string output;
    ASSERT_TRUE(velk::RunProcess(words, std::chrono::seconds(20), nullptr, &output));
    EXPECT_EQ(output, "a b|$(id)|");
}

}  // namespace
