// velk-service-sim: serves a scenario on 127.0.0.1 until it gets SIGTERM or SIGINT.
// The first line on stdout is the address it serves, so a script can wait for it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/Version.h"
#include "tools/velk-service-sim/ServiceSim.h"

namespace {

// Goes to stdout when help was asked for and to stderr when the command line was wrong, so a
// script reading stdout for the address does not get this text by mistake. The option list is
// written by hand: a switch added to kFaultOptions in main() needs its line here too.
void usage(std::FILE* out) {
    std::fputs(
        "Usage: velk-service-sim --scenario FILE [--port N] [FAULT SWITCHES]\n"
        "The TV-guide service on 127.0.0.1 for tests, benchmarks and the demo. It serves the\n"
        "scenario until SIGTERM or SIGINT; the first line on standard output is its address.\n"
        "\n"
        "  --scenario FILE        scenario in JSON (see README.md)\n"
        "  --port N               port on 127.0.0.1; 0 (default) takes a free one\n"
        "  -h, --help             show this help and exit\n"
        "  --version              show the version and exit\n"
        "\n"
        "Fault switches (also at runtime: GET /velksim/faults?KEY=VALUE...):\n"
        "  --delay MS             wait before every answer\n"
        "  --status N             answer with HTTP status N\n"
        "  --result-code N        header result code N, no data\n"
        "  --one-field-header     header line cut to one field\n"
        "  --lf-only              lines end with LF only\n"
        "  --cut-body N           drop the last N bytes of the body\n"
        "  --drop-mid-reply       close the connection after half the body\n"
        "  --stall MS             pause MS after half the body\n"
        "  --pad N                append N filler bytes\n"
        "  --close-early          no length, half the body, then close\n"
        "  --trickle MS           send the body one byte every MS\n"
        "  --garbage N            the body becomes N random bytes\n"
        "  --garbage-after-header\n"
        "                         ... after the reply's own header line\n"
        "  --fault-action NAME    faults only for this action or path\n"
        "  --fault-times N        faults only for the next N matching requests\n"
        "\n"
        "Exit status: 0 stopped by a signal, 1 the scenario or the port failed, 2 bad usage.\n",
        out);
}

}  // namespace

// Options are read left to right and the first bad one ends the program with 2. After that come
// the scenario, the signal mask, the server and the wait, and a failure in the scenario or the
// port gives 1.
int main(int argc, char** argv) {
    std::string scenarioPath;
    int port = 0;
    velksim::Faults faults;
    // Maps each switch to the key parseFault() takes, which can differ from the option:
    // "--cut-body 10" becomes the pair "cut", "10". Switches with takesValue false pass an empty
    // value.
    static const struct {
        const char* option;
        const char* key;
        bool takesValue;
    } kFaultOptions[] = {
        {"--delay", "delay", true},         {"--status", "status", true},     {"--result-code", "code", true},
        {"--one-field-header", "onefield", false}, {"--lf-only", "lfonly", false}, {"--cut-body", "cut", true},
        {"--drop-mid-reply", "drop", false}, {"--stall", "stall", true},      {"--pad", "pad", true},
        {"--close-early", "close", false},  {"--trickle", "trickle", true},
        {"--garbage", "garbage", true},     {"--garbage-after-header", "garbagehead", false},
        {"--fault-action", "action", true}, {"--fault-times", "times", true},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following word as the value and moves the loop's own index past it, so that
        // word is not read again as an option.
        auto next = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velk-service-sim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            out = argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("velk-service-sim %s\n", kVelkVersion);
            return 0;
        }
        if (arg == "--scenario") {
            next(scenarioPath);
            continue;
        }
        if (arg == "--port") {
            std::string v;
            next(v);
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // strtol() stops at the first character it can't use, so "80x" leaves end on the "x"
            // and is refused. An empty string leaves end on the terminator and would pass as 0,
            // hence the separate test.
            if (v.empty() || *end || n < 0 || n > 65535) {
                std::fprintf(stderr, "velk-service-sim: bad port \"%s\"\n", v.c_str());
                return 2;
            }
            port = static_cast<int>(n);
            continue;
        }
        bool matched = false;
        for (const auto& o : kFaultOptions) {
            if (arg != o.option) continue;
            matched = true;
            std::string v;
            if (o.takesValue) next(v);
            std::string error;
            // Every switch writes into the same Faults object, so several on one command line add
            // up.
            if (!velksim::parseFault(o.key, v, faults, &error)) {
                std::fprintf(stderr, "velk-service-sim: %s\n", error.c_str());
                return 2;
            }
        }
        if (!matched) {
            std::fprintf(stderr, "velk-service-sim: unknown option \"%s\"\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (scenarioPath.empty()) {
        usage(stderr);
        return 2;
    }
    velksim::Scenario scenario;
    std::string error;
    if (!velksim::Scenario::fromFile(scenarioPath, scenario, &error)) {
        std::fprintf(stderr, "velk-service-sim: %s\n", error.c_str());
        return 1;
    }

    // Block the signals before any thread starts, then wait for them here.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // SIGHUP is waited for as well, so closing the terminal ends the server through stop() like
    // the other two signals.
    sigaddset(&signals, SIGHUP);
    // New threads inherit this mask. Without it a signal would take its default action and kill
    // the process before sigwait() could collect it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    velksim::ServiceSim sim(std::move(scenario));
    // Set before start(), so the very first request already meets the faults.
    sim.setFaults(faults);
    if (!sim.start(port)) {
        std::fprintf(stderr, "velk-service-sim: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // Asked for after start(), because with port 0 the real port is not known earlier.
    std::printf("%s\n", sim.baseUrl().c_str());
    // Stdout is fully buffered when it goes to a pipe. Without the flush a waiting script would
    // not see the address, since the program now sleeps in sigwait().
    std::fflush(stdout);
    std::fprintf(stderr, "velk-service-sim: serving %s (service path %s)\n", sim.baseUrl().c_str(),
                 velksim::kServicePath);

    int received = 0;
    sigwait(&signals, &received);
    sim.stop();
    return 0;
}
