/*
 * Gives each job outcome its key and display texts, and stores one run's outcomes as an XML file
 * in the data folder and reads them back. Saving turns the run into root attributes plus one entry
 * per job; loading rebuilds the same structure from them. Both directions share the key table, the
 * count prefix and the time format, so a change to one of these also decides whether existing
 * files can still be read. The text functions first pick a string id and its arguments, then load
 * the string. No run is held here between calls.
 */
#include "sync/JobOutcomes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <tinyxml.h>

#include "platform/Strings.h"
#include "sync/CQRTTime.h"
#include "sync/GuidexLogger.h"
#include "sync/XmlKeptStore.h"
#include "sync/XmlStore.h"

namespace {

constexpr const char* kRoot = "velk_data";
constexpr const char* kEntry = "velk_data_element";

struct KeyName {
    GuidexOutcome outcome;
    const char* key;
};
// Used in both directions, for writing and for reading the "outcome" attribute. Renaming a key
// makes entries saved under the old one load as NotProcessed.
constexpr KeyName kKeys[] = {
    {GuidexOutcome::NotProcessed, "notProcessed"}, {GuidexOutcome::Programmed, "programmed"},
    {GuidexOutcome::Confirmed, "confirmed"},       {GuidexOutcome::Already, "already"},
    {GuidexOutcome::Refused, "refused"},           {GuidexOutcome::Unassigned, "unassigned"},
    {GuidexOutcome::Conflict, "conflict"},         {GuidexOutcome::Outdated, "outdated"},
    {GuidexOutcome::Deleted, "deleted"},           {GuidexOutcome::NotReached, "notReached"},
};

// Counts are kept as root attributes "count.<key>".
constexpr const char* kCountPrefix = "count.";

// The attributes of an entry by name, "" for one it does not have.
struct Attributes {
    // The names are views into the store's text, so the store must outlive them unchanged; the
    // values are copies.
    std::vector<std::pair<std::string_view, std::string>> all;
    const std::string& operator[](std::string_view name) const {
        // Static, because a reference to it is returned when the name is missing.
        static const std::string kNone;
        for (const auto& [n, v] : all)
            if (n == name) return v;
        return kNone;
    }
};

}  // namespace

const char* GuidexOutcomeKey(GuidexOutcome outcome) {
    for (const KeyName& k : kKeys)
        if (k.outcome == outcome) return k.key;
    return "notProcessed";
}

// On false, *outcome is left as it was, so the caller must supply the fallback.
bool GuidexOutcomeFromKey(const std::string& key, GuidexOutcome* outcome) {
    for (const KeyName& k : kKeys)
        if (key == k.key) {
            *outcome = k.outcome;
            return true;
        }
    return false;
}

int GuidexRunOutcomes::count(const std::string& key) const {
    for (const auto& [name, n] : counts)
        if (name == key) return n;
    return 0;
}

const GuidexJobOutcome* GuidexRunOutcomes::find(const std::string& uid) const {
    for (const GuidexJobOutcome& j : jobs)
        if (j.uid == uid) return &j;
    return nullptr;
}

namespace {
enum : int {
    // The enum value is added to this, so value 4 gives 64114. A value of 10 would give 64120 and
    // run into the reason texts below.
    kIdStateFirst = 64110,  // in the order of GuidexOutcome
    // Numbered by position: kIdWhyNotReached is 64131 only because kIdWhyNotReachedBecause takes
    // 64130. Inserting or removing a name shifts those after it away from their strings.
    kIdWhyNotProcessed = 64120, kIdWhyProgrammed, kIdWhyConfirmed, kIdWhyAlready, kIdWhyRefused,
    kIdWhyUnassigned, kIdWhyConflict, kIdWhyOutdated, kIdWhyDeleted, kIdWhyGone, kIdWhyNotReachedBecause,
    kIdWhyNotReached,
    kIdWhyRemovedByHand = 64217, kIdWhyProgrammedAgain, kIdWhyDeletedAgain,
};
}  // namespace

int GuidexOutcomeStateTextId(GuidexOutcome outcome) { return kIdStateFirst + static_cast<int>(outcome); }

// Besides the id, fills args with the values for the string's placeholders, in order; they stay
// empty for outcomes whose text takes none. What detail means depends on the outcome: a marker for
// some, text to show for Conflict.
int GuidexOutcomeReasonTextId(const GuidexJobOutcome& o, const std::string& channel, std::vector<std::string>* args) {
    args->clear();
    switch (o.outcome) {
        case GuidexOutcome::NotProcessed: return kIdWhyNotProcessed;
        case GuidexOutcome::Programmed: return o.detail == kGuidexOutcomeAgain ? kIdWhyProgrammedAgain : kIdWhyProgrammed;
        case GuidexOutcome::Confirmed: return kIdWhyConfirmed;
        case GuidexOutcome::Already: return o.detail == kGuidexOutcomeRemovedByHand ? kIdWhyRemovedByHand : kIdWhyAlready;
        case GuidexOutcome::Refused:
            *args = {std::to_string(o.code), o.codeText};
            return kIdWhyRefused;
        case GuidexOutcome::Unassigned:
            *args = {channel};
            return kIdWhyUnassigned;
        case GuidexOutcome::Conflict:
            *args = {o.detail};
            return kIdWhyConflict;
        case GuidexOutcome::Outdated: return kIdWhyOutdated;
        case GuidexOutcome::Deleted:
            if (o.detail == kGuidexOutcomeAgain) return kIdWhyDeletedAgain;
            // Any detail other than the "again" marker selects the "gone" text; its content is not
            // shown.
            return o.detail.empty() ? kIdWhyDeleted : kIdWhyGone;
        case GuidexOutcome::NotReached: return kIdWhyNotReached;
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return kIdWhyNotProcessed;
}

std::string GuidexOutcomeStateText(const GuidexJobOutcome& o) {
    return VelkLoadStringUtf8(GuidexOutcomeStateTextId(o.outcome));
}

std::string GuidexOutcomeReasonText(const GuidexJobOutcome& o, const std::string& channel) {
    std::vector<std::string> args;
    const int id = GuidexOutcomeReasonTextId(o, channel, &args);
    // The job's texts are Latin-1 while the result is UTF-8, so the arguments are converted before
    // they are inserted.
    for (std::string& a : args) a = VelkLatin1ToUtf8(a);
    return VelkLoadStringUtf8(id, args);
}

std::string GuidexJobOutcomePath() {
    const std::string folder = GuidexDataFolder();
    return folder.empty() ? std::string() : folder + "/" + kGuidexJobOutcomeFile;
}

std::string GuidexOutcomeTimeText(time_t when) {
    const CQRTTime t(when);
    const long zone = t.GetTimezoneDest();
    char offset[16];
    // Always a sign or zero and four digits: 100 gives "+0100", -500 gives "-0500" and 0 gives
    // "00000". The width of 5 counts the minus sign.
    std::snprintf(offset, sizeof offset, zone > 0 ? "+%04ld" : "%05ld", zone);
    return t.Format("%Y-%m-%d %H:%M:%S") + " " + offset;
}

bool GuidexReadOutcomeTime(const char* text, time_t* when) {
    if (!text) return false;
    int y, mo, d, h, mi, s, zone;
    // %d reads decimal despite leading zeros, so "+0100" gives 100. All seven numbers are needed;
    // otherwise *when stays untouched.
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d %d", &y, &mo, &d, &h, &mi, &s, &zone) != 7) return false;
    *when = CQRTTime::GetLocalTimeFromOther(y, mo, d, h, mi, s, zone).GetTime();
    return true;
}

bool GuidexSaveRunOutcomes(const GuidexRunOutcomes& run) {
    const std::string path = GuidexJobOutcomePath();
    if (path.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX: Cant load file path: %s!", path.c_str());
        return false;
    }
    // Kept as the entries' texts: a document of a long run's jobs would cost several times the
    // file.
    GuidexXmlKeptStore store(kRoot, kEntry);
    store.AddRoot();
    // Zero and empty values are left out here and below; a missing code, for example, reads back
    // as 0.
    if (run.when) store.SetRootAttribute("runTime", GuidexOutcomeTimeText(run.when));
    for (const auto& [key, n] : run.counts) store.SetRootAttribute(std::string(kCountPrefix) + key, std::to_string(n));
    if (!run.refusedCodes.empty()) store.SetRootAttribute("refusedCodes", run.refusedCodes);
    if (!run.pvrUnavailable.empty()) store.SetRootAttribute("pvrUnavailable", run.pvrUnavailable);
    for (const GuidexJobOutcome& j : run.jobs) {
        TiXmlElement e(kEntry);
        e.SetAttribute("jobId", j.uid);
        e.SetAttribute("jobAction", j.action);
        e.SetAttribute("starttime", GuidexOutcomeTimeText(j.start));
        e.SetAttribute("endtime", GuidexOutcomeTimeText(j.end));
        e.SetAttribute("title", j.title);
        e.SetAttribute("channel", j.channel);
        e.SetAttribute("outcome", GuidexOutcomeKey(j.outcome));
        if (j.code) e.SetAttribute("code", std::to_string(j.code));
        if (!j.codeText.empty()) e.SetAttribute("codeText", j.codeText);
        if (!j.detail.empty()) e.SetAttribute("detail", j.detail);
        store.Append(e);
    }
    return GuidexXmlSaveText(path.c_str(), store.Text());
}

// The run is reset first, so after false it holds nothing from before.
bool GuidexLoadRunOutcomes(GuidexRunOutcomes* run) {
    *run = GuidexRunOutcomes();
    const std::string path = GuidexJobOutcomePath();
    GuidexXmlKeptStore store(kRoot, kEntry);
    if (path.empty() || store.Load(path) != GuidexLoadResult::Loaded || !store.HasRoot()) return false;
    const size_t prefix = std::strlen(kCountPrefix);
    // "count.confirmed" becomes the key "confirmed". Count keys are not checked against the key
    // table, so unknown ones are kept. Values are copied into strings because a view need not end
    // in a null byte, which the C parsers rely on.
    store.RootAttributes([&](std::string_view name, std::string_view value) {
        if (name == "runTime") GuidexReadOutcomeTime(std::string(value).c_str(), &run->when);
        else if (name.compare(0, prefix, kCountPrefix) == 0)
            run->counts.emplace_back(name.substr(prefix), std::atoi(std::string(value).c_str()));
        else if (name == "refusedCodes") run->refusedCodes = value;
        else if (name == "pvrUnavailable") run->pvrUnavailable = value;
    });
    Attributes a;
    for (size_t slot = 0; slot < store.Slots(); ++slot) {
        // Without this, an attribute missing from this entry would be answered with the previous
        // entry's value.
        a.all.clear();
        store.Attributes(slot, [&a](std::string_view name, std::string_view value) {
            a.all.emplace_back(name, std::string(value));
        });
        GuidexJobOutcome j;
        j.uid = a["jobId"];
        // The uid is what find() looks jobs up by, so an entry without one is dropped.
        if (j.uid.empty()) continue;
        j.action = a["jobAction"];
        // The result is ignored: an unreadable time leaves the field at its initial value and the
        // job is still kept.
        GuidexReadOutcomeTime(a["starttime"].c_str(), &j.start);
        GuidexReadOutcomeTime(a["endtime"].c_str(), &j.end);
        j.title = a["title"];
        j.channel = a["channel"];
        if (!GuidexOutcomeFromKey(a["outcome"], &j.outcome)) j.outcome = GuidexOutcome::NotProcessed;
        j.code = std::atoi(a["code"].c_str());
        j.codeText = a["codeText"];
        j.detail = a["detail"];
        run->jobs.push_back(std::move(j));
    }
    return true;
}
