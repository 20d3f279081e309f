#pragma once
// `velkforPC --set-rolls PRE POST`: the PVR control page's pre- and post-roll, in minutes of
// its list (0, 1, 3, 5, 10, 15, 30, 60, 90, 120); written as the page writes them.
#include <iosfwd>
#include <string>
#include <vector>

int RunSetRollsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
