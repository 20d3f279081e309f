// A recorder box looked at from a terminal: the outcome of each job kept after a run, and
// `velkforPC --jobs`, `--status` and `--plan` (tables and --json) run as programs on the
// installation, against the simulated recorder and a real VDR. --plan must change nothing:
// every file of the installation and the VDR's timers are compared byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tinyxml.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/vdr/SvdrpClient.h"
#include "sync/JobOutcomes.h"
#include "sync/Connectivity.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"
#include "tests/pvr/PvrxWorld.h"
#include "tests/support/VdrServer.h"
#include "tray/pvr/PvrxJobDB.h"
#include "tray/pvr/PvrxProcessor.h"

using namespace pvrxtest;
using nlohmann::json;

namespace {

// Binary mode keeps the bytes as they are on disk, which the comparisons of whole files rely on. A
// file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every file below the folder with its bytes, but the log (which --plan may extend by a line)
// and the command outputs of these tests.
void snapshot(const std::string& dir, std::map<std::string, std::string>* files) {
    // A folder that cannot be opened adds nothing to the map, and no error is raised. A comparison
    // therefore means something only when the first snapshot did find the files.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link to a folder is not descended into and cannot lead
        // the recursion round in a circle. An entry that vanishes between readdir and here is
        // passed over.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            snapshot(path, files);
        } else if (name != "velkforPC.log" && name != "command.out" && name != "command.err" &&
                   name.rfind("sync-now.", 0) != 0) {
            (*files)[path] = readFile(path);
        }
    }
    ::closedir(d);
}

// The map goes from full path to content, so comparing two of them with == finds a changed file as
// well as one added or removed. Permissions, file times and empty folders are not part of it.
std::map<std::string, std::string> Snapshot(const velktest::TempRoot& root) {
    std::map<std::string, std::string> files;
    snapshot(root.path(), &files);
    return files;
}

// Gives the first matching line. When there is none, the text returned names the part that was
// looked for, so a failed check prints something useful. For the same reason a caller should look
// in the result for something other than that part, which the placeholder contains too.
std::string LineWith(const std::string& text, const std::string& part) {
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        if (line.find(part) != std::string::npos) return line;
    return "<no line with " + part + ">";
}

// rfind with position 0 can match at the very start of the line only. That is what tells the
// status line "PVR ..." from lines that mention the PVR further on, such as a reason ending in
// "has no PVR channel".
std::string LineStarting(const std::string& text, const std::string& start) {
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        if (line.rfind(start, 0) == 0) return line;
    return "<no line starting with " + start + ">";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// uid -> the job's object of a --jobs or --plan JSON answer.
std::map<std::string, json> JobsById(const json& answer) {
    // at() throws when an answer has no "jobs" or a job has no "id", which fails the test at once.
    // Two jobs with one id would fold into one entry, so tests that care about the number check
    // the size of the map as well.
    std::map<std::string, json> out;
    for (const json& j : answer.at("jobs")) out[j.at("id").get<std::string>()] = j;
    return out;
}

// SetUp() only fills the two sides with channels. A test then adds its jobs, calls Start(), and
// drives the world in this process with Sync() and Process(), while the commands under test run as
// programs on the same installation. What passes between the two is therefore what is stored there
// and what the recorder holds.
class BoxCommands : public ::testing::Test {
protected:
    // Set before any test of the suite builds a time: the expected hours and dates are formatted
    // as local time, and the layout test expects the offsets +0100 and +0200.
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
    void SetUp() override {
        ConfirmAtOnce();
        w.AddServiceChannel("1", "Das Erste");
        w.AddServiceChannel("2", "ZDF");
        // Start() assigns channels 1 and 2 but not this one, so a job on arte ends as "unassigned"
        // until a test assigns the channel itself.
        w.AddServiceChannel("3", "arte");
        w.AddPvrChannel(1, "Erste HD");
        w.AddPvrChannel(2, "ZDF HD");
        w.AddPvrChannel(3, "arte HD");
    }
    // What each run tells of its jobs is the matter here: a timer counts as kept by the first
    // later listing (when a listing may confirm is the reconcile tests' matter).
    static void ConfirmAtOnce() {
        // Without this setting a second run straight after the first could not be relied on to
        // report "confirmed", and the tests that step through programmed, confirmed and already
        // would depend on the time between runs.
        QRTRegKey install;
        install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
        install.setValue("pvrConfirmDelay", std::string("0"));
    }
    // Call it once the first jobs are in place. The log is emptied at the end, so that a later
    // TakeLog() returns what the test caused and not what the start wrote.
    void Start() {
        w.Start();
        w.Assign("1", 1);
        w.Assign("2", 2);
        w.inst.TakeLog();
    }
    // One job for every outcome a run can give it; 403 and 405 meet a timer of the PVR's own.
    void AddEveryOutcome() {
        // The title is Latin-1 (\xfc) and holds both kinds of quote, so it also tests the way
        // through the stores and out to a UTF-8 terminal. The jobs on one channel are hours apart,
        // so that they do not collide with each other: 401 ends at day + 2 h and 407 starts at day
        // + 10 h.
        w.AddJob("401", "1", day, day + 7200, "M\xfcller's \"Film\"");
        w.AddJob("402", "3", day + 3 * 3600, day + 4 * 3600, "Unassigned");
        w.AddJob("403", "2", day + 4 * 3600, day + 5 * 3600, "Conflict");
        // Started half an hour ago and ends in half an hour: too late to programme, yet not a past
        // job, so the job list shows it without --all.
        w.AddJob("404", "1", now - 1800, now + 1800, "Begun");
        w.AddJob("405", "2", day + 6 * 3600, day + 7 * 3600, "Gone soon", "delete");
        w.AddJob("406", "1", day + 8 * 3600, day + 9 * 3600, "Never there", "delete");
        // Ten minutes long. With the rolls at 0 and a minimum of 1100 seconds the recorder refuses
        // its 600 seconds but takes the 3600 and 7200 of the others.
        w.AddJob("407", "1", day + 10 * 3600, day + 10 * 3600 + 600, "Short");
    }
    void AddLocalTimers() {
        // Both timers lie on PVR channel 2 at exactly the times of jobs 403 and 405. The first has
        // a title of its own and stands in the way of 403; the second has the title of 405 and is
        // the one that job deletes. Job 406 gets no such partner.
        w.AddLocalTimer(2, day + 4 * 3600, day + 5 * 3600, "Eigene Aufnahme");
        w.AddLocalTimer(2, day + 6 * 3600, day + 7 * 3600, "Gone soon");
    }
    std::string Hm(time_t t) { return CQRTTime(t).Format("%H:%M"); }
    // A copy of the store's first job that ended an hour ago.
    void AddEndedJob(const std::string& uid, const std::string& title) {
        // Writes to the store directly, past the sync, because a sync would drop a job that has
        // ended. The store must already hold a job to copy; the assertions here leave only this
        // helper, not the test that called it.
        const std::string path = w.inst.root().file("var/lib/velkforPC/jobs.xml");
        TiXmlDocument doc;
        ASSERT_TRUE(doc.LoadFile(path));
        // A copy brings along the attributes and child elements that a stored job has, so only the
        // id, the times and the title need to be replaced.
        TiXmlElement copy(*doc.FirstChildElement()->FirstChildElement());
        copy.SetAttribute("uid", uid);
        copy.SetAttribute("starttime", PvrxStoreTimeText(CQRTTime(now - 7200)));
        copy.SetAttribute("endtime", PvrxStoreTimeText(CQRTTime(now - 3600)));
        // The title is the text inside its element, so the old text node has to go first;
        // otherwise the new title would be appended to the copied one.
        copy.FirstChildElement("title")->Clear();
        copy.FirstChildElement("title")->InsertEndChild(TiXmlText(title));
        doc.FirstChildElement()->InsertEndChild(copy);
        ASSERT_TRUE(doc.SaveFile(path));
    }

    // Must stay above w, which is built from it: members are initialised in the order of their
    // declaration.
    const time_t now = std::time(nullptr);
    // Dividing cuts off the started hour, so the distance is more than 25 and at most 26 hours.
    // With now = 1000000 it is (277 + 26) * 3600 = 1090800, which is 90800 seconds or about 25.2
    // hours ahead. Jobs placed from here on cannot begin while a test is running.
    const time_t day = (now / 3600 + 26) * 3600;  // a whole hour a day ahead
    World w{now};
};

TEST_F(BoxCommands, EveryOutcomeIsKeptAndTheJobsCommandShowsItWithItsReason) {
    AddEveryOutcome();
    Start();
    AddLocalTimers();
    // No lead or trail time: the recorder then sees the bare length of each job, which the minimum
    // duration below is measured against.
    w.SetRolls(0, 0);
    w.SetEngineRule("minDurationSeconds", "1100");
    // The run as a whole returns 0 although single jobs are refused or collide. Such results are
    // found in the stored outcomes, not in the return value.
    ASSERT_EQ(w.SyncAndProcess(), 0);

    GuidexRunOutcomes run;
    ASSERT_TRUE(GuidexLoadRunOutcomes(&run));
    std::map<std::string, std::string> states;
    for (const GuidexJobOutcome& o : run.jobs) states[o.uid] = GuidexOutcomeKey(o.outcome);
    EXPECT_EQ(states, (std::map<std::string, std::string>{{"401", "programmed"},
                                                           {"402", "unassigned"},
                                                           {"403", "conflict"},
                                                           {"404", "outdated"},
                                                           {"405", "deleted"},
                                                           {"406", "deleted"},
                                                           {"407", "refused"}}));
    // The counts have keys of their own: the outcome "conflict" is counted as "skippedConflict".
    // "deleted" is 2 although only one timer existed, because job 406, which found nothing to
    // delete, also ends as deleted.
    EXPECT_EQ(run.count("programmed"), 1);
    EXPECT_EQ(run.count("refused"), 1);
    EXPECT_EQ(run.count("unassigned"), 1);
    EXPECT_EQ(run.count("skippedConflict"), 1);
    EXPECT_EQ(run.count("deleted"), 2);

    SyncNowOutcome r = RunVelkforPC(w.inst.root(), {"--jobs", "--all"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string header = LineWith(r.out, "Date");
    EXPECT_TRUE(Has(header, "Time") && Has(header, "Channel") && Has(header, "Title") && Has(header, "Action") &&
                Has(header, "State") && Has(header, "Reason"))
        << r.out;
    // The store holds the title in Latin-1 and the program prints UTF-8, so the one byte \xfc has
    // become \xc3\xbc here.
    EXPECT_TRUE(Has(LineWith(r.out, "M\xc3\xbcller's \"Film\""), "programmed")) << r.out;
    // The search finds the first line with that date. Job 401 starts at day itself and the list is
    // sorted by start, so the line found is that of 401; the begun job before it lies on an
    // earlier date.
    EXPECT_TRUE(Has(LineWith(r.out, CQRTTime(day).Format("%Y-%m-%d")), "Das Erste")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Unassigned"), "the channel arte has no PVR channel")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Conflict"), "collides with " + Hm(day + 4 * 3600) + " [ZDF HD] Eigene Aufnahme"))
        << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Begun"), "outdated")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Gone soon"), "its timer was deleted")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Never there"), "no timer was left to delete")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Short"), "the PVR refused it: 809")) << r.out;
    // Sorted by start: the begun job first.
    EXPECT_LT(r.out.find("Begun"), r.out.find("M\xc3\xbcller")) << r.out;

    // A job that has ended (the next sync drops it from the store) is shown with --all only.
    AddEndedJob("499", "Ended");
    r = RunVelkforPC(w.inst.root(), {"--jobs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Has(r.out, "Ended")) << r.out;
    // Seven, because the begun job still counts as current: it is the end of a job that makes it
    // past, not its start.
    EXPECT_TRUE(Has(r.out, "7 job(s) shown, 1 past job(s) left out")) << r.out;
    r = RunVelkforPC(w.inst.root(), {"--jobs", "--all"});
    // Job 499 came into the store after the run, so no outcome was kept for it. Having ended does
    // not by itself make it "outdated" here.
    EXPECT_TRUE(Has(LineWith(r.out, "Ended"), "not yet processed")) << r.out;
    EXPECT_LT(r.out.find("Ended"), r.out.find("Begun")) << r.out;

    r = RunVelkforPC(w.inst.root(), {"--jobs", "--all", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json answer = json::parse(r.out);
    std::map<std::string, json> jobs = JobsById(answer);
    // The seven jobs of the run and the ended one.
    ASSERT_EQ(jobs.size(), 8u) << r.out;
    EXPECT_EQ(jobs["401"]["title"], "M\xc3\xbcller's \"Film\"");
    EXPECT_EQ(jobs["401"]["state"], "programmed");
    EXPECT_EQ(jobs["401"]["channel"], "Das Erste");
    EXPECT_EQ(jobs["401"]["action"], "rec");
    EXPECT_EQ(jobs["401"]["start"].get<std::string>().substr(0, 10), CQRTTime(day).Format("%Y-%m-%d"));
    EXPECT_EQ(jobs["407"]["state"], "refused");
    EXPECT_EQ(jobs["407"]["code"], 809);
    EXPECT_FALSE(jobs["407"]["codeText"].get<std::string>().empty());
    EXPECT_EQ(jobs["403"]["conflictWith"], Hm(day + 4 * 3600) + " [ZDF HD] Eigene Aufnahme");
    // A code exists where the recorder refused a timer. Job 402 had no PVR channel, so its code is
    // null and not 0.
    EXPECT_TRUE(jobs["402"]["code"].is_null());
    for (const auto& [id, j] : jobs) EXPECT_FALSE(j.at("reason").get<std::string>().empty()) << id;

    // The next runs: the timer is seen on the recorder, then left alone as already there.
    w.SetEngineRule("minDurationSeconds", "0");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    r = RunVelkforPC(w.inst.root(), {"--jobs", "--json"});
    jobs = JobsById(json::parse(r.out));
    // The stages of a job over three runs: programmed in the first, confirmed when the second
    // finds the timer on the recorder, already from the third on. Job 407 was refused in the first
    // run and is tried again now that the rule is lifted, so it is one stage behind.
    EXPECT_EQ(jobs["401"]["state"], "confirmed");
    EXPECT_EQ(jobs["407"]["state"], "programmed");
    ASSERT_EQ(w.SyncAndProcess(), 0);
    r = RunVelkforPC(w.inst.root(), {"--jobs", "--json"});
    jobs = JobsById(json::parse(r.out));
    EXPECT_EQ(jobs["401"]["state"], "already");
    // A finished deletion is left alone in later runs just like a finished recording.
    EXPECT_EQ(jobs["405"]["state"], "already");
}

// A job skipped as already processed gets its log line in the first run that skips it; runs
// after that count the jobs skipped again in one line, so that a thousand jobs do not push
// the rest of the log out of its cap every hour.
TEST_F(BoxCommands, JobsSkippedAgainAreLoggedInOneLine) {
    w.AddJob("451", "1", day, day + 3600, "One");
    w.AddJob("452", "2", day + 3 * 3600, day + 4 * 3600, "Two");
    Start();
    for (int run = 0; run < 2; ++run) ASSERT_EQ(w.SyncAndProcess(), 0);  // programmed, then confirmed
    w.inst.TakeLog();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    std::vector<std::string> log = w.inst.TakeLog();
    // One line for each of the two jobs, since this is the first run that skips them.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return Has(l, "Job was alredy processed, skipping: "); }), 2);
    w.AddJob("453", "1", day + 7200, day + 9000, "Three");
    // Programmed, confirmed, skipped with its own line, then skipped with the others.
    for (int run = 0; run < 4; ++run) ASSERT_EQ(w.SyncAndProcess(), 0);
    log = w.inst.TakeLog();
    std::vector<std::string> last;
    // Reads the log backwards and stops at the first line that belongs to the start of a run, so
    // only the skip lines of the last of the four runs are collected.
    for (auto it = log.rbegin(); it != log.rend() && !Has(*it, "Next sync time set!") && !Has(*it, "Guidex: Will Sync"); ++it)
        if (Has(*it, "alredy processed")) last.push_back(*it);
    ASSERT_EQ(last.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_TRUE(Has(last[0], "Job was alredy processed, skipping: 3 more jobs, as in the run before")) << last[0];
    // Joining the log lines does not touch the summary, which still counts the three jobs singly.
    EXPECT_EQ(w.context.summary.alreadyProgrammed, 3);
}

// The outcome store goes through the store writer: a save that fails before its rename (a
// crash, a full disk) leaves the last run's file whole; texts come back byte for byte.
TEST_F(BoxCommands, TheOutcomeStoreIsReplacedWholeOrNotAtAll) {
    Start();
    GuidexRunOutcomes first;
    first.when = now;
    first.counts = {{"programmed", 1}};
    first.refusedCodes = "820 Not enough capacity. x1";
    GuidexJobOutcome o;
    o.uid = "1";
    o.action = "rec";
    // Latin-1 and the characters XML has to escape, so that reading the title back tests both the
    // encoding and the escaping.
    o.title = "Caf\xe9 \"&<>\"";
    o.channel = "Das Erste";
    o.start = day;
    o.end = day + 3600;
    o.outcome = GuidexOutcome::Conflict;
    o.detail = "20:15 [ZDF HD] Film";
    first.jobs.push_back(o);
    ASSERT_TRUE(GuidexSaveRunOutcomes(first));
    const std::string path = GuidexJobOutcomePath();
    const std::string saved = readFile(path);

    GuidexRunOutcomes second = first;
    // The two sets differ in this one outcome. Finding Conflict after loading thus shows that the
    // file still holds the first set.
    second.jobs[0].outcome = GuidexOutcome::Programmed;
    // Returning false from the hook ends the save after the new content was prepared but before it
    // takes the place of the old file.
    GuidexXmlSetBeforeRenameHook([](const std::string&) { return false; });
    EXPECT_FALSE(GuidexSaveRunOutcomes(second));
    // The hook belongs to the process and not to this test; left in place it would make later
    // saves fail as well.
    GuidexXmlSetBeforeRenameHook({});
    EXPECT_EQ(readFile(path), saved);

    GuidexRunOutcomes back;
    ASSERT_TRUE(GuidexLoadRunOutcomes(&back));
    ASSERT_EQ(back.jobs.size(), 1u);
    EXPECT_EQ(back.jobs[0].title, o.title);
    EXPECT_EQ(back.jobs[0].outcome, GuidexOutcome::Conflict);
    EXPECT_EQ(back.jobs[0].detail, o.detail);
    EXPECT_EQ(back.jobs[0].start, day);
    EXPECT_EQ(back.when, now);
    EXPECT_EQ(back.count("programmed"), 1);
    EXPECT_EQ(back.refusedCodes, first.refusedCodes);
}

// The outcome store keeps the layout it always had: declaration, the run's counts on the
// root, one line per job with its attributes in this order, texts escaped as in every store.
TEST_F(BoxCommands, TheOutcomeStoreKeepsItsLayout) {
    // There is no Start() here: the outcome store is written and read without the service or the
    // recorder.
    GuidexRunOutcomes run;
    // A winter time for the run and summer times for the jobs, so that the expected text contains
    // both offsets, +0100 and +0200.
    run.when = Local(2026, 1, 15, 12, 0);
    run.counts = {{"programmed", 1}, {"refused", 1}};
    run.refusedCodes = "820 Not enough capacity. x1";
    GuidexJobOutcome a;
    a.uid = "1";
    a.action = "rec";
    a.title = "Caf\xe9 \"&<>\"";
    a.channel = "Das Erste";
    a.start = Local(2026, 7, 1, 20, 15);
    a.end = Local(2026, 7, 1, 21, 0);
    a.outcome = GuidexOutcome::Programmed;
    GuidexJobOutcome b = a;
    b.uid = "2";
    b.title = "Plain";
    b.outcome = GuidexOutcome::Refused;
    // Only this job carries a code. The expected text below therefore has "code" and "codeText" on
    // the second line and leaves them out on the first, instead of writing them empty.
    b.code = 820;
    b.codeText = "Not enough capacity.";
    run.jobs = {a, b};
    ASSERT_TRUE(GuidexSaveRunOutcomes(run));
    // TinyXML puts an attribute value that contains a double quote between single quotes. That is
    // why the first title stands in '...' and the second, plain one in double quotes.
    EXPECT_EQ(readFile(GuidexJobOutcomePath()),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n"
              "<velk_data runTime=\"2026-01-15 12:00:00 +0100\" count.programmed=\"1\" count.refused=\"1\" "
              "refusedCodes=\"820 Not enough capacity. x1\">\n"
              "    <velk_data_element jobId=\"1\" jobAction=\"rec\" starttime=\"2026-07-01 20:15:00 +0200\" "
              "endtime=\"2026-07-01 21:00:00 +0200\" title='Caf\xe9 &quot;&amp;&lt;&gt;&quot;' channel=\"Das Erste\" "
              "outcome=\"programmed\" />\n"
              "    <velk_data_element jobId=\"2\" jobAction=\"rec\" starttime=\"2026-07-01 20:15:00 +0200\" "
              "endtime=\"2026-07-01 21:00:00 +0200\" title=\"Plain\" channel=\"Das Erste\" outcome=\"refused\" "
              "code=\"820\" codeText=\"Not enough capacity.\" />\n"
              "</velk_data>\n");
    GuidexRunOutcomes back;
    ASSERT_TRUE(GuidexLoadRunOutcomes(&back));
    EXPECT_EQ(back.when, run.when);
    EXPECT_EQ(back.counts, run.counts);
    ASSERT_EQ(back.jobs.size(), 2u);
    EXPECT_EQ(back.jobs[0].title, a.title);
    EXPECT_EQ(back.jobs[1].code, 820);
    EXPECT_EQ(back.jobs[1].codeText, b.codeText);
}

TEST_F(BoxCommands, JobsSyncedAfterTheLastRunAreNotYetProcessed) {
    w.AddJob("501", "1", day, day + 3600, "Early");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    w.AddJob("502", "2", day + 7200, day + 9000, "Late");
    // Sync() alone brings the job into the store but does not process it, so it has no outcome
    // yet, while job 501 keeps the one from the run before.
    ASSERT_EQ(w.Sync(), 0);
    const SyncNowOutcome r = RunVelkforPC(w.inst.root(), {"--jobs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(LineWith(r.out, "Early"), "programmed")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Late"), "not yet processed")) << r.out;
}

TEST_F(BoxCommands, NotReachedWhenTheRecorderFailsAndStatusSaysSo) {
    w.AddJob("601", "1", day, day + 3600, "One");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);  // a good run first
    SyncNowOutcome r = RunVelkforPC(w.inst.root(), {"--status"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "All is well.")) << r.out;
    EXPECT_TRUE(Has(LineStarting(r.out, "PVR "), "simulated recorder, reachable, 3 channel(s)")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Account"), "anna")) << r.out;
    // arte has no PVR channel but no job either: no problem, but counted.
    EXPECT_TRUE(Has(LineWith(r.out, "Unassigned channels"), "none with upcoming jobs; 1 of the channel list in all"))
        << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Last synchronisation"), ", done")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Log"), w.inst.root().path())) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Settings"), w.inst.root().path())) << r.out;

    w.AddJob("602", "1", day + 7200, day + 9000, "Two");
    ASSERT_EQ(w.Sync(), 0);
    // Set after the sync, so that job 602 is in the store and only the recorder fails. The fault
    // also meets the programs started below, which is how --status finds the recorder unreachable
    // by asking it itself.
    w.SetEngineFault("failLists", "1");
    // A recorder that cannot be reached does not make the run return an error; the jobs are marked
    // "notReached" and the run is stored as usual.
    ASSERT_EQ(w.Process(), 0);
    r = RunVelkforPC(w.inst.root(), {"--jobs", "--json"});
    std::map<std::string, json> jobs = JobsById(json::parse(r.out));
    EXPECT_EQ(jobs["602"]["state"], "notReached") << r.out;

    r = RunVelkforPC(w.inst.root(), {"--status", "--json"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    const json status = json::parse(r.out);
    EXPECT_EQ(status["status"], "needsUser");
    EXPECT_EQ(status["pvr"]["reachable"], false);
    EXPECT_FALSE(status["pvr"]["reason"].get<std::string>().empty());
    EXPECT_EQ(status["pvr"]["engine"], "sim");
    // The simulated recorder has no network address to show. The test against a real VDR expects
    // host and port at this place.
    EXPECT_TRUE(status["pvr"]["address"].is_null());
    EXPECT_EQ(status["problems"], json::array({"pvrUnreachable"}));
    EXPECT_TRUE(status["unassignedInChannelList"].is_null());  // without the PVR it cannot tell
    EXPECT_EQ(status["lastRun"]["counts"]["notReached"], 2);  // 601 is looked for again too
    EXPECT_FALSE(status["lastRun"]["pvrUnavailable"].is_null());
    EXPECT_EQ(status["account"]["login"], "anna");
    // The exchange with the service went well. Its result is kept apart from the state of the
    // recorder, so it stays 0 here.
    EXPECT_EQ(status["lastSync"]["result"], 0);
    EXPECT_FALSE(status["lastSync"]["time"].is_null());
    EXPECT_FALSE(status["lastGoodSync"].is_null());
    for (const char* key : {"schedule", "unassignedChannels", "log", "settings"}) EXPECT_TRUE(status.contains(key)) << key;
}

// Each thing that needs the user makes --status exit 3 and says what it is.
struct StatusCase {
    const char* name;
    // A plain function pointer, so the lambdas below must not capture anything; what they need
    // comes in as arguments. It is called after Start() and before the run.
    void (*arrange)(World& w, time_t day);
    const char* problem;  // the JSON key
    const char* text;     // part of the table's closing line
};
// Found by googletest through its name, so that a failed case is reported by its name instead of
// by the bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class StatusNeedsUser : public BoxCommands, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusNeedsUser, ExitsWithThreeAndNamesTheProblem) {
    const StatusCase& c = GetParam();
    w.AddJob("701", "1", day, day + 3600, "One");
    w.AddJob("702", "3", day + 7200, day + 9000, "On arte");
    Start();
    // From here on nothing needs the user. Otherwise job 702 on arte would add
    // "unassignedChannels" to every case, and the comparison with exactly one problem would fail.
    w.Assign("3", 3);
    c.arrange(w, day);
    ASSERT_EQ(w.SyncAndProcess(), 0);
    SyncNowOutcome r = RunVelkforPC(w.inst.root(), {"--status"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_TRUE(Has(LineWith(r.out, "Needs you: "), c.text)) << r.out;
    r = RunVelkforPC(w.inst.root(), {"--status", "--json"});
    EXPECT_EQ(r.status, 3);
    // The whole array is compared, so a second problem reported by mistake fails the case too. An
    // unassigned channel, for example, must not also be counted as a refusal.
    EXPECT_EQ(json::parse(r.out)["problems"], json::array({c.problem})) << r.out;
}

// The last argument names the tests after the cases. googletest allows no blanks or punctuation in
// such names, which is why the case names are written as one word.
INSTANTIATE_TEST_SUITE_P(
    Problems, StatusNeedsUser,
    ::testing::Values(
        StatusCase{"UnassignedChannelWithUpcomingJobs",
                   [](World& w, time_t) { ASSERT_EQ(RunVelkforPC(w.inst.root(), {"--unassign-channel", "3"}).status, 0); },
                   "unassignedChannels", "channels of upcoming jobs have no PVR channel"},
        StatusCase{"RefusalsInTheLastRun", [](World& w, time_t) { w.SetEngineRule("minDurationSeconds", "100000"); },
                   "refusals", "the last run had refusals"}),
    [](const auto& info) { return std::string(info.param.name); });

// What --plan says the next run does is what that run then does, and it changes nothing.
TEST_F(BoxCommands, PlanChangesNothingAndForetellsTheNextRun) {
    w.AddJob("801", "1", day + 12 * 3600, day + 13 * 3600, "Done before");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    // The second run confirms the timer of job 801. Only then is the job settled, so that the plan
    // reports it as "already" and skips it.
    ASSERT_EQ(w.SyncAndProcess(), 0);  // seen on the recorder: left alone from now on
    AddEveryOutcome();
    AddLocalTimers();
    // With no minimum duration the short job 407 can be programmed. Together with 401 that makes
    // the two timers the plan has to announce.
    w.SetEngineRule("minDurationSeconds", "0");
    ASSERT_EQ(w.Sync(), 0);
    w.inst.TakeLog();
    const std::vector<std::string> timersBefore = w.TimerLines();
    // Taken after the sync and right before the command, so that a difference found later can only
    // come from the plan.
    const std::map<std::string, std::string> before = Snapshot(w.inst.root());

    SyncNowOutcome r = RunVelkforPC(w.inst.root(), {"--plan"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(LineWith(r.out, "Done before"), "skip")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "M\xc3\xbcller"), "program")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "M\xc3\xbcller"), "sets the timer " + CQRTTime(day).Format("%Y-%m-%d %H:%M")))
        << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Unassigned"), "refuse")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Conflict"), "collides with " + Hm(day + 4 * 3600) + " [ZDF HD] Eigene Aufnahme"))
        << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Gone soon"), "deletes the timer")) << r.out;
    EXPECT_TRUE(Has(LineWith(r.out, "Never there"), "no timer is left to delete")) << r.out;
    // Two to set are 401 and 407. One to delete is the timer of 405; job 406 is a deletion as
    // well, but has no timer left and so does not count.
    EXPECT_TRUE(Has(r.out, "Only a plan: nothing was changed. A run now would set 2 timer(s) and delete 1.")) << r.out;
    r = RunVelkforPC(w.inst.root(), {"--plan", "--all", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json plan = json::parse(r.out);
    EXPECT_EQ(plan["timersToSet"], 2);
    EXPECT_EQ(plan["timersToDelete"], 1);
    EXPECT_EQ(plan["counts"]["programmed"], 2);
    EXPECT_EQ(plan["counts"]["skippedConflict"], 1);
    std::map<std::string, json> planned = JobsById(plan);
    EXPECT_EQ(planned["401"]["do"], "program");
    ASSERT_EQ(planned["401"]["intentions"].size(), 1u);
    EXPECT_EQ(planned["401"]["intentions"][0]["do"], "setTimer");
    EXPECT_EQ(planned["405"]["do"], "delete");
    EXPECT_EQ(planned["402"]["do"], "refuse");
    // A collision and a job that has begun are both "skip", while the missing channel assignment
    // of 402 is "refuse". The key "do" says what the run will do with the job, "state" how the job
    // will end.
    EXPECT_EQ(planned["403"]["do"], "skip");
    EXPECT_EQ(planned["404"]["do"], "skip");
    EXPECT_EQ(planned["801"]["state"], "already");

    // Not a byte changed; the log holds one line more, and only that one.
    EXPECT_EQ(Snapshot(w.inst.root()), before);
    EXPECT_EQ(w.TimerLines(), timersBefore);
    const std::vector<std::string> logged = w.inst.TakeLog();
    ASSERT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
    EXPECT_TRUE(Has(logged[0], "PVRX: A plan was shown (2 timer(s) to set, 1 to delete); nothing was changed."))
        << logged[0];

    // The run itself does what the plan said, job by job.
    ASSERT_EQ(w.Process(), 0);
    GuidexRunOutcomes run;
    ASSERT_TRUE(GuidexLoadRunOutcomes(&run));
    for (const GuidexJobOutcome& o : run.jobs)
        EXPECT_EQ(planned[o.uid]["state"].get<std::string>(), GuidexOutcomeKey(o.outcome)) << o.uid;
    // The loop covers only the jobs of the run. The equal sizes show that the plan named no job
    // beyond those.
    EXPECT_EQ(run.jobs.size(), planned.size());
}

// Web recordings winning: the plan names the local timer it deletes first, and the timer
// list it judges later jobs by is the one the run would leave.
TEST_F(BoxCommands, PlanWithWebRecordingsWinningDeletesTheLocalTimerFirst) {
    // Both jobs are on the same channel and overlap by half an hour: 901 runs from day to day + 60
    // min, 902 from day + 30 to day + 90 min. The local timer added below covers exactly the time
    // of 901.
    w.AddJob("901", "2", day, day + 3600, "Web film");
    w.AddJob("902", "2", day + 1800, day + 5400, "Overlapping web film");
    Start();
    w.AddLocalTimer(2, day, day + 3600, "Local film");
    w.SetRemoteWins(true);
    w.SetRolls(0, 0);
    ASSERT_EQ(w.Sync(), 0);
    const std::map<std::string, std::string> before = Snapshot(w.inst.root());
    const SyncNowOutcome r = RunVelkforPC(w.inst.root(), {"--plan", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, json> planned = JobsById(json::parse(r.out));
    EXPECT_EQ(planned["901"]["do"], "program");
    EXPECT_TRUE(Has(planned["901"]["reason"], "deletes " + CQRTTime(day).Format("%Y-%m-%d %H:%M") + "-" +
                                                  Hm(day + 3600) + " [ZDF HD] Local film first (web recording wins)"))
        << planned["901"];
    // Two steps, and their order matters: the local timer has to be gone before the new one can
    // take its time.
    ASSERT_EQ(planned["901"]["intentions"].size(), 2u) << planned["901"];
    EXPECT_EQ(planned["901"]["intentions"][0]["do"], "deleteTimer");
    EXPECT_EQ(planned["901"]["intentions"][0]["title"], "Local film");
    EXPECT_EQ(Snapshot(w.inst.root()), before);

    ASSERT_EQ(w.Process(), 0);
    GuidexRunOutcomes run;
    ASSERT_TRUE(GuidexLoadRunOutcomes(&run));
    for (const GuidexJobOutcome& o : run.jobs)
        EXPECT_EQ(planned[o.uid]["state"].get<std::string>(), GuidexOutcomeKey(o.outcome)) << o.uid;
}

TEST_F(BoxCommands, BoxSwitchesGoOnlyWithTheirCommands) {
    Start();
    // --all with a command that does not take it, --json without a command, --json with a command
    // that has no JSON answer, and --json with a value. Each must end with status 2, the usage
    // error, and point to the help.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--status", "--all"}, {"--json"}, {"--channels", "--json"}, {"--jobs", "--json=1"}}) {
        const SyncNowOutcome r = RunVelkforPC(w.inst.root(), args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args) << r.err;
        EXPECT_TRUE(Has(r.err, "Try 'velkforPC --help'")) << r.err;
    }
    // The switch may also stand before its command. No job was added, so the list comes out empty.
    const SyncNowOutcome r = RunVelkforPC(w.inst.root(), {"--json", "--jobs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(json::parse(r.out)["jobs"].empty());
}

// The run hook as a box uses it: --sync-now starts it after a run that programmed something
// and waits for it (stopping it at its time limit) before it exits.
TEST_F(BoxCommands, SyncNowRunsTheHookWithTheRunOnItsInput) {
    // The program is a process of its own and asks the real machine for its network, not the table
    // simulated here. The simulated source is therefore taken out for one question.
    QRTSetNetSnapshotSource(nullptr);
    const bool connected = QRTHasInternetConnect() != 0;
    // Puts the simulated network back before the test can be skipped, since the source is shared
    // by the whole process.
    QRTSetNetSnapshotSource([](velk::NetSnapshot* out) {
        *out = velktest::ScopedNetTable::Lan();
        return true;
    });
    if (!connected) GTEST_SKIP() << "this machine has no default route, so the program does not sync";
    w.AddJob("1101", "1", day, day + 3600, "Hooked");
    Start();
    const std::string input = w.inst.root().file("hook-input.json");
    QRTRegKey install;
    install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    // The first argument after the script of sh -c becomes $0, so cat writes what the hook gets on
    // its input to the file at that path.
    install.setValue("runHookCommand", "sh -c 'cat >\"$0\"' '" + input + "'");
    install.close();
    SyncNowOutcome r = RunSyncNow(w.inst.root());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Can be read at once, because the program waits for the hook before it exits.
    const json got = json::parse(readFile(input));
    EXPECT_EQ(got["counts"]["programmed"], 1);
    ASSERT_EQ(got["jobs"].size(), 1u);
    EXPECT_EQ(got["jobs"][0]["title"], "Hooked");
    EXPECT_EQ(got["jobs"][0]["state"], "programmed");

    // A hook that hangs is stopped; the next noteworthy run still ends.
    w.AddJob("1102", "2", day + 7200, day + 9000, "Second");
    install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    install.setValue("runHookCommand", std::string("sleep 600"));
    install.setValue("runHookTimeLimit", std::string("1"));
    install.close();
    w.inst.TakeLog();
    r = RunSyncNow(w.inst.root());
    // Stopping the hook is logged as an error but does not change the exit status of the run.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    bool stopped = false;
    for (const std::string& l : w.inst.TakeLog()) stopped = stopped || Has(l, "ERROR:RunHook: sleep did not end within 1 s and was stopped");
    EXPECT_TRUE(stopped);
}

// Against a real VDR: its timers are read, never changed, by --plan; --status names it.
class BoxCommandsOnVdr : public BoxCommands {
protected:
    // Replaces the SetUp() of the base and does not call it, as that one would also fill the
    // simulated recorder with channels. Whatever is needed of it, such as ConfirmAtOnce(), has to
    // be repeated here. Without a VDR on the machine the tests are skipped.
    void SetUp() override {
        std::string why;
        if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
        vdr_ = std::make_unique<velktest::VdrServer>();
        ASSERT_TRUE(vdr_->start(&why)) << why << "\n" << vdr_->logTail();
        // The engine and its address must be in the settings before Start() opens the session to
        // the recorder.
        QRTRegKey install;
        install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
        install.setValue("pvrEngine", std::string("vdr"));
        install.setValue("vdrHost", std::string("127.0.0.1"));
        install.setValue("vdrPort", std::to_string(vdr_->port()));
        ConfirmAtOnce();
        w.AddServiceChannel("1", "Alpha");
        w.AddServiceChannel("2", "Beta");
    }
    // Asks the VDR over a connection of its own, past the code under test. A failure comes back as
    // text, so two failed calls could look alike; the test first checks that the list holds a
    // timer it knows.
    std::string Lstt() {
        engine::vdr::SvdrpClient client("127.0.0.1", static_cast<uint16_t>(vdr_->port()));
        engine::vdr::SvdrpReply reply;
        std::string error, text;
        if (!client.command("LSTT", reply, true, &error)) return "LSTT failed: " + error;
        for (const std::string& l : reply.lines) text += l + "\n";
        client.close();
        return text;
    }
    std::unique_ptr<velktest::VdrServer> vdr_;
};

TEST_F(BoxCommandsOnVdr, PlanLeavesTheTimersAsTheyWereAndTheRunDoesWhatItSaid) {
    w.AddJob("1001", "1", day, day + 3600, "First");
    Start();
    ASSERT_EQ(w.SyncAndProcess(), 0);
    w.AddJob("1002", "2", day + 7200, day + 9000, "Second");
    ASSERT_EQ(w.Sync(), 0);
    const std::string timers = Lstt();
    // In a VDR timer the fields are separated by colons, so this matches the whole title and not a
    // part of another one.
    ASSERT_TRUE(Has(timers, ":First:")) << timers;
    const std::map<std::string, std::string> before = Snapshot(w.inst.root());

    SyncNowOutcome r = RunVelkforPC(w.inst.root(), {"--plan", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, json> planned = JobsById(json::parse(r.out));
    // "keep" and not "skip": the timer was set by the run before but has not yet been confirmed,
    // so the next run still looks for it on the recorder.
    EXPECT_EQ(planned["1001"]["do"], "keep");
    EXPECT_EQ(planned["1002"]["do"], "program");
    EXPECT_EQ(Lstt(), timers);
    EXPECT_EQ(Snapshot(w.inst.root()), before);

    r = RunVelkforPC(w.inst.root(), {"--status"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(LineStarting(r.out, "PVR "), "VDR 127.0.0.1:" + std::to_string(vdr_->port()) + ", reachable")) << r.out;

    ASSERT_EQ(w.Process(), 0);
    GuidexRunOutcomes run;
    ASSERT_TRUE(GuidexLoadRunOutcomes(&run));
    for (const GuidexJobOutcome& o : run.jobs)
        EXPECT_EQ(planned[o.uid]["state"].get<std::string>(), GuidexOutcomeKey(o.outcome)) << o.uid;
    // The stored outcome is what the run says of itself; this asks the VDR whether the timer is
    // really there.
    EXPECT_TRUE(Has(Lstt(), ":Second:"));

    vdr_->stop(false);
    r = RunVelkforPC(w.inst.root(), {"--status", "--json"});
    EXPECT_EQ(r.status, 3) << r.out;
    const json status = json::parse(r.out);
    EXPECT_EQ(status["pvr"]["engine"], "vdr");
    EXPECT_EQ(status["pvr"]["reachable"], false);
    // The address comes from the settings, so it is still named when nothing answers there.
    EXPECT_EQ(status["pvr"]["address"], "127.0.0.1:" + std::to_string(vdr_->port()));
}

}  // namespace
