#pragma once
// `velkforPC --set-pvr sim` and `--set-pvr vdr HOST PORT`: chooses the recording engine (the
// installation settings "pvrEngine", "vdrHost", "vdrPort"). Before it saves, it lists the
// channels of the chosen PVR, as the access library would see them, and says what it found;
// a PVR that cannot be reached is not saved.
#include <iosfwd>
#include <string>
#include <vector>

// 0 saved; 2 bad input; 1 the PVR could not be reached or the settings not written. Nothing
// changes unless 0.
int RunSetPvrCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
