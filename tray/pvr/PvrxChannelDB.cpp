/*
 * Keeps an XML file that pairs PVR channels with service channels and answers lookups in both
 * directions. Operations that change it load the document, edit the tree and write the whole file
 * back; an assignment chains three of them, each reading what the one before saved. A lookup by
 * service channel takes the PVR channel's numbers from the file, then fetches the full record from
 * the PVR's own list. PvrxChannelDbRun does the same for repeated lookups and keeps both sources
 * in memory.
 */
#include "tray/pvr/PvrxChannelDB.h"

#include <cstring>
#include <set>
#include <utility>

#include <tinyxml.h>

#include "sync/GuidexLogger.h"
#include "sync/LocalChannelLookup.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"
#include "platform/Clock.h"
#include "tray/pvr/PvrxPvrCalls.h"
#include "tray/pvr/PvrxXml.h"

namespace {

// The text need not be terminated when it fills its array, so the scan stops at size at the
// latest.
std::string fixed(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Reads at most max characters and always terminates; toSize must be at least 1, or toSize - 1
// wraps round. With toSize 10 and max 9, a text of 12 characters is cut to 9.
void copyCut(char* to, size_t toSize, const char* from, size_t max) {
    size_t n = strnlen(from, max);
    if (n >= toSize) n = toSize - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

std::string number(uint16_t n) { return std::to_string(static_cast<unsigned>(n)); }

// True when the entry's "rp_channel" names the PVR channel (both attributes, as texts).
bool belongsTo(const TiXmlElement* entry, const VorlexChannel& pvr) {
    const TiXmlElement* rp = entry->FirstChildElement("rp_channel");
    if (!rp) return false;
    const char* ch = rp->Attribute("rpChNumber");
    const char* disp = rp->Attribute("rpDisplayNumber");
    // Compared as texts, so a stored "07" does not match channel 7.
    return ch && disp && number(pvr.chNumber) == ch && number(pvr.displayNumber) == disp;
}

TiXmlElement makeEntry(const VorlexChannel& pvr, const VELKChannel& service) {
    TiXmlElement entry(kPvrxXmlEntry);
    entry.SetAttribute("guidexChangeDate", GuidexChangeDateText(velk::ClockNow()));
    TiXmlElement rp("rp_channel");
    rp.SetAttribute("rpChNumber", number(pvr.chNumber));
    rp.SetAttribute("rpDisplayNumber", number(pvr.displayNumber));
    // TinyXML inserts a clone, so the attributes have to be set before this call; later changes to
    // rp would not reach the entry.
    entry.InsertEndChild(rp);
    TiXmlElement velk("velk_channel");
    velk.SetAttribute("channelId", fixed(service.id, sizeof service.id));
    velk.SetAttribute("channelName", fixed(service.sname, sizeof service.sname));
    velk.SetAttribute("country", fixed(service.country, sizeof service.country));
    velk.SetAttribute("category", fixed(service.category, sizeof service.category));
    entry.InsertEndChild(velk);
    return entry;
}

bool save(TiXmlDocument& doc, const std::string& path) { return GuidexXmlSaveDoc(doc, path.c_str()); }

// The database as it stands, for the operations that change existing entries: 0, or 1008 / 1012.
int loadExisting(TiXmlDocument& doc, std::string& path, TiXmlElement*& root) {
    path = PvrxChannelDbPath();
    if (path.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX CH DB: Cant load file path: %s!", path.c_str());
        return 1008;
    }
    bool loaded = false;
    root = PvrxXmlLoad(doc, path, loaded);
    if (!loaded) {
        GuidexLog(GUIDEX_LOG_INFO, "PVRX CH DB: Cant load file path: %s!", path.c_str());
        return 1008;
    }
    return root ? 0 : 1012;
}

}  // namespace

std::string PvrxChannelDbPath() {
    const std::string data = QRTGetAllUserDataPath();
    // Without this, an empty folder would give a path that starts at the file system's root.
    if (data.empty()) return std::string();
    return data + "/velkforPC/" + kPvrxChannelDbFile;
}

bool PvrxServiceChannelComplete(const VELKChannel& c) {
    return c.sname[0] && c.id[0] && c.country[0] && c.category[0];
}

namespace {

// The PVR channel numbers of the first entry for the service channel: 0 with both texts;
// kPvrxNothingFound when there is no entry or it lacks one of them.
int assignedNumbers(const TiXmlElement* root, const VELKChannel& service, std::string& ch, std::string& disp) {
    const std::string id = fixed(service.id, sizeof service.id);
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const TiXmlElement* velk = e->FirstChildElement("velk_channel");
        const char* channelId = velk ? velk->Attribute("channelId") : nullptr;
        if (!channelId || id != channelId) continue;
        const TiXmlElement* rp = e->FirstChildElement("rp_channel");
        const char* c = rp ? rp->Attribute("rpChNumber") : nullptr;
        const char* d = rp ? rp->Attribute("rpDisplayNumber") : nullptr;
        if (!c || !d) return kPvrxNothingFound;
        ch = c;
        disp = d;
        return 0;
    }
    return kPvrxNothingFound;
}

bool numbered(const VorlexChannel& c, const std::string& ch, const std::string& disp) {
    return number(c.chNumber) == ch && number(c.displayNumber) == disp;
}

}  // namespace

int PvrxChannelDbFindLocalChannel(uint32_t session, VorlexChannel& out, const VELKChannel& service) {
    const std::string path = PvrxChannelDbPath();
    TiXmlDocument doc;
    bool loaded = false;
    TiXmlElement* root = PvrxXmlLoad(doc, path, loaded);
    if (!loaded) return 1008;
    if (!root) return 1012;
    std::string ch, disp;
    if (int rc = assignedNumbers(root, service, ch, disp)) return rc;
    bool found = false;
    const int32_t rc = PvrxListChannels(session, [&](const VorlexChannel& c) {
        if (!numbered(c, ch, disp)) return true;
        std::memcpy(&out, &c, sizeof out);
        found = true;
        return false;
    });
    // The match is tested before rc, because the callback ended that listing early.
    // VORLEX_ERR_NO_MORE without a match means the whole list was seen; another code is passed on
    // as the PVR's own.
    if (found) return 0;
    return rc == VORLEX_ERR_NO_MORE ? kPvrxNothingFound : rc;
}

PvrxChannelDbRun::PvrxChannelDbRun(uint32_t session) : session_(session), path_(PvrxChannelDbPath()) {}

int PvrxChannelDbRun::FindLocalChannel(VorlexChannel& out, const VELKChannel& service) {
    // Taken before the file is read: a write that falls in between leaves an older stamp here, and
    // the next lookup loads again.
    const PvrxFileStamp now = PvrxStampOf(path_);
    if (!valid_ || !(now == stamp_)) {
        doc_.Clear();
        // root_ points into doc_, so the two are renewed together. A failed load is kept as well
        // and is tried again only when the stamp changes.
        root_ = PvrxXmlLoad(doc_, path_, loaded_);
        stamp_ = now;
        valid_ = true;
    }
    if (!loaded_) return 1008;
    if (!root_) return 1012;
    std::string ch, disp;
    if (int rc = assignedNumbers(root_, service, ch, disp)) return rc;
    // A listing that failed leaves its code here and is not repeated in this run; the channels
    // received before the failure are still searched below.
    if (listing_ == 0)
        listing_ = PvrxListChannels(session_, [&](const VorlexChannel& c) {
            channels_.push_back(c);
            return true;
        });
    for (const VorlexChannel& c : channels_)
        if (numbered(c, ch, disp)) {
            std::memcpy(&out, &c, sizeof out);
            return 0;
        }
    return listing_ == VORLEX_ERR_NO_MORE ? kPvrxNothingFound : listing_;
}

bool PvrxChannelDbPvrFailed(int result) {
    // Works by exclusion: 822 gives true, 1012 gives false. A further database code would have to
    // be added here, or it would pass for a PVR failure.
    return result != 0 && result != kPvrxNothingFound && result != 1008 && result != 1012;
}

int PvrxLikeliestChannel(const std::string& serviceName, const std::vector<VorlexChannel>& channels) {
    QRTChannelLookupMap local;
    for (const VorlexChannel& c : channels) CalcChannel(fixed(c.name, sizeof c.name), &local);
    const std::string best = GetLocalChannelForVELKChannel(serviceName, &local);
    if (best == kQRTNoChannelMatch) return -1;
    // The lookup gives back a name, so the index is found by comparing; of channels with equal
    // names the first wins.
    for (size_t i = 0; i < channels.size(); ++i)
        if (fixed(channels[i].name, sizeof channels[i].name) == best) return static_cast<int>(i);
    return -1;
}

int PvrxChannelDbFindServiceChannel(const VorlexChannel& pvr, VELKChannel& out) {
    std::memset(&out, 0, sizeof out);
    TiXmlDocument doc;
    bool loaded = false;
    TiXmlElement* root = PvrxXmlLoad(doc, PvrxChannelDbPath(), loaded);
    if (!loaded) return 1008;
    if (!root) return 1012;
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!belongsTo(e, pvr)) continue;
        if (const TiXmlElement* velk = e->FirstChildElement("velk_channel")) {
            if (const char* v = velk->Attribute("channelName")) copyCut(out.sname, sizeof out.sname, v, 255);
            if (const char* v = velk->Attribute("channelId")) copyCut(out.id, sizeof out.id, v, 9);
            if (const char* v = velk->Attribute("country")) copyCut(out.country, sizeof out.country, v, 99);
            if (const char* v = velk->Attribute("category")) copyCut(out.category, sizeof out.category, v, 255);
        }
        break;
    }
    return 0;
}

int PvrxChannelDbPrune(uint32_t session) {
    const std::string path = PvrxChannelDbPath();
    if (path.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX CH DB: Can't channel db: %s!", path.c_str());
        return 1008;
    }
    TiXmlDocument doc;
    TiXmlElement* root = PvrxXmlLoadOrStart(doc, path);
    if (!root) return 1012;

    // The PVR's list is read once for the whole walk. A list that cannot be read whole (busy
    // PVR, engine failure) must not be taken for channels that are gone.
    std::set<std::pair<std::string, std::string>> listed;
    int32_t rc = PvrxListChannels(session, [&](const VorlexChannel& c) {
        listed.emplace(number(c.chNumber), number(c.displayNumber));
        return true;
    });
    // An empty list counts as unreadable too, since it would otherwise remove each entry that has
    // an rp_channel.
    const bool readable = rc == VORLEX_ERR_NO_MORE && !listed.empty();
    if (!readable)
        GuidexLog(GUIDEX_LOG_ERROR,
                  "PVRX CH DB: Can't read the channel list of the KERU Zone API (%d), keeping every "
                  "entry!",
                  rc);

    for (TiXmlElement* e = readable ? root->FirstChildElement() : nullptr; e;) {
        // Fetched before the entry may go, because RemoveChild deletes the node.
        TiXmlElement* next = e->NextSiblingElement();
        if (const TiXmlElement* rp = e->FirstChildElement("rp_channel")) {
            const char* ch = rp->Attribute("rpChNumber");
            const char* disp = rp->Attribute("rpDisplayNumber");
            // With only 3/12 listed, an entry 3/12 stays and 3/13 goes, as does one that lacks a
            // number. An entry without rp_channel is kept.
            if (!ch || !disp || !listed.count({ch, disp})) root->RemoveChild(e);
        }
        e = next;
    }
    // Saved even when nothing was dropped, so after a 0 the file exists for steps that refuse to
    // start without one, such as PvrxChannelDbRemove.
    return save(doc, path) ? 0 : 1008;
}

int PvrxChannelDbRemove(const VorlexChannel& pvr) {
    std::string path;
    TiXmlDocument doc;
    TiXmlElement* root = nullptr;
    if (int rc = loadExisting(doc, path, root)) return rc;
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (belongsTo(e, pvr)) {
            root->RemoveChild(e);
            // The loop has to end here: e is deleted, and stepping on from it would read freed
            // memory.
            break;
        }
    }
    return save(doc, path) ? 0 : 1008;
}

int PvrxChannelDbAdd(const VorlexChannel& pvr, const VELKChannel& service) {
    const std::string path = PvrxChannelDbPath();
    if (path.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX CH DB: Cant load file path: %s!", path.c_str());
        return 1008;
    }
    TiXmlDocument doc;
    TiXmlElement* root = PvrxXmlLoadOrStart(doc, path);
    if (!root) return 1012;
    if (!PvrxServiceChannelComplete(service)) return 1010;
    // Appends without looking for an existing entry of the PVR channel; a caller that wants to
    // replace one removes it first, as PvrxChannelDbAssign does.
    root->InsertEndChild(makeEntry(pvr, service));
    return save(doc, path) ? 0 : 1008;
}

int PvrxChannelDbAssign(uint32_t session, const VorlexChannel& pvr, const VELKChannel& service) {
    // The order matters, as each step loads and saves the file itself: the prune leaves a file for
    // the removal to load, and the removal clears the old entry before the new one is appended. A
    // non-zero code skips the remaining steps.
    int rc = PvrxChannelDbPrune(session);
    if (rc == 0) rc = PvrxChannelDbRemove(pvr);
    if (rc == 0) rc = PvrxChannelDbAdd(pvr, service);
    return rc;
}

int PvrxChannelDbSave(uint32_t session, const PvrxChannelAssignmentList& list) {
    int rc = PvrxChannelDbPrune(session);
    if (rc != 0) return rc;
    std::string path;
    TiXmlDocument doc;
    TiXmlElement* root = nullptr;
    if (int rc = loadExisting(doc, path, root)) return rc;
    // Entries of PVR channels that the PVR still lists but this list does not name are left as
    // they are.
    for (const PvrxChannelAssignment& line : list) {
        TiXmlElement* found = nullptr;
        for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
            if (belongsTo(e, line.pvrChannel)) {
                found = e;
                break;
            }
        if (PvrxServiceChannelComplete(line.serviceChannel)) {
            TiXmlElement entry = makeEntry(line.pvrChannel, line.serviceChannel);
            if (found && found->FirstChildElement("velk_channel"))
                root->ReplaceChild(found, entry);
            else
                root->InsertEndChild(entry);
        } else if (found) {
            root->RemoveChild(found);
        }
    }
    return save(doc, path) ? 0 : 1008;
}

void PvrxChannelMapFind(const QRTChannelMap& channels, const std::string& id, VELKChannel& out) {
    std::memset(&out, 0, sizeof out);
    const QRTChannelProps* c = channels.findById(id);
    if (!c) return;
    // The limits 255, 99 and 9 match those in PvrxChannelDbFindServiceChannel, so a channel from
    // the map and one read from the file are cut alike.
    copyCut(out.category, sizeof out.category, c->category.c_str(), 255);
    copyCut(out.country, sizeof out.country, c->country.c_str(), 99);
    copyCut(out.sname, sizeof out.sname, c->sname.c_str(), 255);
    copyCut(out.id, sizeof out.id, c->id.c_str(), 9);
}
