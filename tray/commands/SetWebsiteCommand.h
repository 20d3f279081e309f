#pragma once
// `velkforPC --set-website HOST`: the web site page's choice ("targetSystem"), one of the
// service's web sites (the target store, fetched from the service when there is none yet).
#include <iosfwd>
#include <string>
#include <vector>

int RunSetWebsiteCommand(const std::string& host, std::ostream& out, std::ostream& err);
