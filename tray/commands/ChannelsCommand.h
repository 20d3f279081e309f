#pragma once
// `velkforPC --channels`: the table of the service's channels with the PVR channel each is
// assigned to, or the best free PVR channel by name likeness with its score, so that a box
// without a display can be set up with --assign-channel or --assign-channels-auto.
#include <iosfwd>

// 0 with the table on `out`; 1 when the channel list or the PVR cannot be read.
int RunChannelsCommand(std::ostream& out, std::ostream& err);
