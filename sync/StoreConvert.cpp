// A reply cut into rows keyed by column name.
#include "sync/StoreConvert.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "sync/CStringParser.h"
#include "sync/GuidexLogger.h"
#include "sync/XmlStore.h"
#include "sync/XmlStoreWriter.h"
#include "sync/XmlText.h"

namespace {

// A line of the reply with its NUL bytes taken out; `dropped` counts them. A NUL inside a
// field must neither end the reply nor reach a store.
std::string_view withoutNul(std::string_view line, std::string& scratch, size_t* dropped) {
    if (!memchr(line.data(), 0, line.size())) return line;
    scratch.clear();
    for (char c : line) {
        if (c == 0)
            ++*dropped;
        else
            scratch.push_back(c);
    }
    return scratch;
}

// Walks the kept lines of a reply: the header line and the column names go into `heads`,
// every data line is handed to `onRow` in a row object that is reused from line to line.
void walkReply(const char* data, size_t size, GuidexRows& heads, const std::function<void(const GuidexRow&)>& onRow,
               size_t* droppedNul = nullptr) {
    if (!data) return;
    // The whole body counts, whatever bytes it holds.
    const std::string_view all(data, size);
    size_t dropped = 0;
    std::string scratch;

    // For each position of the column-name line, where its column sits in a row; a name that
    // appears twice keeps its first place and takes the later field, as a map would.
    std::vector<size_t> slotOf;
    size_t slots = 0;
    GuidexRow row;
    const GuidexRow emptyRow;

    QRTStringArray fields;  // reused from line to line
    bool directRows = false;
    std::string spareField;
    size_t pos = 0;
    for (;;) {
        size_t end = all.find("\r\n", pos);
        if (end == std::string_view::npos) break;
        std::string_view line = withoutNul(all.substr(pos, end - pos), scratch, &dropped);
        pos = end + 2;
        if (line.empty()) continue;
        if (directRows) {
            // Each field straight into its column: no name appears twice, so field i is
            // column i. A line of another field count leaves columns half written, but it
            // is an empty row and the next line writes every column.
            const size_t count = QRTStringSplitWith(line, ',', [&](size_t i) -> std::string& {
                return i < row.columns.size() ? row.columns[i].second : spareField;
            });
            if (count < 2) continue;
            onRow(count == heads.header.size() ? row : emptyRow);
            continue;
        }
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
            directRows = slots == heads.header.size();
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
    if (droppedNul) *droppedNul = dropped;
}

// A comma outside double quotes: the line splits into two fields or more.
bool splitsInTwo(std::string_view line) {
    bool inQuotes = false;
    for (char c : line) {
        if (c == '"')
            inQuotes = !inQuotes;  // a doubled quote flips twice, as the splitter reads it
        else if (c == ',' && !inQuotes)
            return true;
    }
    return false;
}

// True when the reply has a line that walkReply would keep as its header line.
bool hasHeaderLine(const char* data, size_t size) {
    if (!data) return false;
    const std::string_view all(data, size);
    for (size_t pos = 0;;) {
        size_t end = all.find("\r\n", pos);
        if (end == std::string_view::npos) return false;
        if (end > pos && splitsInTwo(all.substr(pos, end - pos))) return true;
        pos = end + 2;
    }
}

}  // namespace

const std::string* GuidexRow::find(const std::string& name) const {
    for (const auto& column : columns)
        if (column.first == name) return &column.second;
    return nullptr;
}

GuidexReplyCount QRTCountReplyRows(const char* data, size_t size) {
    GuidexReplyCount count;
    if (!data) return count;
    const std::string_view all(data, size);
    std::string scratch;
    size_t dropped = 0;
    int kept = 0;
    for (size_t pos = 0;;) {
        size_t end = all.find("\r\n", pos);
        if (end == std::string_view::npos) break;
        std::string_view line = all.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty() || !splitsInTwo(line)) continue;
        if (kept == 0) {
            // The header line: result code, serial, then the row count ("csv" before it
            // in the channel guide and the job list).
            QRTStringArray info = QRTStringSeparatedBy(std::string(withoutNul(line, scratch, &dropped)), ',');
            size_t rows = 0;
            if (GuidexHeaderRowCount(info, &rows) == GuidexHeaderCount::Count) {
                count.announced = true;
                count.expected = rows;
            }
        } else if (kept > 1) {
            ++count.arrived;
        }
        ++kept;
    }
    return count;
}

GuidexRows QRTRowsFromGuidexData(const char* data, size_t size) {
    GuidexRows rows;
    walkReply(data, size, rows, [&rows](const GuidexRow& row) { rows.elements.push_back(row); });
    return rows;
}

namespace {

// What the walk saw of a reply's data lines, for the check of its format.
struct DataLines {
    size_t lines = 0;    // data lines after the column names
    size_t fitting = 0;  // ... with the columns' field count
};

// Empty when the data lines are rows of the reply's format, else what is wrong with them.
std::string formatFault(const GuidexRows& heads, const DataLines& seen, uint32_t type, GuidexError* code) {
    *code = GuidexErrBadRows;
    if (heads.hasHeader) {
        // The names become the store's attribute and element names.
        for (const std::string& name : heads.header)
            if (!name.empty() && !GuidexXmlIsName(name)) return "a column name is not a name";
        const char* key = GuidexStoreKeyColumn(type);
        if (key && std::find(heads.header.begin(), heads.header.end(), key) == heads.header.end())
            return std::string("no column \"") + key + "\"";
    }
    if (seen.lines > 0 && seen.fitting == 0)
        return "none of " + std::to_string(seen.lines) + " rows has the " + std::to_string(heads.header.size()) +
               " fields of the column names";
    size_t expected = 0;
    if (GuidexHeaderRowCount(heads.info, &expected) == GuidexHeaderCount::Count && seen.lines != expected) {
        // Fewer rows than announced: the reply was cut on its way.
        if (seen.lines < expected) *code = GuidexErrTransfer;
        return std::to_string(seen.lines) + " of " + std::to_string(expected) + " announced rows arrived";
    }
    return std::string();
}

int writeReply(const char* path, const char* data, size_t size, uint32_t type, std::string* why) {
    // Without one complete line (say, lines ended by LF alone) the reply holds nothing that
    // could be stored; rebuilding a store from it would only empty it.
    if (!hasHeaderLine(data, size)) return GuidexErrNoHeader;
    GuidexStoreWriter writer;
    int ready = writer.begin(path, type);
    if (ready != 1) return ready;
    // Entries take about two and a half times their rows' bytes, by the tags around each field.
    writer.reserve(size / 2 * 5 + 4096);
    // Rows go into the store as they are read, so a long reply is never held twice. A refused
    // reply has only changed the writer's document, which is then dropped unsaved.
    GuidexRows heads;
    bool infoSet = false;
    size_t droppedNul = 0;
    DataLines seen;
    walkReply(
        data, size, heads,
        [&](const GuidexRow& row) {
            if (!infoSet) {
                writer.setInfo(heads.info);
                infoSet = true;
            }
            ++seen.lines;
            if (!row.empty()) ++seen.fitting;
            writer.addRow(row);
        },
        &droppedNul);
    if (why) {
        GuidexError code = 0;
        *why = formatFault(heads, seen, type, &code);
        if (!why->empty()) return code;
    }
    if (!infoSet && heads.hasInfo) writer.setInfo(heads.info);
    if (droppedNul)
        GuidexLog(GUIDEX_LOG_ERROR, "Guidex: Reply held %zu NUL byte(s), dropped from its fields!", droppedNul);
    return writer.finish();
}

}  // namespace

GuidexHeaderCount GuidexHeaderRowCount(const std::vector<std::string>& info, size_t* rows) {
    const std::string* count = nullptr;
    if (info.size() == 3)
        count = &info[2];
    else if (info.size() >= 4)
        count = info[2] == "csv" ? &info[3] : nullptr;
    else
        return GuidexHeaderCount::None;
    if (!count || !GuidexIsDecimalField(count->c_str())) return GuidexHeaderCount::Bad;
    if (rows) *rows = static_cast<size_t>(std::stoul(*count));
    return GuidexHeaderCount::Count;
}

const char* GuidexStoreKeyColumn(uint32_t type) {
    switch (type) {
    case VELKCallTargetSystems: return "target";
    case VELKCallChannelGuide: return "id";
    case VELKCallJobs: return "uid";
    default: return nullptr;
    }
}

int QRTWriteXMLFileFromGuidexData(const char* path, const char* data, unsigned long size, uint32_t type) {
    return writeReply(path, data, size, type, nullptr);
}

int QRTWriteCheckedXMLFileFromGuidexData(const char* path, const char* data, size_t size, uint32_t type,
                                         std::string* why) {
    std::string scratch;
    return writeReply(path, data, size, type, why ? why : &scratch);
}
