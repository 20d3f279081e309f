#pragma once
// The XML stores of the data folder: "targets.xml", "channels.xml", "jobs.xml" and
// "common.xml". Every store is a TinyXML document declared "iso-8859-1" with the root
// "epg_data" and one "epg_data_entry" per row (per value in "common.xml"). Texts are 8-bit
// ISO-8859-1 and pass through unchanged.
//
// Saving never damages a store: the document goes to a temporary file created exclusively
// beside it, is flushed to disk and renamed over the store, keeping its mode and group. A
// failed save leaves the old store whole. A store that exists but cannot be parsed is kept
// beside as "<name>.damaged-YYYYmmdd-HHMMSS" before it is started anew.
//
// Threads: no locks; the callers keep writers and readers of one store apart.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "sync/ServerRequest.h"
#include "sync/StoreConvert.h"

// How GuidexXmlLoadDoc went.
enum class GuidexLoadResult {
    Loaded,      // parsed, the document holds the file
    Missing,     // no file at the path
    Empty,       // a file of zero bytes (as the first run creates them)
    Damaged,     // a file that does not parse
    Unreadable,  // exists but cannot be opened or read (rights, a symbolic link, I/O error)
};

// Loads a store without following a symbolic link. The document is cleared first.
GuidexLoadResult GuidexXmlLoadDoc(TiXmlDocument& doc, const std::string& path);

// A store read for its entries alone: loaded as GuidexXmlLoadDoc loads it, each element below
// the root handed out as a TinyXML element of its own, so that a reader of a long store never
// holds all of it as TinyXML nodes (they cost several times the file).
struct GuidexStoreDoc;
class GuidexXmlEntries {
public:
    GuidexXmlEntries();
    ~GuidexXmlEntries();
    GuidexXmlEntries(const GuidexXmlEntries&) = delete;
    GuidexXmlEntries& operator=(const GuidexXmlEntries&) = delete;

    GuidexLoadResult Load(const std::string& path);
    // The document has a root element (its first element).
    bool HasRoot() const;
    // Elements below the root.
    size_t Count() const;
    // `each` with every element below the root, in order (texts and comments passed over).
    void ForEach(const std::function<void(const TiXmlElement& entry)>& each) const;
    void Clear();

private:
    std::unique_ptr<GuidexStoreDoc> store_;
};

// Loads a store to be written; a missing, empty or damaged one gives a new document with
// the declaration and the root "epg_data" (a damaged file is kept beside first, see above).
// Returns 0, 1008 when the store exists but cannot be read (it is then left alone, nothing
// is to be written over it), 1012 when no root element can be had.
GuidexError GuidexXmlLoadOrStartDoc(TiXmlDocument& doc, const std::string& path);

// Gives an empty document the declaration (version "1.0", encoding "iso-8859-1") and the
// root element "epg_data"; returns the root.
TiXmlElement* GuidexXmlStartDoc(TiXmlDocument& doc);

// Saves the document to `path` as said above. True when the new store is in place; on false
// the old store (if any) is untouched and the error is logged.
bool GuidexXmlSaveDoc(TiXmlDocument& doc, const char* path);
// The same save in two steps, so that the second may run on another thread while the document
// changes on: the text that save writes, then that text put in place. For a document saved
// after each change of one entry: the written text of each child of the root element is kept
// in `kept` and written from there by later texts. Whoever changes or removes a child erases
// it from `kept` first; a document loaded anew starts it empty.
using GuidexXmlKeptTexts = std::unordered_map<const TiXmlNode*, std::string>;
struct GuidexXmlDocText {
    std::string text;
    std::string serial;  // the root's "serial", which loads of the file recognise
};
GuidexXmlDocText GuidexXmlTextOf(TiXmlDocument& doc, GuidexXmlKeptTexts& kept);
bool GuidexXmlSaveText(const char* path, const GuidexXmlDocText& text);

// Test seam: called after the temporary file is written and synced, before the rename; a
// false result fails the save. An empty function removes the hook.
void GuidexXmlSetBeforeRenameHook(std::function<bool(const std::string& tempPath)> hook);

// The text of "guidexChangeDate" for the local time `when` (seconds since 1970):
// "%Y-%m-%d %H:%M:%S" plus " +%04d" east of UTC or " %05d" otherwise, the zone in hours x 100
// (central Europe: " +0100", summer " +0200"; UTC " 00000", British summer " 00100").
std::string GuidexChangeDateText(time_t when);

// Writes rows into the store at `path`: call types 1 and 2 rebuild the store from the rows,
// call type 4 merges them into the job store by "uid" (first entry with that uid; an
// unchanged entry stays as it was with its change date, a changed one is replaced by a new
// entry at the end) and writes the statistics. Returns 1 on success, 0 for another call type,
// 1012 when no root element can be had, 1008 when the store cannot be read or saved.
int QRTWriteXMLFile(const char* path, const GuidexRows* rows, uint32_t type);

// 0 when the entry holds `value` under `name` (attribute, or first child element of that name
// with content), else 1; 1 for a null entry or an empty name.
int QRTParameterNeedsUpdate(const TiXmlNode* entry, const std::string& name, const std::string& value);

// The columns that a store keeps as attributes of its entries (null-terminated lists);
// every other column becomes a child element. Null for another call type.
const char* const* GuidexStoreAttributeColumns(uint32_t type);

// "common.xml": loose values, one entry per name, the most recently set one last.
// Sets a value; 0, 1012 without root element, 1008 when the store cannot be read or saved.
GuidexError GuidexUpdateCommonDB(const char* name, const char* value);
// Sets several values in this order with one save, as GuidexUpdateCommonDB one after the
// other would leave the store; on an error none is set.
GuidexError GuidexUpdateCommonValues(const std::vector<std::pair<std::string, std::string>>& values);
// Reads a value: the first entry with a non-empty attribute `name`; `value` stays as it was
// when there is none. 0, 1008 when the store cannot be loaded, 1012 without root element.
GuidexError GuidexValueFromCommonDB(const char* name, std::string& value);

// The serial of a store (root attribute "serial"); empty / 0 when the file cannot be loaded
// or has none.
std::string QRTGetVersionFromXMLFile(const char* path);
uint32_t QRTGetDWORDVersionFromXMLFile(const char* path);

// The data folder (all-users data path + "/velkforPC"); empty when the data path is unknown.
std::string GuidexDataFolder();
