/*
 * Decides which listed PVR channel a database entry means, by the strongest identity the entry
 * has: its key, else its name with its numbers, else the numbers alone. The identity is read from
 * the XML once and then either searched for in a listing or tested against a single channel.
 * Reconciling does the search for a whole document in two passes and corrects the entries in
 * place; saving is left to the caller. Its result lines point into the document and index the
 * listing, so they are of use only while both exist unchanged.
 */
#include "tray/pvr/PvrxChannelIdentity.h"

#include <cstring>
#include <set>

#include "sync/GuidexLogger.h"
#include "tray/pvr/PvrxPvrCalls.h"

namespace {

std::string number(uint16_t n) { return std::to_string(static_cast<unsigned>(n)); }

// A missing element and a missing attribute both give the empty string, which stands for "not
// known" in an identity.
std::string attr(const TiXmlElement* e, const char* name) {
    const char* v = e ? e->Attribute(name) : nullptr;
    return v ? v : "";
}

// The key as log lines show it.
const char* shownKey(const std::string& key) { return key.empty() ? "-" : key.c_str(); }

}  // namespace

std::string PvrxPvrChannel::name() const { return std::string(record.name, strnlen(record.name, sizeof record.name)); }

// After a failure `out` may hold the channels read so far, so the returned code has to be checked
// before a channel's absence means anything.
int32_t PvrxListPvrChannels(uint32_t session, PvrxPvrChannelList& out) {
    out.clear();
    return PvrxListKeyedChannels(session, [&](const VorlexChannel& c, const char* key) {
        out.emplace_back(c, key);
        return true;
    });
}

PvrxEntryIdentity PvrxReadEntryIdentity(const TiXmlElement* entry) {
    PvrxEntryIdentity id;
    const TiXmlElement* rp = entry ? entry->FirstChildElement("rp_channel") : nullptr;
    if (!rp) return id;
    const char* ch = rp->Attribute("rpChNumber");
    const char* disp = rp->Attribute("rpDisplayNumber");
    // The numbers count only as a pair: with one attribute missing, both texts stay empty.
    id.hasNumbers = ch && disp;
    if (id.hasNumbers) {
        id.ch = ch;
        id.disp = disp;
    }
    id.key = attr(rp, "rpChannelId");
    id.name = attr(rp, "rpChannelName");
    return id;
}

bool PvrxEntryAtNumbers(const PvrxEntryIdentity& id, const VorlexChannel& c) {
    // Compared as text: 7 matches "7" but not "07".
    return id.hasNumbers && number(c.chNumber) == id.ch && number(c.displayNumber) == id.disp;
}

int PvrxFindEntryChannel(const PvrxEntryIdentity& id, const PvrxPvrChannelList& listed) {
    // A key that is not listed settles the matter. Falling back to name or numbers could hand the
    // assignment to another channel that has since taken them.
    if (id.keyed()) {
        for (size_t i = 0; i < listed.size(); ++i)
            if (listed[i].key == id.key) return static_cast<int>(i);
        return -1;
    }
    if (id.named()) {
        // For an entry "News" at 12, a listed "News" at 12 is taken at once. If the only "News" is
        // at 20, count is 1 and it is followed there; with one at 20 and one at 31, count is 2 and
        // the result is -1.
        int only = -1, count = 0;
        for (size_t i = 0; i < listed.size(); ++i) {
            if (listed[i].name() != id.name) continue;
            if (PvrxEntryAtNumbers(id, listed[i].record)) return static_cast<int>(i);
            only = static_cast<int>(i);
            ++count;
        }
        // Elsewhere under its name: followed only when the name is not ambiguous.
        return count == 1 ? only : -1;
    }
    for (size_t i = 0; i < listed.size(); ++i)
        if (PvrxEntryAtNumbers(id, listed[i].record)) return static_cast<int>(i);
    return -1;
}

// Stricter than PvrxFindEntryChannel, since it sees one channel and cannot tell whether a name is
// unique: unless both sides have a key, the numbers must agree, and the name too if the entry has
// one.
bool PvrxEntryBelongsTo(const PvrxEntryIdentity& id, const PvrxPvrChannel& c) {
    if (id.keyed() && !c.key.empty()) return c.key == id.key;
    if (!PvrxEntryAtNumbers(id, c.record)) return false;
    return id.numbersOnly() || c.name() == id.name;
}

void PvrxWriteEntryChannel(TiXmlElement* rp, const PvrxPvrChannel& c) {
    rp->SetAttribute("rpChNumber", number(c.record.chNumber));
    rp->SetAttribute("rpDisplayNumber", number(c.record.displayNumber));
    // An empty key or name is not written, so a value the element already has stays.
    if (!c.key.empty()) rp->SetAttribute("rpChannelId", c.key);
    if (!c.name().empty()) rp->SetAttribute("rpChannelName", c.name());
}

std::vector<PvrxReconciled> PvrxReconcileEntries(TiXmlElement* root, const PvrxPvrChannelList& listed,
                                                 bool* changed) {
    std::vector<PvrxReconciled> out;
    *changed = false;
    if (!root) return out;
    struct Pending {
        TiXmlElement* rp;
        PvrxEntryIdentity id;
        // An index and not a pointer, because `out` may move its elements as it grows.
        size_t line;
    };
    std::vector<Pending> numbersOnly;
    std::set<int> named;  // listed channels that a keyed or named entry names

    // Keyed and named entries first: what they name is theirs, whatever numbers an entry of
    // numbers alone still has.
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const TiXmlElement* velk = e->FirstChildElement("velk_channel");
        TiXmlElement* rp = e->FirstChildElement("rp_channel");
        const PvrxEntryIdentity id = PvrxReadEntryIdentity(e);
        // Skipped entries get no line in the result; pruneWith relies on that to judge them by
        // their identity alone.
        if (!velk || !rp || !id.usable()) continue;
        PvrxReconciled r;
        r.entry = e;
        r.serviceId = attr(velk, "channelId");
        r.serviceName = attr(velk, "channelName");
        r.oldNumber = id.ch;
        r.pvrName = id.name;
        r.key = id.key;
        out.push_back(r);
        if (id.numbersOnly()) {
            numbersOnly.push_back({rp, id, out.size() - 1});
            continue;
        }
        PvrxReconciled& line = out.back();
        line.listed = PvrxFindEntryChannel(id, listed);
        if (line.listed < 0) {
            line.fate = PvrxEntryFate::Gone;
            GuidexLog(GUIDEX_LOG_ERROR,
                      "PVRX CH DB: PVR channel %s %s [%s] of VELK Channel %s [%s] is no longer listed, treated as "
                      "unassigned!",
                      id.ch.c_str(), id.name.c_str(), shownKey(id.key), line.serviceName.c_str(),
                      line.serviceId.c_str());
            continue;
        }
        // Noted for kept and moved channels alike, before the two part ways, so the second pass
        // sees all claimed channels.
        named.insert(line.listed);
        const PvrxPvrChannel& c = listed[static_cast<size_t>(line.listed)];
        if (PvrxEntryAtNumbers(id, c.record)) {
            // Kept; a keyed channel's new name is taken along quietly.
            if (id.keyed() && !c.name().empty() && c.name() != id.name) {
                rp->SetAttribute("rpChannelName", c.name());
                line.pvrName = c.name();
                *changed = true;
            }
            continue;
        }
        line.fate = PvrxEntryFate::Moved;
        // Besides the new numbers this writes the key, if the channel has one, so an entry
        // followed by its name is kept by key from then on.
        PvrxWriteEntryChannel(rp, c);
        line.pvrName = c.name();
        *changed = true;
        GuidexLog(GUIDEX_LOG_INFO,
                  "PVRX CH DB: PVR channel %s [%s] moved from %s to %u, the assignment of VELK Channel %s [%s] "
                  "follows it.",
                  c.name().c_str(), shownKey(c.key), id.ch.c_str(), static_cast<unsigned>(c.record.chNumber),
                  line.serviceName.c_str(), line.serviceId.c_str());
    }

    for (const Pending& p : numbersOnly) {
        PvrxReconciled& line = out[p.line];
        const int i = PvrxFindEntryChannel(p.id, listed);
        if (i < 0) {
            line.fate = PvrxEntryFate::NotListed;
            continue;
        }
        const PvrxPvrChannel& c = listed[static_cast<size_t>(i)];
        // Say an old entry has the numbers 5 and 5, and a keyed entry's channel has moved there.
        // The keyed entry owns that channel, so the old one is Gone and its `listed` is left
        // unset.
        if (named.count(i)) {
            line.fate = PvrxEntryFate::Gone;
            GuidexLog(GUIDEX_LOG_ERROR,
                      "PVRX CH DB: PVR channel %s of VELK Channel %s [%s] now holds %s [%s], which another assignment "
                      "names, treated as unassigned!",
                      p.id.ch.c_str(), line.serviceName.c_str(), line.serviceId.c_str(), c.name().c_str(),
                      shownKey(c.key));
            continue;
        }
        // Set before the test below, so the entry resolves to its channel even when there is no
        // key or name to adopt.
        line.listed = i;
        if (c.key.empty() && c.name().empty()) continue;  // nothing to keep it by
        line.fate = PvrxEntryFate::Adopted;
        line.pvrName = c.name();
        line.key = c.key;
        // With key or name written, the entry belongs to the first pass next time. `named` is not
        // extended here, so two entries with the same numbers are both adopted.
        PvrxWriteEntryChannel(p.rp, c);
        *changed = true;
        GuidexLog(GUIDEX_LOG_INFO, "PVRX CH DB: PVR channel %s %s of VELK Channel %s [%s] is now kept by its identity [%s].",
                  p.id.ch.c_str(), c.name().c_str(), line.serviceName.c_str(), line.serviceId.c_str(),
                  shownKey(c.key));
    }
    return out;
}
