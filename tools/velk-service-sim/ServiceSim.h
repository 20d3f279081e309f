#pragma once
// The TV-guide service on loopback: answers every action of the service's web host from a
// Scenario, serves the reachability file and the registration page, and can be made to
// misbehave through fault switches. It also answers as an HTTP proxy in front of the
// service ("GET http://any.host/cgi-bin/..."), so the client's proxy setting can be tested. One object, one server thread; every public member is
// safe to call from any thread while the server runs.
//
//   velksim::ServiceSim sim(scenario);
//   if (!sim.start()) ...;                 // 127.0.0.1, a free port
//   sim.hostPort();                        // "127.0.0.1:40123" for the "serviceHost" setting
//   velksim::Faults f; f.delayMs = 200; sim.setFaults(f);
//   sim.requestLog();                      // what the client asked for
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/velk-service-sim/Scenario.h"

namespace velksim {

// Path of every action below the host: kServicePath + "getjobs" ...
inline constexpr const char* kServicePath = "/cgi-bin/WebObjects/Guidex.woa/wa/";
// Our own account check action (keys: doctype, product, target, account, access).
inline constexpr const char* kCheckAccountAction = "checkaccount";
inline constexpr const char* kRegistrationPath = "/velkforpc/registration.php";
inline constexpr const char* kProbePath = "/s.gif";
// Control paths for scripts (never faulted, never logged).
inline constexpr const char* kControlPath = "/velksim/";

// Misbehaviour for the fault tests. Several switches may be on at once; they act on
// every request whose action (or path, for non-service paths) matches `onlyAction`.
struct Faults {
    int delayMs = 0;              // wait before answering
    int httpStatus = 0;           // non-zero: answer with this status and a short page
    int resultCode = -1;          // >= 0: the header's result code, no data lines
    bool oneFieldHeader = false;  // header line cut to its first field
    bool lfOnly = false;          // lines end with LF instead of CR LF
    std::size_t cutBody = 0;      // drop this many bytes from the end (of the filler first)
    bool dropMidReply = false;    // promise the whole body, send half, close the connection
    int stallMs = 0;              // send half the body, wait, then the rest
    std::size_t padBytes = 0;     // append this many filler bytes, streamed (size-cap tests)
    bool closeEarly = false;      // no length announced, half the body sent, then a clean close
    int trickleMs = 0;            // the body one byte at a time, this many ms apart
    std::size_t garbageBytes = 0; // the body becomes this many random bytes (the same every time)
    bool garbageAfterHeader = false;  // ... after the reply's own header line
    std::string onlyAction;       // empty: all; else "getjobs", "channelguide", "/s.gif" ...
    int times = -1;               // matching requests to act on, then all clear; -1: until cleared

    bool any() const;
};

struct LoggedRequest {
    std::string method;
    std::string path;     // decoded path (without scheme and host of a proxied request)
    std::string target;   // raw path and query as received
    std::string action;   // action name for service paths, else the path
    std::string proxiedHost;  // host named by a request sent to us as a proxy, else empty
    std::multimap<std::string, std::string> params;  // decoded values (Latin-1 bytes)
    int status = 0;       // HTTP status sent
    int resultCode = -1;  // result code of the header line, -1 when none

    std::string param(const std::string& key) const;  // first value or empty
};

class ServiceSim {
public:
    explicit ServiceSim(Scenario scenario = Scenario());
    ~ServiceSim();  // stops the server
    ServiceSim(const ServiceSim&) = delete;
    ServiceSim& operator=(const ServiceSim&) = delete;

    // Binds 127.0.0.1:port (0: a free port) and serves on its own thread. False when the
    // port cannot be bound or the server already runs.
    bool start(int port = 0);
    void stop();
    bool running() const;

    int port() const;
    std::string hostPort() const;   // "127.0.0.1:PORT"
    std::string baseUrl() const;    // "http://127.0.0.1:PORT"
    std::string serviceUrl() const; // baseUrl() + kServicePath

    // Scenario access. edit() runs `fn` under the lock and bumps nothing; the helpers
    // below move the serial of what they change, as the real service would.
    Scenario scenario() const;
    void setScenario(Scenario scenario);
    void edit(const std::function<void(Scenario&)>& fn);
    bool addJob(const std::string& login, const Job& job);
    bool updateJob(const std::string& login, const std::string& uid,
                   const std::function<void(Job&)>& fn);
    bool removeJob(const std::string& login, const std::string& uid);
    bool setJobAction(const std::string& login, const std::string& uid, const std::string& action);
    bool setChannels(const std::string& login, std::vector<Channel> channels);
    bool bumpJobsSerial(const std::string& login);
    bool bumpChannelSerial(const std::string& login);

    // Fault switches.
    void setFaults(const Faults& faults);
    Faults faults() const;
    void clearFaults();

    // Requests received (control paths excepted), oldest first.
    std::vector<LoggedRequest> requestLog() const;
    std::size_t requestCount(const std::string& action = std::string()) const;
    void clearRequestLog();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Parses fault switches from "key=value" pairs as the command line and the control path
// take them: delay, status, code, onefield, lfonly, cut, drop, stall, pad, close, trickle,
// action, times.
// False with `error` set for an unknown key or a bad number.
bool parseFault(const std::string& key, const std::string& value, Faults& faults,
                std::string* error = nullptr);

}  // namespace velksim
