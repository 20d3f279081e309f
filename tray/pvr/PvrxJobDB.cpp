#include "tray/pvr/PvrxJobDB.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

#include "platform/Clock.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"
#include "tray/pvr/PvrxXml.h"

namespace {

std::string fixed(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

bool loadRoot(TiXmlDocument& doc, const std::string& path, TiXmlElement*& root) {
    bool loaded = false;
    root = PvrxXmlLoad(doc, path, loaded);
    return root != nullptr;
}

}  // namespace

std::string PvrxRecordDbPath() {
    const std::string data = QRTGetAllUserDataPath();
    if (data.empty()) return std::string();
    return data + "/velkforPC/" + kPvrxJobDbFile;
}

std::string PvrxStoreTimeText(const CQRTTime& when) {
    const long zone = when.GetTimezoneDest();
    char offset[16];
    std::snprintf(offset, sizeof offset, zone > 0 ? "+%04ld" : "%05ld", zone);
    return when.Format("%Y-%m-%d %H:%M:%S") + " " + offset;
}

int PvrxRecordDbAdd(const PvrxJob& job, bool confirmed) {
    const std::string path = PvrxRecordDbPath();
    const CQRTTime now = CQRTTime::GetTickCount();
    if (path.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX: Cant load file path: %s!", path.c_str());
        return 1008;
    }
    TiXmlDocument doc;
    TiXmlElement* root = PvrxXmlLoadOrStart(doc, path);
    if (!root) return 1012;

    const std::string uid = fixed(job.uid, sizeof job.uid);
    const CQRTTime dayAgo = now - 86400;
    for (TiXmlElement* e = root->FirstChildElement(); e;) {
        TiXmlElement* next = e->NextSiblingElement();
        const char* id = e->Attribute("jobId");
        bool remove = id && uid == id;
        if (!remove) {
            int y, mo, d, h, mi, s, zone;
            const char* end = e->Attribute("endtime");
            if (end && std::sscanf(end, "%d-%d-%d %d:%d:%d %d", &y, &mo, &d, &h, &mi, &s, &zone) == 7 &&
                dayAgo > CQRTTime::GetLocalTimeFromOther(y, mo, d, h, mi, s, zone)) {
                GuidexLog(GUIDEX_LOG_INFO, "PVRX: Will remove outdated entry from record db...");
                remove = true;
            }
        }
        if (remove) root->RemoveChild(e);
        e = next;
    }

    TiXmlElement entry("velk_data_element");
    entry.SetAttribute("guidexChangeDate", GuidexChangeDateText(now.GetTime()));
    entry.SetAttribute("endtime", PvrxStoreTimeText(job.endTime));
    entry.SetAttribute("starttime", PvrxStoreTimeText(job.startTime));
    entry.SetAttribute("jobId", uid);
    entry.SetAttribute("jobAction", fixed(job.action, sizeof job.action));
    entry.SetAttribute("title", fixed(job.title, sizeof job.title));
    entry.SetAttribute("preRoll", std::to_string(job.preRoll));
    entry.SetAttribute("postRoll", std::to_string(job.postRoll));
    entry.SetAttribute(kPvrxConfirmedAttribute, confirmed ? "1" : "0");
    root->InsertEndChild(entry);

    // A lost write would make the next run program the job again, so it is reported.
    if (!GuidexXmlSaveDoc(doc, path.c_str())) return 1008;
    return 0;
}

bool PvrxRecordDbReadRolls(PvrxJob& job) {
    TiXmlDocument doc;
    TiXmlElement* root = nullptr;
    if (!loadRoot(doc, PvrxRecordDbPath(), root)) return false;
    const std::string uid = fixed(job.uid, sizeof job.uid);
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* id = e->Attribute("jobId");
        if (!id || uid != id) continue;
        const char* pre = e->Attribute("preRoll");
        if (pre && *pre) job.preRoll = std::atoi(pre);
        const char* post = e->Attribute("postRoll");
        if (post && *post) job.postRoll = std::atoi(post);
        return true;
    }
    return false;
}

PvrxRecordDbFlags PvrxRecordDbState(const PvrxJob& job) {
    PvrxRecordDbFlags flags;
    TiXmlDocument doc;
    TiXmlElement* root = nullptr;
    if (!loadRoot(doc, PvrxRecordDbPath(), root)) return flags;
    const std::string uid = fixed(job.uid, sizeof job.uid);
    const std::string action = fixed(job.action, sizeof job.action);
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* id = e->Attribute("jobId");
        if (!id || uid != id) continue;
        flags.inDb = true;
        const char* confirmed = e->Attribute(kPvrxConfirmedAttribute);
        flags.confirmed = !confirmed || std::strcmp(confirmed, "0") != 0;
        const char* stored = e->Attribute("jobAction");
        if (stored && ((action == "delete" && std::strcmp(stored, "delete") == 0) ||
                       (action == "rec" && std::strcmp(stored, "rec") == 0)))
            flags.sameAction = true;
    }
    return flags;
}

int PvrxRecordDbConfirm(const PvrxJob& job) {
    const std::string path = PvrxRecordDbPath();
    if (path.empty()) return 1008;
    TiXmlDocument doc;
    TiXmlElement* root = nullptr;
    if (!loadRoot(doc, path, root)) return 1012;
    const std::string uid = fixed(job.uid, sizeof job.uid);
    bool changed = false;
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* id = e->Attribute("jobId");
        const char* confirmed = e->Attribute(kPvrxConfirmedAttribute);
        if (!id || uid != id || !confirmed || std::strcmp(confirmed, "0") != 0) continue;
        e->SetAttribute(kPvrxConfirmedAttribute, "1");
        changed = true;
    }
    if (changed && !GuidexXmlSaveDoc(doc, path.c_str())) return 1008;
    return 0;
}
