// A reply cut into rows keyed by column name.
#include "sync/StoreConvert.h"

#include <cstring>
#include <functional>
#include <string_view>

#include "sync/CStringParser.h"
#include "sync/XmlStore.h"
#include "sync/XmlStoreWriter.h"

namespace {

// Walks the kept lines of a reply: the header line and the column names go into `heads`,
// every data line is handed to `onRow` in a row object that is reused from line to line.
void walkReply(const char* data, size_t size, GuidexRows& heads, const std::function<void(const GuidexRow&)>& onRow) {
    if (!data) return;
    // The reply is text: it ends at its first NUL byte.
    const std::string_view all(data, strnlen(data, size));

    // For each position of the column-name line, where its column sits in a row; a name that
    // appears twice keeps its first place and takes the later field, as a map would.
    std::vector<size_t> slotOf;
    size_t slots = 0;
    GuidexRow row;
    const GuidexRow emptyRow;

    QRTStringArray fields;  // reused from line to line
    size_t pos = 0;
    for (;;) {
        size_t end = all.find("\r\n", pos);
        if (end == std::string_view::npos) break;
        std::string_view line = all.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty()) continue;
        if (QRTStringSplitInto(line, ',', fields) < 2) continue;
        if (!heads.hasInfo) {
            heads.hasInfo = true;
            heads.info = std::move(fields);
            continue;
        }
        if (!heads.hasHeader) {
            heads.hasHeader = true;
            heads.header = std::move(fields);
            slotOf.resize(heads.header.size());
            for (size_t i = 0; i < heads.header.size(); ++i) {
                size_t first = i;
                for (size_t j = 0; j < i; ++j)
                    if (heads.header[j] == heads.header[i]) {
                        first = j;
                        break;
                    }
                slotOf[i] = first == i ? slots++ : slotOf[first];
            }
            row.columns.resize(slots);
            for (size_t i = 0; i < heads.header.size(); ++i) row.columns[slotOf[i]].first = heads.header[i];
            continue;
        }
        // A row whose field count differs from the column names is an empty row.
        if (fields.size() != heads.header.size()) {
            onRow(emptyRow);
            continue;
        }
        for (size_t i = 0; i < fields.size(); ++i) row.columns[slotOf[i]].second.swap(fields[i]);
        onRow(row);
    }
}

// True when the reply has a line that walkReply would keep as its header line.
bool hasHeaderLine(const char* data, size_t size) {
    if (!data) return false;
    const std::string_view all(data, strnlen(data, size));
    QRTStringArray fields;
    for (size_t pos = 0;;) {
        size_t end = all.find("\r\n", pos);
        if (end == std::string_view::npos) return false;
        if (end > pos && QRTStringSplitInto(all.substr(pos, end - pos), ',', fields) >= 2) return true;
        pos = end + 2;
    }
}

}  // namespace

const std::string* GuidexRow::find(const std::string& name) const {
    for (const auto& column : columns)
        if (column.first == name) return &column.second;
    return nullptr;
}

GuidexRows QRTRowsFromGuidexData(const char* data, size_t size) {
    GuidexRows rows;
    walkReply(data, size, rows, [&rows](const GuidexRow& row) { rows.elements.push_back(row); });
    return rows;
}

int QRTWriteXMLFileFromGuidexData(const char* path, const char* data, unsigned long size, uint32_t type) {
    // Without one complete line (say, lines ended by LF alone) the reply holds nothing that
    // could be stored; rebuilding a store from it would only empty it.
    if (!hasHeaderLine(data, size)) return GuidexErrNoHeader;
    GuidexStoreWriter writer;
    int ready = writer.begin(path, type);
    if (ready != 1) return ready;
    // Entries take about two and a half times their rows' bytes, by the tags around each field.
    writer.reserve(size / 2 * 5 + 4096);
    // Rows go into the store as they are read, so a long reply is never held twice.
    GuidexRows heads;
    bool infoSet = false;
    walkReply(data, size, heads, [&](const GuidexRow& row) {
        if (!infoSet) {
            writer.setInfo(heads.info);
            infoSet = true;
        }
        writer.addRow(row);
    });
    if (!infoSet && heads.hasInfo) writer.setInfo(heads.info);
    return writer.finish();
}
