#pragma once
// Internal to the sync library: a store as the sync run reads and writes it. The file is read
// into a buffer of our own and parsed by pugixml (bytes pass through as they are, so Latin-1
// text stays Latin-1); entities and character references are then read by our own rule
// (GuidexXmlDecode), so every name and value in the document is the plain 8-bit text.
// Blanks are kept as written, also a text of blanks only.
//
// Saving writes the layout TinyXML always gave the stores (declaration line, four blanks per
// level, an element holding one text on one line), so stores look as they always did.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "sync/CQRTTime.h"
#include "sync/StoreReaders.h"
#include "sync/TextBuffer.h"
#include "sync/XmlStore.h"

// Entries appended by a merge are kept as the text they are saved as, after the entries of
// the document: a long reply then costs its text once and no document nodes.
struct GuidexStoreTailEntry {
    size_t offset = 0;  // in GuidexStoreDoc::tail: "\n    <epg_data_entry .../>" as saved
    size_t length = 0;
    std::string uid;
    bool hasUid = false;
    bool live = true;   // false once removed
    bool inSource = false;  // the text is in GuidexStoreDoc::source (the file as it was read)
    bool hasEnd = false;
    GuidexStoreTimeFields end;  // "endtime" read as a store time
};

struct GuidexStoreDoc {
    pugi::xml_document doc;
    GuidexTextBuffer tail;
    std::vector<GuidexStoreTailEntry> tailEntries;
    GuidexTextBuffer source;  // the file, when entries point into it

    // The first element of the document, null without one.
    pugi::xml_node root() const { return doc.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }); }
    std::string_view textOf(const GuidexStoreTailEntry& e) const {
        return std::string_view((e.inSource ? source.data() : tail.data()) + e.offset, e.length);
    }
    void clear() {
        doc.reset();
        source.release();
        tail.release();
        tailEntries.clear();
    }
};

// The usual shape of a store: its root's name, its entries' name and the attribute noted as
// an entry's uid.
struct GuidexStoreShape {
    std::string_view root = "epg_data";
    std::string_view entry = "epg_data_entry";
    std::string_view key = "uid";
    // An entry is kept as the file has it only when it is exactly in the saved layout; any
    // other is written anew, as a save of the whole document would write it.
    bool savedLayoutOnly = false;
};

// Loads a job store for a merge with its entries as text (GuidexStoreTailEntry) instead of
// document nodes: the file stays in memory as read, and entries already in the saved layout
// are written back from it as they are. Every entry is still parsed (in groups) to check it.
// Only for stores of the usual shape (a root "epg_data" holding "epg_data_entry" elements and
// blanks, or those `shape` names); false, with nothing loaded, for any other file: then
// GuidexXmlLoadOrStartStore.
bool GuidexXmlLoadStoreForMerge(GuidexStoreDoc& store, const std::string& path, const GuidexStoreShape& shape = {});

// Test seam: with false every entry of a store loaded for a merge is checked by the parser,
// also those that the scan of the saved layout would take (the default, true).
void GuidexXmlSetMergeScan(bool on);
// How many groups of entries the scan has taken in this process (of up to 512 entries each).
size_t GuidexXmlScannedGroups();

// Parses the text of one entry (as kept in a tail) into `scratch`; its root is the entry.
bool GuidexXmlParseEntry(GuidexStoreDoc& scratch, std::string_view text);

// Loads a store (the rules of GuidexXmlLoadDoc).
GuidexLoadResult GuidexXmlLoadStore(GuidexStoreDoc& store, const std::string& path);
// The rules of GuidexXmlLoadOrStartDoc.
GuidexError GuidexXmlLoadOrStartStore(GuidexStoreDoc& store, const std::string& path);
// An empty document with the root "epg_data"; returns the root.
pugi::xml_node GuidexXmlStartStore(GuidexStoreDoc& store);
// The rules of GuidexXmlSaveDoc.
bool GuidexXmlSaveStore(const GuidexStoreDoc& store, const char* path);

// The text a save writes for one node (an element with its content) at `depth`, indented.
std::string GuidexXmlSavedText(pugi::xml_node n, int depth);
std::string GuidexXmlSavedText(const TiXmlNode* n, int depth);
// The text GuidexXmlSaveStore writes (GuidexXmlSaveText puts it in place), in room for about
// `bytes`.
GuidexXmlDocText GuidexXmlStoreDocText(const GuidexStoreDoc& store, size_t bytes);

// The root serial ("epg_data" attribute "serial") of the document; empty without one.
std::string GuidexXmlStoreSerial(const GuidexStoreDoc& store);
