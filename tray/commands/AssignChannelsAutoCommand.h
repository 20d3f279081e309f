#pragma once
// `velkforPC --assign-channels-auto`: takes the channel table's matching (ChannelTable.h):
// pairs of an unassigned service channel and a free PVR channel above the likeness threshold
// (0.4), best pair first, each channel in one pair; pairs that tie at their likeness for one
// channel are left for the user, and said so. Each assignment is printed; the channels left
// over are counted, so that --channels and --assign-channel can settle them.
#include <iosfwd>

// 0 (also when nothing could be assigned); 1 when the channel list, the PVR or the channel
// database could not be used.
int RunAssignChannelsAutoCommand(std::ostream& out, std::ostream& err);
