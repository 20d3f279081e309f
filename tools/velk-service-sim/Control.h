#pragma once
// Internal: the control paths below kControlPath, for scripts that drive a running simulator.
#include <string>

#include "tools/velk-service-sim/Replies.h"

namespace velksim {
class ServiceSim;
}

namespace velksim::detail {

// `command` is the path after the control prefix: "faults", "clear", "log", "job", "bump".
Reply control(ServiceSim& sim, const std::string& command, const Params& params);

}  // namespace velksim::detail
