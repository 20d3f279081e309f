/*
 * Turns the job store into rows and the rows into table or JSON output. VelkReadJobRows joins each
 * stored job with its channel's name and its outcome from the given run, then sorts by start;
 * VelkShownJobRows picks the ones to show, and VelkPrintJobTable lays them out with a state and
 * reason supplied by the caller. Row texts stay in ISO-8859-1 until they are written out.
 */
#include "tray/commands/JobRows.h"

#include <algorithm>
#include <cstring>

#include <tinyxml.h>

#include "platform/Clock.h"
#include "prefs/Latin1Text.h"
#include "sync/CQRTTime.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "tray/commands/CommandSupport.h"
#include "tray/commands/TextTable.h"

namespace {

enum : int {
    // Names without a value count on from the one before: kIdColAction is 64104 and
    // kIdActionDelete 64108. A name inserted between them would shift the later ids.
    kIdColDate = 64100, kIdColTime, kIdColChannel, kIdColTitle, kIdColAction,
    kIdActionRec = 64107, kIdActionDelete, kIdColReason = 64106, kIdShown = 64133,
};

constexpr size_t kTitleWidth = 40;
constexpr size_t kChannelWidth = 24;

std::string attr(const TiXmlElement* e, const char* name) {
    // Attribute returns null for a missing attribute, which must not reach a std::string; it reads
    // as empty instead.
    const char* v = e->Attribute(name);
    return v ? v : "";
}

}  // namespace

bool VelkReadJobRows(const GuidexRunOutcomes& run, std::vector<VelkJobRow>* rows, std::ostream& err) {
    rows->clear();
    const std::string folder = GuidexDataFolder();
    if (folder.empty()) {
        VelkCommandError(err, 64109);
        return false;
    }
    TiXmlDocument doc;
    if (GuidexXmlLoadDoc(doc, folder + "/jobs.xml") != GuidexLoadResult::Loaded || !doc.FirstChildElement())
        return true;
    QRTChannelMap channels;
    QRTGetChannelsFromXMLFile(channels);
    for (const TiXmlElement* e = doc.FirstChildElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        VelkJobRow row;
        row.uid = attr(e, "uid");
        CQRTTime start, end;
        // The uid is the key into the run's outcomes and the start is the sort key, so a job
        // lacking either gets no row.
        if (row.uid.empty() || !GuidexReadStoreTime(e->Attribute("starttime"), start)) continue;
        row.start = start.GetTime();
        // Without a readable end the job ends at its start, so it counts as past as soon as it
        // begins.
        row.end = GuidexReadStoreTime(e->Attribute("endtime"), end) ? end.GetTime() : row.start;
        for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
            const char* text = c->GetText();
            // GetText is null for an element without text, such as an empty title; the field then
            // stays empty.
            if (!text) continue;
            if (c->ValueStr() == "title") row.title = text;
            else if (c->ValueStr() == "action") row.action = text;
        }
        row.channelId = attr(e, "channelid");
        VELKChannel channel;
        if (GuidexGetChannelFromMap(channels, row.channelId, channel))
            row.channel = std::string(channel.sname, strnlen(channel.sname, sizeof channel.sname));
        else
            row.channel = attr(e, "channel");
        const GuidexJobOutcome* o = run.find(row.uid);
        // Compares with row.action, so it has to come after the loop over the child elements that
        // fills it. A stored "delete" does not take over the outcome of an earlier "rec".
        if (o && o->action == row.action) row.run = *o;
        rows->push_back(std::move(row));
    }
    // By start; jobs of the same start keep the store's order.
    std::stable_sort(rows->begin(), rows->end(), [](const VelkJobRow& a, const VelkJobRow& b) { return a.start < b.start; });
    return true;
}

// Strictly later: a job ending exactly at now is already past.
bool VelkJobUpcoming(const VelkJobRow& row, time_t now) { return row.end > now; }

// The result points into rows, so that vector must outlive it and must not be changed or sorted
// meanwhile.
std::vector<const VelkJobRow*> VelkShownJobRows(const std::vector<VelkJobRow>& rows, bool all, size_t* past) {
    // Read once, so that one instant decides for the whole list.
    const time_t now = velk::ClockNow();
    std::vector<const VelkJobRow*> shown;
    *past = 0;
    for (const VelkJobRow& r : rows) {
        if (all || VelkJobUpcoming(r, now))
            shown.push_back(&r);
        else
            ++*past;
    }
    return shown;
}

void VelkPrintJobTable(std::ostream& out, const std::vector<const VelkJobRow*>& shown, size_t past,
                       const std::string& stateHeader,
                       const std::function<std::pair<std::string, std::string>(const VelkJobRow&)>& describe) {
    VelkTextTable table;
    std::vector<std::string> header = VelkJobHeader();
    header.push_back(stateHeader);
    header.push_back(VelkCommandText(kIdColReason));
    table.AddRow(header);
    for (const VelkJobRow* r : shown) {
        std::vector<std::string> cells = VelkJobCells(*r);
        // The pair is a local copy, which is why its two strings can be moved into the cells.
        auto [state, reason] = describe(*r);
        cells.push_back(std::move(state));
        cells.push_back(std::move(reason));
        table.AddRow(std::move(cells));
    }
    table.Print(out);
    out << VelkCommandText(kIdShown, {std::to_string(shown.size()), std::to_string(past)}) << "\n";
}

std::string VelkJobActionText(const std::string& action) {
    if (action == "rec") return VelkCommandText(kIdActionRec);
    if (action == "delete") return VelkCommandText(kIdActionDelete);
    // An action other than the two known ones is shown as stored rather than dropped.
    return VelkLatin1ToUtf8(action);
}

std::string VelkJobStateText(const VelkJobRow& row) { return GuidexOutcomeStateText(row.run); }

std::string VelkJobReasonText(const VelkJobRow& row) { return GuidexOutcomeReasonText(row.run, row.channel); }

// Same order as VelkJobCells, since VelkPrintJobTable puts both in the same columns and appends
// state and reason to each.
std::vector<std::string> VelkJobHeader() {
    return {VelkCommandText(kIdColDate), VelkCommandText(kIdColTime), VelkCommandText(kIdColChannel),
            VelkCommandText(kIdColTitle), VelkCommandText(kIdColAction)};
}

// Long channel names and titles are cut here for the table only; VelkJobJsonMembers writes them
// whole.
std::vector<std::string> VelkJobCells(const VelkJobRow& row) {
    const CQRTTime start(row.start);
    return {start.Format("%Y-%m-%d"), start.Format("%H:%M"),
            VelkTextTable::Clip(VelkLatin1ToUtf8(row.channel), kChannelWidth),
            VelkTextTable::Clip(VelkLatin1ToUtf8(row.title), kTitleWidth), VelkJobActionText(row.action)};
}

// Writes members only, so the caller opens and closes the object around them.
void VelkJobJsonMembers(VelkJsonWriter& json, const VelkJobRow& row) {
    json.Key("id").Latin1(row.uid);
    json.Key("start").Time(row.start);
    json.Key("end").Time(row.end);
    json.Key("channel").Latin1(row.channel);
    json.Key("title").Latin1(row.title);
    json.Key("action").Latin1(row.action);
}

// Each key is written in every case, with null where there is nothing to tell, so objects keep the
// same shape. A code of 0 makes both code and codeText null, and detail is given as conflictWith
// only for the Conflict outcome.
void VelkJobJsonOutcome(VelkJsonWriter& json, const GuidexJobOutcome& o, const std::string& reason) {
    json.Key("state").String(GuidexOutcomeKey(o.outcome));
    json.Key("code");
    if (o.code) json.Int(o.code); else json.Null();
    json.Key("codeText");
    if (o.code) json.Latin1(o.codeText); else json.Null();
    json.Key("conflictWith");
    if (o.outcome == GuidexOutcome::Conflict) json.Latin1(o.detail); else json.Null();
    json.Key("reason").String(reason);
}
