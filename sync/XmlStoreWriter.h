#pragma once
// Writes reply rows into one store row by row, so that a long reply need not be held as rows
// first: begin() loads (job store) or starts (target and channel stores) the document,
// setInfo() takes the reply's header line, addRow() merges or appends one row, finish()
// saves the store and, for the job store, writes the statistics. QRTWriteXMLFile is this over
// a whole GuidexRows.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "sync/StoreConvert.h"
#include "sync/TextBuffer.h"
#include "sync/UidIndex.h"
#include "sync/XmlStoreDoc.h"

class GuidexStoreWriter {
public:
    GuidexStoreWriter() = default;
    GuidexStoreWriter(const GuidexStoreWriter&) = delete;
    GuidexStoreWriter& operator=(const GuidexStoreWriter&) = delete;

    // 1 when ready, 0 for another call type, 1012 without root element, 1008 when the store
    // exists but cannot be read.
    int begin(const char* path, uint32_t type);
    // A header line of more than three fields gives the store its serial (field 1).
    void setInfo(const std::vector<std::string>& info);
    // Room for about `bytes` of entry text, so that a long reply's entries are not copied as
    // they grow (pages never written are never taken).
    void reserve(size_t bytes);
    // Rows without any column are passed over.
    void addRow(const GuidexRow& row);
    // 1 when saved, 1008 when not (the old store is then as it was).
    int finish();

private:
    struct ColumnKind {
        bool known = false;
        std::string name;
        bool stored = false;     // a name every reader takes
        bool attribute = false;  // kept as an attribute of the entry
        bool end = false;        // "endtime"
        std::string open;        // " name=" or "\n        <name>", as written
        std::string close;       // "</name>" of a child
    };
    const ColumnKind& kindOf(size_t position, const std::string& name);
    // True when the entry already holds the row.
    bool holdsRow(pugi::xml_node entry, const GuidexRow& row);
    // Appends the row as the text of a new entry to the document's tail.
    void appendEntry(const GuidexRow& row, const std::string* uid);
    // The entry text after its change date; with `meta`, notes its end time and any column
    // left out.
    void appendEntryBody(GuidexTextBuffer& out, const GuidexRow& row, GuidexStoreTailEntry* meta);
    // The same for a text to be written or compared (see XmlStore.cpp).
    template <class Out>
    void writeEntryBody(Out& out, const GuidexRow& row, GuidexStoreTailEntry* meta);
    bool textHoldsRow(std::string_view text, const GuidexRow& row);

    std::vector<ColumnKind> kinds_;
    std::vector<const ColumnKind*> rowKinds_;  // of the row being written, null for no name
    std::string path_;
    const char* const* attributes_ = nullptr;
    bool merge_ = false;
    std::string changeDate_;
    std::unique_ptr<GuidexStoreDoc> doc_ = std::make_unique<GuidexStoreDoc>();
    pugi::xml_node root_;
    // uid -> the first entry with that uid, and whether later entries share it (a store edited
    // by hand); the keys point into the document.
    struct SameUid {
        pugi::xml_node first;
        bool more = false;
    };
    std::unordered_map<std::string_view, SameUid> byUid_;
    // uid -> the first live entry of the tail with that uid.
    GuidexUidIndex tailByUid_;
    std::unordered_set<std::string> tailSharedUids_;  // uids of more than one tail entry
    std::unique_ptr<GuidexStoreDoc> scratch_;  // a tail entry read back to be compared
    uint32_t records_ = 0;
    uint32_t deletes_ = 0;
    bool skippedName_ = false;
};
