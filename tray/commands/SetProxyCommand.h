#pragma once
// `velkforPC --set-proxy HOST PORT` or `--set-proxy off`: the account page's proxy. As the
// page does for a changed proxy, the account is checked with the service through it before
// the page's values are saved (exit 5 when the service refuses the account).
#include <iosfwd>
#include <string>
#include <vector>

int RunSetProxyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
