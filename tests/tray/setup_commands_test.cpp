// Setting up a box without a display from a terminal: velkforPC's own program, run as a user
// would run it, from an empty installation to a sync that programs the jobs on a real VDR;
// the command line's conventions and every refusal, each with its exit status and message,
// leaving the settings and the channel database as they were.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/vdr/SvdrpClient.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Version.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/support/TempRoot.h"
#include "tests/support/VdrServer.h"
#include "tests/tray/TerminalTestSupport.h"
#include "tests/tray/TrayTestSupport.h"
#include "tools/velk-service-sim/ServiceSim.h"
#include "tray/commands/AssignChannelCommand.h"
#include "tray/commands/AssignChannelsAutoCommand.h"
#include "tray/commands/SetPvrCommand.h"
#include "tray/commands/SetScheduleCommand.h"
#include "tray/StderrLog.h"
#include "tray/commands/UnassignChannelCommand.h"
#include "tray/commands/SetLoggingCommand.h"
#include "tray/commands/SetPriorityCommand.h"
#include "tray/commands/SetQualityCommand.h"
#include "tray/commands/SetRollsCommand.h"
#include "tray/commands/SetWebsiteCommand.h"
#include "tray/pvr/PvrxSettings.h"

namespace {

// Returns one "channel title" string for each timer the VDR lists, sorted, so that callers can
// compare against a fixed list whatever order the VDR answers in. On a failed command the result
// is empty and *lines holds the error. Otherwise the raw reply is appended to *lines, so a string
// passed in twice holds both replies; the tests use it only as failure text.
std::vector<std::string> vdrTimerTitles(uint16_t port, std::string* lines) {
    engine::vdr::SvdrpClient client("127.0.0.1", port);
    engine::vdr::SvdrpReply reply;
    std::string error;
    std::vector<std::string> titles;
    if (!client.command("LSTT", reply, true, &error)) {
        *lines = error;
        return titles;
    }
    for (const std::string& l : reply.lines) {
        *lines += l + "\n";
        // "1 1:1:2026-12-19:0955:1110:50:99:Title:" -> the title is the eighth field.
        std::vector<std::string> fields;
        // Starts behind the timer's own number. In the example above, what is left splits into 1,
        // 1, 2026-12-19, 0955, 1110, 50, 99 and Title, so fields[1] is the channel number,
        // fields[7] the title, and the entry becomes "1 Title". Without a space in the line, find
        // gives npos, and npos + 1 wraps to 0, so the whole line is split.
        std::stringstream ss(l.substr(l.find(' ') + 1));
        for (std::string f; std::getline(ss, f, ':');) fields.push_back(f);
        // The size check keeps a short or differently built line from being indexed out of range;
        // such a line is missing from the result but still visible in *lines.
        if (fields.size() >= 8) titles.push_back(fields[1] + " " + fields[7]);
    }
    // The order is that of text, not of numbers: "3 Tagesschau" comes before "3 Tagesthemen", and
    // a channel 10 would come before a channel 2. Expected lists must be written in this order.
    std::sort(titles.begin(), titles.end());
    client.close();
    return titles;
}

}  // namespace

// One long chain on a single installation: every command builds on what the ones before it saved,
// so the steps cannot be reordered. The exit statuses along the way are asserted, not just
// expected, because later steps mean nothing once an earlier one has failed.
TEST(TerminalSetUp, FromAnEmptyInstallationToTimersOnARealVdr) {
    std::string why;
    // Without a VDR to run, the test is skipped with the reason and does not count as failed. This
    // has to come before the server is created and started.
    if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
    velktest::VdrServer vdr;
    ASSERT_TRUE(vdr.start(&why)) << why << "\n" << vdr.logTail();
    EmptyInstallation inst;
    const std::string port = std::to_string(vdr.port());

    // The password is handed over as a line of input, apart from the arguments; only the login is
    // on the command line.
    ProgramRun r = velkforPC({"--set-account", inst.login}, inst.password + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("The account was checked and saved."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No schedule is set yet"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("velkforPC --set-schedule 2h 6 22"), std::string::npos) << r.err;

    r = velkforPC({"--set-schedule", "2h", "6", "22"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("every 2 h from 6:00 to 22:00"), std::string::npos) << r.out;
    // A time above 0 shows that the schedule has already produced a next sync. Switching the
    // schedule off brings this value back to 0.
    EXPECT_GT(GetNextSyncTimeFromRegistry(), 0);

    r = velkforPC({"--set-pvr", "vdr", "127.0.0.1", port});
    ASSERT_EQ(r.status, 0) << r.err;
    // VDR's TV channels, not its radio and data channels (4 and 6).
    EXPECT_NE(r.out.find("The PVR lists 4 TV channel(s): 1 Alpha TV, 2 Beta TV, 3 Gamma HD, 5 Epsilon S\xc3\xbc" "d"),
              std::string::npos)
        << r.out;
    // The engine and its port are read back as installation settings. The port is compared as
    // text, in the same form in which it was typed on the command line.
    EXPECT_EQ(QRTGetInstallSetting("pvrEngine"), "vdr");
    EXPECT_EQ(QRTGetInstallSetting("vdrPort"), port);

    // No channel list yet: the table fetches it first.
    r = velkforPC({"--channels"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("fetching it from the service"), std::string::npos) << r.out;
    // Each check looks at the row of one service channel, so that a suggestion printed for another
    // channel cannot satisfy it.
    EXPECT_TRUE(has(tableLine(r.out, "11"), "Alpha TV") &&
                has(tableLine(r.out, "11"), "not assigned; suggested: 1 Alpha TV (likeness 1.00)"))
        << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "12"), "not assigned; suggested: 2 Beta TV (likeness 0.53)")) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "14"), "not assigned; no PVR channel is alike")) << r.out;
    EXPECT_EQ(r.out.find("Hidden"), std::string::npos) << r.out;  // marked unused by the service
    // The hidden channel is left out of the count as well: 11, 12, 13 and 14 make four. On the PVR
    // side the four are 1, 2, 3 and 5, because the radio and data channels keep their numbers
    // without being listed.
    EXPECT_NE(r.out.find("4 service channel(s), 4 not assigned; the PVR lists 4 channel(s)."), std::string::npos)
        << r.out;

    r = velkforPC({"--assign-channels-auto"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Assigned: 11 Alpha TV -> PVR channel 1 Alpha TV (likeness 1.00)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Assigned: 12 Beta -> PVR channel 2 Beta TV"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Assigned: 13 Gamma -> PVR channel 3 Gamma HD"), std::string::npos) << r.out;
    // The totals must add up to the table's four service channels: 11, 12 and 13 are assigned, and
    // 14, which had no suggestion, is left over.
    EXPECT_NE(r.out.find("3 channel(s) assigned, 1 left unassigned"), std::string::npos) << r.out;

    // The one no name matches, by hand; and one taken off and put back.
    r = velkforPC({"--assign-channel", "14", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The literal is split before the d because a hex escape takes every hex digit that follows
    // it. Written in one piece, \xbcd would be read as a single escape that does not fit in a
    // char.
    EXPECT_NE(r.out.find("Assigned: 14 Omega -> PVR channel 5 Epsilon S\xc3\xbc" "d"), std::string::npos) << r.out;
    // Gamma is taken off to show that an automatic assignment can be undone by hand. The table
    // below must then offer the same PVR channel as a suggestion again.
    r = velkforPC({"--unassign-channel", "13"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Unassigned: Gamma from PVR channel 3 Gamma HD"), std::string::npos) << r.out;
    r = velkforPC({"--channels"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The list fetched by the first --channels is still stored, so this second table must come
    // without another fetch.
    EXPECT_EQ(r.out.find("fetching"), std::string::npos) << r.out;
    // The two blanks before the number tell an assignment from a suggestion, which has a single
    // blank after "suggested:". Without them, "suggested: 5 Epsilon" would pass as well.
    EXPECT_TRUE(has(tableLine(r.out, "14"), "  5 Epsilon S\xc3\xbc" "d")) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "11"), "  1 Alpha TV")) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "13"), "not assigned; suggested: 3 Gamma HD")) << r.out;

    r = velkforPC({"--sync-now"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string lstt;
    // The number before each title shows which assignment the timer came through: 1 and 2 were
    // assigned automatically, 5 by hand. Channel 3 must have no timer, since Gamma was taken off
    // before the sync.
    EXPECT_EQ(vdrTimerTitles(vdr.port(), &lstt),
              (std::vector<std::string>{"1 Morning news", "2 Film", "5 Concert"}))
        << lstt << readFile(inst.root.file("var/lib/velkforPC/velkforPC.log"));
}

namespace {

// Three channels of one satellite as VDR's channels.conf has them.
const char* const kDasErste =
    "Das Erste;ARD:11836:HC34M2S0:S19.2E:27500:101=2:102=deu@3:104:0:28106:1:1101:0\n";
// VDR builds a channel ID from the source, network, transponder and service fields. Here these are
// S19.2E, 1, 1079 and 28006, which gives S19.2E-1-1079-28006, the text the tests look for in the
// channel database. Changing one of these fields means changing the expected IDs too.
const char* const kZdf = "ZDF;ZDFvision:11953:HC34M2S0:S19.2E:27500:110=2:120=deu@3:130:0:28006:1:1079:0\n";
// By the same rule this line gives S19.2E-1-1051-28724, the ID expected in the log once the
// channel has been deleted.
const char* const kArte = "Arte;ARD:10743:HC56M2S0:S19.2E:22000:401=2:402=deu@3:404:0:28724:1:1051:0\n";

// The service's side of the comparison. The names equal those in the channel lines above, so each
// channel whose counterpart is on the VDR is an exact match, and none is marked unused, so all
// three appear in the table.
std::vector<velksim::Channel> ardZdfArte() {
    return {{"21", "Das Erste", "de", "de", "public"},
            {"22", "ZDF", "de", "de", "public"},
            {"23", "Arte", "de", "de|fr", "culture"}};
}

// Sends one command on a connection of its own and returns the reply as "code text", for example
// "250 ..." on success. If the command cannot be sent, the error text comes back without a code,
// so a caller comparing the first three characters with "250" fails in that case too.
std::string svdrp(uint16_t port, const std::string& command) {
    engine::vdr::SvdrpClient client("127.0.0.1", port);
    engine::vdr::SvdrpReply reply;
    std::string error;
    if (!client.command(command, reply, false, &error)) return error;
    client.close();
    return std::to_string(reply.code) + " " + reply.text();
}

}  // namespace

// Service channels Das Erste, ZDF and Arte against a VDR with Das Erste and ZDF: both exact
// matches are taken, although Arte's best (above 0.4) is Das Erste as well.
TEST(TerminalSetUp, AutomaticAssignmentTakesTheExactMatchesBestFirst) {
    std::string why;
    if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
    // The line ":TV" is a group heading in channels.conf and takes no channel number, so Das Erste
    // is 1 and ZDF is 2.
    velktest::VdrServer vdr(std::string(":TV\n") + kDasErste + kZdf);
    ASSERT_TRUE(vdr.start(&why)) << why << "\n" << vdr.logTail();
    EmptyInstallation inst(ardZdfArte());
    // The account is written straight into the settings. The test is about channels and does not
    // need to go through --set-account first.
    inst.WriteAccount();
    ASSERT_EQ(velkforPC({"--set-pvr", "vdr", "127.0.0.1", std::to_string(vdr.port())}).status, 0);

    ProgramRun r = velkforPC({"--channels"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(tableLine(r.out, "21"), "suggested: 1 Das Erste (likeness 1.00)")) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "22"), "suggested: 2 ZDF (likeness 1.00)")) << r.out;
    // Arte has a candidate above the limit, but Das Erste has a better claim to it with likeness
    // 1.00. The table must give that reason and not say that nothing is alike.
    EXPECT_TRUE(has(tableLine(r.out, "23"),
                    "not assigned; the PVR channels alike to it are more alike to other service channels"))
        << r.out;

    r = velkforPC({"--assign-channels-auto"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is compared, not a part of it, so an additional assignment line for Arte or
    // a change in the order of the lines fails here.
    EXPECT_EQ(r.out,
              "Assigned: 21 Das Erste -> PVR channel 1 Das Erste (likeness 1.00)\n"
              "Assigned: 22 ZDF -> PVR channel 2 ZDF (likeness 1.00)\n"
              "2 channel(s) assigned, 1 left unassigned (see velkforPC --channels).\n");
    // The assignments carry VDR's channel IDs.
    EXPECT_TRUE(has(inst.ChannelDb(), "rpChannelId=\"S19.2E-1-1101-28106\" rpChannelName=\"Das Erste\"")) << inst.ChannelDb();
    EXPECT_TRUE(has(inst.ChannelDb(), "rpChannelId=\"S19.2E-1-1079-28006\" rpChannelName=\"ZDF\"")) << inst.ChannelDb();
}

// A re-sort on the VDR (MOVC) after the assignment: the table shows each assignment following
// its channel, a new job is recorded on its own channel, and a channel deleted on the VDR
// counts as not assigned.
TEST(TerminalSetUp, AssignmentsFollowChannelsThatVdrRenumbers) {
    std::string why;
    if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
    velktest::VdrServer vdr(std::string(":TV\n") + kDasErste + kZdf + kArte);
    ASSERT_TRUE(vdr.start(&why)) << why << "\n" << vdr.logTail();
    EmptyInstallation inst(ardZdfArte());
    inst.WriteAccount();
    ASSERT_EQ(velkforPC({"--set-pvr", "vdr", "127.0.0.1", std::to_string(vdr.port())}).status, 0);
    ProgramRun r = velkforPC({"--assign-channels-auto"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(has(r.out, "3 channel(s) assigned, 0 left unassigned")) << r.out;
    // The first job is synced before the channels move. This leaves a timer on the VDR that was
    // made under the old number, next to which the later jobs are recorded.
    inst.AddJob("601", "21", inst.day, "Tagesschau");
    r = velkforPC({"--sync-now"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string lstt;
    ASSERT_EQ(vdrTimerTitles(vdr.port(), &lstt), std::vector<std::string>{"1 Tagesschau"}) << lstt;

    // Das Erste to the end: ZDF becomes 1, Arte 2.
    ASSERT_EQ(svdrp(vdr.port(), "MOVC 1 3").substr(0, 3), "250");
    // This run has to come before the log is read below: it compares the stored numbers with the
    // VDR's new list. Moving 1 behind 3 shifts every channel, so all three rows report a move: 1
    // to 3, 2 to 1 and 3 to 2.
    r = velkforPC({"--channels"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(tableLine(r.out, "21"), "3 Das Erste (moved from number 1; the assignment followed it)")) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "22"), "1 ZDF (moved from number 2; the assignment followed it)")) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "23"), "2 Arte (moved from number 3; the assignment followed it)")) << r.out;
    const std::string log = readFile(inst.root.file("var/lib/velkforPC/velkforPC.log"));
    EXPECT_TRUE(has(log, "PVRX CH DB: PVR channel Das Erste [S19.2E-1-1101-28106] moved from 1 to 3, the assignment "
                         "of VELK Channel Das Erste [21] follows it."))
        << log;

    // The new jobs start one and two hours after the first. One is on the channel that moved to
    // the end and one on a channel that moved up, so using an old number would show in either
    // direction.
    inst.AddJob("602", "21", inst.day + 3600, "Tagesthemen");
    inst.AddJob("603", "22", inst.day + 7200, "heute journal");
    r = velkforPC({"--sync-now"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Tagesschau was programmed on channel 1 and is now listed on 3, because VDR's timers follow
    // their channel. The new Tagesthemen timer must land on the same number, and the first timer
    // must be neither lost nor doubled.
    EXPECT_EQ(vdrTimerTitles(vdr.port(), &lstt),
              (std::vector<std::string>{"1 heute journal", "3 Tagesschau", "3 Tagesthemen"}))
        << lstt;

    // Arte deleted on the VDR: not assigned, and said so, in the table and in the log.
    ASSERT_EQ(svdrp(vdr.port(), "DELC 2").substr(0, 3), "250");
    r = velkforPC({"--channels"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The message names number 2, where Arte stood after the move, and not the 3 it was first
    // assigned under. The stored number was therefore brought up to date before the channel went
    // away.
    EXPECT_TRUE(has(tableLine(r.out, "23"), "not assigned: its PVR channel 2 Arte is no longer listed")) << r.out;
    // With Arte gone from place 2, Das Erste moves up from 3 to 2, and its assignment follows once
    // more.
    EXPECT_TRUE(has(tableLine(r.out, "21"), "  2 Das Erste")) << r.out;
    EXPECT_TRUE(has(readFile(inst.root.file("var/lib/velkforPC/velkforPC.log")),
                    "PVRX CH DB: PVR channel 2 Arte [S19.2E-1-1051-28724] of VELK Channel Arte [23] is no longer "
                    "listed, treated as unassigned!"));
}

namespace {

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* err;  // part of standard error ("" for none)
    const char* out;  // part of standard output ("" for none)
};
// GoogleTest finds this function by the type of its argument, so it has to stay in the namespace
// of LineCase. It makes a failing case appear under its name instead of as a dump of bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<LineCase> {};

}  // namespace

// Each case from a set-up installation; a refused command leaves the settings and the
// channel database byte for byte as they were.
TEST_P(CommandLine, ExitStatusAndMessage) {
    const LineCase& c = GetParam();
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetInstallSetting("pvrEngine", "sim");
    // Both snapshots are taken after the set-up has written its values and before the program
    // runs. Whatever differs afterwards was therefore changed by the command.
    const std::string hive = inst.Hive();
    const std::string channelDb = inst.ChannelDb();

    const ProgramRun r = velkforPC(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    // Only refused commands are held to the snapshots. Many of the successful ones, such as
    // --set-rolls 5 10, are meant to change the settings, and the help prints the usage text that
    // a refusal must not.
    if (c.status != 0) {
        EXPECT_EQ(inst.Hive(), hive);
        EXPECT_EQ(inst.ChannelDb(), channelDb);
        EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
        EXPECT_EQ(r.err.find("Usage:"), std::string::npos);
    }
    // The line count applies only to cases whose expected text itself contains "Try". A case such
    // as AccountWithoutPassword also ends with status 2 but leaves the word out, and is not
    // counted. To have a new usage error checked for its length, include "\nTry" in its text.
    if (c.status == 2 && has(c.err, "Try")) {
        EXPECT_EQ(countLines(r.err), 2) << r.err;  // one line and the pointer to --help
    }
}

// Status 2 stands for input that is refused as it was typed, and status 1 for input that is well
// formed but fails against the outside world, as with port 1, where nobody listens, or a name
// under .invalid, which is reserved and never resolves. The ports 65536 and 99999 lie above the
// highest one, 65535. The value -1 in RollNegative is not taken as a roll at all, so the message
// is the one for missing arguments. Case names become test names: keep them unique and limited to
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        LineCase{"ShortHelp", {"-h"}, 0, "", "Usage: velkforPC [OPTION]"},
        LineCase{"Help", {"--help"}, 0, "", "--set-schedule INTERVAL START END"},
        LineCase{"HelpNamesTheSyncExitStatuses", {"--help"}, 0, "", "3 when the sync worked\n"},
        LineCase{"HelpNamesTheNotSetUpStatus", {"--help"}, 0, "", "exit status 78: not set up"},
        LineCase{"Version", {"--version"}, 0, "", "velkforPC " VELK_VERSION},
        LineCase{"UnknownOption", {"--frobnicate"}, 2, "velkforPC: unknown option '--frobnicate'\nTry 'velkforPC --help'", ""},
        LineCase{"UnknownShortOption", {"-x"}, 2, "unknown option '-x'\nTry 'velkforPC --help'", ""},
        LineCase{"UnknownOptionWithValue", {"--frob=1"}, 2, "unknown option '--frob'\nTry", ""},
        LineCase{"StrayArgument", {"now"}, 2, "unexpected argument 'now'\nTry", ""},
        LineCase{"AccountWithoutLogin", {"--set-account"}, 2, "--set-account needs a LOGIN\nTry", ""},
        LineCase{"AccountWithEmptyValue", {"--set-account="}, 2, "--set-account needs a LOGIN\nTry", ""},
        LineCase{"AccountWithoutPassword", {"--set-account=anna"}, 2, "No password given", ""},
        LineCase{"TwoModes", {"--sync-now", "--headless"}, 2, "--sync-now and --headless cannot be combined\nTry", ""},
        LineCase{"ModeAndCommand", {"--channels", "--set-pvr", "sim"}, 2, "--channels and --set-pvr cannot be combined", ""},
        LineCase{"ValueForAFlag", {"--sync-now=yes"}, 2, "--sync-now takes no argument\nTry", ""},
        LineCase{"ScheduleWithoutArguments", {"--set-schedule"}, 2, "--set-schedule needs INTERVAL START END", ""},
        LineCase{"ScheduleWithoutEnd", {"--set-schedule", "2h", "6"}, 2, "--set-schedule needs INTERVAL START END", ""},
        LineCase{"ScheduleUnknownInterval", {"--set-schedule", "90min", "6", "22"}, 2, "Unknown interval \"90min\"", ""},
        LineCase{"ScheduleIntervalBeyondTheList", {"--set-schedule", "7h", "6", "22"}, 2, "Unknown interval \"7h\"", ""},
        LineCase{"ScheduleHourOutOfDay", {"--set-schedule", "2h", "6", "24"}, 2, "\"24\" is not a full hour", ""},
        LineCase{"ScheduleHalfHour", {"--set-schedule", "2h", "6:30", "22"}, 2, "\"6:30\" is not a full hour", ""},
        LineCase{"ScheduleEndBeforeStart", {"--set-schedule", "2h", "22", "6"}, 2, "The end (6:00) lies before the start (22:00)", ""},
        LineCase{"FiveMinutesNotAllowedHere", {"--set-schedule", "5min"}, 2, "The 5-minute schedule is not allowed", ""},
        LineCase{"ScheduleSaved", {"--set-schedule=3h", "06:00", "21:00"}, 0, "", "every 3 h from 6:00 to 21:00"},
        LineCase{"ScheduleOff", {"--set-schedule", "off"}, 0, "", "switched off"},
        LineCase{"PvrWithoutArguments", {"--set-pvr"}, 2, "--set-pvr needs sim, or vdr HOST PORT\nTry", ""},
        LineCase{"PvrUnknownEngine", {"--set-pvr", "tivo"}, 2, "--set-pvr needs sim, or vdr HOST PORT", ""},
        LineCase{"PvrVdrWithoutPort", {"--set-pvr", "vdr", "localhost"}, 2, "--set-pvr needs sim, or vdr HOST PORT", ""},
        LineCase{"PvrPortOutOfRange", {"--set-pvr", "vdr", "localhost", "65536"}, 2, "\"65536\" is not a port number", ""},
        LineCase{"PvrPortNotANumber", {"--set-pvr", "vdr", "localhost", "svdrp"}, 2, "\"svdrp\" is not a port number", ""},
        LineCase{"PvrBadHost", {"--set-pvr", "vdr", "box;reboot", "6419"}, 2, "\"box;reboot\" is not a host name", ""},
        LineCase{"PvrNobodyListens", {"--set-pvr", "vdr", "127.0.0.1", "1"}, 1, "No VDR answers at 127.0.0.1:1", ""},
        LineCase{"PvrSimulated", {"--set-pvr", "sim"}, 0, "", "The PVR lists 6 TV channel(s): 1 Das Erste"},
        LineCase{"AssignWithoutNumber", {"--assign-channel", "11"}, 2, "--assign-channel needs a SERVICE_ID and a PVR_NUMBER", ""},
        LineCase{"AssignToNoNumber", {"--assign-channel", "11", "one"}, 2, "\"one\" is not a PVR channel number", ""},
        LineCase{"AssignUnknownServiceChannel", {"--assign-channel", "99", "1"}, 2, "no service channel with the id \"99\"", ""},
        LineCase{"AssignUnlistedPvrChannel", {"--assign-channel", "11", "42"}, 2, "The PVR lists no channel 42", ""},
        LineCase{"AssignHiddenChannel", {"--assign-channel", "15", "1"}, 2, "no service channel with the id \"15\"", ""},
        LineCase{"UnassignWithoutId", {"--unassign-channel"}, 2, "--unassign-channel needs a SERVICE_ID", ""},
        LineCase{"UnassignUnknown", {"--unassign-channel", "99"}, 2, "no service channel with the id \"99\"", ""},
        LineCase{"UnassignNotAssigned", {"--unassign-channel", "11"}, 0, "", "Alpha TV is not assigned"},
        LineCase{"RollsWithoutPost", {"--set-rolls", "5"}, 2, "--set-rolls needs PRE POST in minutes (for example 5 10)\nTry", ""},
        LineCase{"RollNotOffered", {"--set-rolls", "7", "0"}, 2, "\"7\" is not a roll the PVR control page offers", ""},
        LineCase{"RollNotANumber", {"--set-rolls", "5", "5min"}, 2, "\"5min\" is not a roll", ""},
        LineCase{"RollNegative", {"--set-rolls", "-1", "0"}, 2, "--set-rolls needs PRE POST", ""},
        LineCase{"RollsSaved", {"--set-rolls", "5", "10"}, 0, "", "Saved: pre-roll 5 min, post-roll 10 min."},
        LineCase{"PriorityUnknown", {"--set-priority", "remote"}, 2, "\"remote\": --set-priority needs web", ""},
        LineCase{"PriorityWeb", {"--set-priority", "web"}, 0, "", "Saved: web recordings win"},
        LineCase{"QualityUnknown", {"--set-quality", "XP"}, 2, "\"XP\": --set-quality needs SP or HQ", ""},
        LineCase{"QualityInAnyCase", {"--set-quality", "hq"}, 0, "", "Saved: recording quality HQ."},
        LineCase{"LoggingUnknown", {"--set-logging", "yes"}, 2, "\"yes\": --set-logging needs on or off", ""},
        LineCase{"LoggingOff", {"--set-logging", "off"}, 0, "", "Saved: logging off."},
        LineCase{"WebsiteNotListed", {"--set-website", "evil.example"}, 2, "\"evil.example\" is not one of the service's web sites: www.velk.de, www.velk.fr.", ""},
        LineCase{"WebsiteSaved", {"--set-website", "www.velk.fr"}, 0, "", "Saved: the preferred web site is www.velk.fr."},
        LineCase{"WebsiteWithoutHost", {"--set-website"}, 2, "--set-website needs a HOST", ""},
        LineCase{"ProxyWithoutPort", {"--set-proxy", "proxy.example"}, 2, "--set-proxy needs HOST PORT (for example", ""},
        LineCase{"ProxyPortOutOfRange", {"--set-proxy", "proxy.example", "99999"}, 2, "\"99999\" is not a port number", ""},
        LineCase{"ProxyBadHost", {"--set-proxy", "proxy;reboot", "3128"}, 2, "\"proxy;reboot\" is not a host name", ""},
        LineCase{"ProxyNobodyListens", {"--set-proxy", "127.0.0.1", "1"}, 1,
                 "velkforPC: The proxy 127.0.0.1:1 refused the connection or did not answer.", ""},
        LineCase{"ProxyNameNotFound", {"--set-proxy", "proxy.invalid", "3128"}, 1,
                 "velkforPC: The proxy proxy.invalid:3128 could not be found. Please check the proxy's host name!", ""},
        LineCase{"ProxyOff", {"--set-proxy", "off"}, 0, "", "Saved: requests go to the service directly"}),
    [](const auto& info) { return std::string(info.param.name); });

// A channel that the service stops offering (marked "unused" in the channel list) while the
// channel database still carries it: unassigned once, and "not assigned" every time after.
TEST(TerminalSetUp, UnassigningAChannelTheListNoLongerOffersTwice) {
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetInstallSetting("pvrEngine", "sim");
    // Besides making the assignment, this command leaves the service's channel list in
    // channels.xml, which the test then edits by hand.
    ProgramRun r = velkforPC({"--assign-channel", "13", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string store = inst.root.file("var/lib/velkforPC/channels.xml");
    std::string channels = readFile(store);
    const size_t at = channels.find("id=\"13\"");
    ASSERT_NE(at, std::string::npos) << channels;
    // The search starts at the id found above, since a search from the beginning of the file could
    // hit the category of an earlier channel. It relies on the category being written after the id
    // in the channel's entry.
    const size_t category = channels.find("category=\"public\"", at);
    ASSERT_NE(category, std::string::npos) << channels;
    channels.replace(category, std::strlen("category=\"public\""), "category=\"unused\"");
    std::ofstream(store, std::ios::binary | std::ios::trunc) << channels;

    // No sync or list command comes in between, so the program works from the edited file. The
    // channel's name and assignment must still be found although the list now hides it.
    r = velkforPC({"--unassign-channel", "13"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Unassigned: Gamma from PVR channel 1")) << r.out;
    // Two more rounds, because the first one only shows that the assignment is gone. The second
    // shows that answering "not assigned" does not itself make the channel unknown.
    for (int again = 0; again < 2; ++again) {
        r = velkforPC({"--unassign-channel", "13"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "Gamma is not assigned")) << r.out << r.err;
    }
    r = velkforPC({"--unassign-channel", "99"});
    EXPECT_EQ(r.status, 2) << "an id no list or database knows stays bad input";
}

namespace {

// A command called directly in the test's own process, where the read-only switch is set, and not
// started as a program. The two streams take the place of standard output and standard error.
struct ReadOnlyCase {
    const char* name;
    std::function<int(std::ostream& out, std::ostream& err)> run;
};
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class WithoutWriteAccess : public ::testing::TestWithParam<ReadOnlyCase> {
protected:
    // The switch applies to the whole process and not to one test object. Resetting it here as
    // well keeps a test that ends early from leaving the settings read-only for the tests after
    // it.
    void TearDown() override { VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false); }
};

}  // namespace

// A user outside the group is told what is needed, and nothing changes.
TEST_P(WithoutWriteAccess, SaysWhatIsNeededAndChangesNothing) {
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetInstallSetting("pvrEngine", "sim");
    const std::string hive = inst.Hive();
    // This must come after the set-up and the snapshot, because the account and the engine still
    // have to be written.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    std::ostringstream out, err;
    EXPECT_EQ(GetParam().run(out, err), 1);
    EXPECT_TRUE(has(err.str(), "needs write access to " + VelkMachineHiveFile())) << err.str();
    EXPECT_TRUE(has(err.str(), "group \"velkforpc\"")) << err.str();
    EXPECT_TRUE(has(err.str(), "sudo adduser $USER velkforpc")) << err.str();
    // Nothing may appear on standard output, so a command that reports success before it notices
    // the missing access fails here.
    EXPECT_EQ(out.str(), "");
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);
    EXPECT_EQ(inst.Hive(), hive);
    // The set-up makes no assignment, so the channel database must still be empty after the
    // assigning commands as well.
    EXPECT_EQ(inst.ChannelDb(), "");
}

// The lambdas bring commands with different parameters into one form. Their arguments are values
// that would be accepted with write access, so the refusal comes from the missing access and not
// from bad input.
INSTANTIATE_TEST_SUITE_P(
    Commands, WithoutWriteAccess,
    ::testing::Values(
        ReadOnlyCase{"SetSchedule", [](std::ostream& o, std::ostream& e) { return RunSetScheduleCommand({"2h", "6", "22"}, o, e); }},
        ReadOnlyCase{"ScheduleOff", [](std::ostream& o, std::ostream& e) { return RunSetScheduleCommand({"off"}, o, e); }},
        ReadOnlyCase{"SetPvr", [](std::ostream& o, std::ostream& e) { return RunSetPvrCommand({"sim"}, o, e); }},
        ReadOnlyCase{"AssignChannel", [](std::ostream& o, std::ostream& e) { return RunAssignChannelCommand("11", "1", o, e); }},
        ReadOnlyCase{"UnassignChannel", [](std::ostream& o, std::ostream& e) { return RunUnassignChannelCommand("11", o, e); }},
        ReadOnlyCase{"AssignAutomatically", [](std::ostream& o, std::ostream& e) { return RunAssignChannelsAutoCommand(o, e); }},
        ReadOnlyCase{"SetRolls", [](std::ostream& o, std::ostream& e) { return RunSetRollsCommand({"5", "10"}, o, e); }},
        ReadOnlyCase{"SetPriority", [](std::ostream& o, std::ostream& e) { return RunSetPriorityCommand("web", o, e); }},
        ReadOnlyCase{"SetQuality", [](std::ostream& o, std::ostream& e) { return RunSetQualityCommand("HQ", o, e); }},
        ReadOnlyCase{"SetLogging", [](std::ostream& o, std::ostream& e) { return RunSetLoggingCommand("off", o, e); }},
        ReadOnlyCase{"SetWebsite", [](std::ostream& o, std::ostream& e) { return RunSetWebsiteCommand("www.velk.fr", o, e); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The package's layout (settings and data only for root and the group): a user outside the
// group who lists the channels or looks at the box is told how to join it, not that nothing
// is set up.
TEST(Commands, OutsideTheGroupTheReadingCommandsSayWhatIsNeeded) {
    // Both changing the owner of the files and starting the program under another user ID need
    // root, so any other user skips the test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the program as another user";
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetInstallSetting("pvrEngine", "sim");
    const std::string hive = inst.Hive();
    // The number only has to differ from the group the program is started with below, 65534; no
    // group of that number has to exist.
    const gid_t group = 4242;
    ::chmod(inst.root.path().c_str(), 0755);
    // With the modes set around these calls, the installation's root can be entered by everyone,
    // while the settings directory and its file are open only to root and the group. The other
    // user therefore gets as far as the settings directory and is stopped there.
    ASSERT_EQ(::chown(VelkMachineHiveDir().c_str(), 0, group), 0);
    ASSERT_EQ(::chown(VelkMachineHiveFile().c_str(), 0, group), 0);
    ::chmod(VelkMachineHiveDir().c_str(), 02770);
    ::chmod(VelkMachineHiveFile().c_str(), 0640);

    // The box's looking commands cannot tell either (--status: 1, not 3).
    for (const char* command : {"--channels", "--status", "--jobs", "--plan"}) {
        SCOPED_TRACE(command);
        // setpriv gives up the user, the group and the additional groups before it starts the
        // program. Without --clear-groups the program would keep the groups of the test's own
        // process, and one of them might grant access.
        const ProgramRun r = velkforPC({command}, "", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "needs read access to " + VelkMachineHiveFile())) << r.err;
        EXPECT_TRUE(has(r.err, "sudo adduser $USER velkforpc")) << r.err;
        EXPECT_FALSE(has(r.err, "not set up")) << r.err;
        EXPECT_EQ(r.out, "");
        // The test itself still runs as root and can read the settings that the program could not.
        EXPECT_EQ(inst.Hive(), hive);
    }
}

TEST(HeadlessLog, LinesOnStandardErrorCarryTheLevelButNoDate) {
    struct Case {
        int level;
        std::string message;
        bool journal;
        std::string line;
    };
    // Level 0 gives INFO and level 1 gives ERROR. For the journal, the syslog priority is put in
    // front, <6> for information and <3> for errors. Line breaks at the end are dropped and one
    // inside becomes a blank, so "two\nlines\r\n" turns into "two lines" and a message stays one
    // line.
    const Case cases[] = {
        {0, "App is starting (" VELK_VERSION ")...", false, "INFO: App is starting (" VELK_VERSION ")..."},
        {1, "Got timeout while waiting for network startup!", false, "ERROR: Got timeout while waiting for network startup!"},
        {1, "x", true, "<3>ERROR: x"},
        {0, "sync joblist successful -> no new data\n", true, "<6>INFO: sync joblist successful -> no new data"},
        {0, "two\nlines\r\n", false, "INFO: two lines"},
        {0, std::string("Sender S\xfc" "d"), false, "INFO: Sender S\xc3\xbc" "d"},  // ISO-8859-1 in, UTF-8 out
    };
    for (const Case& c : cases) EXPECT_EQ(VelkStderrLogLine(c.level, c.message, c.journal), c.line) << c.message;
}

// The headless run writes its log to standard error as well; the log file keeps its dated lines.
TEST(HeadlessLog, HeadlessRunMirrorsTheLogToStandardError) {
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetMachineDword(kVelkServiceKey, "doNotCheckUpdate", 1);
    // Automatic sync switched on by hand, without a schedule to follow.
    velktest::SetMachineDword(kVelkScheduleKey, "isAutoSync", 1);
    // The process is driven directly here because a headless run does not end by itself: the test
    // has to read its output while it runs and then stop it.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // systemd sets this variable for services whose output goes to the journal. It is removed so
    // that the result does not depend on whether the tests themselves run under such a service.
    env.remove("JOURNAL_STREAM");
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(velktest::binaryDir() + "/tray/velkforPC"), {"--headless"});
    ASSERT_TRUE(program.waitForStarted(10000));
    std::string err;
    // Each round waits up to 100 ms for output and adds it to err. Reading empties the process's
    // buffer and a message may arrive in pieces, so the search has to run over everything
    // collected so far. After 30 seconds the wait gives up.
    const bool seen = velktest::waitFor(
        [&] {
            program.waitForReadyRead(100);
            err += program.readAllStandardError().toStdString();
            return has(err, "ERROR: Scheduler: no valid schedule");
        },
        std::chrono::seconds(30));
    // On Unix this sends SIGTERM, which the program can answer with an orderly end. The line about
    // shutting down, expected below, shows that it did.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    err += program.readAllStandardError().toStdString();
    // The result of the wait is checked only now, so that a failed wait does not skip stopping the
    // program, and the failure text contains all of its output.
    ASSERT_TRUE(seen) << err;
    EXPECT_TRUE(has(err, "INFO: App is starting (" VELK_VERSION ")...\n")) << err;
    EXPECT_TRUE(has(err, "INFO: App is shutting down...\n")) << err;
    EXPECT_FALSE(has(err, "Got invalid sleep time")) << err;
    const std::string log = readFile(inst.root.file("var/lib/velkforPC/velkforPC.log"));
    EXPECT_TRUE(has(log, " App is starting (" VELK_VERSION ")...\r\n")) << log;
    // The file and standard error write an error differently: "ERROR:Scheduler" without a blank in
    // the file, "ERROR: Scheduler" on standard error. The file's lines also end in \r\n, as the
    // check above shows.
    EXPECT_TRUE(has(log, " ERROR:Scheduler: no valid schedule (the schedule's day settings are missing)")) << log;
}

namespace {

// Reads from the schedule key itself when sub is empty, and otherwise from the key of that name
// below it. A missing key or value gives 0xFFFFFFFF, so an expected 0 or 1 is met only by a value
// that was really written.
uint32_t scheduleDword(const std::string& sub, const char* name) {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, std::string(kVelkScheduleKey) + (sub.empty() ? "" : "\\" + sub))) return 0xFFFFFFFF;
    return key.queryDWORD(name, 0xFFFFFFFF);
}

}  // namespace

// The two choices besides the hourly ones: off keeps the schedule for later, 5min only where
// the installation allows it.
TEST(ScheduleCommand, OffKeepsTheScheduleAndFiveMinutesNeedsTheInstallationsConsent) {
    velktest::TempRoot root;
    std::ostringstream out, err;
    ASSERT_EQ(RunSetScheduleCommand({"2h", "6", "22"}, out, err), 0) << err.str();
    // Each hour is one bit, hour h at bit h. Hour 6 gives 0x40, the hours 8 to 14 give 0x5500 and
    // 16 to 22 give 0x550000, together 0x555540. The value is kept to compare with after the later
    // commands.
    const uint32_t mask = scheduleDword("Custom", "Sun");
    EXPECT_EQ(mask, 0x555540u);  // 6, 8, ... 22
    ASSERT_EQ(RunSetScheduleCommand({"off"}, out, err), 0) << err.str();
    EXPECT_EQ(scheduleDword("", "isAutoSync"), 0u);
    EXPECT_EQ(scheduleDword("", "isCustomSchedule"), 1u);
    EXPECT_EQ(scheduleDword("Custom", "Sun"), mask);
    EXPECT_EQ(GetNextSyncTimeFromRegistry(), 0);

    // Refused as long as enable5MinSync is not set. The 0 read next also shows that the refusal
    // left the stored choice alone.
    EXPECT_EQ(RunSetScheduleCommand({"5min"}, out, err), 2);
    EXPECT_EQ(scheduleDword("", "is5MinSync"), 0u);
    velktest::SetMachineDword(kVelkScheduleKey, "enable5MinSync", 1);
    ASSERT_EQ(RunSetScheduleCommand({"5min"}, out, err), 0) << err.str();
    EXPECT_EQ(scheduleDword("", "is5MinSync"), 1u);
    EXPECT_EQ(scheduleDword("", "isAutoSync"), 1u);
    // The two kinds of schedule exclude each other: choosing 5 minutes clears the custom flag,
    // while the hours stay stored.
    EXPECT_EQ(scheduleDword("", "isCustomSchedule"), 0u);
    EXPECT_EQ(scheduleDword("Custom", "Sun"), mask);  // the page writes no day values for it either
    const long next = GetNextSyncTimeFromRegistry();
    // The next sync lies 300 seconds after the command. One second is allowed for the clock moving
    // on: with the command at 1000 the stored time is 1300, and a check made at 1001 asks for at
    // least 1300.
    EXPECT_GE(next, static_cast<long>(std::time(nullptr)) + 299);
}

// The PVR control page's lists from a terminal: each list's index and the value behind it, as
// the page saves them, and the other lists kept as they were.
TEST(PvrControlCommands, WriteWhatThePageWrites) {
    velktest::TempRoot root;
    std::ostringstream out, err;
    ASSERT_EQ(RunSetRollsCommand({"5", "10"}, out, err), 0) << err.str();
    ASSERT_EQ(RunSetPriorityCommand("web", out, err), 0) << err.str();
    ASSERT_EQ(RunSetQualityCommand("SP", out, err), 0) << err.str();
    // A list is saved as two values, the position of the choice and what it stands for. Rolls are
    // stored in seconds: 5 minutes are position 3 and 300, 10 minutes are position 4 and 600. For
    // the priority "web" the position is 0 but the value is 1, so the two must not be mixed up.
    const struct {
        const char* name;
        uint32_t value;
    } expected[] = {{kPvrxTimingPreIdx, 3}, {kPvrxTimingPre, 300}, {kPvrxTimingPostIdx, 4}, {kPvrxTimingPost, 600},
                    {kPvrxPriorityIdx, 0},  {kPvrxPrioIsRemote, 1}, {kPvrxQualityIdx, 0},  {kPvrxQuality, 2}};
    QRTRegKey key;
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey));
    for (const auto& e : expected) EXPECT_EQ(key.queryDWORD(e.name, 0xFFFFFFFF), e.value) << e.name;
    // Reading the choice back returns the positions in the lists, so 5 and 10 minutes come back as
    // 3 and 4 and not as minutes or seconds.
    PvrxControlChoice choice;
    ASSERT_TRUE(PvrxReadControlChoice(&choice));
    EXPECT_EQ(choice.preRoll, 3u);
    EXPECT_EQ(choice.postRoll, 4u);
}
