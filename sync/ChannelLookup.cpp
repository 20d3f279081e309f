/*
 * Builds a table of channel names and their letter and digit counts from a comma-separated list
 * file. BuildChannelLookupTable reads the file line by line and passes each row to
 * ProcessChannelRow, which filters it and hands the name to CalcChannel for counting and entry. A
 * name that occurs twice keeps one entry.
 */
#include "sync/ChannelLookup.h"

#include <cstdlib>
#include <new>

#include "sync/CStringParser.h"
#include "sync/FileHelpers.h"

QRTChannelCounts QRTCountChannelCharacters(const std::string& name) {
    QRTChannelCounts counts{};
    for (unsigned char c : name) {
        int slot = -1;
        if (c >= 'A' && c <= 'Z') slot = c - 'A';
        else if (c >= 'a' && c <= 'z') slot = c - 'a';
        else if (c >= '0' && c <= '9') slot = 26 + (c - '0');
        if (slot >= 0 && counts[slot] < 255) ++counts[slot];
    }
    return counts;
}

std::unique_ptr<QRTChannelLookupMap> BuildChannelLookupTable(const std::string& path) {
    std::unique_ptr<QRTChannelLookupMap> table(new (std::nothrow) QRTChannelLookupMap);
    if (!table) return nullptr;
    HANDLE file = QRTOpenFileForReading(path.c_str());
    if (file == INVALID_HANDLE_VALUE) return table;
    try {
        CStringParser parser;
        long count = 0;
        // A header without exactly four fields leaves the count at 0, so no row is read and the
        // table stays empty.
        if (parser.Parse(ReadLineFromFile(file), kCommaOptions) == 4)
            count = std::strtol(parser.GetAt(3), nullptr, 10);
        ReadLineFromFile(file);  // the column line
        for (long i = 0; i < count; ++i) {
            std::string row = ReadLineFromFile(file);
            // Ends the loop early when the header announces more rows than the file holds.
            if (row.empty()) break;
            ProcessChannelRow(row, table.get());
        }
    } catch (const std::bad_alloc&) {
        // Drops the half-filled table, so null tells the caller that memory ran out; the file is
        // still closed below.
        table.reset();
    }
    QRTCloseFile(file);
    return table;
}

void ProcessChannelRow(const std::string& row, QRTChannelLookupMap* table) {
    CStringParser parser;
    int n = parser.Parse(row, kEscapedCommaOptions);
    if (n < 2) return;
    if (n >= 5 && std::string(parser.GetAt(4)) == "unused") return;
    CalcChannel(parser.GetAt(1), table);
}

void CalcChannel(const std::string& name, QRTChannelLookupMap* table) {
    if (name.empty() || !table) return;
    QRTChannelFingerprint entry;
    entry.name = name;
    entry.counts = QRTCountChannelCharacters(name);
    (*table)[name] = std::move(entry);
}

void DeleteChannelLookupMap(std::unique_ptr<QRTChannelLookupMap>& table) {
    if (!table) return;
    table->clear();
    table.reset();
}
