/*
 * Loads the extension's XML stores and takes file stamps. The two PvrxXmlLoadOrStart forms hand
 * back something that can be filled and saved even when the file was missing or damaged, while
 * PvrxXmlLoad leaves a failed load to its caller. A damaged file is renamed first, so that a later
 * save to the path does not replace it.
 */
#include "tray/pvr/PvrxXml.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "platform/Clock.h"
#include "sync/CQRTTime.h"
#include "sync/GuidexLogger.h"

namespace {

// Started anew, but what the file held stays beside it for whoever looks.
void keepDamaged(GuidexLoadResult result, const std::string& path) {
    if (result != GuidexLoadResult::Damaged) return;
    const std::string kept = path + ".damaged-" + CQRTTime(velk::ClockNow()).Format("%Y%m%d-%H%M%S");
    if (std::rename(path.c_str(), kept.c_str()) == 0)
        GuidexLog(GUIDEX_LOG_ERROR, "PVRX: Damaged file %s kept as %s", path.c_str(), kept.c_str());
}

}  // namespace

TiXmlElement* PvrxXmlLoadOrStart(TiXmlDocument& doc, const std::string& path) {
    const GuidexLoadResult result = GuidexXmlLoadDoc(doc, path);
    const bool loaded = result == GuidexLoadResult::Loaded;
    keepDamaged(result, path);
    if (!loaded) doc.Clear();  // a half-parsed file is started anew
    // Also reached by a file that loaded but has no root. Its own declaration is then kept, and
    // the loop prevents a second one.
    if (!doc.FirstChildElement()) {
        bool declared = false;
        for (TiXmlNode* n = doc.FirstChild(); n; n = n->NextSibling())
            if (n->ToDeclaration()) declared = true;
        if (!declared) doc.InsertEndChild(TiXmlDeclaration("1.0", "iso-8859-1", ""));
        doc.InsertEndChild(TiXmlElement(kPvrxXmlRoot));
    }
    return doc.FirstChildElement();
}

bool PvrxXmlLoadOrStart(GuidexXmlKeptStore& store, const std::string& path) {
    const GuidexLoadResult result = store.Load(path);
    keepDamaged(result, path);
    if (result != GuidexLoadResult::Loaded) store.Clear();
    store.AddRoot();
    return store.HasRoot();
}

TiXmlElement* PvrxXmlLoad(TiXmlDocument& doc, const std::string& path, bool& loaded) {
    loaded = !path.empty() && GuidexXmlLoadDoc(doc, path) == GuidexLoadResult::Loaded;
    return loaded ? doc.FirstChildElement() : nullptr;
}

PvrxFileStamp PvrxStampOf(const std::string& path) {
    PvrxFileStamp st;
    struct stat info;
    // A missing file gives the default stamp, so two stamps of a missing file compare equal.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return st;
    st.exists = true;
    st.inode = info.st_ino;
    st.size = info.st_size;
    // Widened before multiplying, so that nanoseconds fit: 2 s and 5 ns give 2000000005.
    st.mtimeNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return st;
}
