#pragma once
// Internal: the service's answers, built from the scenario without any HTTP around them.
#include <map>
#include <string>

#include "tools/velk-service-sim/Scenario.h"

namespace velksim::detail {

using Params = std::multimap<std::string, std::string>;

struct Reply {
    int status = 200;
    std::string contentType = "text/plain; charset=ISO-8859-1";
    std::string body;     // lines ended by CR LF, ISO-8859-1
    int resultCode = -1;  // code of the header line; -1 when the body has none
    bool known = true;    // false: no such action
};

// Result codes the service sends.
enum Code {
    kOk = 0,
    kNoNewData = 1,
    kTooManyJobs = 2,
    kInvalidAccount = 10,
    kBadRequest = 13,  // a key missing or malformed; the client shows "Request failed"
    kInvalidProduct = 12,
    kInvalidWebsite = 14,
};

// Answers the action below the service path. A job list that goes out whole (`delivered`)
// moves the account's run-time counter and may turn jobs to "delete", so the scenario is
// changed in place; a faulted reply leaves it as it was.
Reply answerAction(Scenario& scenario, const std::string& action, const Params& params, bool delivered = true);

// Only the header line of `action` with `code`, as the service refuses a request.
Reply refusal(const std::string& action, int code);

// The reachability file.
Reply probe();

// The registration page: GET shows the form, POST creates or updates the account.
Reply registration(Scenario& scenario, const std::string& method, const Params& params);

}  // namespace velksim::detail
