/*
 * Links the names of two channel lists by comparing character counts. One walker reads the XML
 * channel file and hands its captions to a visitor, which either builds the table of fingerprints
 * or looks for a channel number. Lookups score a query fingerprint against the table's entries and
 * keep the key whose score lies nearest to 1. The resulting pairs go to a quoted two-column text
 * file, which can be read back into a map.
 */
#include "sync/LocalChannelLookup.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>

#include <tinyxml.h>

#include "sync/FileHelpers.h"
#include "sync/XmlStore.h"

const char* const kQRTNoChannelMatch = "no match";

namespace {

constexpr double kSimilarityThreshold = 0.4;

// Calls `visit(entry, name)` for every "ch" of the file whose "caption" has a first child
// node; false when the file does not load or has no root element.
bool walkChannelFile(const std::string& path,
                     const std::function<bool(const TiXmlNode&, const std::string&)>& visit) {
    TiXmlDocument doc;
    if (GuidexXmlLoadDoc(doc, path) != GuidexLoadResult::Loaded) return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root) return false;
    for (const TiXmlNode* ch = root->IterateChildren("ch", nullptr); ch;
         ch = root->IterateChildren("ch", ch)) {
        const TiXmlNode* caption = ch->FirstChild("caption");
        if (!caption) continue;
        const TiXmlNode* text = caption->FirstChild();
        if (!text) continue;
        const char* value = text->Value();
        // A visitor that returns false ends the walk early, yet the function still returns true:
        // stopping is not a failure to read.
        if (!visit(*ch, value ? value : "")) break;
    }
    return true;
}

}  // namespace

std::unique_ptr<QRTChannelLookupMap> BuildKeruChannelLookupTable(const std::string& path) {
    std::unique_ptr<QRTChannelLookupMap> table(new (std::nothrow) QRTChannelLookupMap);
    if (!table) return nullptr;
    try {
        walkChannelFile(path, [&](const TiXmlNode&, const std::string& name) {
            CalcChannel(name, table.get());
            return true;
        });
    } catch (const std::bad_alloc&) {
        // A partly filled table is dropped, so the caller gets either the finished walk or null.
        table.reset();
    }
    return table;
}

// The score is a dot product with penalties, divided by both vector lengths. With query counts 2,
// 1 and candidate counts 1, 0, a is 2*1 - 1*1 = 1, b is 5 and c is 1, so s is 1/sqrt(5), about
// 0.447, which just passes the threshold.
double CalcChannelSimilarity(const QRTChannelCounts& query, const QRTChannelCounts& candidate) {
    double a = 0, b = 0, c = 0;
    for (int i = 0; i < kQRTFingerprintSize; ++i) {
        const double q = query[i], k = candidate[i];
        b += q * q;
        c += k * k;
        if (query[i] == 0) continue;
        if (candidate[i] == 0)
            a -= q * q;
        else if (query[i] >= candidate[i])
            a += q * k;
    }
    const double bc = b * c;
    // A fingerprint of zeros makes the product 0, and returning here avoids dividing by zero.
    if (bc == 0) return 0;
    const double s = a / std::sqrt(bc);
    return s > kSimilarityThreshold ? s : 0;
}

std::string FindClosestChannel(const QRTChannelCounts& query, const QRTChannelLookupMap* local) {
    std::string answer = kQRTNoChannelMatch;
    if (!local) return answer;
    double best = 0;
    for (const auto& [key, entry] : *local) {
        const double x = CalcChannelSimilarity(query, entry.counts);
        // With best at 0 the distance to beat is 1. An entry scored 0 is exactly that far away, so
        // the strict comparison leaves "no match" in place.
        if (std::fabs(1 - x) < std::fabs(1 - best)) {
            best = x;
            answer = key;
        }
    }
    return answer;
}

std::string GetLocalChannelForVELKChannel(const std::string& name, const QRTChannelLookupMap* local) {
    return FindClosestChannel(QRTCountChannelCharacters(name), local);
}

int GetChannelPosForLocalChannel(const std::string& name, const std::string& path) {
    int position = -1;
    walkChannelFile(path, [&](const TiXmlNode& ch, const std::string& caption) {
        if (caption != name) return true;
        const TiXmlNode* channel = ch.FirstChild("channel");
        const TiXmlNode* number = channel ? channel->FirstChild() : nullptr;
        if (!number) return true;  // the next entry of that name may have one
        // atoi gives 0 for text that does not begin with a number, so such an entry ends the
        // search with 0, not -1.
        position = std::atoi(number->Value());
        return false;
    });
    return position;
}

bool CreateChannelLookupTable(const QRTChannelLookupMap* service, const QRTChannelLookupMap* local,
                              const std::string& path) {
    if (!service || !local) return false;
    HANDLE file = QRTOpenFileForWriting(path.c_str());
    if (file == INVALID_HANDLE_VALUE) return false;
    for (const auto& entry : *service) {
        const std::string& name = entry.second.name;
        // A name without a counterpart still gets its line, with "no match" as the second field,
        // and a reader of the file receives that text as the local name.
        std::string line = "\"" + name + "\",\"" + GetLocalChannelForVELKChannel(name, local) + "\"\r\n";
        QRTWriteFileData(file, line.data(), static_cast<uint32_t>(line.size()));
    }
    QRTCloseFile(file);
    return true;
}

std::unique_ptr<QRTStringMap> GetVELK2KeruLookupTable(const std::string& path) {
    CFile file;
    if (!QRTOpenFileForReading(path.c_str(), file)) return nullptr;
    std::unique_ptr<QRTStringMap> table(new (std::nothrow) QRTStringMap);
    if (table) {
        try {
            CStringParser parser;
            for (std::string line = QRTReadLineFromFile(file); !line.empty();
                 line = QRTReadLineFromFile(file)) {
                if (parser.Parse(line, kCommaOptions) == 2) (*table)[parser.GetAt(0)] = parser.GetAt(1);
            }
        } catch (const std::bad_alloc&) {
            table.reset();
        }
    }
    // Also reached when memory runs out, because bad_alloc is caught above, so the file is closed
    // before null is returned.
    QRTCloseFile(file);
    return table;
}

void DeleteVELK2KeruLookupTable(std::unique_ptr<QRTStringMap>& table) {
    if (!table) return;
    table->clear();
    table.reset();
}
