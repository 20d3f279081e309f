#pragma once
// The channel database "seChannelDB.xml" in the data folder: the user's mapping from PVR
// channels to service channels, one entry per assigned PVR channel. An entry names its PVR
// channel by the decimal texts of chNumber and displayNumber (compared as texts) and its
// service channel by "channelId".
// The PVR is reached through the session handle the caller passes. Every operation loads the
// file itself; they all run on one thread (processor, dialog, channel page).
#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "pvrapi/Vorlex.h"
#include "sync/StoreReaders.h"
#include "tray/pvr/PvrxXml.h"

inline constexpr const char* kPvrxChannelDbFile = "seChannelDB.xml";

// Result code of a PVR channel lookup that found nothing.
constexpr int kPvrxNothingFound = 1;

// One line of the channel page: a PVR channel and the service channel assigned to it (not
// complete: not assigned).
struct PvrxChannelAssignment {
    VorlexChannel pvrChannel;
    VELKChannel serviceChannel;
};
using PvrxChannelAssignmentList = std::vector<PvrxChannelAssignment>;

std::string PvrxChannelDbPath();
// A service channel with name, id, country and category; only such ones are stored.
bool PvrxServiceChannelComplete(const VELKChannel& channel);

// The PVR's record of the channel assigned to the service channel: 0; 1 not assigned (or the
// PVR does not list it); 1008 no data folder or file; 1012 no root element; or the PVR's own
// code (for example 822) when its channel list could not be read, which says nothing about
// the assignment.
int PvrxChannelDbFindLocalChannel(uint32_t session, VorlexChannel& out, const VELKChannel& service);
// True for a result of PvrxChannelDbFindLocalChannel that comes from the PVR, not the database.
bool PvrxChannelDbPvrFailed(int result);
// The PVR channel whose name the channel-likeness of the channel lookup ranks first for the
// service channel's name, when it passes the likeness threshold: its index in `channels`,
// else -1.
int PvrxLikeliestChannel(const std::string& serviceName, const std::vector<VorlexChannel>& channels);
// The service channel assigned to the PVR channel (out cleared; empty when none): 0, 1008, 1012.
int PvrxChannelDbFindServiceChannel(const VorlexChannel& pvr, VELKChannel& out);
// Prune, remove the PVR channel's entry, add the pair; the first non-zero code.
int PvrxChannelDbAssign(uint32_t session, const VorlexChannel& pvr, const VELKChannel& service);
// Drops entries whose PVR channel the PVR no longer lists. When the PVR's channel list
// cannot be read, every entry stays (an error line says so). 0, 1008, 1012.
int PvrxChannelDbPrune(uint32_t session);
// Removes the PVR channel's entry: 0, 1008, 1012.
int PvrxChannelDbRemove(const VorlexChannel& pvr);
// Appends an entry: 0, 1008, 1010 (service channel not complete), 1012.
int PvrxChannelDbAdd(const VorlexChannel& pvr, const VELKChannel& service);
// Saves the channel page's list: 0, 1008, 1012 or the non-zero result of the prune.
int PvrxChannelDbSave(uint32_t session, const PvrxChannelAssignmentList& list);
// The channel of the channel map with that id (out cleared first, empty when none).
void PvrxChannelMapFind(const QRTChannelMap& channels, const std::string& id, VELKChannel& out);

// The channel database and the PVR's channel list for one processor run: the file is read
// again only when it changed (the channel dialog writes it), the PVR's channels are listed
// once. Finds as PvrxChannelDbFindLocalChannel does.
class PvrxChannelDbRun {
public:
    explicit PvrxChannelDbRun(uint32_t session);
    int FindLocalChannel(VorlexChannel& out, const VELKChannel& service);

private:
    uint32_t session_;
    std::string path_;
    TiXmlDocument doc_;
    TiXmlElement* root_ = nullptr;
    bool loaded_ = false;
    bool valid_ = false;
    PvrxFileStamp stamp_;
    std::vector<VorlexChannel> channels_;
    int32_t listing_ = 0;  // the code that ended the listing; 0 while not listed
};
