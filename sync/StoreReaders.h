#pragma once
// Readers of the stores (fixed-size channel and job records, the channel map by country,
// the target list), and the two maintenance steps of a sync run: removing outdated jobs and
// the statistics of the last jobs reply.
//
// Threads: no locks; the callers keep writers and readers of one store apart. A channel map
// may be read from several threads at once once it is filled.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "sync/CQRTTime.h"
#include "sync/ServerRequest.h"

// A channel of the channel store. Every text is zero-terminated and cut to its width less one.
struct VELKChannel {
    char sname[257];     // "sname"
    char category[257];  // "category"
    char country[101];   // the country under which the channel was found
    char id[11];         // "id"
};
static_assert(sizeof(VELKChannel) == 626, "VELKChannel keeps its size");

// One job of the job store. Texts as in VELKChannel.
struct VELKProgramme {
    CQRTTime changeDate;     // "guidexChangeDate" as local time
    CQRTTime startTime;      // "starttime" as local time
    CQRTTime endTime;        // "endtime" as local time
    VELKChannel channel;     // the channel whose "id" is the entry's "channelid"
    char uid[21];            // "uid"
    char title[257];         // child "title"
    char format[257];        // child "format"
    char action[11];         // child "action": "rec" or "delete"
    char nature[257];        // child "nature"
    char description[4097];  // child "description"
};

// Fills a record with zero bytes (texts empty, times not set).
void GuidexClearChannel(VELKChannel& channel);
void GuidexClearProgramme(VELKProgramme& programme);

// One channel of the channel map ("sname", "country", "category", "id"; missing attributes
// are empty texts).
struct QRTChannelProps {
    std::string sname;
    std::string country;
    std::string category;
    std::string id;
};

// Country code -> the channels listed under it, in store order. Countries keep the order in
// which the store first names them; a channel listed for several countries ("de|at") is in
// each of their lists, each copy carrying its single country.
class QRTChannelMap {
public:
    using Channels = std::vector<QRTChannelProps>;
    using Country = std::pair<std::string, Channels>;

    const std::vector<Country>& countries() const { return countries_; }
    // The channels of one country, or null when the map does not list it.
    const Channels* channelsOf(const std::string& country) const;
    // The first channel with that id, countries in map order, channels in list order.
    const QRTChannelProps* findById(const std::string& id) const;

    void add(const std::string& country, QRTChannelProps channel);
    bool empty() const { return countries_.empty(); }
    size_t countryCount() const { return countries_.size(); }
    size_t channelCount() const;
    void clear();

private:
    std::vector<Country> countries_;
    std::unordered_map<std::string, size_t> countryIndex_;
    // id -> (country position, channel position) of its first occurrence in map order
    std::unordered_map<std::string, std::pair<size_t, size_t>> idIndex_;
};

// Reads the channel store of the data folder into `channels` (added to what it holds).
// 0, or 1008 with the log line "GuidexXml: Cant load target file %s" when it cannot be loaded.
GuidexError QRTGetChannelsFromXMLFile(QRTChannelMap& channels);
// Reads a channel store at a given path (the same rules; for tools and tests).
GuidexError QRTGetChannelsFromXMLPath(const std::string& path, QRTChannelMap& channels);
// Empties the map.
void QRTFreeChannelMap(QRTChannelMap& channels);

// Fills `channel` from the first channel with that id (exact comparison); 1 when found, 0 when
// not (then `channel` is unchanged).
int GuidexGetChannelFromMap(const QRTChannelMap& channels, const std::string& id, VELKChannel& channel);

// Reads one entry of the job store into `programme`: 1 when it gave a complete job (its
// channel is in the map, its three times read), else 0.
int GuidexGetProgrammeFromXMLNode(const TiXmlNode* entry, VELKProgramme& programme,
                                  const QRTChannelMap& channels);

// Appends the "target" of every entry of the target store. 0, 1008 when it cannot be loaded,
// 1012 without root element.
GuidexError QRTGetTargetsFromXMLFile(std::vector<std::string>& targets);

// Reads a store time "%d-%d-%d %d:%d:%d %d" (date, time, numeric zone) as local time;
// false unless all seven numbers are there.
bool GuidexReadStoreTime(const char* text, CQRTTime& out);

// A store time as read, made a time only where a comparison needs it: a long store's end
// times are nearly all far from now, and that needs no time zone look-up.
struct GuidexStoreTimeFields {
    int f[7] = {};  // year, month, day, hour, minute, second, zone
};
// Reads the fields as GuidexReadStoreTime does; false where that is false.
bool GuidexReadStoreTimeFields(const char* text, GuidexStoreTimeFields& out);
// True when the time GuidexReadStoreTime gives for the fields is set (not CQRTTime()) and
// before `now`.
bool GuidexStoreTimeIsBefore(const GuidexStoreTimeFields& time, const CQRTTime& now);

// Removes every entry whose time attribute `name` (read as a store time) lies before now, with
// the log line "Will remove outdated element from xml file ...", and saves the store (also
// when nothing went). A store that cannot be loaded is left alone. Returns how many entries
// were removed, -1 when the store could not be loaded or saved.
int GuidexXmlCheckCheckForInvalidJobs(const char* path, const char* name);

// Counts the "action" children "rec" and "delete" of the job store; both 0 when the data
// folder is unknown, the "login" setting is empty or the store cannot be loaded.
void GuidexXmlGetJobCount(uint32_t& records, uint32_t& deletes);

// Logs "Sync did receive: %d record(s), %d delete(s)." and stores "lastRecords" and
// "lastDeletes" in "common.xml"; a failure logs "Statistic save failed!".
void GuidexXmlWriteStat(uint32_t records, uint32_t deletes);
