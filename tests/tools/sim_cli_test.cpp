// The velk-service-sim program as scripts use it: address on the first line, runs until
// SIGTERM, fault switches on the command line.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform/Version.h"
#include "tests/support/TempRoot.h"
#include "tests/tools/SimHttp.h"

// POSIX leaves this declaration to the program. posix_spawn below hands it on, so the child sees
// the test's environment.
extern char** environ;

namespace {

// VELK_SERVICE_SIM points the tests at another binary; without it they use the one in the build
// folder.
std::string programPath() {
    const char* p = std::getenv("VELK_SERVICE_SIM");
    return p ? p : velktest::binaryDir() + "/tools/velk-service-sim/velk-service-sim";
}

std::string sampleScenario() { return velktest::sourceDir() + "/tools/velk-service-sim/scenarios/sample.json"; }

// One run of the program with stdout and stderr on pipes.
class Program {
public:
    // The child gets the write ends of both pipes as its descriptors 1 and 2, and the parent keeps
    // the read ends. After a failed spawn pid_ is -1 and started() is false.
    explicit Program(std::vector<std::string> args) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        args.insert(args.begin(), programPath());
        std::vector<char*> argv;
        // argv points into the strings of args, so args must not change from here until the spawn.
        // The path has to be inserted before this loop.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its write ends. While it held one, reading would never reach end
        // of file after the child ended.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }

    // A test that fails early leaves the program running. SIGKILL cannot be ignored, so the
    // waitpid returns and no zombie stays. A child already reaped by wait() is skipped, as its pid
    // may belong to another process by then.
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    bool started() const { return pid_ > 0; }

    // The first line of stdout, waiting at most `bound`.
    std::string firstLine(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::string line;
        auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            // Short polls of 50 ms let the loop look at its deadline even when the program prints
            // nothing.
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            // Reading one byte at a time leaves everything after the newline in the pipe. At end
            // of file the text so far is returned, even without a newline.
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    // Exit code after the program ended (-1 for a signal), waiting at most `bound`.
    int wait(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs, so the bound can take effect.
        // Success reaps the child, so a second call would find nothing and end in -2.
        bool done = velktest::waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, bound);
        // -2 keeps a timeout apart from death by a signal; the child is left for the destructor to
        // kill.
        if (!done) return -2;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Takes only what is in the pipe now, without waiting. Call it after wait() to get the whole
    // message.
    std::string errors() {
        std::string text;
        char buf[512];
        pollfd p{err_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            ssize_t n = read(err_, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

    // Needs a started program: kill() with pid -1 addresses every process the user may signal.
    void signal(int sig) { kill(pid_, sig); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
};

const std::string kAnnaHash = "n55xBRatPvfScxnpMcI2qg==";

// The access value ends in "=", which has a meaning of its own in a query, so it is encoded first.
std::string jobsUrl(const std::string& base) {
    return base + velksim::kServicePath + "getjobs?doctype=csv&product=17&initiator=0&target=x&account=anna&access=" +
           simtest::enc(kAnnaHash) + "&serial=0";
}

TEST(SimProgram, PrintsItsAddressServesAndEndsOnSigterm) {
    // Port 0 lets the system pick a free port; the test learns it from the printed address.
    Program p({"--scenario", sampleScenario(), "--port", "0"});
    ASSERT_TRUE(p.started());
    const std::string url = p.firstLine();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url << p.errors();
    simtest::HttpResult r = simtest::get(jobsUrl(url));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.firstLine(), "0,7,csv,4");
    EXPECT_EQ(simtest::get(url + velksim::kProbePath).status, 200);
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
}

TEST(SimProgram, FaultSwitchesFromTheCommandLine) {
    Program p({"--scenario", sampleScenario(), "--status", "503", "--fault-action", "getjobs", "--fault-times", "1"});
    const std::string url = p.firstLine();
    ASSERT_FALSE(url.empty()) << p.errors();
    // The probe comes first to show that it neither gets the fault nor uses up its single turn.
    // The next job list takes the 503 and the one after it is normal.
    EXPECT_EQ(simtest::get(url + velksim::kProbePath).status, 200);
    EXPECT_EQ(simtest::get(jobsUrl(url)).status, 503);
    EXPECT_EQ(simtest::get(jobsUrl(url)).status, 200);
    // And at run time through the control path.
    EXPECT_EQ(simtest::get(url + "/velksim/faults?onefield=1").body, "ok\r\n");
    EXPECT_EQ(simtest::get(jobsUrl(url)).firstLine(), "0");
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(), 0);
}

TEST(SimProgram, RefusesBadInput) {
    velktest::TempRoot root;
    const std::string broken = root.file("broken.json");
    std::ofstream(broken) << R"({"accounts": [{"login": "a", "jobs": [{"uid": "1", "start": "later", "duration": 5}]}]})";
    // Exit code 1 means the scenario could not be loaded, 2 that the command line is wrong.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"--scenario", broken}, 1, "scenario.accounts[0].jobs[0].start: cannot read the time"},
        {{"--scenario", root.file("missing.json")}, 1, "cannot open"},
        {{"--scenario", sampleScenario(), "--port", "70000"}, 2, "bad port"},
        {{"--scenario", sampleScenario(), "--delay", "soon"}, 2, "bad value \"soon\" for fault \"delay\""},
        {{"--scenario", sampleScenario(), "--status"}, 2, "--status needs a value"},
        {{"--scenario", sampleScenario(), "--colour"}, 2, "unknown option \"--colour\""},
        {{"--port", "0"}, 2, "Usage: velk-service-sim"},
    };
    for (auto& c : cases) {
        Program p(c.args);
        // Waiting first ensures that the message is complete when errors() reads it.
        EXPECT_EQ(p.wait(), c.code) << c.message;
        EXPECT_NE(p.errors().find(c.message), std::string::npos) << c.message;
    }
    Program help({"--help"});
    EXPECT_EQ(help.wait(), 0);
    Program version({"--version"});
    EXPECT_EQ(version.firstLine(), "velk-service-sim " VELK_VERSION);
    EXPECT_EQ(version.wait(), 0);
}

TEST(SimProgram, PortInUseIsAnError) {
    // The holder keeps its port until the test ends, so the child is bound to find it taken.
    velksim::ServiceSim holder;
    ASSERT_TRUE(holder.start());
    Program p({"--scenario", sampleScenario(), "--port", std::to_string(holder.port())});
    EXPECT_EQ(p.wait(), 1);
    EXPECT_NE(p.errors().find("cannot listen on 127.0.0.1:" + std::to_string(holder.port())), std::string::npos);
}

}  // namespace
