// Readers of the channel, job and target stores.
#include "sync/StoreReaders.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "sync/CStringParser.h"
#include "sync/GuidexLogger.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"
#include "sync/XmlStoreCache.h"
#include "sync/XmlStoreDoc.h"

namespace {

// Copies text into a fixed field and ends it with a NUL. At most N - 1 bytes are taken, so
// "abcdef" in a field of 4 becomes "abc", and a null text gives an empty field.
template <size_t N>
void copyCut(char (&out)[N], const char* text) {
    if (!text) text = "";
    // strnlen looks at no more than the N - 1 bytes that fit, so a long description is not scanned
    // to its end.
    size_t n = strnlen(text, N - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

template <size_t N>
void copyCut(char (&out)[N], const std::string& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A missing attribute comes back as an empty string, because building a std::string from a null
// pointer is undefined.
std::string attributeOf(const TiXmlElement* e, const char* name) {
    const char* value = e->Attribute(name);
    return value ? value : std::string();
}

// Sibling walks also meet comments and text between the entries; this keeps them out.
bool isElement(pugi::xml_node n) { return n.type() == pugi::node_element; }

}  // namespace

// Zeroing by memset holds as long as VELKChannel is made of plain data; a member with a
// constructor would need its own reset.
void GuidexClearChannel(VELKChannel& channel) { std::memset(&channel, 0, sizeof channel); }

// The three times are objects and are assigned the default CQRTTime, which isOutdated below treats
// as "not set". The character arrays are zeroed over their whole length.
void GuidexClearProgramme(VELKProgramme& programme) {
    programme.changeDate = CQRTTime();
    programme.startTime = CQRTTime();
    programme.endTime = CQRTTime();
    GuidexClearChannel(programme.channel);
    std::memset(programme.uid, 0, sizeof programme.uid);
    std::memset(programme.title, 0, sizeof programme.title);
    std::memset(programme.format, 0, sizeof programme.format);
    std::memset(programme.action, 0, sizeof programme.action);
    std::memset(programme.nature, 0, sizeof programme.nature);
    std::memset(programme.description, 0, sizeof programme.description);
}

// ---- channel map

const QRTChannelMap::Channels* QRTChannelMap::channelsOf(const std::string& country) const {
    // The result points into countries_, so it should be used before the next add or clear.
    auto it = countryIndex_.find(country);
    return it == countryIndex_.end() ? nullptr : &countries_[it->second].second;
}

// The index holds a pair of positions, country first and then the channel within that country,
// which stay valid while the lists grow.
const QRTChannelProps* QRTChannelMap::findById(const std::string& id) const {
    auto it = idIndex_.find(id);
    if (it == idIndex_.end()) return nullptr;
    return &countries_[it->second.first].second[it->second.second];
}

// Files the channel under its country, creating the country on first sight, and keeps idIndex_
// pointing at the entry findById should return. Countries keep the order in which they first
// appeared.
void QRTChannelMap::add(const std::string& country, QRTChannelProps channel) {
    size_t at;
    auto it = countryIndex_.find(country);
    if (it == countryIndex_.end()) {
        at = countries_.size();
        countries_.emplace_back(country, Channels());
        countryIndex_.emplace(country, at);
    } else {
        at = it->second;
    }
    Channels& list = countries_[at].second;
    // The first match walks countries in map order, so an id seen first under a later
    // country yields to the same id under an earlier one.
    auto found = idIndex_.find(channel.id);
    // list.size() is the position the channel is about to take, so the index must be updated
    // before the push_back, which also moves the id away. Example: an id indexed at (2, 0) and now
    // added under country 0, which has 5 channels, moves to (0, 5). A repeat under the same or a
    // later country leaves the index alone.
    if (found == idIndex_.end())
        idIndex_.emplace(channel.id, std::make_pair(at, list.size()));
    else if (at < found->second.first)
        found->second = std::make_pair(at, list.size());
    list.push_back(std::move(channel));
}

// A channel listed under several countries counts once for each of them.
size_t QRTChannelMap::channelCount() const {
    size_t n = 0;
    for (const auto& country : countries_) n += country.second.size();
    return n;
}

// Both indexes hold positions in countries_, so the three containers must be emptied together.
void QRTChannelMap::clear() {
    countries_.clear();
    countryIndex_.clear();
    idIndex_.clear();
}

// Adds to whatever the map already holds; a caller who wants a fresh map clears it first. A store
// without a root element counts as success and adds nothing.
GuidexError QRTGetChannelsFromXMLPath(const std::string& path, QRTChannelMap& channels) {
    // One more try with a new document, in case the store was being replaced just then.
    GuidexStoreDoc store;
    // The second load runs only when the first one failed, and an error is returned only when both
    // did.
    if (GuidexXmlLoadStore(store, path) != GuidexLoadResult::Loaded &&
        GuidexXmlLoadStore(store, path) != GuidexLoadResult::Loaded) {
        GuidexLog(GUIDEX_LOG_INFO, "GuidexXml: Cant load target file %s", path.c_str());
        return GuidexErrFile;
    }
    pugi::xml_node root = store.root();
    if (!root) return GuidexSuccess;
    for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling()) {
        if (!isElement(e)) continue;
        QRTChannelProps channel;
        channel.sname = e.attribute("sname").value();
        channel.category = e.attribute("category").value();
        channel.id = e.attribute("id").value();
        std::string country = e.attribute("country").value();
        QRTStringArray countries = QRTStringSeparatedBy(country, '|');
        // An entry for several countries is stored once per country: "DE|AT" gives one copy under
        // "DE" and one under "AT", each with its own country field. With no split the text is used
        // as it stands, so an entry without a country is filed under the empty name.
        if (countries.size() > 1) {
            for (const std::string& one : countries) {
                QRTChannelProps copy = channel;
                copy.country = one;
                channels.add(one, std::move(copy));
            }
        } else {
            channel.country = country;
            channels.add(country, std::move(channel));
        }
    }
    return GuidexSuccess;
}

GuidexError QRTGetChannelsFromXMLFile(QRTChannelMap& channels) {
    const std::string folder = QRTGetDataFolder();
    // Without a data folder the store's name alone would point at the root of the file system.
    if (folder.empty()) {
        GuidexLog(GUIDEX_LOG_INFO, "GuidexXml: Cant load target file %s", "");
        return GuidexErrFile;
    }
    return QRTGetChannelsFromXMLPath(QRTGetDataPathForType(VELKCallChannelGuide, folder), channels);
}

void QRTFreeChannelMap(QRTChannelMap& channels) { channels.clear(); }

// Returns 0 and leaves the channel untouched when the id is unknown. Otherwise the four fields are
// copied, cut to their array sizes.
int GuidexGetChannelFromMap(const QRTChannelMap& channels, const std::string& id, VELKChannel& channel) {
    const QRTChannelProps* found = channels.findById(id);
    if (!found) return 0;
    copyCut(channel.id, found->id);
    copyCut(channel.category, found->category);
    copyCut(channel.country, found->country);
    copyCut(channel.sname, found->sname);
    return 1;
}

// ---- jobs

namespace {

// Other control bytes count as blanks too: a save writes them as blanks, and the time must
// read the same before and after.
bool isBlankChar(char c) { return c == ' ' || (c > 0 && c < ' '); }

// One "%d" of the pattern: blanks, a sign, digits (saturating like the library's reading).
bool readNumber(const char*& p, int& out) {
    while (isBlankChar(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    long long value = 0;
    // All digits are consumed, but none are added once the value has reached 10000000000, so it
    // stays far below the long long limit. The clamps below then bring it into int range:
    // 99999999999 reads as 2147483647.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < 10000000000LL) value = value * 10 + (*p - '0');
    if (negative) value = -value;
    if (value > 2147483647LL) value = 2147483647LL;
    if (value < -2147483648LL) value = -2147483648LL;
    out = static_cast<int>(value);
    return true;
}

// "%d-%d-%d %d:%d:%d %d" read as sscanf reads it, without its cost per entry.
bool readStoreTimeFields(const char* p, int (&f)[7]) {
    // Six separators stand between seven numbers, hence the break at i == 6. A blank here matches
    // any run of blanks, even an empty one, while '-' and ':' must follow their number directly.
    // "2024-03-05 18:30:00 100" gives 2024, 3, 5, 18, 30, 0, 100; text after the seventh number is
    // ignored.
    static const char kSeparators[] = {'-', '-', ' ', ':', ':', ' '};
    for (int i = 0; i < 7; ++i) {
        if (!readNumber(p, f[i])) return false;
        if (i == 6) break;
        if (kSeparators[i] == ' ') {
            while (isBlankChar(*p)) ++p;
        } else if (*p++ != kSeparators[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns false, with `out` unchanged, when the text is null or lacks one of the seven numbers.
// True means the pattern matched, not that the date exists.
bool GuidexReadStoreTime(const char* text, CQRTTime& out) {
    if (!text) return false;
    int f[7];
    if (!readStoreTimeFields(text, f)) return false;
    int year = f[0], month = f[1], day = f[2], hour = f[3], minute = f[4], second = f[5], zone = f[6];
    out = CQRTTime::GetLocalTimeFromOther(year, month, day, hour, minute, second, zone);
    return true;
}

// On false the fields may be partly filled, so they must not be used then.
bool GuidexReadStoreTimeFields(const char* text, GuidexStoreTimeFields& out) {
    return text && readStoreTimeFields(text, out.f);
}

namespace {

// Seconds since 1970 of a UTC calendar reading, as timegm gives them for fields in range.
long long utcSeconds(int year, int month, int day, int hour, int minute, int second) {
    // Days from the civil date, the year taken from March on.
    const long long y = year - (month <= 2 ? 1 : 0);
    // Rounds down for negative years too, which keeps yearOfEra between 0 and 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yearOfEra = y - era * 400;
    // Counting months from March (0) to February (11) puts the leap day at the end of the year, so
    // no month after it shifts. April is month 1: (153 + 2) / 5 = 31 days before it.
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 moves day zero to 1970-01-01. For that date
    // era is 4 and dayOfEra 135080: 584388 + 135080 - 719468 = 0.
    const long long days = era * 146097 + dayOfEra - 719468;
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

}  // namespace

// Answers whether a stored time lies before now, doing the costly local time conversion only when
// the two are close. Fields out of range give false, so an unreadable entry is not taken for an
// outdated one.
bool GuidexStoreTimeIsBefore(const GuidexStoreTimeFields& time, const CQRTTime& now) {
    const int* f = time.f;
    if (!CQRTTime::FieldsInRange(f[0], f[1], f[2], f[3], f[4], f[5]) || f[6] < -9999 || f[6] > 9999) return false;
    // The local time differs from the zone's reading by less than an hour (a half-hour part of
    // the local offset), so a time more than an hour away from now needs no look-up.
    const long long reading = utcSeconds(f[0], f[1], f[2], f[3], f[4], f[5]) - static_cast<long long>(f[6] / 100) * 3600;
    const long long n = static_cast<long long>(now.GetTime());
    if (reading - 3600 >= n) return false;
    // With now at 1000000, a reading up to 996400 is before and one from 1003600 on is not; those
    // between go to the exact conversion. Readings within two hours of 1970 go there as well,
    // because their result may equal the "not set" time.
    if (reading + 3600 <= n && (reading > 7200 || reading < -7200)) return true;
    const CQRTTime exact = CQRTTime::GetLocalTimeFromOther(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    return exact != CQRTTime() && exact < now;
}

// Fills the programme from one store entry; returns 0 when the entry is no element, its channel is
// not in the map or one of the three times cannot be read. The texts are emptied first, but after
// a 0 the channel and times may still hold values from an earlier entry, so reset with
// GuidexClearProgramme or ignore them.
int GuidexGetProgrammeFromXMLNode(const TiXmlNode* entry, VELKProgramme& programme,
                                  const QRTChannelMap& channels) {
    programme.uid[0] = '\0';
    programme.title[0] = '\0';
    programme.format[0] = '\0';
    programme.action[0] = '\0';
    programme.nature[0] = '\0';
    programme.description[0] = '\0';
    const TiXmlElement* e = entry ? entry->ToElement() : nullptr;
    if (!e) return 0;
    if (!GuidexGetChannelFromMap(channels, attributeOf(e, "channelid"), programme.channel)) return 0;
    copyCut(programme.uid, e->Attribute("uid"));
    if (!GuidexReadStoreTime(e->Attribute("starttime"), programme.startTime)) return 0;
    if (!GuidexReadStoreTime(e->Attribute("endtime"), programme.endTime)) return 0;
    if (!GuidexReadStoreTime(e->Attribute("guidexChangeDate"), programme.changeDate)) return 0;
    for (const TiXmlElement* child = e->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* text = child->GetText();
        // An empty child leaves its field as it is; of several filled children with the same name
        // the last one wins.
        if (!text || !*text) continue;
        const std::string& name = child->ValueStr();
        if (name == "title") copyCut(programme.title, text);
        else if (name == "format") copyCut(programme.format, text);
        else if (name == "action") copyCut(programme.action, text);
        else if (name == "nature") copyCut(programme.nature, text);
        else if (name == "description") copyCut(programme.description, text);
    }
    return 1;
}

// Appends to `targets` without clearing it. Unlike the channel reader, a store without a root
// element is an error here.
GuidexError QRTGetTargetsFromXMLFile(std::vector<std::string>& targets) {
    GuidexStoreDoc store;
    const std::string folder = QRTGetDataFolder();
    if (folder.empty()) return GuidexErrFile;
    std::string path = QRTGetDataPathForType(VELKCallTargetSystems, folder);
    if (GuidexXmlLoadStore(store, path) != GuidexLoadResult::Loaded) return GuidexErrFile;
    pugi::xml_node root = store.root();
    if (!root) return GuidexErrNoRoot;
    // The test asks whether the attribute exists, not whether it has text, so target="" still adds
    // an empty string.
    for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling())
        if (pugi::xml_attribute target = isElement(e) ? e.attribute("target") : pugi::xml_attribute())
            targets.emplace_back(target.value());
    return GuidexSuccess;
}

// ---- maintenance

namespace {

// A time off the calendar reads as "not set": such an entry is unreadable, not outdated.
bool isOutdated(const CQRTTime& when, const CQRTTime& now) { return when != CQRTTime() && when < now; }

}  // namespace

// Removes the entries whose time attribute `name` lies before now and returns how many went, or -1
// when the store cannot be loaded, has no root or cannot be saved. Entries sit in two places, the
// document and the tail entries, and both are checked.
int GuidexXmlCheckCheckForInvalidJobs(const char* path, const char* name) {
    if (!path || !name) return -1;
    // Read once, so that all entries are measured against the same moment.
    const CQRTTime now = CQRTTime::GetTickCount();
    // Right after a jobs reply was merged the document is still at hand, and the file holds
    // exactly what it would be saved as.
    std::unique_ptr<GuidexStoreDoc> store = GuidexXmlTakeDoc(path);
    // Must be noted before the store is loaded below, since afterwards the pointer is set in both
    // cases.
    const bool justSaved = store != nullptr;
    if (!store) {
        store = std::make_unique<GuidexStoreDoc>();
        if (GuidexXmlLoadStore(*store, path) != GuidexLoadResult::Loaded) return -1;
    }
    pugi::xml_node root = store->root();
    if (!root) return -1;
    int removed = 0;
    for (pugi::xml_node e = root.first_child(); e;) {
        // Fetched before the removal, which destroys e and its link to the next sibling.
        pugi::xml_node next = e.next_sibling();
        CQRTTime when;
        // A missing attribute arrives as null and makes the reading fail, so the entry stays.
        if (isElement(e) && GuidexReadStoreTime(e.attribute(name).as_string(nullptr), when) && isOutdated(when, now)) {
            if (pugi::xml_attribute uid = e.attribute("uid"))
                GuidexLog(GUIDEX_LOG_INFO, "Will remove outdated element from xml file\r\n    %s\r\n    where uid is %s!",
                          path, uid.value());
            else
                GuidexLog(GUIDEX_LOG_INFO, "Will remove outdated element from xml file\r\n    %s!", path);
            root.remove_child(e);
            ++removed;
        }
        e = next;
    }
    // Entries a merge just appended follow the document's.
    const bool readEnd = std::strcmp(name, "endtime") == 0;
    GuidexStoreDoc scratch;
    for (GuidexStoreTailEntry& t : store->tailEntries) {
        if (!t.live) continue;
        bool outdated = false;
        // Tail entries carry their end time already read, so "endtime" needs no parsing; for
        // another attribute the entry's text is parsed into the scratch document.
        if (readEnd) {
            outdated = t.hasEnd && GuidexStoreTimeIsBefore(t.end, now);
        } else {
            CQRTTime when;
            outdated = GuidexXmlParseEntry(scratch, store->textOf(t)) &&
                       GuidexReadStoreTime(scratch.root().attribute(name).as_string(nullptr), when) &&
                       isOutdated(when, now);
        }
        if (!outdated) continue;
        if (t.hasUid)
            GuidexLog(GUIDEX_LOG_INFO, "Will remove outdated element from xml file\r\n    %s\r\n    where uid is %s!", path,
                      t.uid.c_str());
        else
            GuidexLog(GUIDEX_LOG_INFO, "Will remove outdated element from xml file\r\n    %s!", path);
        // The entry is marked dead rather than erased, as the loop is still walking the list.
        t.live = false;
        ++removed;
    }
    // Saving the document just saved again would write the same bytes.
    if (justSaved && removed == 0) return 0;
    // A store loaded from the file is written back even when nothing was removed.
    if (!GuidexXmlSaveStore(*store, path)) return -1;
    return removed;
}

// Counts the "rec" and "delete" actions in the job store. Both counts stay 0 without a data
// folder, a login or a readable store.
void GuidexXmlGetJobCount(uint32_t& records, uint32_t& deletes) {
    records = 0;
    deletes = 0;
    std::string folder = QRTGetDataFolder();
    if (folder.empty() || QRTGetLoginFromRegistry().empty()) return;
    GuidexStoreDoc store;
    if (GuidexXmlLoadStore(store, folder + "/jobs.xml") != GuidexLoadResult::Loaded) return;
    pugi::xml_node root = store.root();
    if (!root) return;
    for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling()) {
        if (!isElement(e)) continue;
        for (pugi::xml_node child = e.first_child(); child; child = child.next_sibling()) {
            if (!isElement(child) || std::strcmp(child.name(), "action") != 0) continue;
            // An empty action element has no first child; the null node's type is neither text nor
            // CDATA, so it is skipped.
            pugi::xml_node text = child.first_child();
            if (text.type() != pugi::node_pcdata && text.type() != pugi::node_cdata) continue;
            if (std::strcmp(text.value(), "rec") == 0) ++records;
            else if (std::strcmp(text.value(), "delete") == 0) ++deletes;
        }
    }
}

// A failed save is only logged; the caller gets no result.
void GuidexXmlWriteStat(uint32_t records, uint32_t deletes) {
    GuidexLog(GUIDEX_LOG_INFO, "Sync did receive: %d record(s), %d delete(s).", static_cast<int>(records),
              static_cast<int>(deletes));
    // Both values in one save of the common store.
    if (GuidexUpdateCommonValues({{"lastRecords", std::to_string(records)}, {"lastDeletes", std::to_string(deletes)}}) != 0)
        GuidexLog(GUIDEX_LOG_ERROR, "Statistic save failed!");
}
