// A reply cut into rows keyed by column name.
#include "sync/StoreConvert.h"

#include <cstring>
#include <string_view>

#include "sync/CStringParser.h"
#include "sync/XmlStore.h"

const std::string* GuidexRow::find(const std::string& name) const {
    for (const auto& column : columns)
        if (column.first == name) return &column.second;
    return nullptr;
}

GuidexRows QRTRowsFromGuidexData(const char* data, size_t size) {
    GuidexRows rows;
    if (!data) return rows;
    // The reply is text: it ends at its first NUL byte.
    const std::string_view all(data, strnlen(data, size));

    // For each position of the column-name line, where its column sits in a row; a name that
    // appears twice keeps its first place and takes the later field, as a map would.
    std::vector<size_t> slotOf;
    size_t slots = 0;

    size_t pos = 0;
    for (;;) {
        size_t end = all.find("\r\n", pos);
        if (end == std::string_view::npos) break;
        std::string_view line = all.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty()) continue;
        QRTStringArray fields = QRTStringSeparatedBy(std::string(line), ',');
        if (fields.size() < 2) continue;
        if (!rows.hasInfo) {
            rows.hasInfo = true;
            rows.info = std::move(fields);
            continue;
        }
        if (!rows.hasHeader) {
            rows.hasHeader = true;
            rows.header = std::move(fields);
            slotOf.resize(rows.header.size());
            for (size_t i = 0; i < rows.header.size(); ++i) {
                size_t first = i;
                for (size_t j = 0; j < i; ++j)
                    if (rows.header[j] == rows.header[i]) {
                        first = j;
                        break;
                    }
                slotOf[i] = first == i ? slots++ : slotOf[first];
            }
            continue;
        }
        GuidexRow row;
        if (fields.size() == rows.header.size()) {
            row.columns.resize(slots);
            for (size_t i = 0; i < fields.size(); ++i) {
                auto& column = row.columns[slotOf[i]];
                column.first = rows.header[i];
                column.second = std::move(fields[i]);
            }
        }
        rows.elements.push_back(std::move(row));
    }
    return rows;
}

int QRTWriteXMLFileFromGuidexData(const char* path, const char* data, unsigned long size, uint32_t type) {
    GuidexRows rows = QRTRowsFromGuidexData(data, size);
    // Without one complete line (say, lines ended by LF alone) the reply holds nothing that
    // could be stored; rebuilding a store from it would only empty it.
    if (!rows.hasInfo) return GuidexErrNoHeader;
    return QRTWriteXMLFile(path, &rows, type);
}
