// Writing reply rows into the stores, the merge of the job store, "common.xml" and the serial.
#include "sync/XmlStore.h"

#include <cctype>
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

bool isAttributeColumn(const char* const* list, const std::string& name) {
    for (; *list; ++list)
        if (name == *list) return true;
    return false;
}

// A column becomes an element or attribute name; one that a reader of the stores would not
// take would make the whole store unreadable at the next load, so it is left out.
bool isXmlName(const std::string& name) { return GuidexXmlIsName(name); }

void buildEntry(pugi::xml_node entry, const GuidexRow& row, const char* const* attributes,
                const std::string& changeDate, bool& skippedName) {
    entry.append_attribute("guidexChangeDate").set_value(changeDate.c_str());
    for (const auto& column : row.columns) {
        if (column.first.empty()) continue;
        if (!isXmlName(column.first)) {
            skippedName = true;
            continue;
        }
        if (isAttributeColumn(attributes, column.first)) {
            entry.append_attribute(column.first.c_str()).set_value(column.second.c_str());
        } else {
            entry.append_child(column.first.c_str()).append_child(pugi::node_pcdata).set_value(column.second.c_str());
        }
    }
}

// QRTParameterNeedsUpdate on a store document: a value counts as held when it is stored as
// the entry holds it (controls of the reply become blanks in the store).
int needsUpdate(pugi::xml_node entry, const std::string& name, const std::string& value) {
    if (!entry || name.empty()) return 1;
    if (entry.type() == pugi::node_element) {
        pugi::xml_attribute attribute = entry.attribute(name.c_str());
        if (GuidexXmlStoresAs(value, attribute ? attribute.value() : "")) return 0;
    }
    for (pugi::xml_node child = entry.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || name != child.name()) continue;
        pugi::xml_node content = child.first_child();
        if (!content) continue;
        bool text = content.type() == pugi::node_pcdata || content.type() == pugi::node_cdata;
        return GuidexXmlStoresAs(value, text ? content.value() : "") ? 0 : 1;
    }
    return 1;
}

}  // namespace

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
        } else {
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
    }
    return 1;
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
    pugi::xml_node existing;
    if (merge_) {
        if (const std::string* action = row.find("action")) {
            if (*action == "rec") ++records_;
            else if (*action == "delete") ++deletes_;
        }
        uid = row.find("uid");
        if (uid) {
            auto it = byUid_.find(*uid);
            if (it != byUid_.end()) existing = it->second.first;
        }
    }
    if (existing) {
        bool changed = false;
        for (const auto& column : row.columns) {
            // A column that is never stored cannot tell a changed job from an unchanged one.
            if (!column.first.empty() && !isXmlName(column.first)) continue;
            if (needsUpdate(existing, column.first, column.second)) {
                changed = true;
                break;
            }
        }
        if (!changed) return;  // the entry stays with its change date
        auto it = byUid_.find(*uid);
        SameUid next;
        if (it->second.more) {
            // Only in a store edited by hand: the next entry with that uid becomes the first.
            for (pugi::xml_node e = existing.next_sibling(); e; e = e.next_sibling())
                if (e.type() == pugi::node_element && *uid == e.attribute("uid").value()) {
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
    }
    pugi::xml_node entry = root_.append_child("epg_data_entry");
    buildEntry(entry, row, attributes_, changeDate_, skippedName_);
    if (uid && merge_) {
        pugi::xml_attribute stored = entry.attribute("uid");
        if (stored) {
            auto placed = byUid_.try_emplace(std::string_view(stored.value()), SameUid{entry, false});
            if (!placed.second) placed.first->second.more = true;
        }
    }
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

GuidexError GuidexUpdateCommonDB(const char* name, const char* value) {
    std::string folder = GuidexDataFolder();
    if (folder.empty() || !name || !*name) return static_cast<GuidexError>(1008);
    std::string path = folder + "/common.xml";
    GuidexStoreDoc store;
    GuidexError loaded = GuidexXmlLoadOrStartStore(store, path);
    if (loaded != 0) return loaded;
    pugi::xml_node root = store.root();
    if (!root) return static_cast<GuidexError>(1012);
    for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling()) {
        if (e.type() == pugi::node_element && e.attribute(name)) {
            root.remove_child(e);
            break;
        }
    }
    root.append_child("epg_data_entry").append_attribute(name).set_value(value ? value : "");
    if (!GuidexXmlSaveStore(store, path.c_str())) return static_cast<GuidexError>(1008);
    return static_cast<GuidexError>(0);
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
    if (GuidexXmlLoadStore(*store, path) != GuidexLoadResult::Loaded) return std::string();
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
