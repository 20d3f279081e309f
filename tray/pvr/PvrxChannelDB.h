#pragma once
// The channel database "seChannelDB.xml" in the data folder: the user's mapping from PVR
// channels to service channels, one entry per assigned PVR channel. An entry names its service
// channel by "channelId" and its PVR channel by the engine's key of it, else its name and
// numbers, else (older files) the decimal texts of chNumber and displayNumber alone; every use
// holds the entries to a fresh listing first (PvrxChannelIdentity.h): a channel that moved is
// followed, one that is gone counts as not assigned.
// The PVR is reached through the session handle the caller passes. Every operation loads the
// file itself; they all run on one thread (processor, dialog, channel page).
#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "pvrapi/Vorlex.h"
#include "sync/StoreReaders.h"
#include "tray/pvr/PvrxChannelIdentity.h"
#include "tray/pvr/PvrxXml.h"

inline constexpr const char* kPvrxChannelDbFile = "seChannelDB.xml";

// Result code of a PVR channel lookup that found nothing.
constexpr int kPvrxNothingFound = 1;
// Result code of a PVR channel lookup whose assigned channel the PVR no longer lists (nor
// under other numbers): not assigned, and worth telling the user.
constexpr int kPvrxChannelGone = 2;

// One line of the channel page: a PVR channel and the service channel assigned to it (not
// complete: not assigned), and the engine's key of the PVR channel (empty when none).
struct PvrxChannelAssignment {
    VorlexChannel pvrChannel;
    VELKChannel serviceChannel;
    std::string pvrKey;
};
using PvrxChannelAssignmentList = std::vector<PvrxChannelAssignment>;

std::string PvrxChannelDbPath();
// A service channel with name, id, country and category; only such ones are stored.
bool PvrxServiceChannelComplete(const VELKChannel& channel);

// The PVR's record of the channel assigned to the service channel: 0; 1 not assigned (or the
// PVR does not list it); 2 (kPvrxChannelGone) the assigned channel is not listed any more;
// 1008 no data folder or file; 1012 no root element; or the PVR's own code (for example 822)
// when its channel list could not be read, which says nothing about the assignment.
int PvrxChannelDbFindLocalChannel(uint32_t session, VorlexChannel& out, const VELKChannel& service);
// True for a result of PvrxChannelDbFindLocalChannel that comes from the PVR, not the database.
bool PvrxChannelDbPvrFailed(int result);
// The PVR channel whose name the channel-likeness of the channel lookup ranks first for the
// service channel's name, when it passes the likeness threshold: its index in `channels`,
// else -1.
int PvrxLikeliestChannel(const std::string& serviceName, const std::vector<VorlexChannel>& channels);
// The service channel assigned to the PVR channel (out cleared; empty when none): 0, 1008, 1012.
// Entries that name the channel by its key or name come before those of numbers alone.
int PvrxChannelDbFindServiceChannel(const PvrxPvrChannel& pvr, VELKChannel& out);
// Prune, remove the PVR channel's entry, add the pair; the first non-zero code. A channel
// given without its key gets the key of the listed channel with its numbers and name.
int PvrxChannelDbAssign(uint32_t session, const PvrxPvrChannel& pvr, const VELKChannel& service);
// Follows moved channels and drops entries whose PVR channel the PVR no longer lists. When the
// PVR's channel list cannot be read, every entry stays (an error line says so). 0, 1008, 1012.
int PvrxChannelDbPrune(uint32_t session);
// Holds the entries to the PVR's listing (moves followed, old entries given their channel's
// identity; the file saved when that changed anything) and says what became of each. 0,
// 1008, 1012, or the PVR's code when its channel list could not be read (nothing changed).
int PvrxChannelDbReconcile(uint32_t session, std::vector<PvrxReconciled>* lines = nullptr);
// Removes the PVR channel's entry: 0, 1008, 1012.
int PvrxChannelDbRemove(const PvrxPvrChannel& pvr);
// Appends an entry: 0, 1008, 1010 (service channel not complete), 1012.
int PvrxChannelDbAdd(const PvrxPvrChannel& pvr, const VELKChannel& service);
// Saves the channel page's list: 0, 1008, 1012 or the non-zero result of the prune.
int PvrxChannelDbSave(uint32_t session, const PvrxChannelAssignmentList& list);
// The channel of the channel map with that id (out cleared first, empty when none).
void PvrxChannelMapFind(const QRTChannelMap& channels, const std::string& id, VELKChannel& out);

// The channel database and the PVR's channel list for one processor run: the file is read
// again only when it changed (the channel dialog writes it), the PVR's channels are listed
// once, and the entries are held to that listing once per reading. Finds as
// PvrxChannelDbFindLocalChannel does.
class PvrxChannelDbRun {
public:
    explicit PvrxChannelDbRun(uint32_t session);
    int FindLocalChannel(VorlexChannel& out, const VELKChannel& service);
    // Moves followed and identities filled in stay in memory: a plan changes no file.
    void RecordOnly() { recordOnly_ = true; }

private:
    uint32_t session_;
    bool recordOnly_ = false;
    std::string path_;
    TiXmlDocument doc_;
    TiXmlElement* root_ = nullptr;
    bool loaded_ = false;
    bool valid_ = false;
    bool reconciled_ = false;
    PvrxFileStamp stamp_;
    PvrxPvrChannelList channels_;
    std::vector<PvrxReconciled> lines_;
    int32_t listing_ = 0;  // the code that ended the listing; 0 while not listed
};
