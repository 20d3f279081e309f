#pragma once
// `velkforPC --set-priority web|local`: who wins a collision of a web job and a local
// recording, as the PVR control page writes it.
#include <iosfwd>
#include <string>
#include <vector>

int RunSetPriorityCommand(const std::string& who, std::ostream& out, std::ostream& err);
