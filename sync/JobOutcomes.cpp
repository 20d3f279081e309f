#include "sync/JobOutcomes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

#include "platform/Strings.h"
#include "sync/CQRTTime.h"
#include "sync/GuidexLogger.h"
#include "sync/XmlStore.h"

namespace {

constexpr const char* kRoot = "velk_data";
constexpr const char* kEntry = "velk_data_element";

struct KeyName {
    GuidexOutcome outcome;
    const char* key;
};
constexpr KeyName kKeys[] = {
    {GuidexOutcome::NotProcessed, "notProcessed"}, {GuidexOutcome::Programmed, "programmed"},
    {GuidexOutcome::Confirmed, "confirmed"},       {GuidexOutcome::Already, "already"},
    {GuidexOutcome::Refused, "refused"},           {GuidexOutcome::Unassigned, "unassigned"},
    {GuidexOutcome::Conflict, "conflict"},         {GuidexOutcome::Outdated, "outdated"},
    {GuidexOutcome::Deleted, "deleted"},           {GuidexOutcome::NotReached, "notReached"},
};

// Counts are kept as root attributes "count.<key>".
constexpr const char* kCountPrefix = "count.";

std::string attr(const TiXmlElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? v : "";
}

}  // namespace

const char* GuidexOutcomeKey(GuidexOutcome outcome) {
    for (const KeyName& k : kKeys)
        if (k.outcome == outcome) return k.key;
    return "notProcessed";
}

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
    kIdStateFirst = 64110,  // in the order of GuidexOutcome
    kIdWhyNotProcessed = 64120, kIdWhyProgrammed, kIdWhyConfirmed, kIdWhyAlready, kIdWhyRefused,
    kIdWhyUnassigned, kIdWhyConflict, kIdWhyOutdated, kIdWhyDeleted, kIdWhyGone, kIdWhyNotReachedBecause,
    kIdWhyNotReached,
    kIdWhyRemovedByHand = 64217, kIdWhyProgrammedAgain, kIdWhyDeletedAgain,
};
}  // namespace

int GuidexOutcomeStateTextId(GuidexOutcome outcome) { return kIdStateFirst + static_cast<int>(outcome); }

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
            return o.detail.empty() ? kIdWhyDeleted : kIdWhyGone;
        case GuidexOutcome::NotReached: return kIdWhyNotReached;
    }
    return kIdWhyNotProcessed;
}

std::string GuidexOutcomeStateText(const GuidexJobOutcome& o) {
    return VelkLoadStringUtf8(GuidexOutcomeStateTextId(o.outcome));
}

std::string GuidexOutcomeReasonText(const GuidexJobOutcome& o, const std::string& channel) {
    std::vector<std::string> args;
    const int id = GuidexOutcomeReasonTextId(o, channel, &args);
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
    std::snprintf(offset, sizeof offset, zone > 0 ? "+%04ld" : "%05ld", zone);
    return t.Format("%Y-%m-%d %H:%M:%S") + " " + offset;
}

bool GuidexReadOutcomeTime(const char* text, time_t* when) {
    if (!text) return false;
    int y, mo, d, h, mi, s, zone;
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
    TiXmlDocument doc;
    doc.InsertEndChild(TiXmlDeclaration("1.0", "iso-8859-1", ""));
    // Built in place: inserting a finished element would copy it, the whole root included.
    TiXmlElement& root = *doc.LinkEndChild(new TiXmlElement(kRoot))->ToElement();
    if (run.when) root.SetAttribute("runTime", GuidexOutcomeTimeText(run.when));
    for (const auto& [key, n] : run.counts) root.SetAttribute(std::string(kCountPrefix) + key, std::to_string(n));
    if (!run.refusedCodes.empty()) root.SetAttribute("refusedCodes", run.refusedCodes);
    if (!run.pvrUnavailable.empty()) root.SetAttribute("pvrUnavailable", run.pvrUnavailable);
    for (const GuidexJobOutcome& j : run.jobs) {
        TiXmlElement& e = *root.LinkEndChild(new TiXmlElement(kEntry))->ToElement();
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
    }
    return GuidexXmlSaveDoc(doc, path.c_str());
}

bool GuidexLoadRunOutcomes(GuidexRunOutcomes* run) {
    *run = GuidexRunOutcomes();
    const std::string path = GuidexJobOutcomePath();
    TiXmlDocument doc;
    if (path.empty() || GuidexXmlLoadDoc(doc, path) != GuidexLoadResult::Loaded) return false;
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root) return false;
    GuidexReadOutcomeTime(root->Attribute("runTime"), &run->when);
    const size_t prefix = std::strlen(kCountPrefix);
    for (const TiXmlAttribute* a = root->FirstAttribute(); a; a = a->Next())
        if (std::strncmp(a->Name(), kCountPrefix, prefix) == 0)
            run->counts.emplace_back(a->Name() + prefix, std::atoi(a->Value()));
    run->refusedCodes = attr(root, "refusedCodes");
    run->pvrUnavailable = attr(root, "pvrUnavailable");
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        GuidexJobOutcome j;
        j.uid = attr(e, "jobId");
        if (j.uid.empty()) continue;
        j.action = attr(e, "jobAction");
        GuidexReadOutcomeTime(e->Attribute("starttime"), &j.start);
        GuidexReadOutcomeTime(e->Attribute("endtime"), &j.end);
        j.title = attr(e, "title");
        j.channel = attr(e, "channel");
        if (!GuidexOutcomeFromKey(attr(e, "outcome"), &j.outcome)) j.outcome = GuidexOutcome::NotProcessed;
        j.code = std::atoi(attr(e, "code").c_str());
        j.codeText = attr(e, "codeText");
        j.detail = attr(e, "detail");
        run->jobs.push_back(std::move(j));
    }
    return true;
}
