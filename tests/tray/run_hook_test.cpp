// The run hook of a box: the program of "runHookCommand" started after a noteworthy recorder
// run with the run as JSON on its standard input, its output lines in the log, stopped when it
// runs past "runHookTimeLimit". Real child processes below a temporary installation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <signal.h>

#include "sync/GuidexLogger.h"
#include "sync/JobOutcomes.h"
#include "sync/XmlStore.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/support/TempRoot.h"
#include "tray/RunHook.h"

namespace {

// Runs real hook programs against a prepared recorder run and judges them by what they leave
// behind. The fixture fills a run summary and its job outcomes, and SetHook writes the command and
// time limit as installation settings, which must happen before Start. Each test then calls Start
// and Wait, and only afterwards reads the log or the files the child wrote, since the child works
// in parallel until Wait returns.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class RunHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        velktest::SetInstallSetting("pvrEngine", "sim");
        logPath = root.file("hook.log");
        logger = std::make_unique<CGuidexLogger>(logPath.c_str());
        logger->SetLoggingEnabled(1);
        run.ran = true;
        run.programmed = 1;
        run.refused = 1;
        run.refusedCodes[820] = 1;
        outcomes.when = 1767225600;
        outcomes.counts = {{"programmed", 1}, {"refused", 1}};
        GuidexJobOutcome film;
        film.uid = "11";
        film.action = "rec";
        // The title mixes an ISO-8859-1 letter with quotes, so the JSON must both convert and
        // escape it.
        film.title = "M\xfcller \"live\"";
        film.channel = "Das Erste";
        // The recording runs from 20:00 to 21:00 UTC on 2026-01-01, twenty hours after the run
        // itself.
        film.start = 1767297600;
        film.end = 1767301200;
        film.outcome = GuidexOutcome::Programmed;
        outcomes.jobs.push_back(film);
        GuidexJobOutcome full = film;
        full.uid = "12";
        full.outcome = GuidexOutcome::Refused;
        full.code = 820;
        full.codeText = "Not enough capacity.";
        outcomes.jobs.push_back(full);
        // Copied from film and changed only in uid and outcome, so nothing but the outcome can
        // keep it out of the JSON.
        GuidexJobOutcome quiet = film;
        quiet.uid = "13";
        quiet.outcome = GuidexOutcome::Already;
        outcomes.jobs.push_back(quiet);
    }
    void TearDown() override { logger.reset(); }
    std::string Log() const { return readFile(logPath); }
    // The limit is passed as text so that a test can also store a value outside the accepted
    // range.
    void SetHook(const std::string& command, const std::string& limit = "60") {
        velktest::SetInstallSetting("runHookCommand", command);
        velktest::SetInstallSetting("runHookTimeLimit", limit);
    }

    // Declared before the logger and so destroyed after it: the folder outlives the log file
    // written in it.
    velktest::TempRoot root;
    std::string logPath;
    std::unique_ptr<CGuidexLogger> logger;
    PvrxRunSummary run;
    GuidexRunOutcomes outcomes;
};

TEST_F(RunHookTest, GetsTheRunAsJsonOnItsInputAndItsOutputGoesToTheLog) {
    const std::string input = root.file("input.json");
    // With sh -c the word after the script becomes $0 and the next one $1, so "hook" is a mere
    // name and the input path is $1. cat ends only at end of file, so the hook's input has to be
    // closed after the JSON. The second echo goes to standard error, which must reach the log as
    // well.
    SetHook("sh -c 'cat >\"$1\"; echo to out; echo to err >&2' hook '" + input + "'");
    VelkRunHook hook;
    hook.Start(run, outcomes);
    hook.Wait();
    const nlohmann::json got = nlohmann::json::parse(readFile(input));
    EXPECT_EQ(got["counts"]["programmed"], 1);
    EXPECT_EQ(got["counts"]["refused"], 1);
    EXPECT_EQ(got["refusedCodes"], "");
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_TRUE(got["summary"].get<std::string>().rfind("PVRX: Run summary: 1 programmed", 0) == 0) << got["summary"];
    ASSERT_EQ(got["jobs"].size(), 2u) << got;  // the job left alone is not news
    EXPECT_EQ(got["jobs"][0]["title"], "M\xc3\xbcller \"live\"");
    EXPECT_EQ(got["jobs"][0]["state"], "programmed");
    EXPECT_EQ(got["jobs"][1]["state"], "refused");
    EXPECT_EQ(got["jobs"][1]["code"], 820);
    EXPECT_EQ(got["jobs"][1]["codeText"], "Not enough capacity.");
    const std::string log = Log();
    EXPECT_NE(log.find("RunHook: started sh"), std::string::npos) << log;
    EXPECT_NE(log.find("RunHook: > to out"), std::string::npos) << log;
    EXPECT_NE(log.find("RunHook: > to err"), std::string::npos) << log;
    EXPECT_NE(log.find("RunHook: sh ended"), std::string::npos) << log;
}

TEST_F(RunHookTest, ArgumentsAreSplitWithoutAShell) {
    const std::string args = root.file("args.txt");
    // The args path becomes $0, and printf repeats its format for each remaining argument. $HOME
    // stays as written and ; is an ordinary word because no shell reads the command line itself;
    // the two adjacent quoted pieces 'it' and 's' join to its.
    SetHook("sh -c 'printf \"%s|\" \"$@\" >\"$0\"' '" + args + "' \"two words\" $HOME ';' 'it''s'");
    VelkRunHook hook;
    hook.Start(run, outcomes);
    hook.Wait();
    EXPECT_EQ(readFile(args), "two words|$HOME|;|its|");
}

// Runs without news, an empty setting, a setting that does not split, a program that is not
// there: no hook, and the last two say why.
struct QuietCase {
    const char* name;
    const char* command;
    bool noteworthy;
    const char* logged;  // "" for no line
};
// GoogleTest prints the case name through this in failure messages instead of the raw bytes of the
// struct.
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }
class RunHookNotRun : public RunHookTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(RunHookNotRun, LeavesNoTraceOrSaysWhy) {
    const QuietCase& c = GetParam();
    const std::string marker = root.file("ran");
    // The marker's own quotes do not repair the unterminated case: touch 'x '/path/ran' holds
    // three quotes, so the last one stays open. The empty setting must stay empty and gets no
    // marker.
    SetHook(std::string(c.command).empty() ? "" : std::string(c.command) + " '" + marker + "'");
    if (!c.noteworthy) {
        // Only the summary is replaced; outcomes still lists a programmed and a refused job, so
        // those alone must not start a hook.
        run = PvrxRunSummary();
        run.ran = true;
        run.alreadyProgrammed = 3;
    }
    VelkRunHook hook;
    hook.Start(run, outcomes);
    // Wait must also return when Start launched nothing.
    hook.Wait();
    EXPECT_EQ(readFile(marker), "");
    const std::string log = Log();
    // Without an expected line the log may not mention RunHook at all.
    if (*c.logged)
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    else
        EXPECT_EQ(log.find("RunHook"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunHookNotRun,
    ::testing::Values(QuietCase{"NothingProgrammedDeletedOrFailed", "touch", false, ""},
                      QuietCase{"EmptySetting", "", true, ""},
                      QuietCase{"UnterminatedQuote", "touch 'x", true, "ERROR:RunHook: runHookCommand \"touch 'x"},
                      QuietCase{"NoSuchProgram", "/nonexistent/hook", true, "ERROR:RunHook: cannot start /nonexistent/hook"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunHookTest, AHookThatRunsTooLongIsStopped) {
    const std::string pidFile = root.file("pid");
    // exec replaces the shell with sleep under the same process id, so the id written by echo $$
    // is that of the process that has to be stopped. The limit of 1 s is far below the 600 s
    // sleep.
    SetHook("sh -c 'echo $$ >\"$0\"; echo waiting; exec sleep 600' '" + pidFile + "'", "1");
    VelkRunHook hook;
    hook.Start(run, outcomes);
    hook.Wait();
    const std::string log = Log();
    EXPECT_NE(log.find("ERROR:RunHook: sh did not end within 1 s and was stopped"), std::string::npos) << log;
    EXPECT_NE(log.find("RunHook: > waiting"), std::string::npos) << log;
    const int pid = std::atoi(readFile(pidFile).c_str());
    // An empty file gives 0, and kill with 0 would address the test's own process group instead of
    // the hook.
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists. A child that ended but
    // was not reaped still counts as existing, so Wait has to collect it too.
    EXPECT_NE(::kill(pid, 0), 0) << "the hook still runs";
}

TEST_F(RunHookTest, ATimeLimitOutOfRangeFallsBackToSixtySeconds) {
    // Zero lies just below the accepted range of 1 to 3600; the bad limit is reported, yet the
    // hook still has to run to its end.
    SetHook("true", "0");
    VelkRunHook hook;
    hook.Start(run, outcomes);
    hook.Wait();
    const std::string log = Log();
    EXPECT_NE(log.find("ERROR:Installation setting \"runHookTimeLimit\" is \"0\", but takes a number from 1 to 3600"), std::string::npos)
        << log;
    EXPECT_NE(log.find("RunHook: true ended"), std::string::npos) << log;
}

}  // namespace
