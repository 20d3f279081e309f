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
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/support/TempRoot.h"
#include "tests/support/VdrServer.h"
#include "tests/tray/TrayTestSupport.h"
#include "tools/velk-service-sim/ServiceSim.h"
#include "tray/AssignChannelCommand.h"
#include "tray/AssignChannelsAutoCommand.h"
#include "tray/SetPvrCommand.h"
#include "tray/SetScheduleCommand.h"
#include "tray/StderrLog.h"
#include "tray/UnassignChannelCommand.h"

namespace {

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// The program as a user runs it: English texts, no display, standard input as given; runAs
// (a command such as setpriv with its options) starts it as another user.
ProgramRun velkforPC(const std::vector<std::string>& args, const std::string& input = "",
                     const std::vector<std::string>& runAs = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    env.insert("LANG", "C.UTF-8");
    p.setProcessEnvironment(env);
    std::vector<std::string> line = runAs;
    line.push_back(velktest::binaryDir() + "/tray/velkforPC");
    line.insert(line.end(), args.begin(), args.end());
    QStringList list;
    for (size_t i = 1; i < line.size(); ++i) list << QString::fromStdString(line[i]);
    p.start(QString::fromStdString(line[0]), list);
    ProgramRun r;
    if (!p.waitForStarted(10000)) return r;
    p.write(input.data(), static_cast<qint64>(input.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int countLines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The line of the channel table that starts with the service channel's id.
std::string tableLine(const std::string& table, const std::string& id) {
    std::stringstream ss(table);
    for (std::string line; std::getline(ss, line);)
        if (line.compare(0, id.size() + 1, id + " ") == 0) return line;
    return "<no line for " + id + ">";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An empty installation with the service simulator: only the service's address is set, as an
// installation for another service host would set it.
class EmptyInstallation {
public:
    EmptyInstallation() {
        velktest::ClearProxyEnvironment();
        velksim::Scenario scenario;
        velksim::Account& account = scenario.addAccount(login, password);
        account.device.id = "17";
        account.device.name = "Recorder";
        const auto channel = [&](const char* id, const char* name, const char* category) {
            account.channels.push_back({id, name, "de", "de", category});
        };
        channel("11", "Alpha TV", "public");
        channel("12", "Beta", "public");
        channel("13", "Gamma", "public");
        channel("14", "Omega", "private");
        channel("15", "Hidden", "unused");
        const auto job = [&](const char* uid, const char* ch, time_t start, const char* title) {
            velksim::Job j;
            j.uid = uid;
            j.channelId = ch;
            j.start = start;
            j.end = start + 3600;
            j.title = title;
            account.jobs.push_back(j);
        };
        job("501", "11", day, "Morning news");
        job("502", "12", day + 7200, "Film");
        job("503", "14", day + 14400, "Concert");
        service.setScenario(scenario);
        service.start();
        velktest::SetInstallSetting("serviceHost", service.hostPort());
        velktest::SetInstallSetting("serviceScheme", "http");
    }
    ~EmptyInstallation() { service.stop(); }

    std::string Hive() const { return readFile(VelkMachineHiveFile()); }
    // The account as --set-account saves it, without asking the service.
    void WriteAccount() { traytest::WriteAccountValues(login, password, service.hostPort()); }
    std::string ChannelDb() const { return readFile(root.file("var/lib/velkforPC/seChannelDB.xml")); }

    const time_t now = std::time(nullptr);
    const time_t day = (now / 3600 + 26) * 3600;  // whole hours a day ahead, within VDR's reach
    velktest::TempRoot root;
    velktest::ScopedNetTable net{velktest::ScopedNetTable::Lan()};
    velksim::ServiceSim service;
    const std::string login = "anna";
    const std::string password = "geheim";
};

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
        std::stringstream ss(l.substr(l.find(' ') + 1));
        for (std::string f; std::getline(ss, f, ':');) fields.push_back(f);
        if (fields.size() >= 8) titles.push_back(fields[1] + " " + fields[7]);
    }
    std::sort(titles.begin(), titles.end());
    client.close();
    return titles;
}

}  // namespace

TEST(TerminalSetUp, FromAnEmptyInstallationToTimersOnARealVdr) {
    std::string why;
    if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
    velktest::VdrServer vdr;
    ASSERT_TRUE(vdr.start(&why)) << why << "\n" << vdr.logTail();
    EmptyInstallation inst;
    const std::string port = std::to_string(vdr.port());

    ProgramRun r = velkforPC({"--set-account", inst.login}, inst.password + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("The account was checked and saved."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No schedule is set yet"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("velkforPC --set-schedule 2h 6 22"), std::string::npos) << r.err;

    r = velkforPC({"--set-schedule", "2h", "6", "22"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("every 2 h from 6:00 to 22:00"), std::string::npos) << r.out;
    EXPECT_GT(GetNextSyncTimeFromRegistry(), 0);

    r = velkforPC({"--set-pvr", "vdr", "127.0.0.1", port});
    ASSERT_EQ(r.status, 0) << r.err;
    // VDR's TV channels, not its radio and data channels (4 and 6).
    EXPECT_NE(r.out.find("The PVR lists 4 TV channel(s): 1 Alpha TV, 2 Beta TV, 3 Gamma HD, 5 Epsilon S\xc3\xbc" "d"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(QRTGetInstallSetting("pvrEngine"), "vdr");
    EXPECT_EQ(QRTGetInstallSetting("vdrPort"), port);

    // No channel list yet: the table fetches it first.
    r = velkforPC({"--channels"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("fetching it from the service"), std::string::npos) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "11"), "Alpha TV") &&
                has(tableLine(r.out, "11"), "not assigned; suggested: 1 Alpha TV (likeness 1.00)"))
        << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "12"), "not assigned; suggested: 2 Beta TV (likeness 0.53)")) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "14"), "not assigned; no PVR channel is alike")) << r.out;
    EXPECT_EQ(r.out.find("Hidden"), std::string::npos) << r.out;  // marked unused by the service
    EXPECT_NE(r.out.find("4 service channel(s), 4 not assigned; the PVR lists 4 channel(s)."), std::string::npos)
        << r.out;

    r = velkforPC({"--assign-channels-auto"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Assigned: 11 Alpha TV -> PVR channel 1 Alpha TV (likeness 1.00)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Assigned: 12 Beta -> PVR channel 2 Beta TV"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Assigned: 13 Gamma -> PVR channel 3 Gamma HD"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 channel(s) assigned, 1 left unassigned"), std::string::npos) << r.out;

    // The one no name matches, by hand; and one taken off and put back.
    r = velkforPC({"--assign-channel", "14", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Assigned: 14 Omega -> PVR channel 5 Epsilon S\xc3\xbc" "d"), std::string::npos) << r.out;
    r = velkforPC({"--unassign-channel", "13"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Unassigned: Gamma from PVR channel 3 Gamma HD"), std::string::npos) << r.out;
    r = velkforPC({"--channels"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("fetching"), std::string::npos) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "14"), "  5 Epsilon S\xc3\xbc" "d")) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "11"), "  1 Alpha TV")) << r.out;
    EXPECT_TRUE(has(tableLine(r.out, "13"), "not assigned; suggested: 3 Gamma HD")) << r.out;

    r = velkforPC({"--sync-now"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string lstt;
    EXPECT_EQ(vdrTimerTitles(vdr.port(), &lstt),
              (std::vector<std::string>{"1 Morning news", "2 Film", "5 Concert"}))
        << lstt << readFile(inst.root.file("var/lib/velkforPC/velkforPC.log"));
}

namespace {

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* err;  // part of standard error ("" for none)
    const char* out;  // part of standard output ("" for none)
};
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
    const std::string hive = inst.Hive();
    const std::string channelDb = inst.ChannelDb();

    const ProgramRun r = velkforPC(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (c.status != 0) {
        EXPECT_EQ(inst.Hive(), hive);
        EXPECT_EQ(inst.ChannelDb(), channelDb);
        EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
        EXPECT_EQ(r.err.find("Usage:"), std::string::npos);
    }
    if (c.status == 2 && has(c.err, "Try")) {
        EXPECT_EQ(countLines(r.err), 2) << r.err;  // one line and the pointer to --help
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        LineCase{"ShortHelp", {"-h"}, 0, "", "Usage: velkforPC [OPTION]"},
        LineCase{"Help", {"--help"}, 0, "", "--set-schedule INTERVAL START END"},
        LineCase{"HelpNamesTheSyncExitStatuses", {"--help"}, 0, "", "3 when the sync worked\n"},
        LineCase{"HelpNamesTheNotSetUpStatus", {"--help"}, 0, "", "exit status 78: not set up"},
        LineCase{"Version", {"--version"}, 0, "", "velkforPC 1.0.0.662"},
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
        LineCase{"UnassignNotAssigned", {"--unassign-channel", "11"}, 0, "", "Alpha TV is not assigned"}),
    [](const auto& info) { return std::string(info.param.name); });

// A channel that the service stops offering (marked "unused" in the channel list) while the
// channel database still carries it: unassigned once, and "not assigned" every time after.
TEST(TerminalSetUp, UnassigningAChannelTheListNoLongerOffersTwice) {
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetInstallSetting("pvrEngine", "sim");
    ProgramRun r = velkforPC({"--assign-channel", "13", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string store = inst.root.file("var/lib/velkforPC/channels.xml");
    std::string channels = readFile(store);
    const size_t at = channels.find("id=\"13\"");
    ASSERT_NE(at, std::string::npos) << channels;
    const size_t category = channels.find("category=\"public\"", at);
    ASSERT_NE(category, std::string::npos) << channels;
    channels.replace(category, std::strlen("category=\"public\""), "category=\"unused\"");
    std::ofstream(store, std::ios::binary | std::ios::trunc) << channels;

    r = velkforPC({"--unassign-channel", "13"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Unassigned: Gamma from PVR channel 1")) << r.out;
    for (int again = 0; again < 2; ++again) {
        r = velkforPC({"--unassign-channel", "13"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "Gamma is not assigned")) << r.out << r.err;
    }
    r = velkforPC({"--unassign-channel", "99"});
    EXPECT_EQ(r.status, 2) << "an id no list or database knows stays bad input";
}

namespace {

struct ReadOnlyCase {
    const char* name;
    std::function<int(std::ostream& out, std::ostream& err)> run;
};
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class WithoutWriteAccess : public ::testing::TestWithParam<ReadOnlyCase> {
protected:
    void TearDown() override { VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false); }
};

}  // namespace

// A user outside the group is told what is needed, and nothing changes.
TEST_P(WithoutWriteAccess, SaysWhatIsNeededAndChangesNothing) {
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetInstallSetting("pvrEngine", "sim");
    const std::string hive = inst.Hive();
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    std::ostringstream out, err;
    EXPECT_EQ(GetParam().run(out, err), 1);
    EXPECT_TRUE(has(err.str(), "needs write access to " + VelkMachineHiveFile())) << err.str();
    EXPECT_TRUE(has(err.str(), "group \"velkforpc\"")) << err.str();
    EXPECT_TRUE(has(err.str(), "sudo adduser $USER velkforpc")) << err.str();
    EXPECT_EQ(out.str(), "");
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);
    EXPECT_EQ(inst.Hive(), hive);
    EXPECT_EQ(inst.ChannelDb(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WithoutWriteAccess,
    ::testing::Values(
        ReadOnlyCase{"SetSchedule", [](std::ostream& o, std::ostream& e) { return RunSetScheduleCommand({"2h", "6", "22"}, o, e); }},
        ReadOnlyCase{"ScheduleOff", [](std::ostream& o, std::ostream& e) { return RunSetScheduleCommand({"off"}, o, e); }},
        ReadOnlyCase{"SetPvr", [](std::ostream& o, std::ostream& e) { return RunSetPvrCommand({"sim"}, o, e); }},
        ReadOnlyCase{"AssignChannel", [](std::ostream& o, std::ostream& e) { return RunAssignChannelCommand("11", "1", o, e); }},
        ReadOnlyCase{"UnassignChannel", [](std::ostream& o, std::ostream& e) { return RunUnassignChannelCommand("11", o, e); }},
        ReadOnlyCase{"AssignAutomatically", [](std::ostream& o, std::ostream& e) { return RunAssignChannelsAutoCommand(o, e); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The package's layout (settings and data only for root and the group): a user outside the
// group who lists the channels is told how to join it, not that nothing is set up.
TEST(Commands, OutsideTheGroupTheChannelListSaysWhatIsNeeded) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the program as another user";
    EmptyInstallation inst;
    inst.WriteAccount();
    velktest::SetInstallSetting("pvrEngine", "sim");
    const std::string hive = inst.Hive();
    const gid_t group = 4242;
    ::chmod(inst.root.path().c_str(), 0755);
    ASSERT_EQ(::chown(VelkMachineHiveDir().c_str(), 0, group), 0);
    ASSERT_EQ(::chown(VelkMachineHiveFile().c_str(), 0, group), 0);
    ::chmod(VelkMachineHiveDir().c_str(), 02770);
    ::chmod(VelkMachineHiveFile().c_str(), 0640);

    const ProgramRun r = velkforPC({"--channels"}, "", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "needs read access to " + VelkMachineHiveFile())) << r.err;
    EXPECT_TRUE(has(r.err, "sudo adduser $USER velkforpc")) << r.err;
    EXPECT_FALSE(has(r.err, "not set up")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(inst.Hive(), hive);
}

TEST(HeadlessLog, LinesOnStandardErrorCarryTheLevelButNoDate) {
    struct Case {
        int level;
        std::string message;
        bool journal;
        std::string line;
    };
    const Case cases[] = {
        {0, "App is starting (1.0.0.662)...", false, "INFO: App is starting (1.0.0.662)..."},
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
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("JOURNAL_STREAM");
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(velktest::binaryDir() + "/tray/velkforPC"), {"--headless"});
    ASSERT_TRUE(program.waitForStarted(10000));
    std::string err;
    const bool seen = velktest::waitFor(
        [&] {
            program.waitForReadyRead(100);
            err += program.readAllStandardError().toStdString();
            return has(err, "ERROR: Scheduler: no valid schedule");
        },
        std::chrono::seconds(30));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    err += program.readAllStandardError().toStdString();
    ASSERT_TRUE(seen) << err;
    EXPECT_TRUE(has(err, "INFO: App is starting (1.0.0.662)...\n")) << err;
    EXPECT_TRUE(has(err, "INFO: App is shutting down...\n")) << err;
    EXPECT_FALSE(has(err, "Got invalid sleep time")) << err;
    const std::string log = readFile(inst.root.file("var/lib/velkforPC/velkforPC.log"));
    EXPECT_TRUE(has(log, " App is starting (1.0.0.662)...\r\n")) << log;
    EXPECT_TRUE(has(log, " ERROR:Scheduler: no valid schedule (the schedule's day settings are missing)")) << log;
}

namespace {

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
    const uint32_t mask = scheduleDword("Custom", "Sun");
    EXPECT_EQ(mask, 0x555540u);  // 6, 8, ... 22
    ASSERT_EQ(RunSetScheduleCommand({"off"}, out, err), 0) << err.str();
    EXPECT_EQ(scheduleDword("", "isAutoSync"), 0u);
    EXPECT_EQ(scheduleDword("", "isCustomSchedule"), 1u);
    EXPECT_EQ(scheduleDword("Custom", "Sun"), mask);
    EXPECT_EQ(GetNextSyncTimeFromRegistry(), 0);

    EXPECT_EQ(RunSetScheduleCommand({"5min"}, out, err), 2);
    EXPECT_EQ(scheduleDword("", "is5MinSync"), 0u);
    velktest::SetMachineDword(kVelkScheduleKey, "enable5MinSync", 1);
    ASSERT_EQ(RunSetScheduleCommand({"5min"}, out, err), 0) << err.str();
    EXPECT_EQ(scheduleDword("", "is5MinSync"), 1u);
    EXPECT_EQ(scheduleDword("", "isAutoSync"), 1u);
    EXPECT_EQ(scheduleDword("", "isCustomSchedule"), 0u);
    EXPECT_EQ(scheduleDword("Custom", "Sun"), mask);  // the page writes no day values for it either
    const long next = GetNextSyncTimeFromRegistry();
    EXPECT_GE(next, static_cast<long>(std::time(nullptr)) + 299);
}
