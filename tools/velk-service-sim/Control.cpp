// Control paths: scripts (the demo, shell tests) switch faults and change jobs with plain
// GET requests, e.g. /velksim/faults?status=500&action=getjobs&times=1.
#include "tools/velk-service-sim/Control.h"

#include <cerrno>
#include <cstdlib>

#include "tools/velk-service-sim/ServiceSim.h"

namespace velksim {

namespace {

// Turns control requests into calls on the running simulator. control() picks the command; for
// faults it edits a copy of the current settings through parseFault and installs the copy once
// every pair has been accepted, so a bad request changes nothing. readNumber and readFlag write
// their result only on success. readNumber takes a whole decimal number from -1 up to the given
// maximum, so "12x" is refused. Bad values are answered with 400, unknown commands or targets with
// 404.
bool readNumber(const std::string& value, long long max, long long& out) {
    if (value.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(value.c_str(), &end, 10);
    if (errno || *end || n < -1 || n > max) return false;
    out = n;
    return true;
}

// An empty value means on, so naming a flag without a value is enough to set it. The words are
// case-sensitive.
bool readFlag(const std::string& value, bool& out) {
    if (value.empty() || value == "1" || value == "true" || value == "on" || value == "yes") {
        out = true;
        return true;
    }
    if (value == "0" || value == "false" || value == "off" || value == "no") {
        out = false;
        return true;
    }
    return false;
}

}  // namespace

// Sets one field per call and leaves f as it was when the key is unknown or the value is bad.
// error may be null.
bool parseFault(const std::string& key, const std::string& value, Faults& f, std::string* error) {
    long long n = 0;
    bool ok = true;
    // Adds the field's own lower limit, because readNumber lets -1 through: delay=-1 is refused
    // here, while code=-1 is accepted. The maximum comes first in the argument list.
    auto number = [&](long long max, long long min) {
        ok = readNumber(value, max, n) && n >= min;
        return ok;
    };
    if (key == "delay") {
        if (number(3600000, 0)) f.delayMs = static_cast<int>(n);
    } else if (key == "status") {
        if (number(999, 0)) f.httpStatus = static_cast<int>(n);
    } else if (key == "code") {
        if (number(999, -1)) f.resultCode = static_cast<int>(n);
    } else if (key == "onefield") {
        ok = readFlag(value, f.oneFieldHeader);
    } else if (key == "lfonly") {
        ok = readFlag(value, f.lfOnly);
    } else if (key == "cut") {
        if (number(1LL << 40, 0)) f.cutBody = static_cast<std::size_t>(n);
    } else if (key == "drop") {
        ok = readFlag(value, f.dropMidReply);
    } else if (key == "stall") {
        if (number(3600000, 0)) f.stallMs = static_cast<int>(n);
    } else if (key == "pad") {
        if (number(1LL << 32, 0)) f.padBytes = static_cast<std::size_t>(n);
    } else if (key == "close") {
        ok = readFlag(value, f.closeEarly);
    } else if (key == "trickle") {
        if (number(3600000, 0)) f.trickleMs = static_cast<int>(n);
    } else if (key == "garbage") {
        if (number(1LL << 32, 0)) f.garbageBytes = static_cast<std::size_t>(n);
    } else if (key == "garbagehead") {
        ok = readFlag(value, f.garbageAfterHeader);
    } else if (key == "action") {
        f.onlyAction = value;
    } else if (key == "times") {
        if (number(1LL << 30, -1)) f.times = static_cast<int>(n);
    } else {
        if (error) *error = "unknown fault \"" + key + "\"";
        return false;
    }
    if (!ok && error) *error = "bad value \"" + value + "\" for fault \"" + key + "\"";
    return ok;
}

namespace detail {

namespace {

Reply text(int status, const std::string& body) {
    Reply r;
    r.status = status;
    r.body = body + "\r\n";
    return r;
}

std::string value(const Params& p, const char* key) {
    auto it = p.find(key);
    return it == p.end() ? std::string() : it->second;
}

}  // namespace

Reply control(ServiceSim& sim, const std::string& command, const Params& p) {
    if (command == "faults") {
        // With clear, the other parameters apply to fresh defaults; without it, they are added to
        // the faults already set. So clear together with status=500 leaves the status as the one
        // fault set.
        Faults f = p.count("clear") ? Faults() : sim.faults();
        for (const auto& [key, val] : p) {
            if (key == "clear") continue;
            std::string error;
            if (!parseFault(key, val, f, &error)) return text(400, error);
        }
        sim.setFaults(f);
        return text(200, "ok");
    }
    if (command == "clear") {
        sim.clearFaults();
        return text(200, "ok");
    }
    if (command == "log") {
        std::string body;
        for (const auto& r : sim.requestLog())
            body += r.method + " " + r.target + " " + std::to_string(r.status) + " " + std::to_string(r.resultCode) +
                    "\r\n";
        // The text is built first, so the reply still lists the entries that are removed here.
        if (p.count("clear")) sim.clearRequestLog();
        Reply r;
        r.body = body;
        return r;
    }
    if (command == "job") {
        const std::string action = value(p, "action");
        if (action.empty()) return text(400, "action missing");
        // A missing account or uid arrives as an empty string, and the simulator decides whether a
        // job matches.
        if (!sim.setJobAction(value(p, "account"), value(p, "uid"), action)) return text(404, "no such job");
        return text(200, "ok");
    }
    if (command == "bump") {
        const std::string what = value(p, "what");
        // Any other word bumps nothing and is answered with 400 below, before the account result
        // is looked at.
        bool ok = what == "channels" ? sim.bumpChannelSerial(value(p, "account"))
                                     : what == "jobs" ? sim.bumpJobsSerial(value(p, "account")) : false;
        if (what != "jobs" && what != "channels") return text(400, "what must be jobs or channels");
        return ok ? text(200, "ok") : text(404, "no such account");
    }
    return text(404, "unknown control command; use faults, clear, log, job or bump");
}

}  // namespace detail
}  // namespace velksim
