#pragma once
// `velkforPC --unassign-channel SERVICE_ID`: removes the service channel's assignment from
// the channel database, as choosing "--" on the channel page does.
#include <iosfwd>
#include <string>

// 0 removed (or there was none, which is said); 2 unknown service channel; 1 the channel
// list, the PVR or the channel database could not be used.
int RunUnassignChannelCommand(const std::string& serviceId, std::ostream& out, std::ostream& err);
