// The record database "seJobDB.xml" of any content: both documents the readers use hold the
// same entries; a job's state and rolls are what they were after another job's entry was
// written (unless the write's clean-up removed its entries); what the write saved is what a
// save of the loaded file writes again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sync/CQRTTime.h"
#include "sync/Settings.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/StoreShape.h"
#include "tray/pvr/PvrxJobDB.h"

namespace {

PvrxJob jobOf(const std::string& uid, const char* action, time_t start) {
    PvrxJob job;
    job.startTime = CQRTTime(start);
    job.endTime = CQRTTime(start + 3600);
    std::strncpy(job.uid, uid.c_str(), sizeof job.uid - 1);
    std::strncpy(job.action, action, sizeof job.action - 1);
    std::strncpy(job.title, "Fuzz", sizeof job.title - 1);
    job.preRoll = 11;
    job.postRoll = 22;
    return job;
}

struct Answers {
    bool inDb = false, sameRec = false, sameDelete = false, rolls = false;
    int32_t preRoll = 0, postRoll = 0;
    bool operator==(const Answers& o) const {
        return inDb == o.inDb && sameRec == o.sameRec && sameDelete == o.sameDelete && rolls == o.rolls &&
               preRoll == o.preRoll && postRoll == o.postRoll;
    }
    std::string text() const {
        return "inDb " + std::to_string(inDb) + " rec " + std::to_string(sameRec) + " delete " + std::to_string(sameDelete) +
               " rolls " + std::to_string(rolls) + " " + std::to_string(preRoll) + "/" + std::to_string(postRoll);
    }
};

Answers answersFor(const std::string& uid, time_t now) {
    Answers a;
    const PvrxRecordDbFlags rec = PvrxRecordDbState(jobOf(uid, "rec", now));
    a.inDb = rec.inDb;
    a.sameRec = rec.sameAction;
    a.sameDelete = PvrxRecordDbState(jobOf(uid, "delete", now)).sameAction;
    PvrxJob job = jobOf(uid, "rec", now);
    a.rolls = PvrxRecordDbReadRolls(job);
    a.preRoll = job.preRoll;
    a.postRoll = job.postRoll;
    return a;
}

// False when the write's clean-up may remove an entry of the job (its end more than a day ago,
// with two hours to spare, or a time off the calendar).
bool surelyKept(const char* endtime, const CQRTTime& now) {
    if (!endtime) return true;
    int y, mo, d, h, mi, s, zone;
    if (std::sscanf(endtime, "%d-%d-%d %d:%d:%d %d", &y, &mo, &d, &h, &mi, &s, &zone) != 7) return true;
    const CQRTTime end = CQRTTime::GetLocalTimeFromOther(y, mo, d, h, mi, s, zone);
    return end != CQRTTime() && end.GetTime() > now.GetTime() - 86400 + 7200;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        velkfuzz::root();
        mkdir(QRTGetDataFolder().c_str(), 0770);
        return PvrxRecordDbPath();
    }();
    static velk::ManualClock clock(1768474800);  // 2026-01-15 11:00 UTC
    static velk::ScopedClock scoped(clock);
    const std::string content(reinterpret_cast<const char*>(data), size);
    velkfuzz::removeDamagedCopies(QRTGetDataFolder());
    velkfuzz::write(path, content);
    const time_t now = velk::ClockNow();

    const velkfuzz::StoreShape tiny = velkfuzz::tinyShape(path);
    const velkfuzz::StoreShape read = velkfuzz::pugiShape(path);
    VELK_FUZZ_CHECK(tiny == read, velkfuzz::shown(content) + "\nPVR extension's document:\n" +
                                      velkfuzz::shown(tiny.text(), 2000) + "\nsync library's:\n" +
                                      velkfuzz::shown(read.text(), 2000));

    // The jobs the file names, and whether the write below may remove any of their entries.
    std::map<std::string, bool> jobs;
    {
        TiXmlDocument doc;
        if (GuidexXmlLoadDoc(doc, path) == GuidexLoadResult::Loaded && doc.RootElement())
            for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e && jobs.size() < 8;
                 e = e->NextSiblingElement())
                if (const char* id = e->Attribute("jobId")) {
                    auto placed = jobs.emplace(id, true);
                    placed.first->second = placed.first->second && surelyKept(e->Attribute("endtime"), CQRTTime(now));
                }
    }
    std::map<std::string, Answers> before;
    for (const auto& job : jobs)
        if (job.second && job.first.size() <= 20) before[job.first] = answersFor(job.first, now);

    const std::string added = "fuzz-added-job";
    if (jobs.count(added)) return 0;
    if (PvrxRecordDbAdd(jobOf(added, "rec", now + 7200)) != 0) return 0;
    const std::string saved = velkfuzz::read(path);
    for (const auto& job : before) {
        const Answers after = answersFor(job.first, now);
        VELK_FUZZ_CHECK(after == job.second, velkfuzz::shown(content) + "\njob " + velkfuzz::shown(job.first) +
                                                 "\nbefore: " + job.second.text() + "\nafter:  " + after.text() +
                                                 "\nsaved:\n" + velkfuzz::shown(saved, 2000));
    }
    const Answers own = answersFor(added, now);
    VELK_FUZZ_CHECK(own.inDb && own.sameRec && own.rolls && own.preRoll == 11 && own.postRoll == 22,
                    velkfuzz::shown(content) + "\n" + own.text() + "\nsaved:\n" + velkfuzz::shown(saved, 2000));
    // What the write saved is what a save of the file as loaded writes.
    TiXmlDocument doc;
    VELK_FUZZ_CHECK(GuidexXmlLoadDoc(doc, path) == GuidexLoadResult::Loaded, velkfuzz::shown(saved, 2000));
    const std::string copy = path + ".saved";
    VELK_FUZZ_CHECK(GuidexXmlSaveDoc(doc, copy.c_str()), velkfuzz::shown(content));
    VELK_FUZZ_CHECK(velkfuzz::read(copy) == saved, velkfuzz::shown(content) + "\nsaved:\n" + velkfuzz::shown(saved, 2000) +
                                                       "\nsaved again:\n" + velkfuzz::shown(velkfuzz::read(copy), 2000));
    return 0;
}
