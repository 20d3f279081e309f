/*
 * Keeps the XML file that pairs PVR channels with service channels and answers lookups in both
 * directions. The free functions load the document afresh, work below its root element and write
 * the whole document back after a change, while PvrxChannelDbRun holds document and listing from
 * one lookup to the next. Whatever judges entries by the PVR takes a listing first and acts on it
 * only if complete() accepts it, so a busy PVR costs no assignment. Assigning chains prune, remove
 * and add, which hand the document on through the file.
 */
#include "tray/pvr/PvrxChannelDB.h"

#include <cstring>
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

// The length is bounded by the field's size, so a record field filled to its last byte, with no
// terminator, is still read within its bounds.
std::string fixed(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// `max` bounds what is read and `toSize` what is written, terminator included; longer text is cut
// silently. With toSize 10 and max 9, a text of 12 characters gives n = 9 and the terminator lands
// in to[9]. toSize must be at least 1, or toSize - 1 wraps around.
void copyCut(char* to, size_t toSize, const char* from, size_t max) {
    size_t n = strnlen(from, max);
    if (n >= toSize) n = toSize - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The first entry that names the PVR channel: entries that name it by key or name first, then
// those of numbers alone (a number that now holds a channel named by another entry is not
// that entry's channel).
TiXmlElement* entryOf(TiXmlElement* root, const PvrxPvrChannel& pvr) {
    for (int pass = 0; pass < 2; ++pass)
        for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const PvrxEntryIdentity id = PvrxReadEntryIdentity(e);
            // In pass 0 the comparison admits entries with a key or name, in pass 1 those of
            // numbers alone. An old entry with numbers 5 and 5 at the top of the file thus loses
            // to a later one that names the channel.
            if (id.numbersOnly() == (pass == 1) && PvrxEntryBelongsTo(id, pvr)) return e;
        }
    return nullptr;
}

// TinyXML's InsertEndChild stores a copy, so each child must have its attributes before it is
// inserted; later changes to `rp` or `velk` would not reach the entry.
TiXmlElement makeEntry(const PvrxPvrChannel& pvr, const VELKChannel& service) {
    TiXmlElement entry(kPvrxXmlEntry);
    entry.SetAttribute("guidexChangeDate", GuidexChangeDateText(velk::ClockNow()));
    TiXmlElement rp("rp_channel");
    PvrxWriteEntryChannel(&rp, pvr);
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
    // `root` points into `doc`, so the caller's document must outlive it. A file that could not be
    // loaded (1008) is kept apart from one that was loaded but has no root element (1012).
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
    // An empty folder must give an empty path: with the suffix added it would name a place under
    // the file system's root, and the empty() tests of the callers could not tell.
    if (data.empty()) return std::string();
    return data + "/velkforPC/" + kPvrxChannelDbFile;
}

// A field counts as empty when its first byte is the terminator. One empty field is enough to
// fail: PvrxChannelDbAdd then answers 1010, and PvrxChannelDbSave takes the line as not assigned.
bool PvrxServiceChannelComplete(const VELKChannel& c) {
    return c.sname[0] && c.id[0] && c.country[0] && c.category[0];
}

namespace {

// The first entry for the service channel; null when there is none or it names no channel
// (its "rp_channel" lacks a number and a key).
const TiXmlElement* assignedEntry(const TiXmlElement* root, const VELKChannel& service) {
    const std::string id = fixed(service.id, sizeof service.id);
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const TiXmlElement* velk = e->FirstChildElement("velk_channel");
        const char* channelId = velk ? velk->Attribute("channelId") : nullptr;
        if (!channelId || id != channelId) continue;
        // The search ends at the first entry with this id even if that entry is not usable; a
        // later duplicate is not tried.
        return PvrxReadEntryIdentity(e).usable() ? e : nullptr;
    }
    return nullptr;
}

// What reconciling found for the entry: its channel, or why there is none.
int resolved(const std::vector<PvrxReconciled>& lines, const TiXmlElement* entry, const PvrxPvrChannelList& listed,
             VorlexChannel& out) {
    // Entries are matched by address, so `entry` must come from the very document that was
    // reconciled, and that document must still be alive.
    for (const PvrxReconciled& r : lines) {
        if (r.entry != entry) continue;
        // Tested before the general "not listed" case, which would otherwise hide that an assigned
        // channel has vanished. `out` is written on success only.
        if (r.fate == PvrxEntryFate::Gone) return kPvrxChannelGone;
        if (r.listed < 0) return kPvrxNothingFound;
        std::memcpy(&out, &listed[static_cast<size_t>(r.listed)].record, sizeof out);
        return 0;
    }
    return kPvrxNothingFound;
}

// A listing that can be held against the entries: read to its end and not empty (an empty
// list from a PVR is taken as one that is not ready, not as every channel gone).
bool complete(int32_t rc, const PvrxPvrChannelList& listed) { return rc == VORLEX_ERR_NO_MORE && !listed.empty(); }

}  // namespace

int PvrxChannelDbFindLocalChannel(uint32_t session, VorlexChannel& out, const VELKChannel& service) {
    const std::string path = PvrxChannelDbPath();
    TiXmlDocument doc;
    bool loaded = false;
    TiXmlElement* root = PvrxXmlLoad(doc, path, loaded);
    if (!loaded) return 1008;
    if (!root) return 1012;
    // Looked up before the PVR is asked, so a service channel without an assignment costs no
    // listing.
    const TiXmlElement* entry = assignedEntry(root, service);
    if (!entry) return kPvrxNothingFound;
    PvrxPvrChannelList listed;
    const int32_t rc = PvrxListPvrChannels(session, listed);
    // A listing that ended normally but is empty gives 1; one that broke off gives the PVR's code,
    // for example 822, which PvrxChannelDbPvrFailed recognises.
    if (!complete(rc, listed)) return rc == VORLEX_ERR_NO_MORE ? kPvrxNothingFound : rc;
    bool changed = false;
    const std::vector<PvrxReconciled> lines = PvrxReconcileEntries(root, listed, &changed);
    // The result of the save does not matter to the answer: the entry in memory already follows
    // the move, and if the file stayed as it was, the next lookup reconciles it again. Reconciling
    // edits attributes but removes no element, so `entry` is still valid below.
    if (changed) save(doc, path);
    return resolved(lines, entry, listed, out);
}

PvrxChannelDbRun::PvrxChannelDbRun(uint32_t session) : session_(session), path_(PvrxChannelDbPath()) {}

int PvrxChannelDbRun::FindLocalChannel(VorlexChannel& out, const VELKChannel& service) {
    // The stamp is taken before the file is read. If the file is written in between, the
    // remembered stamp is the older one and the next call reads again.
    const PvrxFileStamp now = PvrxStampOf(path_);
    if (!valid_ || !(now == stamp_)) {
        doc_.Clear();
        root_ = PvrxXmlLoad(doc_, path_, loaded_);
        stamp_ = now;
        valid_ = true;
        // The lines still point to entries of the document just cleared, so they must be made anew
        // before resolved() compares against them.
        reconciled_ = false;
    }
    if (!loaded_) return 1008;
    if (!root_) return 1012;
    const TiXmlElement* entry = assignedEntry(root_, service);
    if (!entry) return kPvrxNothingFound;
    // Any non-zero code is kept for the life of the object, a failure too: later lookups return it
    // without asking the PVR again.
    if (listing_ == 0) listing_ = PvrxListPvrChannels(session_, channels_);
    if (!complete(listing_, channels_)) return listing_ == VORLEX_ERR_NO_MORE ? kPvrxNothingFound : listing_;
    if (!reconciled_) {
        bool changed = false;
        lines_ = PvrxReconcileEntries(root_, channels_, &changed);
        reconciled_ = true;
        // Our own save alters the file, so the stamp is renewed; otherwise the next call would
        // take it for someone else's change and would load and reconcile again. With recordOnly_
        // the file and its stamp stay as they are, and the edited document goes on being used.
        if (changed && !recordOnly_ && save(doc_, path_)) stamp_ = PvrxStampOf(path_);
    }
    return resolved(lines_, entry, channels_, out);
}

// Works by exclusion: 0, 1, 2, 1008 and 1012 are the lookup's own results, and the rest was passed
// through from the PVR. So 822 gives true and 1012 false.
bool PvrxChannelDbPvrFailed(int result) {
    return result != 0 && result != kPvrxNothingFound && result != kPvrxChannelGone && result != 1008 &&
           result != 1012;
}

int PvrxLikeliestChannel(const std::string& serviceName, const std::vector<VorlexChannel>& channels) {
    QRTChannelLookupMap local;
    for (const VorlexChannel& c : channels) CalcChannel(fixed(c.name, sizeof c.name), &local);
    // The lookup answers with a name, not a position, so the loop below finds the index again by
    // exact comparison. Among channels of the same name the first one wins.
    const std::string best = GetLocalChannelForVELKChannel(serviceName, &local);
    if (best == kQRTNoChannelMatch) return -1;
    for (size_t i = 0; i < channels.size(); ++i)
        if (fixed(channels[i].name, sizeof channels[i].name) == best) return static_cast<int>(i);
    return -1;
}

int PvrxChannelDbFindServiceChannel(const PvrxPvrChannel& pvr, VELKChannel& out) {
    // Cleared before anything can fail. As 0 is returned with or without an entry, the caller has
    // to look at the fields to see whether a channel was found; an attribute missing from the
    // entry leaves its field empty.
    std::memset(&out, 0, sizeof out);
    TiXmlDocument doc;
    bool loaded = false;
    TiXmlElement* root = PvrxXmlLoad(doc, PvrxChannelDbPath(), loaded);
    if (!loaded) return 1008;
    if (!root) return 1012;
    if (const TiXmlElement* e = entryOf(root, pvr)) {
        if (const TiXmlElement* velk = e->FirstChildElement("velk_channel")) {
            if (const char* v = velk->Attribute("channelName")) copyCut(out.sname, sizeof out.sname, v, 255);
            if (const char* v = velk->Attribute("channelId")) copyCut(out.id, sizeof out.id, v, 9);
            if (const char* v = velk->Attribute("country")) copyCut(out.country, sizeof out.country, v, 99);
            if (const char* v = velk->Attribute("category")) copyCut(out.category, sizeof out.category, v, 255);
        }
    }
    return 0;
}

namespace {

// Reconciles the document with the listing, then drops every entry whose channel is not
// listed (or whose rp_channel lacks a number); an entry without rp_channel stays. A listing
// that cannot be read whole (busy PVR, engine failure) must not be taken for channels that are
// gone: then nothing changes.
void pruneWith(TiXmlElement* root, const PvrxPvrChannelList& listed, int32_t rc) {
    if (!complete(rc, listed)) {
        GuidexLog(GUIDEX_LOG_ERROR,
                  "PVRX CH DB: Can't read the channel list of the KERU Zone API (%d), keeping every "
                  "entry!",
                  rc);
        return;
    }
    bool changed = false;
    const std::vector<PvrxReconciled> lines = PvrxReconcileEntries(root, listed, &changed);
    for (TiXmlElement* e = root->FirstChildElement(); e;) {
        // Fetched first, because RemoveChild deletes `e` and its link to the next element with it.
        TiXmlElement* next = e->NextSiblingElement();
        if (e->FirstChildElement("rp_channel")) {
            // Read after reconciling, which may have written the numbers: a keyed entry that
            // lacked them but was found in the listing has them by now and stays.
            const PvrxEntryIdentity id = PvrxReadEntryIdentity(e);
            bool listedNow = false;
            if (id.hasNumbers) {
                bool seen = false;
                // Lines of entries removed in earlier rounds hold stale addresses, but these are
                // only compared, never followed.
                for (const PvrxReconciled& r : lines)
                    if (r.entry == e) {
                        seen = true;
                        listedNow = r.listed >= 0;
                    }
                // An entry without velk_channel is not reconciled: by its identity alone.
                if (!seen) listedNow = PvrxFindEntryChannel(id, listed) >= 0;
            }
            if (!listedNow) root->RemoveChild(e);
        }
        e = next;
    }
}

int pruneFile(const PvrxPvrChannelList& listed, int32_t rc) {
    const std::string path = PvrxChannelDbPath();
    if (path.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX CH DB: Can't channel db: %s!", path.c_str());
        return 1008;
    }
    TiXmlDocument doc;
    TiXmlElement* root = PvrxXmlLoadOrStart(doc, path);
    if (!root) return 1012;
    pruneWith(root, listed, rc);
    // Saved even when the pruning left all entries alone: PvrxChannelDbRemove and
    // PvrxChannelDbSave load the file next and would answer 1008 if there were none.
    return save(doc, path) ? 0 : 1008;
}

}  // namespace

int PvrxChannelDbPrune(uint32_t session) {
    // With no data folder pruneFile logs and returns 1008 before it looks at its arguments, so the
    // empty listing is never used and the PVR is not asked.
    if (PvrxChannelDbPath().empty()) return pruneFile({}, 0);
    PvrxPvrChannelList listed;
    const int32_t rc = PvrxListPvrChannels(session, listed);
    return pruneFile(listed, rc);
}

int PvrxChannelDbReconcile(uint32_t session, std::vector<PvrxReconciled>* lines) {
    if (lines) lines->clear();
    const std::string path = PvrxChannelDbPath();
    TiXmlDocument doc;
    bool loaded = false;
    TiXmlElement* root = PvrxXmlLoad(doc, path, loaded);
    if (!loaded) return 1008;
    if (!root) return 1012;
    PvrxPvrChannelList listed;
    const int32_t rc = PvrxListPvrChannels(session, listed);
    // An empty listing that ended normally is no error here: the result is 0, with `lines` empty
    // and the file untouched.
    if (!complete(rc, listed)) return rc == VORLEX_ERR_NO_MORE ? 0 : rc;
    bool changed = false;
    std::vector<PvrxReconciled> found = PvrxReconcileEntries(root, listed, &changed);
    if (changed && !save(doc, path)) return 1008;
    // The entries are the document's, which ends here.
    for (PvrxReconciled& r : found) r.entry = nullptr;
    if (lines) *lines = std::move(found);
    return 0;
}

int PvrxChannelDbRemove(const PvrxPvrChannel& pvr) {
    std::string path;
    TiXmlDocument doc;
    TiXmlElement* root = nullptr;
    if (int rc = loadExisting(doc, path, root)) return rc;
    // Removes the first matching entry only. Finding none is a success as well, so
    // PvrxChannelDbAssign can call this for a channel that was never assigned.
    if (TiXmlElement* e = entryOf(root, pvr)) root->RemoveChild(e);
    return save(doc, path) ? 0 : 1008;
}

int PvrxChannelDbAdd(const PvrxPvrChannel& pvr, const VELKChannel& service) {
    const std::string path = PvrxChannelDbPath();
    if (path.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX CH DB: Cant load file path: %s!", path.c_str());
        return 1008;
    }
    TiXmlDocument doc;
    TiXmlElement* root = PvrxXmlLoadOrStart(doc, path);
    if (!root) return 1012;
    if (!PvrxServiceChannelComplete(service)) return 1010;
    // Appends without looking for an entry the PVR channel already has; a caller that wants one
    // entry per channel removes the old one first, as PvrxChannelDbAssign does.
    root->InsertEndChild(makeEntry(pvr, service));
    return save(doc, path) ? 0 : 1008;
}

namespace {

// The channel with the key of the listed channel at its numbers (and of its name, when it has
// one), for callers that hold only the PVR's record.
PvrxPvrChannel withKey(const PvrxPvrChannel& pvr, const PvrxPvrChannelList& listed) {
    PvrxPvrChannel out = pvr;
    if (!out.key.empty()) return out;
    // A listed "News" at numbers 12 and 12 lends its key to a "News" given with those numbers, but
    // a "Sport" there does not. Without a match the key stays empty, and the entry is written with
    // name and numbers alone.
    for (const PvrxPvrChannel& c : listed)
        if (c.record.chNumber == pvr.record.chNumber && c.record.displayNumber == pvr.record.displayNumber &&
            (pvr.name().empty() || c.name() == pvr.name())) {
            out.key = c.key;
            break;
        }
    return out;
}

int32_t listFor(uint32_t session, PvrxPvrChannelList& listed) {
    // Without a data folder nothing is written: the PVR need not be asked.
    return PvrxChannelDbPath().empty() ? 0 : PvrxListPvrChannels(session, listed);
}

}  // namespace

// The key is filled in before the removal, so that an entry kept by key is found by it. Each step
// loads and saves the file itself; the first non-zero code ends the chain, with the earlier steps
// already saved.
int PvrxChannelDbAssign(uint32_t session, const PvrxPvrChannel& pvr, const VELKChannel& service) {
    PvrxPvrChannelList listed;
    const int32_t listing = listFor(session, listed);
    const PvrxPvrChannel chosen = withKey(pvr, listed);
    int rc = pruneFile(listed, listing);
    if (rc == 0) rc = PvrxChannelDbRemove(chosen);
    if (rc == 0) rc = PvrxChannelDbAdd(chosen, service);
    return rc;
}

int PvrxChannelDbSave(uint32_t session, const PvrxChannelAssignmentList& list) {
    PvrxPvrChannelList listed;
    const int32_t listing = listFor(session, listed);
    int rc = pruneFile(listed, listing);
    if (rc != 0) return rc;
    std::string path;
    TiXmlDocument doc;
    TiXmlElement* root = nullptr;
    // Loaded only now, because the prune worked on its own document and the file holds its result.
    if (int rc = loadExisting(doc, path, root)) return rc;
    for (const PvrxChannelAssignment& line : list) {
        const PvrxPvrChannel pvr = withKey(PvrxPvrChannel(line.pvrChannel, line.pvrKey), listed);
        // Searched in the document as the earlier lines left it, so a second line for the same PVR
        // channel meets the entry the first one made.
        TiXmlElement* found = entryOf(root, pvr);
        if (PvrxServiceChannelComplete(line.serviceChannel)) {
            TiXmlElement entry = makeEntry(pvr, line.serviceChannel);
            // Replacing keeps the entry's place in the file, which matters because lookups take
            // the first match. TinyXML stores a copy either way, so the local `entry` may end
            // here.
            if (found && found->FirstChildElement("velk_channel"))
                root->ReplaceChild(found, entry);
            else
                root->InsertEndChild(entry);
        } else if (found) {
            root->RemoveChild(found);
        }
    }
    // One save covers all lines of the page.
    return save(doc, path) ? 0 : 1008;
}

void PvrxChannelMapFind(const QRTChannelMap& channels, const std::string& id, VELKChannel& out) {
    std::memset(&out, 0, sizeof out);
    const QRTChannelProps* c = channels.findById(id);
    if (!c) return;
    // The length limits are those of PvrxChannelDbFindServiceChannel, so the same channel is cut
    // alike whether it comes from the map or from the database.
    copyCut(out.category, sizeof out.category, c->category.c_str(), 255);
    copyCut(out.country, sizeof out.country, c->country.c_str(), 99);
    copyCut(out.sname, sizeof out.sname, c->sname.c_str(), 255);
    copyCut(out.id, sizeof out.id, c->id.c_str(), 9);
}
