#pragma once
// `velkforPC --set-quality SP|HQ`: the recording quality, as the PVR control page writes it.
#include <iosfwd>
#include <string>
#include <vector>

int RunSetQualityCommand(const std::string& quality, std::ostream& out, std::ostream& err);
