#pragma once
// A reply of the service turned into rows: the header line ("Info"), the column-name line
// ("Header") and one row per data line ("Element_0", "Element_1", ...), each row mapping a
// column name to its field text. Columns keep the order of the column-name line, and that is
// the order in which a store entry gets its attributes and child elements.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sync/ServerRequest.h"

// One data row: (column name, field text) in the order of the column-name line. A row whose
// field count differed from the column-name line is empty and is not stored.
struct GuidexRow {
    std::vector<std::pair<std::string, std::string>> columns;

    bool empty() const { return columns.empty(); }
    // The field of that column, or null when the row has no such column.
    const std::string* find(const std::string& name) const;
};

struct GuidexRows {
    bool hasInfo = false;            // a header line was read
    bool hasHeader = false;          // a column-name line was read
    std::vector<std::string> info;   // header line fields: result code, serial, ...
    std::vector<std::string> header; // column names
    std::vector<GuidexRow> elements; // data rows in reply order
};

// Rows a reply's header line announced and the data lines that arrived complete (ended by
// CR LF and of two fields or more, whether or not their field count fits the columns).
struct GuidexReplyCount {
    bool announced = false;  // the header line gives a row count
    size_t expected = 0;
    size_t arrived = 0;
    // Fewer complete rows than announced: the reply was cut on its way.
    bool cut() const { return announced && arrived < expected; }
};
GuidexReplyCount QRTCountReplyRows(const char* data, size_t size);

// Cuts a reply into rows: lines end with CR LF (text after the last CR LF is ignored; NUL
// bytes are dropped from the fields), empty lines and lines of fewer than two comma-separated
// fields are skipped; the first kept line is the header line, the second the column names.
GuidexRows QRTRowsFromGuidexData(const char* data, size_t size);

// Converts a reply and writes its store (QRTWriteXMLFile in sync/XmlStore.h); returns that
// function's result (1 when written), or 2001 without writing when the reply holds no
// complete line at all.
int QRTWriteXMLFileFromGuidexData(const char* path, const char* data, unsigned long size, uint32_t type);
