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
#include "sync/XmlStoreWriter.h"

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

// A column becomes an element or attribute name; one that is no XML name would make the
// whole store unreadable at the next load, so it is left out.
bool isXmlName(const std::string& name) {
    if (name.empty()) return false;
    auto first = static_cast<unsigned char>(name[0]);
    if (!(std::isalpha(first) || first == '_' || first == ':' || first >= 0x80)) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80)) return false;
    return true;
}

TiXmlElement* buildEntry(const GuidexRow& row, const char* const* attributes, const std::string& changeDate,
                         bool& skippedName) {
    auto* entry = new TiXmlElement("epg_data_entry");
    entry->SetAttribute("guidexChangeDate", changeDate);
    for (const auto& column : row.columns) {
        if (column.first.empty()) continue;
        if (!isXmlName(column.first)) {
            skippedName = true;
            continue;
        }
        if (isAttributeColumn(attributes, column.first)) {
            entry->SetAttribute(column.first, column.second);
        } else {
            auto* child = new TiXmlElement(column.first);
            child->LinkEndChild(new TiXmlText(column.second));
            entry->LinkEndChild(child);
        }
    }
    return entry;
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
        if (value == (attribute ? attribute : "")) return 0;
    }
    for (const TiXmlNode* child = entry->FirstChild(); child; child = child->NextSibling()) {
        if (!child->ToElement() || child->ValueStr() != name) continue;
        const TiXmlNode* content = child->FirstChild();
        if (!content) continue;
        const TiXmlText* text = content->ToText();
        return value == (text ? text->ValueStr() : std::string()) ? 0 : 1;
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
    // The merge always starts from the file as it is; a kept document is only freed.
    GuidexXmlDropKeptDoc();
    if (merge_) {
        GuidexError loaded = GuidexXmlLoadOrStartDoc(*doc_, path_);
        if (loaded != 0) return static_cast<int>(loaded);
    } else {
        GuidexXmlStartDoc(*doc_);
    }
    root_ = doc_->RootElement();
    if (!root_) return 1012;
    if (merge_) {
        for (TiXmlElement* e = root_->FirstChildElement(); e; e = e->NextSiblingElement())
            if (const char* uid = e->Attribute("uid")) byUid_[uid].push_back(e);
    }
    return 1;
}

void GuidexStoreWriter::setInfo(const std::vector<std::string>& info) {
    if (root_ && info.size() > 3) root_->SetAttribute("serial", info[1]);
}

void GuidexStoreWriter::addRow(const GuidexRow& row) {
    if (!root_ || row.empty()) return;
    std::vector<TiXmlElement*>* sameUid = nullptr;
    TiXmlElement* existing = nullptr;
    if (merge_) {
        if (const std::string* action = row.find("action")) {
            if (*action == "rec") ++records_;
            else if (*action == "delete") ++deletes_;
        }
        if (const std::string* uid = row.find("uid")) {
            sameUid = &byUid_[*uid];
            if (!sameUid->empty()) existing = sameUid->front();
        }
    }
    if (existing) {
        bool changed = false;
        for (const auto& column : row.columns) {
            // A column that is never stored cannot tell a changed job from an unchanged one.
            if (!column.first.empty() && !isXmlName(column.first)) continue;
            if (QRTParameterNeedsUpdate(existing, column.first, column.second)) {
                changed = true;
                break;
            }
        }
        if (!changed) return;  // the entry stays with its change date
        sameUid->erase(sameUid->begin());
        root_->RemoveChild(existing);
    }
    TiXmlElement* entry = buildEntry(row, attributes_, changeDate_, skippedName_);
    root_->LinkEndChild(entry);
    if (sameUid) sameUid->push_back(entry);
}

int GuidexStoreWriter::finish() {
    if (!root_) return 1012;
    if (skippedName_)
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Columns without a valid name were not stored in %s!", path_.c_str());
    if (!GuidexXmlSaveDoc(*doc_, path_.c_str())) return 1008;
    if (merge_) {
        // The removal of outdated jobs comes next in a sync run; it takes the document
        // instead of parsing the file just written once more.
        root_ = nullptr;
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
    TiXmlDocument doc;
    GuidexError loaded = GuidexXmlLoadOrStartDoc(doc, path);
    if (loaded != 0) return loaded;
    TiXmlElement* root = doc.RootElement();
    if (!root) return static_cast<GuidexError>(1012);
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (e->Attribute(name)) {
            root->RemoveChild(e);
            break;
        }
    }
    auto* entry = new TiXmlElement("epg_data_entry");
    entry->SetAttribute(name, value ? value : "");
    root->LinkEndChild(entry);
    if (!GuidexXmlSaveDoc(doc, path.c_str())) return static_cast<GuidexError>(1008);
    return static_cast<GuidexError>(0);
}

GuidexError GuidexValueFromCommonDB(const char* name, std::string& value) {
    std::string folder = GuidexDataFolder();
    if (folder.empty() || !name) return static_cast<GuidexError>(1008);
    TiXmlDocument doc;
    if (GuidexXmlLoadDoc(doc, folder + "/common.xml") != GuidexLoadResult::Loaded)
        return static_cast<GuidexError>(1008);
    TiXmlElement* root = doc.RootElement();
    if (!root) return static_cast<GuidexError>(1012);
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* found = e->Attribute(name);
        if (found && *found) {
            value = found;
            break;
        }
    }
    return static_cast<GuidexError>(0);
}

std::string QRTGetVersionFromXMLFile(const char* path) {
    if (!path) return std::string();
    std::string known;
    if (GuidexXmlKnownSerial(path, known)) return known;
    TiXmlDocument doc;
    if (GuidexXmlLoadDoc(doc, path) != GuidexLoadResult::Loaded) return std::string();
    TiXmlNode* node = doc.FirstChild("epg_data");
    const TiXmlElement* root = node ? node->ToElement() : nullptr;
    const char* serial = root ? root->Attribute("serial") : nullptr;
    return serial ? serial : std::string();
}

uint32_t QRTGetDWORDVersionFromXMLFile(const char* path) {
    std::string serial = QRTGetVersionFromXMLFile(path);
    if (serial.empty()) return 0;
    // Read as the reply's serial was read when it was compared, so both agree (saturating).
    return GuidexDecimalValue(serial.c_str());
}
