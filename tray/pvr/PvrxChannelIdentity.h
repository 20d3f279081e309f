#pragma once
// How an entry of the channel database names its PVR channel, and how the entries are held to
// the PVR's channel list. Numbers alone do not name a channel: a channel scan or a re-sort on
// the PVR gives the same channels other numbers. So an entry names its channel by:
// - "rpChannelId", the engine's key of the channel (VDR's channel ID, the simulated recorder's
//   own id), when the engine gave one; its numbers then only say where it was last seen;
// - else "rpChannelName" together with its numbers (an engine without keys);
// - else its numbers alone: an entry written before these attributes existed. Such an entry is
//   taken as it always was, and the first listing that shows a channel at its numbers gives it
//   that channel's key and name (it is "adopted"); from then on it follows its channel.
// Reconciling, done before every use of the entries against a fresh listing: a keyed or named
// entry whose channel is listed under other numbers takes the new numbers ("moved", logged);
// one whose channel is not listed any more is "gone": logged, treated as unassigned, never used
// by its numbers; it stays in the file until the next assignment or save prunes it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "pvrapi/Vorlex.h"

// A PVR channel as listed: the PVR's record (version 256) and the engine's key of it.
struct PvrxPvrChannel {
    PvrxPvrChannel() = default;
    // A caller that has the record only: the key is not known.
    PvrxPvrChannel(const VorlexChannel& r) : record(r) {}  // NOLINT: implicit on purpose
    PvrxPvrChannel(const VorlexChannel& r, std::string k) : record(r), key(std::move(k)) {}
    std::string name() const;

    VorlexChannel record{};
    std::string key;  // empty: the engine gave none, or the caller does not know it
};
using PvrxPvrChannelList = std::vector<PvrxPvrChannel>;

// The PVR's channels with their keys. Returns the code that ended the listing (111 at its
// normal end).
int32_t PvrxListPvrChannels(uint32_t session, PvrxPvrChannelList& out);

// What an entry's "rp_channel" says of its PVR channel.
struct PvrxEntryIdentity {
    bool hasNumbers = false;  // both "rpChNumber" and "rpDisplayNumber"
    std::string ch, disp;     // their texts
    std::string key, name;    // "rpChannelId", "rpChannelName" (empty when missing)
    bool keyed() const { return !key.empty(); }
    bool named() const { return key.empty() && !name.empty(); }
    bool numbersOnly() const { return key.empty() && name.empty(); }
    // Something to name a channel by.
    bool usable() const { return keyed() || hasNumbers; }
};
PvrxEntryIdentity PvrxReadEntryIdentity(const TiXmlElement* entry);

// True when the channel has the entry's numbers (compared as decimal texts).
bool PvrxEntryAtNumbers(const PvrxEntryIdentity& id, const VorlexChannel& c);
// The listed channel the entry names by its identity (numbers alone for an entry that has no
// more), -1 when none.
int PvrxFindEntryChannel(const PvrxEntryIdentity& id, const PvrxPvrChannelList& listed);
// True when the entry names this one channel. A channel given without its key matches a keyed
// entry by its numbers and name.
bool PvrxEntryBelongsTo(const PvrxEntryIdentity& id, const PvrxPvrChannel& c);
// Writes the channel's numbers, and its key and name where there are some, into "rp_channel".
void PvrxWriteEntryChannel(TiXmlElement* rp, const PvrxPvrChannel& c);

// What reconciling found for one entry.
enum class PvrxEntryFate {
    Kept,       // listed as the entry says
    Moved,      // listed under other numbers; the entry took them
    Adopted,    // an entry of numbers alone took the key and name of the channel there
    Gone,       // its channel is not listed any more, or its numbers now hold a channel that
                // another entry names: treated as unassigned
    NotListed,  // an entry of numbers alone whose numbers the PVR does not list
};
struct PvrxReconciled {
    const TiXmlElement* entry = nullptr;
    std::string serviceId, serviceName;
    PvrxEntryFate fate = PvrxEntryFate::Kept;
    std::string oldNumber;  // "rpChNumber" before reconciling
    int listed = -1;        // the channel in the listing; -1 for Gone and NotListed
    std::string pvrName, key;  // as the entry names it (after reconciling)
};

// Holds every entry under root to the listing (see above) and logs each move, adoption and
// gone channel. Returns one line per entry that has a "velk_channel" and numbers or a key, in
// file order; *changed tells whether the document was changed (the caller saves it).
std::vector<PvrxReconciled> PvrxReconcileEntries(TiXmlElement* root, const PvrxPvrChannelList& listed,
                                                 bool* changed);
