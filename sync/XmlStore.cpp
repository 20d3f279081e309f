// Writing reply rows into the stores, the merge of the job store, "common.xml" and the serial.
#include "sync/XmlStore.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStoreCache.h"
#include "sync/XmlStoreDoc.h"
#include "sync/XmlStoreWriter.h"
#include "sync/XmlText.h"

namespace {

const char* const kTargetAttributes[] = {"target", "country", nullptr};
const char* const kChannelAttributes[] = {"isocode", "sname", "id", "country", "category", nullptr};
const char* const kJobAttributes[] = {"starttime", "endtime", "channelid", "channel",
                                      "titel",     "priority", "uid",     nullptr};

// The uids the index of the tail asks for.
struct TailUid {
    const GuidexStoreDoc* doc;
    std::string_view operator()(size_t i) const { return doc->tailEntries[i].uid; }
};

bool isAttributeColumn(const char* const* list, const std::string& name) {
    for (; *list; ++list)
        if (name == *list) return true;
    return false;
}

}  // namespace

// A column becomes an element or attribute name; one that a reader of the stores would not
// take would make the whole store unreadable at the next load, so it is left out. Rows of a
// reply share their column names, so what each name is is worked out once per position.
const GuidexStoreWriter::ColumnKind& GuidexStoreWriter::kindOf(size_t position, const std::string& name) {
    if (position < kinds_.size()) {
        const ColumnKind& kind = kinds_[position];
        // Asked for every field of every row: the same name as last time is the usual case.
        if (kind.known && kind.name.size() == name.size() && std::memcmp(kind.name.data(), name.data(), name.size()) == 0)
            return kind;
    } else {
        kinds_.resize(position + 1);
    }
    ColumnKind& kind = kinds_[position];
    kind.known = true;
    kind.name = name;
    kind.stored = !name.empty() && GuidexXmlIsName(name);
    kind.attribute = kind.stored && isAttributeColumn(attributes_, name);
    kind.end = kind.attribute && name == "endtime";
    kind.open = kind.attribute ? " " + name + "=" : "\n        <" + name + ">";
    kind.close = kind.attribute ? std::string() : "</" + name + ">";
    return kind;
}

namespace {

// Where an entry's text goes: appended to a buffer, or compared with a text already there
// (so that both follow one writer).
struct AppendTo {
    GuidexTextBuffer& out;
    void operator+=(std::string_view text) { out.append(text); }
    void operator+=(char c) { out.push_back(c); }
    void escaped(std::string_view value) { GuidexXmlAppendEscaped(out, value); }
};

struct CompareWith {
    std::string_view rest;
    bool same = true;
    void operator+=(std::string_view text) {
        same = same && rest.substr(0, text.size()) == text;
        if (same) rest.remove_prefix(text.size());
    }
    void operator+=(char c) {
        same = same && !rest.empty() && rest[0] == c;
        if (same) rest.remove_prefix(1);
    }
    void escaped(std::string_view value) { same = same && GuidexXmlMatchEscaped(rest, value); }
};

// TinyXML's choice of quotes, as the document writer makes it.
template <class Out>
void appendAttributeValue(Out& out, const std::string& value) {
    char quote = value.find('"') == std::string::npos ? '"' : '\'';
    out += quote;
    out.escaped(value);
    out += quote;
}

void appendAttributeValue(GuidexTextBuffer& buffer, const std::string& value) {
    AppendTo out{buffer};
    appendAttributeValue(out, value);
}

void appendAttribute(GuidexTextBuffer& out, const char* name, const std::string& value) {
    out += ' ';
    out += std::string_view(name);
    out += '=';
    appendAttributeValue(out, value);
}

std::string storedForm(const std::string& text) {
    return GuidexXmlIsStoreText(text) ? text : GuidexXmlStoreText(text);
}

}  // namespace

void GuidexStoreWriter::appendEntry(const GuidexRow& row, const std::string* uid) {
    GuidexTextBuffer& out = doc_->tail;
    GuidexStoreTailEntry meta;
    meta.offset = out.size();
    out += "\n    <epg_data_entry";
    appendAttribute(out, "guidexChangeDate", changeDate_);
    appendEntryBody(out, row, &meta);
    meta.length = out.size() - meta.offset;
    if (uid) {
        meta.hasUid = true;
        meta.uid = storedForm(*uid);
    }
    doc_->tailEntries.push_back(std::move(meta));
}

void GuidexStoreWriter::appendEntryBody(GuidexTextBuffer& buffer, const GuidexRow& row, GuidexStoreTailEntry* meta) {
    AppendTo out{buffer};
    writeEntryBody(out, row, meta);
}

template <class Out>
void GuidexStoreWriter::writeEntryBody(Out& out, const GuidexRow& row, GuidexStoreTailEntry* meta) {
    bool children = false;
    // Every position has its kind before any is pointed at, so none moves while in use.
    if (kinds_.size() < row.columns.size()) kinds_.resize(row.columns.size());
    rowKinds_.resize(row.columns.size());
    for (size_t i = 0; i < row.columns.size(); ++i) {
        const auto& column = row.columns[i];
        rowKinds_[i] = nullptr;
        if (column.first.empty()) continue;
        const ColumnKind& kind = kindOf(i, column.first);
        rowKinds_[i] = &kind;
        if (!kind.stored) {
            if (meta) skippedName_ = true;
            continue;
        }
        if (kind.attribute) {
            out += kind.open;
            appendAttributeValue(out, column.second);
            if (meta && kind.end)
                meta->hasEnd = GuidexReadStoreTimeFields(storedForm(column.second).c_str(), meta->end);
        } else {
            children = true;
        }
    }
    if (children) {
        out += '>';
        for (size_t i = 0; i < row.columns.size(); ++i) {
            const ColumnKind* kind = rowKinds_[i];
            if (!kind || !kind->stored || kind->attribute) continue;
            out += kind->open;
            out.escaped(row.columns[i].second);
            out += kind->close;
        }
        out += "\n    </epg_data_entry>";
    } else {
        out += " />";
    }
}

// An entry whose text is byte for byte what appendEntry writes for the row (whatever its
// change date) holds the row: most entries of a re-sync are so and need not be read back.
// Any other text is left to holdsRow.
bool GuidexStoreWriter::textHoldsRow(std::string_view text, const GuidexRow& row) {
    static constexpr std::string_view kHead = "\n    <epg_data_entry guidexChangeDate=\"";
    if (text.substr(0, kHead.size()) != kHead) return false;
    const size_t dateEnd = text.find('"', kHead.size());
    if (dateEnd == std::string_view::npos) return false;
    for (const auto& column : row.columns)
        if (column.first.empty()) return false;  // holdsRow's answer for such a row
    // Compared as it would be written, without writing it.
    CompareWith out{text.substr(dateEnd + 1)};
    writeEntryBody(out, row, nullptr);
    return out.same && out.rest.empty();
}

const char* const* GuidexStoreAttributeColumns(uint32_t type) {
    switch (type) {
    case 1: return kTargetAttributes;
    case 2: return kChannelAttributes;
    case 4: return kJobAttributes;
    default: return nullptr;
    }
}

std::string GuidexDataFolder() { return QRTGetDataFolder(); }

std::string GuidexChangeDateText(time_t when) {
    tzset();
    struct tm local;
    localtime_r(&when, &local);
    long west = timezone;
    long s = west;
    if (local.tm_isdst > 0) s -= 3600;
    long z = s / -36;
    char date[64];
    strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    char zone[32];
    if (west < 0)
        snprintf(zone, sizeof zone, " +%04ld", z);
    else
        snprintf(zone, sizeof zone, " %05ld", z);
    return std::string(date) + zone;
}

int QRTParameterNeedsUpdate(const TiXmlNode* entry, const std::string& name, const std::string& value) {
    if (!entry || name.empty()) return 1;
    if (const TiXmlElement* element = entry->ToElement()) {
        const char* attribute = element->Attribute(name.c_str());
        if (GuidexXmlStoresAs(value, attribute ? attribute : "")) return 0;
    }
    for (const TiXmlNode* child = entry->FirstChild(); child; child = child->NextSibling()) {
        if (!child->ToElement() || child->ValueStr() != name) continue;
        const TiXmlNode* content = child->FirstChild();
        if (!content) continue;
        const TiXmlText* text = content->ToText();
        return GuidexXmlStoresAs(value, text ? text->ValueStr() : std::string()) ? 0 : 1;
    }
    return 1;
}

int GuidexStoreWriter::begin(const char* path, uint32_t type) {
    attributes_ = GuidexStoreAttributeColumns(type);
    if (!attributes_ || !path) return 0;
    path_ = path;
    merge_ = type == 4;
    changeDate_ = GuidexChangeDateText(velk::ClockNow());
    // Target systems and the channel guide are rebuilt from the reply alone; the job store is
    // merged. The old file is only replaced once the new one is safely written.
    if (merge_) {
        // The document the serial was read from, when the file is still the same.
        std::unique_ptr<GuidexStoreDoc> kept = GuidexXmlTakeDoc(path_);
        if (kept && kept->root()) {
            doc_ = std::move(kept);
        } else if (!GuidexXmlLoadStoreForMerge(*doc_, path_)) {
            GuidexError loaded = GuidexXmlLoadOrStartStore(*doc_, path_);
            if (loaded != 0) return static_cast<int>(loaded);
        }
    } else {
        GuidexXmlStartStore(*doc_);
    }
    root_ = doc_->root();
    if (!root_) return 1012;
    if (merge_) {
        for (pugi::xml_node e = root_.first_child(); e; e = e.next_sibling()) {
            if (e.type() != pugi::node_element) continue;
            pugi::xml_attribute uid = e.attribute("uid");
            if (!uid) continue;
            auto placed = byUid_.try_emplace(std::string_view(uid.value()), SameUid{e, false});
            if (!placed.second) placed.first->second.more = true;
        }
        const std::vector<GuidexStoreTailEntry>& tail = doc_->tailEntries;
        tailByUid_.reserve(tail.size());
        const TailUid uidOf{doc_.get()};
        for (size_t i = 0; i < tail.size(); ++i)
            if (tail[i].live && tail[i].hasUid &&
                !tailByUid_.insert(tail[i].uid, GuidexUidIndex::hashOf(tail[i].uid), i, uidOf))
                tailSharedUids_.insert(tail[i].uid);
    }
    return 1;
}

namespace {

bool isElementNode(pugi::xml_node n) { return n.type() == pugi::node_element; }

}  // namespace

// What QRTParameterNeedsUpdate finds column by column (a column that is never stored
// cannot tell a changed job from an unchanged one). The entry's attributes and children are
// met in the order in which they were written, so each is tried where the last one was found
// before it is looked up in full. A row names each column once (the reply's rows are built
// so), so the child met there is the first of its name.
bool GuidexStoreWriter::holdsRow(pugi::xml_node entry, const GuidexRow& row) {
    if (!entry) return false;
    pugi::xml_attribute nextAttribute = entry.first_attribute();
    pugi::xml_node nextChild = entry.first_child();
    for (size_t i = 0; i < row.columns.size(); ++i) {
        const std::string& name = row.columns[i].first;
        const std::string& value = row.columns[i].second;
        if (name.empty()) return false;
        if (!kindOf(i, name).stored) continue;
        pugi::xml_attribute attribute;
        if (nextAttribute && name == nextAttribute.name()) {
            attribute = nextAttribute;
        } else if (pugi::xml_attribute after = nextAttribute.next_attribute(); after && name == after.name()) {
            attribute = after;
        } else {
            attribute = entry.attribute(name.c_str());
        }
        if (attribute) nextAttribute = attribute.next_attribute();
        if (GuidexXmlStoresAs(value, attribute ? attribute.value() : "")) continue;
        while (nextChild && !isElementNode(nextChild)) nextChild = nextChild.next_sibling();
        // The cursor only moves past children it found, so every child before it belongs to
        // an earlier column.
        pugi::xml_node child;
        if (nextChild && nextChild.first_child() && name == nextChild.name()) {
            child = nextChild;
            nextChild = child.next_sibling();
        } else {
            for (pugi::xml_node c = entry.first_child(); c; c = c.next_sibling())
                if (isElementNode(c) && c.first_child() && name == c.name()) {
                    child = c;
                    break;
                }
        }
        if (!child) return false;
        pugi::xml_node content = child.first_child();
        bool text = content.type() == pugi::node_pcdata || content.type() == pugi::node_cdata;
        if (!GuidexXmlStoresAs(value, text ? content.value() : "")) return false;
    }
    return true;
}

void GuidexStoreWriter::reserve(size_t bytes) {
    if (!root_) return;
    doc_->tail.reserve(bytes);
    // Into an empty store: entries are a few hundred bytes each, and room for them keeps the
    // index from being rebuilt as it fills (memory not used is never touched). A merge into
    // entries already read appends only what changed.
    if (!doc_->tailEntries.empty()) return;
    const size_t entries = bytes / 256;
    doc_->tailEntries.reserve(entries);
    if (merge_) tailByUid_.reserve(entries);
}

void GuidexStoreWriter::setInfo(const std::vector<std::string>& info) {
    if (!root_ || info.size() <= 3) return;
    pugi::xml_attribute serial = root_.attribute("serial");
    if (!serial) serial = root_.append_attribute("serial");
    serial.set_value(info[1].c_str());
}

void GuidexStoreWriter::addRow(const GuidexRow& row) {
    if (!root_ || row.empty()) return;
    const std::string* uid = nullptr;
    std::string key;
    pugi::xml_node existing;
    size_t existingTail = SIZE_MAX;
    bool newUid = false;
    uint64_t keyHash = 0;
    const TailUid uidOf{doc_.get()};
    if (merge_) {
        if (const std::string* action = row.find("action")) {
            if (*action == "rec") ++records_;
            else if (*action == "delete") ++deletes_;
        }
        uid = row.find("uid");
        if (uid) {
            // Entries are found by the uid as stored.
            key = storedForm(*uid);
            keyHash = GuidexUidIndex::hashOf(key);
            auto it = byUid_.find(key);
            if (it != byUid_.end()) {
                existing = it->second.first;
            } else {
                existingTail = tailByUid_.find(key, keyHash, uidOf);
                newUid = existingTail == GuidexUidIndex::npos;
            }
        }
    }
    if (newUid) {
        appendEntry(row, uid);
        tailByUid_.insert(key, keyHash, doc_->tailEntries.size() - 1, uidOf);
        return;
    }
    pugi::xml_node compared = existing;
    if (!existing && existingTail != SIZE_MAX) {
        if (textHoldsRow(doc_->textOf(doc_->tailEntries[existingTail]), row)) return;
        // Otherwise the entry is read back and compared column by column.
        if (!scratch_) scratch_ = std::make_unique<GuidexStoreDoc>();
        if (GuidexXmlParseEntry(*scratch_, doc_->textOf(doc_->tailEntries[existingTail])))
            compared = scratch_->root();
    }
    if (existing || existingTail != SIZE_MAX) {
        if (holdsRow(compared, row)) return;  // the entry stays with its change date
        if (existing) {
            auto it = byUid_.find(key);
            SameUid next;
            if (it->second.more) {
                // Only in a store edited by hand: the next entry with that uid becomes the first.
                for (pugi::xml_node e = existing.next_sibling(); e; e = e.next_sibling())
                    if (e.type() == pugi::node_element && key == e.attribute("uid").value()) {
                        if (!next.first) next.first = e;
                        else {
                            next.more = true;
                            break;
                        }
                    }
            }
            byUid_.erase(it);
            root_.remove_child(existing);
            if (next.first) byUid_.emplace(std::string_view(next.first.attribute("uid").value()), next);
        } else {
            std::vector<GuidexStoreTailEntry>& tail = doc_->tailEntries;
            tail[existingTail].live = false;
            // Only a uid that more than one entry carries needs the look for the next one.
            size_t next = GuidexUidIndex::npos;
            if (tailSharedUids_.count(key))
                for (size_t i = existingTail + 1; i < tail.size(); ++i)
                    if (tail[i].live && tail[i].hasUid && tail[i].uid == key) {
                        next = i;
                        break;
                    }
            tailByUid_.reassign(key, keyHash, next, uidOf);
        }
    }
    appendEntry(row, uid);
    if (uid && !tailByUid_.insert(key, keyHash, doc_->tailEntries.size() - 1, uidOf)) tailSharedUids_.insert(key);
}

int GuidexStoreWriter::finish() {
    if (!root_) return 1012;
    if (skippedName_)
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Columns without a valid name were not stored in %s!", path_.c_str());
    if (!GuidexXmlSaveStore(*doc_, path_.c_str())) return 1008;
    if (merge_) {
        // The removal of outdated jobs comes next in a sync run; it takes the document
        // instead of parsing the file just written once more.
        root_ = pugi::xml_node();
        byUid_.clear();
        tailByUid_.clear();
        tailSharedUids_.clear();
        GuidexXmlKeepDoc(path_, std::move(doc_));
        GuidexXmlWriteStat(records_, deletes_);
    }
    return 1;
}

int QRTWriteXMLFile(const char* path, const GuidexRows* rows, uint32_t type) {
    GuidexStoreWriter writer;
    int ready = writer.begin(path, type);
    if (ready != 1) return ready;
    if (rows) {
        if (rows->hasInfo) writer.setInfo(rows->info);
        for (const GuidexRow& row : rows->elements) writer.addRow(row);
    }
    return writer.finish();
}

GuidexError GuidexUpdateCommonValues(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string folder = GuidexDataFolder();
    if (folder.empty() || values.empty()) return static_cast<GuidexError>(1008);
    for (const auto& value : values)
        if (value.first.empty()) return static_cast<GuidexError>(1008);
    std::string path = folder + "/common.xml";
    GuidexStoreDoc store;
    GuidexError loaded = GuidexXmlLoadOrStartStore(store, path);
    if (loaded != 0) return loaded;
    pugi::xml_node root = store.root();
    if (!root) return static_cast<GuidexError>(1012);
    for (const auto& value : values) {
        const char* name = value.first.c_str();
        for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling()) {
            if (e.type() == pugi::node_element && e.attribute(name)) {
                root.remove_child(e);
                break;
            }
        }
        root.append_child("epg_data_entry").append_attribute(name).set_value(value.second.c_str());
    }
    if (!GuidexXmlSaveStore(store, path.c_str())) return static_cast<GuidexError>(1008);
    return static_cast<GuidexError>(0);
}

GuidexError GuidexUpdateCommonDB(const char* name, const char* value) {
    if (!name || !*name) return static_cast<GuidexError>(1008);
    return GuidexUpdateCommonValues({{name, value ? value : ""}});
}

GuidexError GuidexValueFromCommonDB(const char* name, std::string& value) {
    std::string folder = GuidexDataFolder();
    if (folder.empty() || !name) return static_cast<GuidexError>(1008);
    GuidexStoreDoc store;
    if (GuidexXmlLoadStore(store, folder + "/common.xml") != GuidexLoadResult::Loaded)
        return static_cast<GuidexError>(1008);
    pugi::xml_node root = store.root();
    if (!root) return static_cast<GuidexError>(1012);
    for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element) continue;
        const char* found = e.attribute(name).value();
        if (*found) {
            value = found;
            break;
        }
    }
    return static_cast<GuidexError>(0);
}

namespace {

std::string serialOf(const char* path, bool keepForMerge) {
    if (!path) return std::string();
    std::string known;
    if (GuidexXmlKnownSerial(path, known)) return known;
    auto store = std::make_unique<GuidexStoreDoc>();
    // For a merge the entries are kept as text; a store of another shape is read whole.
    if (!(keepForMerge && GuidexXmlLoadStoreForMerge(*store, path)) &&
        GuidexXmlLoadStore(*store, path) != GuidexLoadResult::Loaded)
        return std::string();
    std::string serial = GuidexXmlStoreSerial(*store);
    if (keepForMerge) GuidexXmlKeepDoc(path, std::move(store));
    return serial;
}

}  // namespace

std::string QRTGetVersionFromXMLFile(const char* path) { return serialOf(path, false); }

uint32_t QRTGetDWORDVersionFromXMLFile(const char* path) {
    std::string serial = QRTGetVersionFromXMLFile(path);
    if (serial.empty()) return 0;
    // Read as the reply's serial was read when it was compared, so both agree (saturating).
    return GuidexDecimalValue(serial.c_str());
}

uint32_t GuidexXmlSerialForMerge(const char* path) {
    std::string serial = serialOf(path, true);
    return serial.empty() ? 0 : GuidexDecimalValue(serial.c_str());
}
