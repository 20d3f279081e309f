#include "tray/commands/ChannelTable.h"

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
    const int id = VorlexResultStringId(code);
    std::string text = id ? VelkLoadStringUtf8(id) : std::string();
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text.empty() ? std::to_string(code) : std::to_string(code) + ": " + text;
}
}  // namespace

int VelkBuildChannelTable(uint32_t session, VelkChannelTable* table, std::ostream& out, std::ostream& err) {
    table->store.clear();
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
    // One row per id, in store order; a channel listed for several countries once.
    std::set<std::string> seen;
    table->rows.clear();
    for (const auto& [country, channels] : table->store.countries()) {
        for (const QRTChannelProps& c : channels) {
            if (c.id.empty() || c.category == "unused" || !seen.insert(c.id).second) continue;
            VelkChannelRow row;
            row.service = c;
            table->rows.push_back(row);
        }
    }
    for (size_t i = 0; i < table->pvr.size(); ++i) {
        VELKChannel carried;
        if (PvrxChannelDbFindServiceChannel(table->pvr[i].record, carried) != 0 || carried.id[0] == 0) continue;
        if (VelkChannelRow* r = table->row(carried.id))
            if (r->assigned < 0) r->assigned = static_cast<int>(i);
    }
    VelkSuggestChannels(table);
    return 0;
}

void VelkSuggestChannels(VelkChannelTable* table) {
    std::vector<bool> taken(table->pvr.size(), false);
    for (const VelkChannelRow& r : table->rows)
        if (r.assigned >= 0) taken[static_cast<size_t>(r.assigned)] = true;
    // PVR channels the database gives to service channels not listed here are taken too.
    for (size_t i = 0; i < table->pvr.size(); ++i) {
        VELKChannel carried;
        if (!taken[i] && PvrxChannelDbFindServiceChannel(table->pvr[i].record, carried) == 0 && carried.id[0] != 0)
            taken[i] = true;
    }
    std::vector<QRTChannelCounts> counts;
    counts.reserve(table->pvr.size());
    for (const VelkPvrChannelEntry& p : table->pvr) counts.push_back(QRTCountChannelCharacters(p.name));
    for (VelkChannelRow& r : table->rows) {
        r.suggested = -1;
        r.score = 0;
        r.tie = false;
        if (r.assigned >= 0) continue;
        const QRTChannelCounts query = QRTCountChannelCharacters(r.service.sname);
        for (size_t i = 0; i < counts.size(); ++i) {
            if (taken[i]) continue;
            const double x = CalcChannelSimilarity(query, counts[i]);
            if (x <= 0) continue;
            if (r.suggested >= 0 && std::fabs(x - r.score) < 1e-9) {
                r.tie = true;
            } else if (x > r.score) {
                r.suggested = static_cast<int>(i);
                r.score = x;
                r.tie = false;
            }
        }
    }
}

VELKChannel VelkServiceChannelRecord(const VelkChannelTable& table, const VelkChannelRow& row) {
    VELKChannel channel;
    PvrxChannelMapFind(table.store, row.service.id, channel);
    return channel;
}

std::string VelkScoreText(double score) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", score);
    return text;
}
