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

// Where a header line gives its row count: the third of three fields, or the fourth after a
// third field "csv". None: the header gives none (two fields); Bad: the count's place holds
// something other than a decimal number, or four fields or more without "csv".
enum class GuidexHeaderCount { None, Count, Bad };
GuidexHeaderCount GuidexHeaderRowCount(const std::vector<std::string>& info, size_t* rows = nullptr);

// The column that names a store's entries: "target", "id" or "uid" for call types 1, 2, 4;
// null for another type.
const char* GuidexStoreKeyColumn(uint32_t type);

// Cuts a reply into rows: lines end with CR LF (text after the last CR LF is ignored; NUL
// bytes are dropped from the fields), empty lines and lines of fewer than two comma-separated
// fields are skipped; the first kept line is the header line, the second the column names.
GuidexRows QRTRowsFromGuidexData(const char* data, size_t size);

// Converts a reply and writes its store (QRTWriteXMLFile in sync/XmlStore.h); returns that
// function's result (1 when written), or 2001 without writing when the reply holds no
// complete line at all.
int QRTWriteXMLFileFromGuidexData(const char* path, const char* data, unsigned long size, uint32_t type);

// The same for a reply of the service, which is stored only when its data lines are rows of
// its format: a column-name line of names that holds the store's key column, at least one row
// with the columns' field count when there are rows, and as many rows as the header line
// announces. Returns 1 when written; 2001 without a complete line; 2003 (GuidexErrBadRows)
// for data of another format and 1011 for rows missing from the announced count, both with
// `why` set for the log and nothing written; else QRTWriteXMLFile's codes.
int QRTWriteCheckedXMLFileFromGuidexData(const char* path, const char* data, size_t size, uint32_t type,
                                         std::string* why);
