/*
 * Joins the stored channel list, the PVR's listing and the channel database into rows, and
 * suggests free PVR channels for the rows still unassigned. The order matters: the database is
 * reconciled before assignments are read, and assignments must be known before the matching, which
 * skips taken channels. Rows refer to PVR channels and to other rows by index, so neither vector
 * may be reordered or shortened while those indexes are in use. The matching itself works on plain
 * names and flags and needs no session.
 */
#include "tray/commands/ChannelTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>

#include <curl/curl.h>

#include "platform/Strings.h"
#include "pvrapi/Vorlex.h"
#include "sync/ChannelLookup.h"
#include "sync/FileHelpers.h"
#include "sync/LocalChannelLookup.h"
#include "sync/Settings.h"
#include "sync/ServerRequest.h"
#include "sync/SyncRun.h"
#include "tray/pvr/PvrxChannelDB.h"

namespace {

// Fetches the channel guide only, as the channel page's update button does.
int fetchChannelList(std::ostream& out, std::ostream& err) {
    if (QRTGetLoginFromRegistry().empty()) {
        VelkCommandError(err, 4601);
        return kVelkCommandFailed;
    }
    out << VelkCommandText(63422) << "\n" << std::flush;
    const std::string data = QRTGetAllUserDataPath();
    if (!data.empty()) QRTCheckDirPath((data + "/velkforPC").c_str(), true);
    // The cleanup must pair with a successful init, so the result is kept; a failed init does not
    // stop the fetch from being tried.
    const bool curl = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    const GuidexError rc = GuidexNow(2, 1, nullptr);
    if (curl) curl_global_cleanup();
    if (rc != 0) {
        VelkCommandError(err, 63423, {GuidexErrorDescription(rc)});
        return kVelkCommandFailed;
    }
    return 0;
}

}  // namespace

// The pointer leads into rows and is valid only until that vector grows or is rebuilt.
VelkChannelRow* VelkChannelTable::row(const std::string& id) {
    for (VelkChannelRow& r : rows)
        if (r.service.id == id) return &r;
    return nullptr;
}

int VelkChannelTable::pvrIndex(int number) const {
    for (size_t i = 0; i < pvr.size(); ++i)
        if (pvr[i].number == number) return static_cast<int>(i);
    return -1;
}

namespace {
// "830: Connection refused by the PVR" for a message, or the code alone when it has no text.
std::string pvrCodeText(int32_t code) {
    // An id of 0 or an empty text gives the number alone.
    const int id = VorlexResultStringId(code);
    std::string text = id ? VelkLoadStringUtf8(id) : std::string();
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text.empty() ? std::to_string(code) : std::to_string(code) + ": " + text;
}
}  // namespace

int VelkBuildChannelTable(uint32_t session, VelkChannelTable* table, std::ostream& out, std::ostream& err) {
    table->store.clear();
    // A store that can be read and is not empty is used as it stands, without a fetch. Otherwise
    // one fetch is made and the store is cleared again, so that nothing from the first read mixes
    // with the second.
    if (QRTGetChannelsFromXMLFile(table->store) != 0 || table->store.empty()) {
        if (int rc = fetchChannelList(out, err)) return rc;
        table->store.clear();
        if (QRTGetChannelsFromXMLFile(table->store) != 0 || table->store.empty()) {
            VelkCommandError(err, 63424);
            return kVelkCommandFailed;
        }
    }
    int32_t listed = 0;
    if (!VelkListPvrChannels(session, &table->pvr, &listed)) {
        VelkCommandError(err, 63425, {pvrCodeText(listed)});
        return kVelkCommandFailed;
    }
    // Renumbered channels are followed before anything is shown or changed, and logged as a
    // processor run logs it.
    {
        // This has to come before the assignments are read below, because they are looked up by
        // the PVR's present channels.
        const std::unique_ptr<CGuidexLogger> log = VelkOpenCommandLog();
        PvrxChannelDbReconcile(session, &table->reconciled);
    }
    // One row per id, in store order; a channel listed for several countries once.
    std::set<std::string> seen;
    table->rows.clear();
    for (const auto& [country, channels] : table->store.countries()) {
        for (const QRTChannelProps& c : channels) {
            // The id is noted last, after the other two tests. An id listed as unused in one
            // country and with another category in a later one therefore still gets a row, from
            // the later listing.
            if (c.id.empty() || c.category == "unused" || !seen.insert(c.id).second) continue;
            VelkChannelRow row;
            row.service = c;
            table->rows.push_back(row);
        }
    }
    for (size_t i = 0; i < table->pvr.size(); ++i) {
        VELKChannel carried;
        if (PvrxChannelDbFindServiceChannel(PvrxPvrChannel(table->pvr[i].record, table->pvr[i].key), carried) != 0 ||
            carried.id[0] == 0)
            continue;
        // The first PVR channel in listing order wins: if indexes 2 and 5 both carry the same id,
        // the row gets 2. Ids without a row are ignored here, but their PVR channels still count
        // as taken in the matching.
        if (VelkChannelRow* r = table->row(carried.id))
            if (r->assigned < 0) r->assigned = static_cast<int>(i);
    }
    // The first entry of a service channel is the one the processor uses.
    std::set<std::string> told;
    for (const PvrxReconciled& line : table->reconciled) {
        if (!told.insert(line.serviceId).second) continue;
        VelkChannelRow* r = table->row(line.serviceId);
        if (!r) continue;
        // A move is shown only if the row did get an assignment, and a loss only if it got none: a
        // service channel that another listed PVR channel still carries is not reported as gone.
        if (line.fate == PvrxEntryFate::Moved && r->assigned >= 0) r->movedFrom = line.oldNumber;
        if (line.fate == PvrxEntryFate::Gone && r->assigned < 0)
            r->gone = line.oldNumber + (line.pvrName.empty() ? "" : " " + line.pvrName);
    }
    VelkSuggestChannels(table);
    return 0;
}

std::vector<VelkChannelMatch> VelkMatchChannels(const std::vector<std::string>& services,
                                                const std::vector<std::string>& pvr,
                                                const std::vector<bool>& takenPvr,
                                                const std::vector<bool>& serviceDone) {
    std::vector<VelkChannelMatch> out(services.size());
    struct Pair {
        double score;
        size_t row, pvr;
    };
    std::vector<Pair> pairs;
    // The characters of each PVR name are counted once here, not again for each pair.
    std::vector<QRTChannelCounts> counts;
    counts.reserve(pvr.size());
    for (const std::string& name : pvr) counts.push_back(QRTCountChannelCharacters(name));
    for (size_t r = 0; r < services.size(); ++r) {
        if (!serviceDone.empty() && serviceDone[r]) continue;
        const QRTChannelCounts query = QRTCountChannelCharacters(services[r]);
        for (size_t i = 0; i < pvr.size(); ++i) {
            if (!takenPvr.empty() && takenPvr[i]) continue;
            const double x = CalcChannelSimilarity(query, counts[i]);
            // Strictly above: a likeness of exactly 0.4 makes no pair.
            if (x > kVelkLikenessThreshold) pairs.push_back({x, r, i});
        }
    }
    // Best first; among equals in table order, so that what is printed reads in that order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.score > b.score; });
    // Computed likenesses that should be equal may differ in their last digits, so a small
    // tolerance decides what ties.
    const auto same = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
    std::vector<bool> rowHeld(services.size(), false), pvrHeld(pvr.size(), false);
    std::vector<bool> rowHadPair(services.size(), false);
    for (const Pair& p : pairs) rowHadPair[p.row] = true;
    // Each turn handles one group of equal likeness. With A-X 0.9, B-X 0.8 and B-Y 0.7, A takes X,
    // B-X drops out because X is held, and B takes Y.
    for (size_t g = 0; g < pairs.size();) {
        size_t end = g;
        while (end < pairs.size() && same(pairs[end].score, pairs[g].score)) ++end;
        // Collected before any pair of the group is held, so that equal pairs meet as rivals and
        // the first does not shut out the rest.
        std::vector<const Pair*> open;
        for (size_t k = g; k < end; ++k)
            if (!rowHeld[pairs[k].row] && !pvrHeld[pairs[k].pvr]) open.push_back(&pairs[k]);
        for (const Pair* p : open) {
            VelkChannelMatch& m = out[p->row];
            for (const Pair* q : open) {
                if (q == p) continue;
                if (q->row == p->row) m.rivalPvr.push_back(static_cast<int>(q->pvr));
                if (q->pvr == p->pvr) m.rivalRows.push_back(q->row);
            }
            if (m.suggested < 0) {
                m.suggested = static_cast<int>(p->pvr);
                m.score = p->score;
            }
        }
        // The loop above meets a tie from each side. With A equally like X, Y and Z it collects Y,
        // Z, X, Z, X, Y for A; sorted, without doubles and without the suggested X, that leaves Y
        // and Z.
        for (const Pair* p : open) {
            VelkChannelMatch& m = out[p->row];
            std::sort(m.rivalPvr.begin(), m.rivalPvr.end());
            m.rivalPvr.erase(std::unique(m.rivalPvr.begin(), m.rivalPvr.end()), m.rivalPvr.end());
            m.rivalPvr.erase(std::remove(m.rivalPvr.begin(), m.rivalPvr.end(), m.suggested), m.rivalPvr.end());
            std::sort(m.rivalRows.begin(), m.rivalRows.end());
            m.rivalRows.erase(std::unique(m.rivalRows.begin(), m.rivalRows.end()), m.rivalRows.end());
            m.tie = !m.rivalPvr.empty() || !m.rivalRows.empty();
        }
        // Taken, or held for the user: either way out of the pairs that follow.
        for (const Pair* p : open) {
            rowHeld[p->row] = true;
            pvrHeld[p->pvr] = true;
        }
        g = end;
    }
    // If A ties between X and Y at 0.8, both are held, so a C whose only pair is C-Y at 0.6 ends
    // here as outmatched. A row that never had a pair does not.
    for (size_t r = 0; r < services.size(); ++r)
        out[r].outmatched = out[r].suggested < 0 && rowHadPair[r];
    return out;
}

void VelkSuggestChannels(VelkChannelTable* table) {
    std::vector<bool> taken(table->pvr.size(), false);
    for (const VelkChannelRow& r : table->rows)
        if (r.assigned >= 0) taken[static_cast<size_t>(r.assigned)] = true;
    // PVR channels the database gives to service channels not listed here are taken too.
    for (size_t i = 0; i < table->pvr.size(); ++i) {
        VELKChannel carried;
        if (!taken[i] &&
            PvrxChannelDbFindServiceChannel(PvrxPvrChannel(table->pvr[i].record, table->pvr[i].key), carried) == 0 &&
            carried.id[0] != 0)
            taken[i] = true;
    }
    std::vector<std::string> services, pvr;
    std::vector<bool> done;
    // Assigned rows stay in the list and are only flagged, so that a match has the same index as
    // its row.
    for (const VelkChannelRow& r : table->rows) {
        services.push_back(r.service.sname);
        done.push_back(r.assigned >= 0);
    }
    for (const VelkPvrChannelEntry& p : table->pvr) pvr.push_back(p.name);
    const std::vector<VelkChannelMatch> matches = VelkMatchChannels(services, pvr, taken, done);
    // All suggestion fields are overwritten, so nothing of an earlier matching survives a second
    // call.
    for (size_t k = 0; k < table->rows.size(); ++k) {
        VelkChannelRow& r = table->rows[k];
        const VelkChannelMatch& m = matches[k];
        r.suggested = m.suggested;
        r.score = m.score;
        r.tie = m.tie;
        r.rivalPvr = m.rivalPvr;
        r.rivalRows = m.rivalRows;
        r.outmatched = m.outmatched;
    }
}

VELKChannel VelkServiceChannelRecord(const VelkChannelTable& table, const VelkChannelRow& row) {
    VELKChannel channel;
    // The result of the lookup is not tested here; both assign commands check the record with
    // PvrxServiceChannelComplete before they write it.
    PvrxChannelMapFind(table.store, row.service.id, channel);
    return channel;
}

std::string VelkScoreText(double score) {
    char text[16];
    // Rounded for display: 0.404 is above the threshold but reads 0.40.
    std::snprintf(text, sizeof text, "%.2f", score);
    return text;
}
