#include "tray/pvr/PvrxJobDB.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>


#include <tinyxml.h>

#include "platform/Clock.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"
#include "tray/pvr/PvrxXml.h"

namespace {

std::string fixed(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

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

PvrxRecordDbRun::PvrxRecordDbRun() : path_(PvrxRecordDbPath()) {}

PvrxRecordDbRun::~PvrxRecordDbRun() { Flush(); }

void PvrxRecordDbRun::forget(const TiXmlElement* entry) {
    saved_.erase(entry);
}

// Every write looks at the end of every entry; each text is converted once per run.
const std::pair<bool, CQRTTime>& PvrxRecordDbRun::endOf(const char* text) {
    auto it = ends_.find(text);
    if (it != ends_.end()) return it->second;
    int y, mo, d, h, mi, s, zone;
    std::pair<bool, CQRTTime> end{false, CQRTTime()};
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d %d", &y, &mo, &d, &h, &mi, &s, &zone) == 7)
        end = {true, CQRTTime::GetLocalTimeFromOther(y, mo, d, h, mi, s, zone)};
    return ends_.emplace(text, end).first->second;
}

void PvrxRecordDbRun::indexEntry(TiXmlElement* e) {
    if (const char* id = e->Attribute("jobId")) byJob_[id].push_back(e);
    const char* end = e->Attribute("endtime");
    const std::pair<bool, CQRTTime>* ends = end ? &endOf(end) : nullptr;
    if (ends && ends->first && (!anyEnd_ || ends->second < earliestEnd_)) {
        anyEnd_ = true;
        earliestEnd_ = ends->second;
    }
}

const std::vector<TiXmlElement*>& PvrxRecordDbRun::entriesOf(TiXmlElement* root, const std::string& uid) {
    if (!indexed_) {
        byJob_.clear();
        anyEnd_ = false;
        for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) indexEntry(e);
        indexed_ = true;
    }
    static const std::vector<TiXmlElement*> kNone;
    auto it = byJob_.find(uid);
    return it == byJob_.end() ? kNone : it->second;
}

void PvrxRecordDbRun::collect() {
    PvrxWriteBehind::Outcome done;
    if (!behind_ || !behind_->Collect(&done)) return;
    stamp_ = done.stamp;
    // What is in memory is the file only when it was written.
    if (!done.written) {
        valid_ = false;
        writeFailed_ = true;
    }
}

bool PvrxRecordDbRun::Flush() {
    if (behind_) behind_->Flush();
    collect();
    const bool written = !writeFailed_;
    writeFailed_ = false;
    return written;
}

TiXmlElement* PvrxRecordDbRun::read() {
    if (path_.empty()) return nullptr;
    // The version of ours being written is what memory holds.
    if (valid_ && behind_ && behind_->Busy()) return root_;
    collect();
    // Versions of other runs of this process.
    PvrxWaitForWritesTo(path_, behind_.get());
    const PvrxFileStamp now = PvrxStampOf(path_);
    if (valid_ && now == stamp_) return root_;
    indexed_ = false;
    saved_.clear();
    doc_.Clear();
    bool loaded = false;
    root_ = PvrxXmlLoad(doc_, path_, loaded);
    stamp_ = now;
    valid_ = true;
    return root_;
}

void PvrxRecordDbRun::save(bool durable, size_t bytes) {
    if (recordOnly_) {
        valid_ = true;
        return;
    }
    if (!behind_)
        behind_ = std::make_unique<PvrxWriteBehind>(path_, docMutex_,
                                                    [this] { return GuidexXmlTextOf(doc_, saved_); });
    behind_->Changed(durable, bytes);
    valid_ = true;
}

int PvrxRecordDbRun::Add(const PvrxJob& job, bool confirmed) {
    std::lock_guard<std::mutex> doc(docMutex_);
    const CQRTTime now = CQRTTime::GetTickCount();
    if (path_.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX: Cant load file path: %s!", path_.c_str());
        return 1008;
    }
    TiXmlElement* root = read();
    if (!root) {
        indexed_ = false;
        saved_.clear();
        doc_.Clear();
        // Only planning: a damaged file stays where it is.
        if (recordOnly_) {
            doc_.InsertEndChild(TiXmlDeclaration("1.0", "iso-8859-1", ""));
            doc_.InsertEndChild(TiXmlElement(kPvrxXmlRoot));
            root_ = root = doc_.FirstChildElement();
        } else {
            root_ = root = PvrxXmlLoadOrStart(doc_, path_);
        }
        valid_ = false;
    }
    if (!root) return 1012;

    const std::string uid = fixed(job.uid, sizeof job.uid);
    const CQRTTime dayAgo = now - 86400;
    entriesOf(root, uid);
    if (!(anyEnd_ && dayAgo > earliestEnd_)) {
        // No entry is outdated: only the job's own entries go.
        auto own = byJob_.find(uid);
        if (own != byJob_.end()) {
            for (TiXmlElement* e : own->second) {
                forget(e);
                root->RemoveChild(e);
            }
            byJob_.erase(own);
        }
    } else {
        indexed_ = false;
    }
    for (TiXmlElement* e = indexed_ ? nullptr : root->FirstChildElement(); e;) {
        TiXmlElement* next = e->NextSiblingElement();
        const char* id = e->Attribute("jobId");
        bool remove = id && uid == id;
        if (!remove) {
            const char* end = e->Attribute("endtime");
            const std::pair<bool, CQRTTime>* ends = end ? &endOf(end) : nullptr;
            if (ends && ends->first && dayAgo > ends->second) {
                GuidexLog(GUIDEX_LOG_INFO, "PVRX: Will remove outdated entry from record db...");
                remove = true;
            }
        }
        if (remove) {
            forget(e);
            root->RemoveChild(e);
        }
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
    if (!confirmed) entry.SetAttribute(kPvrxSetTimeAttribute, PvrxStoreTimeText(now));
    // About the entry's text: its attributes with names, quotes and blanks.
    size_t bytes = 32;
    for (const TiXmlAttribute* a = entry.FirstAttribute(); a; a = a->Next())
        bytes += std::strlen(a->Name()) + std::strlen(a->Value()) + 4;
    TiXmlNode* added = root->InsertEndChild(entry);
    if (indexed_ && added && added->ToElement()) indexEntry(added->ToElement());

    // A lost write would make the next run look for the job's timer again, so it is reported.
    save(true, bytes);
    return 0;
}

bool PvrxRecordDbRun::ReadRolls(PvrxJob& job) {
    std::lock_guard<std::mutex> doc(docMutex_);
    TiXmlElement* root = read();
    if (!root) return false;
    const std::string uid = fixed(job.uid, sizeof job.uid);
    for (TiXmlElement* e : entriesOf(root, uid)) {
        const char* pre = e->Attribute("preRoll");
        if (pre && *pre) job.preRoll = std::atoi(pre);
        const char* post = e->Attribute("postRoll");
        if (post && *post) job.postRoll = std::atoi(post);
        return true;
    }
    return false;
}

PvrxRecordDbFlags PvrxRecordDbRun::State(const PvrxJob& job) {
    std::lock_guard<std::mutex> doc(docMutex_);
    PvrxRecordDbFlags flags;
    TiXmlElement* root = read();
    if (!root) return flags;
    const std::string uid = fixed(job.uid, sizeof job.uid);
    const std::string action = fixed(job.action, sizeof job.action);
    for (TiXmlElement* e : entriesOf(root, uid)) {
        flags.inDb = true;
        const char* confirmed = e->Attribute(kPvrxConfirmedAttribute);
        flags.confirmed = !confirmed || std::strcmp(confirmed, "0") != 0;
        const char* set = e->Attribute(kPvrxSetTimeAttribute);
        const std::pair<bool, CQRTTime>* setAt = set ? &endOf(set) : nullptr;
        flags.hasSetTime = setAt && setAt->first;
        flags.setTime = flags.hasSetTime ? setAt->second : CQRTTime();
        const char* stored = e->Attribute("jobAction");
        if (stored && ((action == "delete" && std::strcmp(stored, "delete") == 0) ||
                       (action == "rec" && std::strcmp(stored, "rec") == 0)))
            flags.sameAction = true;
    }
    return flags;
}

int PvrxRecordDbRun::Confirm(const PvrxJob& job) { return setConfirmed(job, true); }
int PvrxRecordDbRun::Unconfirm(const PvrxJob& job) { return setConfirmed(job, false); }

int PvrxRecordDbRun::editEntries(const PvrxJob& job, bool durable, size_t bytes,
                                  const std::function<bool(TiXmlElement*)>& edit) {
    std::lock_guard<std::mutex> doc(docMutex_);
    if (path_.empty()) return 1008;
    TiXmlElement* root = read();
    if (!root) return 1012;
    bool changed = false;
    for (TiXmlElement* e : entriesOf(root, fixed(job.uid, sizeof job.uid))) {
        if (!edit(e)) continue;
        forget(e);  // its kept text no longer holds
        changed = true;
    }
    if (changed) save(durable, bytes);
    return 0;
}

int PvrxRecordDbRun::setConfirmed(const PvrxJob& job, bool confirmed) {
    const char* const wanted = confirmed ? "1" : "0";
    // A lost confirmation costs the next run a look at the PVR; a lost unconfirmation would
    // leave a job without its timer, so that one is written soon.
    return editEntries(job, !confirmed, 4, [&](TiXmlElement* e) {
        const char* now = e->Attribute(kPvrxConfirmedAttribute);
        // Entries of older files without the attribute count as confirmed already.
        const bool isConfirmed = !now || std::strcmp(now, "0") != 0;
        if (isConfirmed == confirmed) return false;
        e->SetAttribute(kPvrxConfirmedAttribute, wanted);
        return true;
    });
}

int PvrxRecordDbRun::StampSetTime(const PvrxJob& job, const CQRTTime& when) {
    // Lost, the next listing gives the time again.
    return editEntries(job, false, 40, [&](TiXmlElement* e) {
        const char* confirmed = e->Attribute(kPvrxConfirmedAttribute);
        if (!confirmed || std::strcmp(confirmed, "0") != 0 || e->Attribute(kPvrxSetTimeAttribute)) return false;
        e->SetAttribute(kPvrxSetTimeAttribute, PvrxStoreTimeText(when));
        return true;
    });
}

int PvrxRecordDbRun::Changed(const PvrxJob& job, const CQRTTime& when) {
    return editEntries(job, true, 40, [&](TiXmlElement* e) {
        e->SetAttribute(kPvrxConfirmedAttribute, "0");
        e->SetAttribute(kPvrxSetTimeAttribute, PvrxStoreTimeText(when));
        return true;
    });
}

long PvrxConfirmDelay() {
    const std::string text = QRTGetInstallSetting(kPvrxConfirmDelaySetting);
    char* end = nullptr;
    const long seconds = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || seconds < 0 || seconds > 3600) return kPvrxDefaultConfirmDelay;
    return seconds;
}

bool PvrxListingConfirms(const PvrxRecordDbFlags& entry, const CQRTTime& listedAt, long delay) {
    return entry.hasSetTime && listedAt - entry.setTime >= delay;
}

int PvrxRecordDbAdd(const PvrxJob& job, bool confirmed) {
    PvrxRecordDbRun run;
    const int rc = run.Add(job, confirmed);
    return run.Flush() ? rc : 1008;
}
bool PvrxRecordDbReadRolls(PvrxJob& job) { return PvrxRecordDbRun().ReadRolls(job); }
PvrxRecordDbFlags PvrxRecordDbState(const PvrxJob& job) { return PvrxRecordDbRun().State(job); }
int PvrxRecordDbConfirm(const PvrxJob& job) {
    PvrxRecordDbRun run;
    const int rc = run.Confirm(job);
    return run.Flush() ? rc : 1008;
}
