// A jobs reply merged into a job store of any content (the input: the store's bytes, a NUL
// byte, the reply). The same reply merged a second time adds nothing: not when the second
// merge starts from the document the first one kept in this process (the tray program and
// --headless keep it), and not when it reads the file afresh as another process would; both
// ways leave the same entries.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "sync/StoreConvert.h"
#include "sync/XmlStore.h"
#include "sync/XmlStoreCache.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/StoreShape.h"

namespace {

// How many entries each uid has, as the readers see the store.
std::map<std::string, int> uidCounts(const std::string& path, bool& loaded) {
    std::map<std::string, int> counts;
    TiXmlDocument doc;
    loaded = GuidexXmlLoadDoc(doc, path) == GuidexLoadResult::Loaded && doc.RootElement();
    if (!loaded) return counts;
    // Rows without a uid are new entries whenever they come: merged by nothing but the uid.
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        if (const char* uid = e->Attribute("uid")) ++counts[uid];
    return counts;
}

std::string shownCounts(const std::map<std::string, int>& counts) {
    std::string t;
    for (const auto& c : counts) t += velkfuzz::shown(c.first, 60) + " x" + std::to_string(c.second) + "\n";
    return t;
}

// Merges the reply into a store holding `stored` twice; the counts after each merge.
struct Merged {
    bool ok = false;
    std::map<std::string, int> first, second;
    std::string afterFirst, afterSecond;
};

Merged mergeTwice(const std::string& path, const std::string& stored, const std::string& reply, bool sameProcess) {
    Merged m;
    GuidexXmlDropKeptDoc();
    velkfuzz::removeDamagedCopies(velkfuzz::root());
    velkfuzz::write(path, stored);
    for (int pass = 0; pass < 2; ++pass) {
        // A sync run reads the store's serial first; that keeps the document for the merge.
        GuidexXmlSerialForMerge(path.c_str());
        if (QRTWriteXMLFileFromGuidexData(path.c_str(), reply.data(), reply.size(), VELKCallJobs) != 1) return m;
        if (!sameProcess) GuidexXmlDropKeptDoc();
        bool loaded = false;
        (pass == 0 ? m.first : m.second) = uidCounts(path, loaded);
        (pass == 0 ? m.afterFirst : m.afterSecond) = velkfuzz::read(path);
        if (!loaded) return m;
    }
    m.ok = true;
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    if (cut == std::string::npos) return 0;
    const std::string stored = input.substr(0, cut);
    const std::string reply = input.substr(cut + 1);
    const std::string path = velkfuzz::file("jobs.xml");

    const Merged within = mergeTwice(path, stored, reply, true);
    const Merged across = mergeTwice(path, stored, reply, false);
    GuidexXmlDropKeptDoc();
    VELK_FUZZ_CHECK(within.ok == across.ok, velkfuzz::shown(input));
    if (!within.ok) return 0;
    VELK_FUZZ_CHECK(within.second == within.first,
                    velkfuzz::shown(input) + "\nafter one merge:\n" + shownCounts(within.first) + "after two:\n" +
                        shownCounts(within.second) + "store:\n" + velkfuzz::shown(within.afterSecond, 2000));
    VELK_FUZZ_CHECK(across.second == across.first,
                    velkfuzz::shown(input) + "\nafter one merge:\n" + shownCounts(across.first) + "after two:\n" +
                        shownCounts(across.second) + "store:\n" + velkfuzz::shown(across.afterSecond, 2000));
    VELK_FUZZ_CHECK(within.first == across.first,
                    velkfuzz::shown(input) + "\nin one process:\n" + shownCounts(within.first) + "across:\n" +
                        shownCounts(across.first));
    return 0;
}
