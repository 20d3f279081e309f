#pragma once
// `velkforPC --set-logging on|off`: the sync page's "Enable logging" ("LoggingEnabled").
#include <iosfwd>
#include <string>
#include <vector>

int RunSetLoggingCommand(const std::string& state, std::ostream& out, std::ostream& err);
