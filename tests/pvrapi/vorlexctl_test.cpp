// vorlexctl run as a program on a fresh installation: listing, adding, deleting, and a failure
// that prints the library's text and exits non-zero.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

#include "tests/pvrapi/VorlexTestSupport.h"

using namespace vtest;

namespace {

// An exit of -1 stands for a run without an exit status: the pipe could not be opened or the
// program ended by a signal. Real statuses lie between 0 and 255, so no expected value can match
// it by accident.
struct Outcome {
    int exit = -1;
    std::string out;
};

// Runs vorlexctl with fixed arguments of the test (each already quoted), stderr into out.
Outcome Vorlexctl(const std::string& args) {
    Outcome r;
    // English texts whatever the tester's locale.
    const std::string cmd =
        "LC_ALL=C " + velktest::binaryDir() + "/tools/vorlexctl/vorlexctl " + args + " 2>&1";
    // popen hands the text to a shell, so quotes and $(...) in the arguments are interpreted
    // there. An unquoted title with a space would arrive as two arguments.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // The output is read to its end before pclose, since closing early could stop a program that
    // is still writing. Appending by length keeps zero bytes as well.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(Vorlexctl, FreshInstallationAnswers) {
    // Each Vorlexctl call is a new process, so whatever one call leaves for the next has to be
    // stored outside the program.
    velktest::TempRoot root;
    Outcome channels = Vorlexctl("channels");
    EXPECT_EQ(0, channels.exit) << channels.out;
    // A find result of 0 means that the output begins with this text. The tab belongs to the
    // check: a first line for channel 10 would not pass.
    EXPECT_EQ(0u, channels.out.find("1\t")) << channels.out;
    Outcome timers = Vorlexctl("timers");
    EXPECT_EQ(0, timers.exit) << timers.out;
    EXPECT_EQ("", timers.out);
}

TEST(Vorlexctl, AddListDeleteAndFailures) {
    velktest::TempRoot root;
    ASSERT_EQ(0, Vorlexctl("sim-reset --empty").exit);
    ASSERT_EQ(0, Vorlexctl("sim-add-channel 7 'Sieben \xC3\xBC' detail").exit);
    Outcome channels = Vorlexctl("channels");
    EXPECT_EQ("7\tSieben \xC3\xBC\tdetail\n", channels.out);

    const time_t start = HoursAhead(2);
    const std::string times = "'" + SimTime(start) + "' '" + SimTime(start + 3600) + "'";
    Outcome add = Vorlexctl("add 7 " + times + " 'Der Film'");
    ASSERT_EQ(0, add.exit) << add.out;
    // The first line that add prints is the id of the new timer. The later list and delete calls
    // depend on it.
    const std::string id = add.out.substr(0, add.out.find('\n'));
    Outcome timers = Vorlexctl("timers");
    EXPECT_EQ(0u, timers.out.find(id + "\t7\t" + SimTime(start))) << timers.out;
    EXPECT_NE(std::string::npos, timers.out.find("\tDer Film\t\n")) << "no job: an empty last column";

    // A timer that belongs to a web job shows it in its last column.
    Outcome withJob = Vorlexctl("add 7 '" + SimTime(start + 7200) + "' '" + SimTime(start + 9000) + "' Serie --job 4711");
    // This timer runs from start + 7200 to start + 9000: thirty minutes, beginning one hour after
    // the first one has ended, so the two do not overlap.
    ASSERT_EQ(0, withJob.exit) << withJob.out;
    EXPECT_NE(std::string::npos, Vorlexctl("timers").out.find("\tSerie\t4711\n")) << Vorlexctl("timers").out;
    // Removed again so that the empty timer list expected further down depends on the first timer
    // alone.
    EXPECT_EQ(0, Vorlexctl("delete " + withJob.out.substr(0, withJob.out.find('\n'))).exit);

    // After the empty reset channel 7 was the one channel added, so 9 names none.
    Outcome clash = Vorlexctl("add 9 " + times + " 'Nowhere'");
    EXPECT_EQ(1, clash.exit);
    EXPECT_NE(std::string::npos, clash.out.find("Recording action failed. (822)")) << clash.out;
    Outcome shortOne = Vorlexctl("add 7 '" + SimTime(start) + "' '" + SimTime(start + 60) + "' x");
    EXPECT_EQ(1, shortOne.exit);
    EXPECT_NE(std::string::npos, shortOne.out.find("Too short recording duration. (809)"));
    // Times that cannot be read end with 2, which sets wrong usage apart from the 1 of a request
    // that the library refused.
    EXPECT_EQ(2, Vorlexctl("add 7 tomorrow later x").exit);

    EXPECT_EQ(0, Vorlexctl("delete " + id).exit);
    Outcome again = Vorlexctl("delete " + id);
    EXPECT_EQ(1, again.exit);
    EXPECT_NE(std::string::npos, again.out.find("ID is invalid. (112)")) << again.out;
    EXPECT_EQ("", Vorlexctl("timers").out);

    // The fault outlives the process that set it and makes the next listing fail, so it comes
    // after the checks that need a working engine.
    ASSERT_EQ(0, Vorlexctl("sim-fault refuseStart 1").exit);
    Outcome refused = Vorlexctl("channels");
    EXPECT_EQ(1, refused.exit);
    EXPECT_NE(std::string::npos, refused.out.find("Failed to load Library. (103)")) << refused.out;
    EXPECT_EQ(1, Vorlexctl("sim-fault noSuchSwitch 1").exit);
}

TEST(Vorlexctl, ControlBytesOfTheRecorderNeverReachTheTerminal) {
    velktest::TempRoot root;
    ASSERT_EQ(0, Vorlexctl("sim-reset --empty").exit);
    // C++ turns the doubled backslash into one, and printf in the shell turns \033 and \007 into
    // the raw bytes. The program therefore receives real control characters and not their
    // spelling.
    ASSERT_EQ(0, Vorlexctl("sim-add-channel 7 \"$(printf 'Sieben\\033]0;x\\007')\" detail").exit);
    const time_t start = HoursAhead(2);
    const std::string times = "'" + SimTime(start) + "' '" + SimTime(start + 3600) + "'";
    Outcome add = Vorlexctl("add 7 " + times + " \"$(printf 'A\\033[2J\\tB\\nC\\302\\233D')\"");
    ASSERT_EQ(0, add.exit) << add.out;
    Outcome timers = Vorlexctl("timers");
    ASSERT_EQ(0, timers.exit);
    // Each control character appears as a backslash, an x and two hex digits. The pair C2 9B is
    // the UTF-8 form of one character, U+009B, and so gives a single \x9B.
    EXPECT_NE(std::string::npos, timers.out.find("\tA\\x1B[2J\\x09B\\x0AC\\x9BD\t\n")) << timers.out;
    Outcome channels = Vorlexctl("channels");
    EXPECT_EQ("7\tSieben\\x1B]0;x\\x07\tdetail\n", channels.out);
    for (const std::string& out : {timers.out, channels.out}) {
        EXPECT_EQ(std::string::npos, out.find('\x1B'));
        EXPECT_EQ(std::string::npos, out.find("\xC2\x9B"));
    }
    // The columns stay where they are: six tabs in a timer line, two in a channel line.
    EXPECT_EQ(6, std::count(timers.out.begin(), timers.out.end(), '\t'));
    EXPECT_EQ(2, std::count(channels.out.begin(), channels.out.end(), '\t'));
}

}  // namespace
