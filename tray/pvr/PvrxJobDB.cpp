/*
 * Answers what is recorded about a job from an in-memory index over an XML store, and changes both
 * together. A lookup or change takes docMutex_ and calls read(), which reloads the store when the
 * file's stamp is not the remembered one. The slots of one job form a chain through entries_,
 * starting in firstOf_. An edit goes into the store, then indexSlot() takes it into the index, and
 * save() hands it to a background writer whose result comes back through collect() and Flush().
 * The free functions that write flush before they return.
 */
#include "tray/pvr/PvrxJobDB.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include <tinyxml.h>

#include "platform/Clock.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"
#include "tray/pvr/PvrxXml.h"

namespace {

// The job's text fields are fixed-size arrays; strnlen stops at the array's end when a text fills
// it without a terminating zero.
std::string fixed(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

std::string PvrxRecordDbPath() {
    const std::string data = QRTGetAllUserDataPath();
    // Without this check an unknown data folder would give a path starting at the file system's
    // root; callers take the empty text as "no database".
    if (data.empty()) return std::string();
    return data + "/velkforPC/" + kPvrxJobDbFile;
}

std::string PvrxStoreTimeText(const CQRTTime& when) {
    const long zone = when.GetTimezoneDest();
    char offset[16];
    // The sign counts as one of the five characters of "%05ld": 100 gives "+0100", -500 gives
    // "-0500", and 0 gives "00000".
    std::snprintf(offset, sizeof offset, zone > 0 ? "+%04ld" : "%05ld", zone);
    return when.Format("%Y-%m-%d %H:%M:%S") + " " + offset;
}

namespace {

// Ends a chain of entries; it is the default of Entry::next.
constexpr uint32_t kNoSlot = UINT32_MAX;
enum : uint8_t { kOtherAction = 0, kRec = 1, kDelete = 2 };

// A store time ("endtime", "pvrSetTime") as a local time; false when it cannot be read.
bool readStoreTime(std::string_view text, CQRTTime& out) {
    // sscanf needs a terminated text, which a string_view does not promise.
    const std::string copy(text);
    int y, mo, d, h, mi, s, zone;
    // All seven numbers must be there, so a time without its zone is refused. "%d" takes the sign
    // along: "+0100" is read as 100 and "-0500" as -500.
    if (std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d %d", &y, &mo, &d, &h, &mi, &s, &zone) != 7) return false;
    out = CQRTTime::GetLocalTimeFromOther(y, mo, d, h, mi, s, zone);
    return true;
}

}  // namespace

PvrxRecordDbRun::PvrxRecordDbRun() : path_(PvrxRecordDbPath()), store_(kPvrxXmlRoot, kPvrxXmlEntry) {}

PvrxRecordDbRun::~PvrxRecordDbRun() { Flush(); }

// Builds the index entry from the slot's attributes, then either leaves it in its place in the
// job's chain or appends it there. An edit made before this call must keep "jobId", since an entry
// already linked is not moved to another job's chain.
void PvrxRecordDbRun::indexSlot(size_t slot) {
    if (entries_.size() <= slot) entries_.resize(slot + 1);
    Entry e;
    e.live = store_.Live(slot);
    store_.Attributes(slot, [&e](std::string_view name, std::string_view value) {
        if (name == "jobId") {
            e.hasUid = true;
            e.uid.assign(value);
        } else if (name == "endtime") {
            e.endRead = readStoreTime(value, e.end);
        } else if (name == "jobAction") {
            e.action = value == "rec" ? kRec : value == "delete" ? kDelete : kOtherAction;
        } else if (name == kPvrxConfirmedAttribute) {
            e.confirmed = value == "0" ? 0 : 1;
        } else if (name == kPvrxSetTimeAttribute) {
            e.hasSetTimeAttribute = true;
            e.setTimeRead = readStoreTime(value, e.setTime);
        } else if (name == "preRoll" && !value.empty()) {
            e.hasPreRoll = true;
            e.preRoll = std::atoi(std::string(value).c_str());
        } else if (name == "postRoll" && !value.empty()) {
            e.hasPostRoll = true;
            e.postRoll = std::atoi(std::string(value).c_str());
        }
    });
    // Both are taken from the old index entry before it is overwritten. A removed or new slot
    // holds a default Entry, so it counts as not linked and is appended below.
    const uint32_t next = entries_[slot].next;
    const bool linked = entries_[slot].live && entries_[slot].hasUid;
    entries_[slot] = std::move(e);
    Entry& entry = entries_[slot];
    if (linked) {
        // Edited in place: it keeps its place among the job's entries.
        entry.next = next;
    } else if (entry.live && entry.hasUid) {
        // The job's first slot goes into the map; later ones are hung on the chain's end. With
        // slots 2, 5 and 9 of one job, firstOf_ holds 2 and the links run 2, 5, 9.
        auto placed = firstOf_.try_emplace(entry.uid, static_cast<uint32_t>(slot));
        if (!placed.second) {
            uint32_t last = placed.first->second;
            while (entries_[last].next != kNoSlot) last = entries_[last].next;
            entries_[last].next = static_cast<uint32_t>(slot);
        }
    }
    // The earliest end is only lowered here, and removing an entry does not raise it. It may
    // therefore be too early, which costs Add() a full pass that computes it anew, but it does not
    // hide an outdated entry.
    if (entry.live && entry.endRead && (!anyEnd_ || entry.end < earliestEnd_)) {
        anyEnd_ = true;
        earliestEnd_ = entry.end;
    }
}

void PvrxRecordDbRun::indexAll() {
    // The old links must go first: indexSlot() would otherwise take the slots for entries edited
    // in place and keep links of the former content.
    entries_.clear();
    firstOf_.clear();
    anyEnd_ = false;
    entries_.reserve(store_.Slots());
    firstOf_.reserve(store_.Slots());
    for (size_t slot = 0; slot < store_.Slots(); ++slot) indexSlot(slot);
}

// Unlinks the slot from its job's chain before clearing it, since the uid and the link are needed
// to find and close the gap.
void PvrxRecordDbRun::removeSlot(size_t slot) {
    Entry& e = entries_[slot];
    if (e.live && e.hasUid) {
        auto first = firstOf_.find(e.uid);
        if (first != firstOf_.end()) {
            if (first->second == slot) {
                // The job's only entry takes the job out of the map; otherwise the second entry
                // becomes the first.
                if (e.next == kNoSlot) firstOf_.erase(first);
                else first->second = e.next;
            } else {
                uint32_t at = first->second;
                while (entries_[at].next != kNoSlot && entries_[at].next != slot) at = entries_[at].next;
                if (entries_[at].next == slot) entries_[at].next = e.next;
            }
        }
    }
    // The slot stays in entries_ as a dead one, so the numbers of the other slots and the links to
    // them remain valid.
    e = Entry();
    store_.Remove(slot);
}

template <class Each>
void PvrxRecordDbRun::forEachOf(const std::string& uid, Each&& each) {
    auto it = firstOf_.find(uid);
    if (it == firstOf_.end()) return;
    for (uint32_t slot = it->second; slot != kNoSlot;) {
        // The next one first: `each` may change this one.
        const uint32_t next = entries_[slot].next;
        each(static_cast<size_t>(slot));
        slot = next;
    }
}

// Without a finished write nothing changes. Otherwise the stamp of our own write is remembered, so
// that read() does not take it for a foreign change; after a failure the next read() loads the
// file again.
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

// Must be called without docMutex_: the writer takes that mutex to get the text, and this waits
// for the writer. The failure mark is cleared, so each call reports on the time since the one
// before.
bool PvrxRecordDbRun::Flush() {
    if (behind_) behind_->Flush();
    collect();
    const bool written = !writeFailed_;
    writeFailed_ = false;
    return written;
}

bool PvrxRecordDbRun::read() {
    if (path_.empty()) return false;
    // The version of ours being written is what memory holds.
    if (valid_ && behind_ && behind_->Busy()) return store_.HasRoot();
    collect();
    // Versions of other runs of this process.
    PvrxWaitForWritesTo(path_, behind_.get());
    // Taken before loading: if the file is replaced in between, the remembered stamp is the older
    // one and the next read() loads again.
    const PvrxFileStamp now = PvrxStampOf(path_);
    if (valid_ && now == stamp_) return store_.HasRoot();
    // A file that cannot be loaded is no database; one without a root holds no entries.
    if (store_.Load(path_) != GuidexLoadResult::Loaded) store_.Clear();
    indexAll();
    stamp_ = now;
    valid_ = true;
    return store_.HasRoot();
}

// Called with docMutex_ held, after store and index were changed. When only planning, the changed
// store merely counts as valid, and no writer is created.
void PvrxRecordDbRun::save(bool durable, size_t bytes) {
    if (recordOnly_) {
        valid_ = true;
        return;
    }
    if (!behind_)
        behind_ = std::make_unique<PvrxWriteBehind>(path_, docMutex_, [this] { return store_.Text(); });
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
    if (!read()) {
        // Only planning: a damaged file stays where it is.
        if (recordOnly_) {
            store_.Clear();
            store_.AddRoot();
        } else {
            PvrxXmlLoadOrStart(store_, path_);
        }
        indexAll();
        // The store was started afresh and does not match a loaded file; save() makes it valid
        // once the entry is in. If Add() gives up before that, the next read() loads again.
        valid_ = false;
    }
    if (!store_.HasRoot()) return 1012;

    const std::string uid = fixed(job.uid, sizeof job.uid);
    const CQRTTime dayAgo = now - 86400;
    // The full pass is needed only when the earliest end lies more than 86400 seconds back. An
    // entry that ended exactly a day ago still stays.
    if (!(anyEnd_ && dayAgo > earliestEnd_)) {
        // No entry is outdated: only the job's own entries go.
        forEachOf(uid, [this](size_t slot) { removeSlot(slot); });
    } else {
        // The pass computes the earliest end anew from the entries that remain.
        anyEnd_ = false;
        for (size_t slot = 0; slot < entries_.size(); ++slot) {
            const Entry& e = entries_[slot];
            if (!e.live) continue;
            // The job's own entries go whatever their end time, as the new one appended below
            // replaces them.
            bool remove = e.hasUid && uid == e.uid;
            if (!remove && e.endRead && dayAgo > e.end) {
                GuidexLog(GUIDEX_LOG_INFO, "PVRX: Will remove outdated entry from record db...");
                remove = true;
            }
            if (remove) {
                removeSlot(slot);
            } else if (e.endRead && (!anyEnd_ || e.end < earliestEnd_)) {
                anyEnd_ = true;
                earliestEnd_ = e.end;
            }
        }
    }

    TiXmlElement entry(kPvrxXmlEntry);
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
    // The job's older entries are gone by now, so this one starts a new chain, and its end time
    // may lower earliestEnd_.
    indexSlot(store_.Append(entry));

    // A lost write would make the next run look for the job's timer again, so it is reported.
    save(true, bytes);
    return 0;
}

bool PvrxRecordDbRun::ReadRolls(PvrxJob& job) {
    std::lock_guard<std::mutex> doc(docMutex_);
    if (!read()) return false;
    bool found = false;
    forEachOf(fixed(job.uid, sizeof job.uid), [&](size_t slot) {
        // forEachOf() cannot be stopped early, so later entries are passed over: the first in file
        // order decides. A roll missing there leaves the job's own value as it was.
        if (found) return;
        const Entry& e = entries_[slot];
        if (e.hasPreRoll) job.preRoll = e.preRoll;
        if (e.hasPostRoll) job.postRoll = e.postRoll;
        found = true;
    });
    return found;
}

PvrxRecordDbFlags PvrxRecordDbRun::State(const PvrxJob& job) {
    std::lock_guard<std::mutex> doc(docMutex_);
    PvrxRecordDbFlags flags;
    if (!read()) return flags;
    const std::string action = fixed(job.action, sizeof job.action);
    const uint8_t wanted = action == "rec" ? kRec : action == "delete" ? kDelete : kOtherAction;
    // With several entries of one job the last in file order decides the confirmation and the set
    // time, while sameAction holds as soon as one of them matches.
    forEachOf(fixed(job.uid, sizeof job.uid), [&](size_t slot) {
        const Entry& e = entries_[slot];
        flags.inDb = true;
        // Entries of older files without the attribute count as confirmed.
        flags.confirmed = e.confirmed != 0;
        flags.hasSetTime = e.hasSetTimeAttribute && e.setTimeRead;
        flags.setTime = flags.hasSetTime ? e.setTime : CQRTTime();
        // Unlike actions share kOtherAction, so two of them being equal there would not prove the
        // same action; such jobs never get sameAction.
        if (wanted != kOtherAction && e.action == wanted) flags.sameAction = true;
    });
    return flags;
}

int PvrxRecordDbRun::Confirm(const PvrxJob& job) { return setConfirmed(job, true); }
int PvrxRecordDbRun::Unconfirm(const PvrxJob& job) { return setConfirmed(job, false); }

// The shared path of the in-place changes. The callback edits the store and returns true only if
// it did; the slot is then indexed again. A job without entries gives 0 and no write.
int PvrxRecordDbRun::editEntries(const PvrxJob& job, bool durable, size_t bytes,
                                  const std::function<bool(size_t slot)>& edit) {
    std::lock_guard<std::mutex> doc(docMutex_);
    if (path_.empty()) return 1008;
    if (!read()) return 1012;
    bool changed = false;
    forEachOf(fixed(job.uid, sizeof job.uid), [&](size_t slot) {
        if (!edit(slot)) return;
        indexSlot(slot);
        changed = true;
    });
    if (changed) save(durable, bytes);
    return 0;
}

int PvrxRecordDbRun::setConfirmed(const PvrxJob& job, bool confirmed) {
    // A lost confirmation costs the next run a look at the PVR; a lost unconfirmation would
    // leave a job without its timer, so that one is written soon.
    return editEntries(job, !confirmed, 4, [&](size_t slot) {
        // Entries of older files without the attribute count as confirmed already.
        const bool isConfirmed = entries_[slot].confirmed != 0;
        // Leaving an entry that already has the wanted state unchanged spares the save.
        if (isConfirmed == confirmed) return false;
        store_.SetAttribute(slot, kPvrxConfirmedAttribute, confirmed ? "1" : "0");
        return true;
    });
}

int PvrxRecordDbRun::StampSetTime(const PvrxJob& job, const CQRTTime& when) {
    // Lost, the next listing gives the time again.
    return editEntries(job, false, 40, [&](size_t slot) {
        const Entry& e = entries_[slot];
        if (e.confirmed != 0 || e.hasSetTimeAttribute) return false;
        store_.SetAttribute(slot, kPvrxSetTimeAttribute, PvrxStoreTimeText(when));
        return true;
    });
}

int PvrxRecordDbRun::Changed(const PvrxJob& job, const CQRTTime& when) {
    // Unlike the other edits this one has no condition: a confirmed entry becomes unconfirmed, and
    // an older set time is replaced.
    return editEntries(job, true, 40, [&](size_t slot) {
        store_.SetAttribute(slot, kPvrxConfirmedAttribute, "0");
        store_.SetAttribute(slot, kPvrxSetTimeAttribute, PvrxStoreTimeText(when));
        return true;
    });
}

long PvrxConfirmDelay() {
    const std::string text = QRTGetInstallSetting(kPvrxConfirmDelaySetting);
    char* end = nullptr;
    const long seconds = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "90" gives 90 and "0" gives 0, while "90s" and "4000" give
    // the default 60. Empty text needs its own test, because strtol then stops at the terminating
    // zero as after a good number.
    if (text.empty() || *end != '\0' || seconds < 0 || seconds > 3600) return kPvrxDefaultConfirmDelay;
    return seconds;
}

bool PvrxListingConfirms(const PvrxRecordDbFlags& entry, const CQRTTime& listedAt, long delay) {
    // With a delay of 60 and a timer set at 12:00:00, a listing of 12:00:59 does not confirm it
    // and one of 12:01:00 does. Without a readable set time no listing does.
    return entry.hasSetTime && listedAt - entry.setTime >= delay;
}

int PvrxRecordDbAdd(const PvrxJob& job, bool confirmed) {
    PvrxRecordDbRun run;
    const int rc = run.Add(job, confirmed);
    // A failed write outranks the result of Add(), which only says that the change was accepted in
    // memory.
    return run.Flush() ? rc : 1008;
}
bool PvrxRecordDbReadRolls(PvrxJob& job) { return PvrxRecordDbRun().ReadRolls(job); }
PvrxRecordDbFlags PvrxRecordDbState(const PvrxJob& job) { return PvrxRecordDbRun().State(job); }
int PvrxRecordDbConfirm(const PvrxJob& job) {
    PvrxRecordDbRun run;
    const int rc = run.Confirm(job);
    return run.Flush() ? rc : 1008;
}
