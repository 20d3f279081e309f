#pragma once
// `velkforPC --assign-channel SERVICE_ID PVR_NUMBER`: records in the channel database that the
// PVR channel carries the service channel, as the channel page does. The service channel is
// taken off any other PVR channel first, so that it is assigned once; a PVR channel that
// carried another service channel carries this one instead (both are said).
#include <iosfwd>
#include <string>

// 0 assigned; 2 unknown service channel or PVR channel (nothing changed); 1 the channel list,
// the PVR or the channel database could not be used.
int RunAssignChannelCommand(const std::string& serviceId, const std::string& pvrNumber, std::ostream& out,
                            std::ostream& err);
