/*
 * Keeps at most two record databases side by side, the current one and one set aside, each with a
 * small text file naming its PVR. A run calls PvrxTakeRecordDbFor, which compares the stored name
 * with the PVR in use and renames files when they differ. Everything happens by rename within one
 * directory, so an entry's content is never read or changed here.
 */
#include "tray/pvr/PvrxRecordDbOwner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "platform/Files.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"
#include "tray/pvr/PvrxJobDB.h"

namespace {

std::string ownerOf(const std::string& file) {
    std::string text;
    // An unreadable file gives the same empty name as one holding only line breaks; the caller
    // takes both as "no owner".
    if (!VelkReadWholeFile(file, &text)) return std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool writeOwner(const std::string& file, const std::string& pvr) {
    const std::string text = pvr + "\n";
    return VelkWriteFileAtomic(file, text.data(), text.size());
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// rename(2), where a missing source is nothing to do.
bool move(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT) return true;
    GuidexLog(GUIDEX_LOG_ERROR, "PVRX JOB DB: %s could not be moved to %s (%s)!", from.c_str(), to.c_str(),
              std::strerror(errno));
    return false;
}

}  // namespace

bool PvrxTakeRecordDbFor(const std::string& pvr) {
    const std::string db = PvrxRecordDbPath();
    if (db.empty()) return false;
    const std::string dir = VelkDirName(db) + "/";
    const std::string owner = dir + kPvrxRecordDbOwnerFile;
    const std::string was = ownerOf(owner);
    if (was == pvr) return true;
    // With no database there is nothing to set aside, so only the name changes and an older
    // set-aside file stays in place.
    if (was.empty() || !exists(db)) return writeOwner(owner, pvr);

    const std::string previous = dir + kPvrxPreviousRecordDbFile;
    const std::string previousOwner = dir + kPvrxPreviousRecordDbOwnerFile;
    // Decided before any move. When neither name matches, the rename replaces the set-aside file,
    // so going from A to B to C keeps B's entries and drops A's.
    const bool swapBack = ownerOf(previousOwner) == pvr;
    const std::string spare = dir + "seJobDB.swap.xml";
    // Set aside first, so that a failure half-way leaves the new PVR without entries rather
    // than with the old one's.
    if (!move(db, swapBack ? spare : previous)) return false;
    if (swapBack && (!move(previous, db) || !move(spare, previous))) return false;
    // The current owner is written last: until then the file still names the old PVR, and the next
    // run does not take the change as finished.
    if (!writeOwner(previousOwner, was) || !writeOwner(owner, pvr)) return false;
    VelkFsyncDir(VelkDirName(db));
    if (swapBack)
        GuidexLog(GUIDEX_LOG_INFO, "PVRX JOB DB: The PVR changed from %s back to %s: its own record database is used again, "
                  "the one of %s is kept as %s.", was.c_str(), pvr.c_str(), was.c_str(), kPvrxPreviousRecordDbFile);
    else
        GuidexLog(GUIDEX_LOG_INFO, "PVRX JOB DB: The PVR changed from %s to %s: the record database of %s is kept as %s, "
                  "every due job is programmed on %s.", was.c_str(), pvr.c_str(), was.c_str(),
                  kPvrxPreviousRecordDbFile, pvr.c_str());
    return true;
}
