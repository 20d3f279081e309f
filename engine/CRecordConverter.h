#pragma once
// Translates between engine list items (numbered properties) and the packed Vorlex records, in
// both directions, and fills new reservations. Text crosses from the records' ISO-8859-1 to the
// engine's UTF-8 here, cut to each field in bytes with a terminating NUL.
//
// Threads: belongs to one worker thread, like the engine objects it calls. A single conversion
// scans a new channel list; a listing converts all its items at once against one channel list
// (ListImage), so each item is read once however often the caller lists it.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Interfaces.h"
#include "pvrapi/Vorlex.h"

namespace engine {

// What the channel conversion of one list entry writes into a record.
struct ChannelEntry {
    bool flagsRead = false;  // false: the conversion gives 111 and writes nothing
    bool usable = false;     // only a usable entry writes
    bool hasName = false, hasDetail = false;
    std::string name, detail;  // as the text reading would copy them
    std::string key;           // empty when the engine gives none
    uint16_t number = 0;
    // key: the key field of a VorlexChannelEx, or null. Unlike the texts it is always written,
    // so that one channel's key never stays in a record for the next channel.
    void WriteInto(VorlexChannel* target, char* key = nullptr) const;
};

// The entries of one channel list converted once, for a listing that goes on from them.
class ChannelListImage {
public:
    int32_t count() const { return static_cast<int32_t>(entries_.size()); }
    // The channel conversion of entry index: as CRecordConverter::ConvertChannel on the list.
    // key: as ChannelEntry::WriteInto.
    int32_t Convert(int32_t index, VorlexChannel* target, bool* usable, char* key = nullptr) const;

private:
    friend class CRecordConverter;
    std::vector<ChannelEntry> entries_;
    bool digested_ = false;  // digest_: the engine's digests of the entries, for the next listing
    std::string digest_;
};

// A channel list read once: what converting each entry writes, and which entry the scan for a
// recording's channel stops at. Resolving gives exactly what that scan over the list writes
// into a record's channel, without reading the list again.
class ChannelIndex {
public:
    // The scan's end for a recording whose channel identity (11147, 11149 read as integers;
    // empty when unreadable) is given; -1 when the scan writes nothing.
    int32_t Find(const Variant& wantId, const Variant& wantFlags) const;
    // Writes what the scan up to and including entry `last` writes (nothing for -1).
    void Apply(int32_t last, VorlexChannel* target) const;

private:
    friend class CRecordConverter;
    using Entry = ChannelEntry;
    using Identity = std::pair<int64_t, int64_t>;  // an unreadable value is kNone
    static constexpr int64_t kNone = INT64_MIN;
    static Identity Key(const Variant& id, const Variant& flags);

    std::vector<Entry> entries_;            // entries before the first failing conversion
    std::vector<int32_t> lastUsable_, lastName_, lastDetail_;  // last writer up to each entry
    std::map<Identity, int32_t> firstUsable_;  // identity -> first usable entry
};

// The items of one timer or recording list converted once: each item as what converting it
// writes into a record, so that listing it again costs a copy, not a walk over the engine.
class ListImage {
public:
    int32_t count() const { return static_cast<int32_t>(items_.size()); }
    // The timer conversion of item index into target: the same result and the same bytes
    // written as CRecordConverter::ConvertTimer on the list would give. jobId (optional): the
    // job identity field of a version 0x0102 record, always written (empty when the item
    // carries none).
    int32_t Convert(int32_t index, VorlexTimerRecording* target, char* jobId = nullptr) const;
    // The item's key as the engine gave it (empty when unreadable).
    const Variant& Key(int32_t index) const { return items_[static_cast<size_t>(index)].key; }
    bool HasKey(int32_t index) const { return items_[static_cast<size_t>(index)].hasKey; }
    uint32_t Id(int32_t index) const { return items_[static_cast<size_t>(index)].id; }

private:
    friend class CRecordConverter;
    struct Item {
        int32_t result = 0;
        uint32_t id = 0;
        Variant key;
        bool hasKey = false;
        bool hasTitle = false, hasMemo = false, hasStart = false, hasEnd = false;
        std::string title, memo;
        std::string jobId;  // empty when the item carries none
        VorlexDateTime start{}, end{};
        uint32_t mappedCode = 0;
        bool hasCode = false;
        Variant code;  // what mappedCode was converted from
        uint16_t mode = 0, type = 0;
        int32_t channelLast = -1;  // see ChannelIndex::Apply
    };
    std::vector<Item> items_;
    ChannelIndex channels_;
    // Set when the engine gives digests for the items and the channels: the next listing takes
    // the items whose digest it finds here instead of reading them again.
    bool digested_ = false;
    std::string channelDigest_;
    std::vector<std::string> digests_;  // per item; empty: the engine gave none
};

class CRecordConverter {
public:
    CRecordConverter() = default;

    void SetChannelSource(ComPtr<ChannelSource> source) { channels_ = std::move(source); }
    ChannelSource* channelSource() const { return channels_.get(); }
    void ReleaseChannelSource() { channels_.Reset(); }

    // Property readers. Text: field left alone on failure, else zero-filled and at most size-1
    // bytes copied. Integer: def unless readable as a 32-bit integer. Date: target left alone on
    // failure; its version is never written.
    HRESULT ReadText(ItemList* list, int32_t index, int32_t property, char* field, size_t size);
    // The text reading's bytes (at most size-1) without a field; failure: out untouched.
    HRESULT ReadTextBytes(ItemList* list, int32_t index, int32_t property, size_t size,
                          std::string* out);
    int32_t ReadInt(ItemList* list, int32_t index, int32_t property, int32_t def);
    HRESULT ReadDate(ItemList* list, int32_t index, int32_t property, VorlexDateTime* target);

    // Item of a channel list into a record: 0 (usable tells whether the record was filled) or
    // 111 when the item's flags cannot be read.
    int32_t ConvertChannel(ItemList* list, int32_t index, VorlexChannel* target, bool* usable);
    // Item of a reservation or recording list into a record: 0, or 822 for an unreadable key.
    int32_t ConvertTimer(ItemList* list, int32_t index, VorlexTimerRecording* target, char* jobId = nullptr);
    // Every item of a list of count items, against one new channel list. Items of the previous
    // listing (which it takes apart) are kept where the engine's digests show them unchanged.
    ListImage ConvertList(ItemList* list, int32_t count, ListImage* previous = nullptr);
    // A channel list read into an index (empty when list is null).
    ChannelIndex IndexChannels(ItemList* list);
    // The first count entries of a channel list, each converted once; the previous listing's
    // entries (which it takes) when the engine's digests show the list unchanged.
    ChannelListImage ConvertChannels(ItemList* list, int32_t count, ChannelListImage* previous = nullptr);
    // What converting entry index writes.
    ChannelEntry ReadChannelEntry(ItemList* list, int32_t index);

    // mappedCode from the value of property 212, or VORLEX_NO_CODE.
    void ReadMappedCode(const Variant& value, uint32_t* mappedCode);
    // Puts property 212 when the code converter gives a value for mappedCode.
    void WriteMappedCode(uint32_t mappedCode, Reservation* reservation);

    // Fills a new reservation from the record: 0, or 822 when the channel is not in the
    // engine's list or an engine call fails. jobId (optional, a version 0x0102 record's field):
    // put as the reservation's job identity when not empty.
    int32_t FillReservation(const VorlexTimerRecording& record, Reservation* reservation,
                            const char* jobId = nullptr);

    // id of a key: the longest run of decimal digits at its very end, as a signed 32-bit
    // number (none: 0; too large: 2147483647).
    static uint32_t IdFromKey(const std::string& key);

    // Record values <-> engine values.
    static int32_t ModeToEngine(uint16_t mode);
    static uint16_t ModeFromEngine(int32_t value);
    static int32_t TypeToEngine(uint16_t type);
    static uint16_t TypeFromEngine(int32_t value);

    // Fixed cuts of texts sent to the engine, in bytes of the record's text.
    static constexpr size_t kTitleSendBytes = 254;
    static constexpr size_t kMemoSendBytes = 680;

private:
    // failure (optional): the channel source's result.
    ComPtr<ItemList> NewChannelList(HRESULT* failure = nullptr);
    // The digests of every entry of a channel list, one after the other; false when the list
    // gives none.
    static bool DigestChannels(ItemList* list, std::string* out);
    // Reads item index of a timer list, its channel resolved through channels.
    void ReadItem(ItemList* list, int32_t index, const ChannelIndex& channels, ListImage::Item* item);

    ComPtr<ChannelSource> channels_;
};

}  // namespace engine
