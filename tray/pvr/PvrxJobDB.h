#pragma once
// The record database "seJobDB.xml" in the data folder: one entry per web job the processor
// has finished with (added, deleted, deleted by hand, outdated), so later runs know what was
// done; each run checks the entries of due jobs against the PVR's listing (PvrxReconcile.h).
// Writing an entry also drops entries of jobs that ended more than a day ago.
// Each operation loads the file itself; only the processor's thread uses it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include <utility>

#include "sync/XmlKeptStore.h"
#include "tray/pvr/PvrxRules.h"
#include "tray/pvr/PvrxWriteBehind.h"
#include "tray/pvr/PvrxXml.h"

inline constexpr const char* kPvrxJobDbFile = "seJobDB.xml";

struct PvrxRecordDbFlags {
    bool inDb = false;        // an entry with the job's uid exists
    bool sameAction = false;  // such an entry has the job's present action
    // The PVR can no longer lose what this client did to the entry's timer: a listing taken at
    // least PvrxConfirmDelay() after the change showed it (PvrxListingConfirms). Entries of
    // older files (without "pvrConfirmed") count as confirmed.
    bool confirmed = false;
    // When this client last set ("rec") or deleted ("delete") the entry's timer; only on
    // entries written since "pvrSetTime" exists.
    bool hasSetTime = false;
    CQRTTime setTime;
};

// Attributes added after the original ones (files without them stay readable, and older
// readers pass them over):
// "pvrConfirmed": "0" while what this client did to the entry's timer (set it, or deleted it)
// may still be lost by the PVR, "1" once a listing taken long enough after it showed the
// timer there (or gone); see PvrxListingConfirms.
inline constexpr const char* kPvrxConfirmedAttribute = "pvrConfirmed";
// "pvrSetTime": when that was done, a store time like "endtime".
inline constexpr const char* kPvrxSetTimeAttribute = "pvrSetTime";

// Installation setting "pvrConfirmDelay": seconds after a change of a timer from which on a
// listing that shows the change confirms it. A VDR writes its timers.conf about 2 seconds after
// a change (and not when it ends), so a listing taken earlier may show a timer that a restart
// loses. Default 60, read as 0 to 3600; anything else gives the default.
inline constexpr const char* kPvrxConfirmDelaySetting = "pvrConfirmDelay";
constexpr long kPvrxDefaultConfirmDelay = 60;
long PvrxConfirmDelay();
// True when a listing taken at listedAt confirms the entry's last change: it was made at a known
// time at least `delay` seconds before.
bool PvrxListingConfirms(const PvrxRecordDbFlags& entry, const CQRTTime& listedAt, long delay);

// Path of the file; empty when the data folder is unknown.
std::string PvrxRecordDbPath();
// Writes the job's entry (replacing an older one of the same uid, at the end). 0 written;
// 1008 no data folder or the file could not be saved; 1012 no root element.
// confirmed false: the job's timer was just set (or deleted); the entry gets "pvrSetTime" now
// and waits for a listing that confirms it.
int PvrxRecordDbAdd(const PvrxJob& job, bool confirmed = true);
// Marks the job's entry confirmed in place (order and other attributes kept). 0 written or
// nothing to do; 1008 / 1012 as above.
int PvrxRecordDbConfirm(const PvrxJob& job);
// The rolls the job was programmed with; true when the job has an entry.
bool PvrxRecordDbReadRolls(PvrxJob& job);
PvrxRecordDbFlags PvrxRecordDbState(const PvrxJob& job);

// The record database of one processor run: read once, and read again whenever the file
// changed since (a run started inside the channel dialog's modal loop writes it too). Changes
// are written behind the run (PvrxWriteBehind): the file is replaced while the run goes on to
// the PVR, a few times a second at most, each write holding every change before it, and the
// object's end writes the last. Confirmations are bookkeeping: they go with the next entry
// written or the end, so a run that only confirms saves once. A kill loses at most the changes
// since the last write; the timers they were about are found as the jobs' own by the next run
// (and an unconfirmed entry is looked at again). The free functions above are one-call uses
// of it, which wait for their write. The database is held as its entries' saved texts with an
// index of what the run asks of them, not as a document: a long one costs about its file.
class PvrxRecordDbRun {
public:
    PvrxRecordDbRun();
    // Writes what is not written yet.
    ~PvrxRecordDbRun();
    PvrxRecordDbRun(const PvrxRecordDbRun&) = delete;
    PvrxRecordDbRun& operator=(const PvrxRecordDbRun&) = delete;
    PvrxRecordDbFlags State(const PvrxJob& job);
    bool ReadRolls(PvrxJob& job);
    // 0 changed and being written (Flush tells whether it was); 1008 / 1012 as above.
    int Add(const PvrxJob& job, bool confirmed = true);
    int Confirm(const PvrxJob& job);
    // Marks the job's entry unconfirmed (its timer is known to be gone), so that the next run
    // sets it again. 0 written or no entry; 1008 / 1012 as above.
    int Unconfirm(const PvrxJob& job);
    // The job's timer was set again just now (moved for another job): its entry waits for its
    // confirmation again, from `when` on. 0 written or no entry.
    int Changed(const PvrxJob& job, const CQRTTime& when);
    // Gives an unconfirmed entry without "pvrSetTime" (written before it existed) the time
    // `when`, from which on its confirmation is counted. 0 written or nothing to do.
    int StampSetTime(const PvrxJob& job, const CQRTTime& when);
    // Writes the changes not written yet and waits for them; false when a change since the
    // last Flush could not be written.
    bool Flush();
    // From now on changes stay in memory: nothing is written (a run that only plans).
    void RecordOnly() { recordOnly_ = true; }

private:
    // What the processor asks of one entry, read once from its attributes.
    struct Entry {
        bool live = false;
        bool hasUid = false;
        std::string uid;  // "jobId"
        uint8_t action = 0;  // kOtherAction, kRec or kDelete: "jobAction" exactly "rec" / "delete"
        int8_t confirmed = -1;  // "pvrConfirmed": -1 none, 0 "0", 1 anything else
        bool hasSetTimeAttribute = false;
        bool setTimeRead = false;  // "pvrSetTime" readable as a store time
        CQRTTime setTime;
        bool endRead = false;  // "endtime" readable as a store time
        CQRTTime end;
        bool hasPreRoll = false, hasPostRoll = false;  // present and not empty
        int32_t preRoll = 0, postRoll = 0;
        uint32_t next = UINT32_MAX;  // the job's next entry in file order
    };

    int setConfirmed(const PvrxJob& job, bool confirmed);
    // Edits every entry of the job (edit says whether it changed one) and saves when any
    // changed. 0, or 1008 / 1012 as above.
    int editEntries(const PvrxJob& job, bool durable, size_t bytes, const std::function<bool(size_t slot)>& edit);
    // Whether the store as it stands has a root (the file is read first when it changed).
    bool read();
    // The store as it stands (changed by about `bytes`) is the newest version for the
    // writer behind the run; durable: it is written within the pace, else with the next
    // durable change or the end.
    void save(bool durable, size_t bytes);
    // The index of the store as loaded or started.
    void indexAll();
    // Reads the entry at `slot` anew and puts it into the index (at its job's end).
    void indexSlot(size_t slot);
    void removeSlot(size_t slot);
    // The slots of one job's entries, in file order.
    template <class Each>
    void forEachOf(const std::string& uid, Each&& each);

    std::string path_;
    // Held while the store changes here, and by the writer while it takes its text.
    std::mutex docMutex_;
    GuidexXmlKeptStore store_;
    bool valid_ = false;  // store_ holds the file as of stamp_
    PvrxFileStamp stamp_;
    std::unique_ptr<PvrxWriteBehind> behind_;  // from the first save on
    bool writeFailed_ = false;  // since the last Flush
    bool recordOnly_ = false;
    // Takes what became of the version written last, when it is done.
    void collect();
    std::vector<Entry> entries_;  // by slot
    std::unordered_map<std::string, uint32_t> firstOf_;  // a job's first entry
    bool anyEnd_ = false;  // earliestEnd_: the earliest readable "endtime" of all entries
    CQRTTime earliestEnd_;
};

// Store time of a programme time: "%Y-%m-%d %H:%M:%S" and the zone of that very time as
// "+%04d" (east of UTC) or "%05d".
std::string PvrxStoreTimeText(const CQRTTime& when);
