#pragma once
// `velkforPC --assign-channels-auto`: assigns every unassigned service channel whose best free
// PVR channel passes the likeness threshold (CalcChannelSimilarity above 0.4) and is unique:
// no other PVR channel is as alike, and no other service channel has the same PVR channel as
// its best one. Each assignment is printed; the channels left over are counted, so that
// --channels and --assign-channel can settle them.
#include <iosfwd>

// 0 (also when nothing could be assigned); 1 when the channel list, the PVR or the channel
// database could not be used.
int RunAssignChannelsAutoCommand(std::ostream& out, std::ostream& err);
