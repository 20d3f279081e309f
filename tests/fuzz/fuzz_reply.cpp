// A reply of the service through the row walk into its store: the rows counted for the
// cut check are the rows converted, a refused reply writes nothing, no NUL reaches a field, a written store loads back, and
// the same job reply merged a second time adds no entry.
#include <tinyxml.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>

#include "sync/StoreConvert.h"
#include "sync/XmlStore.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

int countEntries(const TiXmlDocument& doc) {
    const TiXmlElement* root = doc.RootElement();
    int n = 0;
    for (const TiXmlElement* e = root ? root->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) ++n;
    return n;
}

// Every stored row has its own non-empty uid, so merging by uid has one place for each.
bool distinctUids(const GuidexRows& rows) {
    std::set<std::string> seen;
    for (const GuidexRow& row : rows.elements) {
        if (row.empty()) continue;
        const std::string* uid = row.find("uid");
        if (!uid || uid->empty() || !seen.insert(*uid).second) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint32_t kTypes[] = {VELKCallTargetSystems, VELKCallChannelGuide, VELKCallJobs};
    const uint32_t type = kTypes[data[0] % 3];
    const char* reply = reinterpret_cast<const char*>(data) + 1;
    const size_t length = size - 1;
    const std::string input(reply, length);

    const GuidexRows rows = QRTRowsFromGuidexData(reply, length);
    const GuidexReplyCount count = QRTCountReplyRows(reply, length);
    VELK_FUZZ_CHECK(count.arrived == rows.elements.size(), velkfuzz::shown(input));
    for (const GuidexRow& row : rows.elements)
        for (const auto& column : row.columns) {
            VELK_FUZZ_CHECK(column.first.find('\0') == std::string::npos, velkfuzz::shown(input));
            VELK_FUZZ_CHECK(column.second.find('\0') == std::string::npos, velkfuzz::shown(input));
        }

    const std::string path = velkfuzz::file("store.xml");
    // The checked write stores a reply only when its rows are as many as it announced, and
    // writes nothing at all otherwise.
    unlink(path.c_str());
    std::string why;
    const int checked = QRTWriteCheckedXMLFileFromGuidexData(path.c_str(), reply, length, type, &why);
    if (checked == 1)
        VELK_FUZZ_CHECK(!count.announced || count.expected == rows.elements.size(), velkfuzz::shown(input));
    else
        VELK_FUZZ_CHECK(access(path.c_str(), F_OK) != 0, velkfuzz::shown(input) + "\nrefused: " + why);
    unlink(path.c_str());
    if (QRTWriteXMLFileFromGuidexData(path.c_str(), reply, length, type) != 1) return 0;

    TiXmlDocument doc;
    const bool loaded = doc.LoadFile(path.c_str()) && doc.RootElement();
    // The store writer keeps to the reader's XML name rule and well-formed texts.
    VELK_FUZZ_CHECK(loaded, velkfuzz::shown(input) + "\nstore:\n" + velkfuzz::shown(velkfuzz::read(path), 2000));
    if (!loaded) return 0;
    const std::string serial = QRTGetVersionFromXMLFile(path.c_str());
    if (rows.info.size() > 3) VELK_FUZZ_CHECK(serial == rows.info[1], velkfuzz::shown(input));

    if (type != VELKCallJobs || !distinctUids(rows)) return 0;
    const int first = countEntries(doc);
    VELK_FUZZ_CHECK(QRTWriteXMLFileFromGuidexData(path.c_str(), reply, length, type) == 1, velkfuzz::shown(input));
    TiXmlDocument again;
    const bool reloaded = again.LoadFile(path.c_str()) && again.RootElement();
    VELK_FUZZ_CHECK(reloaded, velkfuzz::shown(input));
    VELK_FUZZ_CHECK(countEntries(again) == first,
                    velkfuzz::shown(input) + "\nentries " + std::to_string(first) + " then " +
                        std::to_string(countEntries(again)));
    return 0;
}
