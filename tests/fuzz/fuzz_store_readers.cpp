// The readers of the stores on any file content: channel map, job records, targets,
// serial, the common store, and the removal of outdated jobs (which rewrites the store:
// what it saved loads back and a second pass removes nothing more). For every store the
// readers and the writer agree: both documents the readers use (the PVR extension's and the
// sync library's) hold the same entries with one value per attribute, a save writes exactly
// what they read (also from the merge's loader of the job store), and saving a loaded store
// again gives the same bytes.
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sync/Settings.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "sync/XmlStoreDoc.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/StoreShape.h"

namespace {

// Counted as the client reads a store; TinyXML's own parser would misread hostile files
// (and over-read them), so it is no judge here.
int countEntries(const std::string& path) {
    TiXmlDocument doc;
    if (GuidexXmlLoadDoc(doc, path) != GuidexLoadResult::Loaded || !doc.RootElement()) return -1;
    int n = 0;
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) ++n;
    return n;
}

bool terminatedWithin(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

std::string report(const std::string& content, const std::string& what, const velkfuzz::StoreShape& a,
                   const velkfuzz::StoreShape& b) {
    return velkfuzz::shown(content) + "\n" + what + ":\n" + velkfuzz::shown(a.text(), 2000) + "\nagainst:\n" +
           velkfuzz::shown(b.text(), 2000);
}

// What the readers take of the store at `path`, and what saves of it write.
void checkAgreement(const std::string& path, const std::string& content, bool jobStore) {
    using velkfuzz::StoreShape;
    const StoreShape tiny = velkfuzz::tinyShape(path);
    const StoreShape read = velkfuzz::pugiShape(path);
    VELK_FUZZ_CHECK(tiny == read, report(content, "PVR extension's document", tiny, read));
    if (!read.loaded) return;
    const std::string copy = path + ".saved";
    GuidexStoreDoc store;
    VELK_FUZZ_CHECK(GuidexXmlLoadStore(store, path) == GuidexLoadResult::Loaded, velkfuzz::shown(content));
    VELK_FUZZ_CHECK(GuidexXmlSaveStore(store, copy.c_str()), velkfuzz::shown(content));
    const std::string saved = velkfuzz::read(copy);
    const StoreShape back = velkfuzz::pugiShape(copy);
    VELK_FUZZ_CHECK(back == read, report(content, "saved\n" + velkfuzz::shown(saved, 2000), back, read));
    // Both writers write the same bytes, and a save of what was saved changes nothing.
    TiXmlDocument doc;
    VELK_FUZZ_CHECK(GuidexXmlLoadDoc(doc, path) == GuidexLoadResult::Loaded, velkfuzz::shown(content));
    VELK_FUZZ_CHECK(GuidexXmlSaveDoc(doc, copy.c_str()), velkfuzz::shown(content));
    VELK_FUZZ_CHECK(velkfuzz::read(copy) == saved,
                    velkfuzz::shown(content) + "\npugixml document:\n" + velkfuzz::shown(saved, 2000) +
                        "\nTinyXML document:\n" + velkfuzz::shown(velkfuzz::read(copy), 2000));
    VELK_FUZZ_CHECK(GuidexXmlLoadStore(store, copy) == GuidexLoadResult::Loaded, velkfuzz::shown(saved, 2000));
    VELK_FUZZ_CHECK(GuidexXmlSaveStore(store, copy.c_str()), velkfuzz::shown(content));
    VELK_FUZZ_CHECK(velkfuzz::read(copy) == saved,
                    velkfuzz::shown(content) + "\nsaved once:\n" + velkfuzz::shown(saved, 2000) + "\nsaved again:\n" +
                        velkfuzz::shown(velkfuzz::read(copy), 2000));
    if (!jobStore) return;
    // The merge's loader keeps entries as text: what it saves reads as the store did.
    GuidexStoreDoc merged;
    if (!GuidexXmlLoadStoreForMerge(merged, path)) return;
    VELK_FUZZ_CHECK(GuidexXmlSaveStore(merged, copy.c_str()), velkfuzz::shown(content));
    const std::string mergeSaved = velkfuzz::read(copy);
    const StoreShape mergeBack = velkfuzz::pugiShape(copy);
    VELK_FUZZ_CHECK(mergeBack == read, report(content, "saved from the merge's loader\n" + velkfuzz::shown(mergeSaved, 2000),
                                              mergeBack, read));
    // A store it saved may be of another shape for it (an empty root, written "<epg_data />").
    if (!GuidexXmlLoadStoreForMerge(merged, copy)) return;
    VELK_FUZZ_CHECK(GuidexXmlSaveStore(merged, copy.c_str()), velkfuzz::shown(content));
    VELK_FUZZ_CHECK(velkfuzz::read(copy) == mergeSaved,
                    velkfuzz::shown(content) + "\nsaved once:\n" + velkfuzz::shown(mergeSaved, 2000) + "\nsaved again:\n" +
                        velkfuzz::shown(velkfuzz::read(copy), 2000));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const std::string folder = [] {
        velkfuzz::root();
        const std::string f = QRTGetDataFolder().empty() ? velkfuzz::file("data") : QRTGetDataFolder();
        mkdir(f.c_str(), 0770);
        return f;
    }();
    const uint32_t type = data[0] % 4;
    velkfuzz::removeDamagedCopies(folder);

    if (type == 0) {
        const std::string path = QRTGetDataPathForType(VELKCallChannelGuide, folder);
        velkfuzz::write(path, content);
        checkAgreement(path, content, false);
        QRTChannelMap channels;
        QRTGetChannelsFromXMLPath(path, channels);
        size_t listed = 0;
        for (const auto& country : channels.countries()) {
            const auto* list = channels.channelsOf(country.first);
            VELK_FUZZ_CHECK(list != nullptr, velkfuzz::shown(content));
            listed += list->size();
        }
        VELK_FUZZ_CHECK(listed == channels.channelCount(), velkfuzz::shown(content));
        for (const auto& country : channels.countries())
            for (const auto& c : *channels.channelsOf(country.first)) {
                VELKChannel record;
                if (GuidexGetChannelFromMap(channels, c.id, record)) {
                    VELK_FUZZ_CHECK(terminatedWithin(record.sname, sizeof record.sname), velkfuzz::shown(content));
                    VELK_FUZZ_CHECK(terminatedWithin(record.id, sizeof record.id), velkfuzz::shown(content));
                }
            }
    } else if (type == 1) {
        const std::string path = QRTGetDataPathForType(VELKCallJobs, folder);
        velkfuzz::write(path, content);
        checkAgreement(path, content, true);
        TiXmlDocument doc;
        QRTChannelMap channels;
        channels.add("de", QRTChannelProps{"ARD", "de", "tv", "1"});
        if (GuidexXmlLoadDoc(doc, path) == GuidexLoadResult::Loaded && doc.RootElement()) {
            for (const TiXmlNode* n = doc.RootElement()->FirstChild(); n; n = n->NextSibling()) {
                VELKProgramme p;
                GuidexGetProgrammeFromXMLNode(n, p, channels);
                VELK_FUZZ_CHECK(terminatedWithin(p.uid, sizeof p.uid), velkfuzz::shown(content));
                VELK_FUZZ_CHECK(terminatedWithin(p.title, sizeof p.title), velkfuzz::shown(content));
                VELK_FUZZ_CHECK(terminatedWithin(p.description, sizeof p.description), velkfuzz::shown(content));
            }
        }
        const int before = countEntries(path);
        GuidexXmlCheckCheckForInvalidJobs(path.c_str(), "endtime");
        const int after = countEntries(path);
        if (before >= 0) {
            // Every save writes a declaration that loads back.
            VELK_FUZZ_CHECK(after >= 0, velkfuzz::shown(content) + "\nsaved:\n" + velkfuzz::shown(velkfuzz::read(path), 2000));
            VELK_FUZZ_CHECK(after <= before, velkfuzz::shown(content));
            if (after >= 0) {
                GuidexXmlCheckCheckForInvalidJobs(path.c_str(), "endtime");
                VELK_FUZZ_CHECK(countEntries(path) == after, velkfuzz::shown(content));
            }
        }
    } else if (type == 2) {
        const std::string path = QRTGetDataPathForType(VELKCallTargetSystems, folder);
        velkfuzz::write(path, content);
        checkAgreement(path, content, false);
        std::vector<std::string> targets;
        QRTGetTargetsFromXMLFile(targets);
        const std::string serial = QRTGetVersionFromXMLFile(path.c_str());
        (void)QRTGetDWORDVersionFromXMLFile(path.c_str());
        (void)serial;
    } else {
        velkfuzz::write(folder + "/common.xml", content);
        checkAgreement(folder + "/common.xml", content, false);
        std::string value;
        GuidexValueFromCommonDB("lastSyncTime", value);
        uint32_t records = 0, deletes = 0;
        GuidexXmlGetJobCount(records, deletes);
        // Setting a value works on whatever the file held, and the saved file reads again.
        if (GuidexUpdateCommonDB("lastSyncTime", "12:00:00 18.12.2026") == 0) {
            std::string back;
            const GuidexError read = GuidexValueFromCommonDB("lastSyncTime", back);
            // The re-saved file keeps a declaration that loads back.
            VELK_FUZZ_CHECK(read == 0 && !back.empty(), velkfuzz::shown(content));
        }
    }
    return 0;
}
