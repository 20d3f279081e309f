/*
 * Converts between the engine's property lists and the fixed-size Vorlex records, in both
 * directions. Reading goes through images: channels are read into an index or a channel image and
 * items into a list image, and the images' Convert methods later fill the caller's records without
 * going back to the engine. ConvertList and ConvertChannels compare digests with a previous image
 * and move over what is unchanged, leaving that previous image empty. In the other direction
 * FillReservation looks up the record's channel in a new channel list and puts the record's values
 * on a reservation.
 */
#include "engine/CRecordConverter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "engine/EngineFactory.h"
#include "engine/PropertyIds.h"
#include "engine/TextCodec.h"

namespace engine {

namespace {

// A property of an item read as a 32-bit integer value, or empty when it cannot be; what
// decides whether a listed channel is the recording's channel.
Variant ReadIdentity(ItemList* list, int32_t index, int32_t property) {
    // Going through ToInt32 makes two values compare by their number, whatever variant type the
    // list delivered them in.
    Variant v;
    if (Failed(list->GetItemProperty(index, property, &v))) return Variant();
    int32_t i = 0;
    if (!v.ToInt32(&i)) return Variant();
    return Variant::Int(i);
}

// Text of a record field that may lack its NUL, cut to at most max bytes.
std::string FieldText(const char* field, size_t fieldSize, size_t max) {
    // strnlen stops at the field's end, so a field filled to its last byte without a NUL is not
    // read past.
    size_t len = strnlen(field, fieldSize);
    if (len > max) len = max;
    return std::string(field, len);
}

// Seconds are set to 0, as a record's times are carried to the minute.
DateValue ToDateValue(const VorlexDateTime& d) {
    DateValue v;
    v.year = d.year;
    v.month = d.month;
    v.day = d.day;
    v.hour = d.hour;
    v.minute = d.minute;
    v.second = 0;
    return v;
}

}  // namespace

// Takes the number at the end of a key: "SIM000042" gives 42. A key without trailing digits gives
// 0.
uint32_t CRecordConverter::IdFromKey(const std::string& key) {
    size_t begin = key.size();
    while (begin > 0 && key[begin - 1] >= '0' && key[begin - 1] <= '9') --begin;
    int64_t value = 0;
    for (size_t i = begin; i < key.size(); ++i) {
        value = value * 10 + (key[i] - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the digit run
        // is; larger numbers are held at INT32_MAX.
        if (value > INT32_MAX) return static_cast<uint32_t>(INT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

// Record modes 1 to 3 go to the engine's high, standard and low quality; any other mode is sent as
// 0.
int32_t CRecordConverter::ModeToEngine(uint16_t mode) {
    switch (mode) {
    case 1: return kEngineQualityHigh;
    case 2: return kEngineQualityStandard;
    case 3: return kEngineQualityLow;
    default: return 0;
    }
}

// Works on the engine's plain numbers: 3 and 4 both become 1, and 1 becomes 3. Everything else
// becomes 2, including the 0 that ReadItem passes when the property cannot be read.
uint16_t CRecordConverter::ModeFromEngine(int32_t value) {
    if (value == 1) return 3;
    if (value == 3 || value == 4) return 1;
    return 2;
}

// 4, 8 and 32 are mapped one to one, and every other type is sent as 4. A record type of 0
// therefore reads back as 16 through TypeFromEngine, not as 0.
int32_t CRecordConverter::TypeToEngine(uint16_t type) {
    switch (type) {
    case 4: return 32;
    case 8: return 2;
    case 32: return 8;
    default: return 4;
    }
}

// The reverse of TypeToEngine for 32, 2 and 8, with the engine's 4 read as 16. Values outside the
// four, and an unreadable property passed as 0, give 0.
uint16_t CRecordConverter::TypeFromEngine(int32_t value) {
    switch (value) {
    case 32: return 4;
    case 2: return 8;
    case 8: return 32;
    case 4: return 16;
    default: return 0;
    }
}

// Reads a property as Latin-1 text cut to what a field of the given size can hold beside its NUL.
// On failure the output string is left as it was, which callers rely on or clear themselves.
HRESULT CRecordConverter::ReadTextBytes(ItemList* list, int32_t index, int32_t property,
                                        size_t size, std::string* out) {
    Variant v;
    HRESULT hr = list->GetItemProperty(index, property, &v);
    if (Failed(hr)) return hr;
    if (v.type() != VT_BSTR) {
        std::string utf8;
        if (!v.ToString(&utf8)) return DISP_E_TYPEMISMATCH;
        *out = Utf8ToLatin1(utf8);
    } else {
        *out = Utf8ToLatin1(v.text());
    }
    // The cut comes after the conversion to Latin-1, where one character is one byte, so it cannot
    // split a character. Size 0 is handled apart because size - 1 would wrap around.
    if (size == 0) out->clear();
    else if (out->size() > size - 1) out->resize(size - 1);
    return hr;
}

namespace {

// A text reading's bytes into its field: zero-filled, then copied.
void PutField(const std::string& text, char* field, size_t size) {
    // Zeroing the whole field first supplies the NUL and removes the rest of a longer earlier
    // text; at most size - 1 bytes are copied over it.
    std::memset(field, 0, size);
    if (size > 0) std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// On failure the field keeps its earlier content, since PutField is reached after a successful
// reading alone.
HRESULT CRecordConverter::ReadText(ItemList* list, int32_t index, int32_t property, char* field,
                                   size_t size) {
    std::string text;
    HRESULT hr = ReadTextBytes(list, index, property, size, &text);
    if (Failed(hr)) return hr;
    PutField(text, field, size);
    return hr;
}

// Gives the default both when the property cannot be fetched and when its value does not convert
// to an integer.
int32_t CRecordConverter::ReadInt(ItemList* list, int32_t index, int32_t property, int32_t def) {
    Variant v;
    if (Failed(list->GetItemProperty(index, property, &v))) return def;
    int32_t i = 0;
    return v.ToInt32(&i) ? i : def;
}

// Accepts a date value or text such as "2030-01-05T18:30:00". The target is written after the
// whole value has been read, so a failure leaves it unchanged.
HRESULT CRecordConverter::ReadDate(ItemList* list, int32_t index, int32_t property,
                                   VorlexDateTime* target) {
    Variant v;
    HRESULT hr = list->GetItemProperty(index, property, &v);
    if (Failed(hr)) return hr;
    DateValue d;
    if (!v.ToDate(&d)) {
        std::string s;
        if (!v.ToString(&s)) return DISP_E_TYPEMISMATCH;
        s = s.substr(0, 99);
        // All six numbers must be present for the text to count as a date, although the seconds
        // are then dropped. Text after them is ignored.
        int n[6] = {};
        if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &n[0], &n[1], &n[2], &n[3], &n[4],
                        &n[5]) != 6)
            return DISP_E_TYPEMISMATCH;
        d.year = n[0];
        d.month = n[1];
        d.day = n[2];
        d.hour = n[3];
        d.minute = n[4];
    }
    // Written field by field so that the target's version stays as the caller set it.
    target->year = static_cast<uint16_t>(d.year);
    target->month = static_cast<uint8_t>(d.month);
    target->day = static_cast<uint8_t>(d.day);
    target->hour = static_cast<uint8_t>(d.hour);
    target->minute = static_cast<uint8_t>(d.minute);
    return hr;
}

// Reads one channel, flags first. There are three outcomes: flags unreadable (flagsRead stays
// unset, which scans take as the end of the list), channel not usable (nothing more is read), or
// usable with name, detail, number and key filled in.
ChannelEntry CRecordConverter::ReadChannelEntry(ItemList* list, int32_t index) {
    ChannelEntry e;
    Variant flagsValue;
    int32_t flags = 0;
    if (Failed(list->GetItemProperty(index, kPropChannelFlags, &flagsValue)) ||
        !flagsValue.ToInt32(&flags))
        return e;
    e.flagsRead = true;
    if ((flags & kChannelUsableMask) == 0) return e;
    e.usable = true;
    e.hasName = Succeeded(ReadTextBytes(list, index, kPropChannelName, sizeof(VorlexChannel::name), &e.name));
    e.hasDetail =
        Succeeded(ReadTextBytes(list, index, kPropChannelDetail, sizeof(VorlexChannel::detail), &e.detail));
    // The channel number is the engine's id divided by kChannelIdFactor, cut to 16 bits.
    // FillReservation repeats this calculation to find the channel again, so the two must stay
    // alike.
    e.number = static_cast<uint16_t>(ReadInt(list, index, kPropChannelId, 0) / kChannelIdFactor);
    // The result is not needed: a key that cannot be read leaves the entry's key empty.
    ReadTextBytes(list, index, kPropChannelKey, sizeof(VorlexChannelEx::key), &e.key);
    return e;
}

// A name or detail that could not be read leaves the target's field alone, whereas the key field,
// if one is passed, is overwritten even by an empty key.
void ChannelEntry::WriteInto(VorlexChannel* target, char* keyField) const {
    if (hasName) PutField(name, target->name, sizeof target->name);
    if (hasDetail) PutField(detail, target->detail, sizeof target->detail);
    if (keyField) PutField(key, keyField, sizeof(VorlexChannelEx::key));
    target->chNumber = number;
    target->displayNumber = number;
}

// VORLEX_OK with usable false means that the channel is to be skipped and the next index tried;
// VORLEX_ERR_NO_MORE means that there is nothing at this index to go on with.
int32_t ChannelListImage::Convert(int32_t index, VorlexChannel* target, bool* usable, char* key) const {
    *usable = false;
    if (index < 0 || index >= count()) return VORLEX_ERR_NO_MORE;  // the list cannot answer
    const ChannelEntry& e = entries_[static_cast<size_t>(index)];
    if (!e.flagsRead) return VORLEX_ERR_NO_MORE;
    if (!e.usable) return VORLEX_OK;
    *usable = true;
    e.WriteInto(target, key);
    return VORLEX_OK;
}

// Takes over the previous image's entries when the digests of both channel lists are equal, and
// otherwise reads all channels again. The previous image is emptied in either case.
ChannelListImage CRecordConverter::ConvertChannels(ItemList* list, int32_t count, ChannelListImage* previous) {
    ChannelListImage image;
    int32_t listed = -1;
    // The digest covers the list's own count of items, so it may stand for the entries only if
    // that count equals the one the caller asked for.
    image.digested_ = list && Succeeded(list->GetCount(&listed)) && listed == count &&
                      DigestChannels(list, &image.digest_);
    if (image.digested_ && previous && previous->digested_ && previous->digest_ == image.digest_) {
        image.entries_ = std::move(previous->entries_);
    } else {
        for (int32_t i = 0; i < count; ++i) image.entries_.push_back(ReadChannelEntry(list, i));
    }
    if (previous) *previous = ChannelListImage();
    return image;
}

int32_t CRecordConverter::ConvertChannel(ItemList* list, int32_t index, VorlexChannel* target,
                                         bool* usable) {
    const ChannelEntry e = ReadChannelEntry(list, index);
    *usable = e.usable;
    if (!e.flagsRead) return VORLEX_ERR_NO_MORE;
    if (e.usable) e.WriteInto(target);
    return VORLEX_OK;
}

// Returns an empty pointer on any failure. The failure code is written only if there is a channel
// source to ask, so a caller passing one must initialise it.
ComPtr<ItemList> CRecordConverter::NewChannelList(HRESULT* failure) {
    ComPtr<ItemList> list;
    if (!channels_) return list;
    ComPtr<Unknown> answer;
    const HRESULT hr = channels_->GetChannels(0, ItemList::kIID, answer.PutVoid());
    if (failure) *failure = hr;
    if (Failed(hr) || !answer) return ComPtr<ItemList>();
    if (Failed(answer.As(&list))) return ComPtr<ItemList>();
    return list;
}

// An unreadable id or flags value becomes kNone, so two unreadable values match each other.
ChannelIndex::Identity ChannelIndex::Key(const Variant& id, const Variant& flags) {
    return {id.empty() ? kNone : id.integer(), flags.empty() ? kNone : flags.integer()};
}

// Gives the position where a scan for the recording's channel would stop: the first usable channel
// with the same id and flags, or the last entry if there is none. For an empty index that is -1,
// which Apply ignores.
int32_t ChannelIndex::Find(const Variant& wantId, const Variant& wantFlags) const {
    auto found = firstUsable_.find(Key(wantId, wantFlags));
    if (found != firstUsable_.end()) return found->second;
    return static_cast<int32_t>(entries_.size()) - 1;  // the scan ran to the list's end
}

// Produces what a scan would leave in the target if it wrote each usable channel over the one
// before and stopped at this position. If channel 0 has a name and channel 1 is usable but its
// name cannot be read, stopping at 1 gives the name of 0 with the number of 1.
void ChannelIndex::Apply(int32_t last, VorlexChannel* target) const {
    if (last < 0 || static_cast<size_t>(last) >= entries_.size()) return;
    const size_t at = static_cast<size_t>(last);
    if (lastName_[at] >= 0) {
        const Entry& e = entries_[static_cast<size_t>(lastName_[at])];
        PutField(e.name, target->name, sizeof target->name);
    }
    if (lastDetail_[at] >= 0) {
        const Entry& e = entries_[static_cast<size_t>(lastDetail_[at])];
        PutField(e.detail, target->detail, sizeof target->detail);
    }
    if (lastUsable_[at] >= 0) {
        target->chNumber = entries_[static_cast<size_t>(lastUsable_[at])].number;
        target->displayNumber = target->chNumber;
    }
}

// Reads the channel list once and notes, for each position, the latest usable entry up to there
// and the latest with a name and with a detail. Find and Apply then need no scan per recording.
ChannelIndex CRecordConverter::IndexChannels(ItemList* list) {
    ChannelIndex index;
    if (!list) return index;
    int32_t usable = -1, named = -1, detailed = -1;
    // There is no count here: the loop relies on the list failing to deliver flags for an index
    // beyond its end.
    for (int32_t i = 0;; ++i) {
        ChannelIndex::Entry e = ReadChannelEntry(list, i);
        if (!e.flagsRead) break;  // the scan for a recording's channel ends here
        if (e.usable) {
            usable = i;
            if (e.hasName) named = i;
            if (e.hasDetail) detailed = i;
            // emplace keeps an existing entry, so among channels with equal id and flags the first
            // one wins.
            index.firstUsable_.emplace(
                ChannelIndex::Key(ReadIdentity(list, i, kPropChannelId),
                                  ReadIdentity(list, i, kPropChannelFlags)),
                i);
        }
        // Unusable channels are stored too, so that positions in the four vectors equal the
        // indexes in the engine's list.
        index.entries_.push_back(std::move(e));
        index.lastUsable_.push_back(usable);
        index.lastName_.push_back(named);
        index.lastDetail_.push_back(detailed);
    }
    return index;
}

// Reads one item into its image form. Without a key the item is marked as failed and nothing else
// is read; failures of other properties are recorded one by one and do not fail the item.
void CRecordConverter::ReadItem(ItemList* list, int32_t index, const ChannelIndex& channels,
                                ListImage::Item* item) {
    Variant keyValue;
    std::string key;
    if (Failed(list->GetItemProperty(index, kPropKey, &keyValue)) || !keyValue.ToString(&key)) {
        item->result = VORLEX_ERR_FAILED;
        return;
    }
    item->key = keyValue;
    item->hasKey = true;
    item->id = IdFromKey(key);
    item->hasTitle = Succeeded(
        ReadTextBytes(list, index, kPropTitle, sizeof(VorlexTimerRecording::title), &item->title));
    item->hasMemo = Succeeded(
        ReadTextBytes(list, index, kPropDescription, sizeof(VorlexTimerRecording::memo), &item->memo));
    if (Failed(ReadTextBytes(list, index, kPropJobId, sizeof(VorlexJobTimerRecording::jobId), &item->jobId)))
        item->jobId.clear();
    item->hasStart = Succeeded(ReadDate(list, index, kPropStart, &item->start));
    item->hasEnd = Succeeded(ReadDate(list, index, kPropEnd, &item->end));

    // The raw code value is kept beside the converted one, so that a later listing which reuses
    // the item can have it converted again.
    item->mappedCode = VORLEX_NO_CODE;
    item->hasCode = Succeeded(list->GetItemProperty(index, kPropMappedCode, &item->code));
    if (item->hasCode) ReadMappedCode(item->code, &item->mappedCode);
    item->mode = ModeFromEngine(ReadInt(list, index, kPropRecordingMode, 0));
    item->type = TypeFromEngine(ReadInt(list, index, kPropRecordingType, 0));
    // This is a position in the given channel index, so the item is meaningful only together with
    // that index or one built from an equal channel list.
    item->channelLast = channels.Find(ReadIdentity(list, index, kPropChannelId),
                                      ReadIdentity(list, index, kPropChannelFlags));
}

// Fills a record from the stored item. Title, memo and dates that could not be read are left as
// the caller passed them in.
int32_t ListImage::Convert(int32_t index, VorlexTimerRecording* target, char* jobId) const {
    if (index < 0 || index >= count()) return VORLEX_ERR_FAILED;
    const Item& item = items_[static_cast<size_t>(index)];
    if (item.result != VORLEX_OK) return item.result;
    // Always written: a receiving record reused for the next item must not keep this one's.
    if (jobId) PutField(item.jobId, jobId, sizeof(VorlexJobTimerRecording::jobId));
    target->id = item.id;
    if (item.hasTitle) PutField(item.title, target->title, sizeof target->title);
    if (item.hasMemo) PutField(item.memo, target->memo, sizeof target->memo);
    // A date's version is never written.
    auto date = [](const VorlexDateTime& from, VorlexDateTime* to) {
        to->year = from.year;
        to->month = from.month;
        to->day = from.day;
        to->hour = from.hour;
        to->minute = from.minute;
    };
    if (item.hasStart) date(item.start, &target->start);
    if (item.hasEnd) date(item.end, &target->end);
    target->mappedCode = item.mappedCode;
    target->reservedCode = VORLEX_NO_CODE;
    target->recordingMode = item.mode;
    target->recordingType = item.type;
    // May leave the channel untouched, for instance when the channel list was empty; the next line
    // then still sets the display number from the number the caller had there.
    channels_.Apply(item.channelLast, &target->channel);
    target->channel.displayNumber = target->channel.chNumber;
    return VORLEX_OK;
}

// Joins the digests of all items into one string to compare whole channel lists. A false result
// can leave a partial string in the output, so it must not be compared then.
bool CRecordConverter::DigestChannels(ItemList* list, std::string* out) {
    out->clear();
    ComPtr<ItemDigests> digests;
    int32_t count = 0;
    if (!list || Failed(ComPtr<ItemList>(list).As(&digests)) || Failed(list->GetCount(&count))) return false;
    std::string one;
    for (int32_t i = 0; i < count; ++i) {
        if (Failed(digests->GetItemDigest(i, &one))) return false;
        // The length before each digest keeps the borders apart: "ab" with "c" would otherwise
        // join to the same bytes as "a" with "bc".
        const uint64_t size = one.size();
        out->append(reinterpret_cast<const char*>(&size), sizeof size);
        out->append(one);
    }
    return true;
}

// Builds the image of a listing and reads from the engine only the items that are new or changed.
// Previous A B C D and now A C D E: A is kept in place, C is found one step ahead, D in step, and
// E is read. The previous image is used up.
ListImage CRecordConverter::ConvertList(ItemList* list, int32_t count, ListImage* previous) {
    ListImage image;
    ComPtr<ItemList> channels = NewChannelList();
    ComPtr<ItemDigests> digests;
    // Reuse needs digests of both the items and the channels. If either is missing, every item is
    // read and the image cannot serve as a source for the next listing.
    image.digested_ = list && Succeeded(ComPtr<ItemList>(list).As(&digests)) &&
                      DigestChannels(channels.get(), &image.channelDigest_);
    // An item's conversion depends on its own properties and on the channel list alone.
    const bool reuse = image.digested_ && previous && previous->digested_ &&
                       previous->channelDigest_ == image.channelDigest_;
    // The old channel index may be taken because equal digests mean equal positions, to which the
    // kept items' channelLast refers.
    image.channels_ = reuse ? std::move(previous->channels_) : IndexChannels(channels.get());
    const size_t n = static_cast<size_t>(std::max<int32_t>(count, 0));
    std::string digest;

    // The start of the list that is as it was stays where it is, read or not.
    size_t kept = 0;
    // What follows the unchanged start is moved out here, as candidates for the remaining items.
    // Positions in both vectors count from the end of that start, not from the start of the list.
    std::vector<ListImage::Item> oldItems;
    std::vector<std::string> oldDigests;
    if (reuse) {
        const size_t common = std::min(n, previous->items_.size());
        while (kept < common && digests->SameItemDigest(static_cast<int32_t>(kept), previous->digests_[kept]))
            ++kept;
        image.items_ = std::move(previous->items_);
        image.digests_ = std::move(previous->digests_);
        oldItems.assign(std::make_move_iterator(image.items_.begin() + static_cast<long>(kept)),
                        std::make_move_iterator(image.items_.end()));
        oldDigests.assign(std::make_move_iterator(image.digests_.begin() + static_cast<long>(kept)),
                          std::make_move_iterator(image.digests_.end()));
        image.items_.resize(kept);
        image.digests_.resize(kept);
        // The code converter is asked again, as reading the item would.
        for (ListImage::Item& item : image.items_)
            if (item.hasCode) ReadMappedCode(item.code, &item.mappedCode);
    }
    // Sized before the loop, so the references to items taken inside it stay valid.
    image.items_.resize(n);
    if (image.digested_) image.digests_.resize(n);

    // The rest mostly changes by a few items added or removed: the previous listing is followed
    // in step, and searched by digest only where it is left.
    std::vector<std::string>* before = reuse ? &oldDigests : nullptr;
    // Marks candidates already moved into the new image; their contents are gone, so none may be
    // used twice, even where several items have equal digests.
    std::vector<char> taken(oldDigests.size(), 0);
    std::unordered_multimap<std::string, size_t> byDigest;
    bool searched = false;
    size_t next = 0;
    // An item in step with the previous listing is recognised without a copy of its digest.
    auto inStep = [&](size_t at, int32_t index) {
        // The bounds test comes first because next and next + 1 can lie beyond the candidates.
        return at < before->size() && !taken[at] && digests->SameItemDigest(index, (*before)[at]);
    };
    for (size_t i = kept; i < n; ++i) {
        ListImage::Item& item = image.items_[i];
        const int32_t index = static_cast<int32_t>(i);
        size_t from = SIZE_MAX;
        // Trying next and then next + 1 covers an unchanged run and a single removed item. After
        // an inserted item next stays where it was, so the following item is in step again.
        if (before && inStep(next, index)) from = next;
        else if (before && inStep(next + 1, index)) from = next + 1;
        else if (!image.digested_ || Failed(digests->GetItemDigest(index, &digest)) || digest.empty()) {
            // An item without a usable digest is read directly, and its stored digest stays empty.
            ReadItem(list, index, image.channels_, &item);
            continue;
        }
        if (before && from == SIZE_MAX) {
            if (!searched) {
                // The search map is built once, at the first item out of step, so listings that
                // stay in step do not pay for it. Candidates with an empty digest are left out, as
                // they identify nothing.
                for (size_t k = 0; k < before->size(); ++k)
                    if (!taken[k] && !(*before)[k].empty()) byDigest.emplace((*before)[k], k);
                searched = true;
            }
            // The map is not updated when a candidate is used later, hence the test of taken for
            // each match.
            for (auto [it, end] = byDigest.equal_range(digest); it != end; ++it)
                if (!taken[it->second]) {
                    from = it->second;
                    break;
                }
        }
        if (from == SIZE_MAX) {
            ReadItem(list, index, image.channels_, &item);
            // Stored so that the next listing can recognise this item.
            image.digests_[i] = digest;
            continue;
        }
        taken[from] = 1;
        // Continuing behind the item just found brings the comparison back in step after a move or
        // a larger removal.
        next = from + 1;
        item = std::move(oldItems[from]);
        image.digests_[i].swap((*before)[from]);
        // The converted code comes from the code converter and not from the item alone, so equal
        // digests do not vouch for it.
        if (item.hasCode) ReadMappedCode(item.code, &item.mappedCode);
    }
    // Its vectors may have been moved from, so it is reset rather than left half filled.
    if (previous) *previous = ListImage();
    return image;
}

// Reads the channel list anew for this one item, so converting many timers is cheaper through
// ConvertList.
int32_t CRecordConverter::ConvertTimer(ItemList* list, int32_t index,
                                       VorlexTimerRecording* target, char* jobId) {
    // One item against a new channel list: the listing's conversion for a single item.
    ListImage image;
    ComPtr<ItemList> channels = NewChannelList();
    image.channels_ = IndexChannels(channels.get());
    image.items_.resize(1);
    ReadItem(list, index, image.channels_, &image.items_[0]);
    return image.Convert(0, target, jobId);
}

// Leaves VORLEX_NO_CODE for an empty value, a missing converter, a refused conversion and a
// converted code of 0 alike; the caller cannot tell these apart.
void CRecordConverter::ReadMappedCode(const Variant& value, uint32_t* mappedCode) {
    *mappedCode = VORLEX_NO_CODE;
    std::string text;
    if (!value.ToString(&text) || text.empty()) return;
    ComPtr<CodeConverter> converter;
    if (Failed(CreateInstance(CLSID_CodeConverter, CLSCTX_ALL_SERVERS, &converter)) || !converter)
        return;
    int32_t code = 0;
    if (converter->ValueToCode(Variant::String(text), &code) != 0) return;
    if (code != 0) *mappedCode = static_cast<uint32_t>(code);
}

// If the converter is missing or has no value for the code, the property is not put and
// FillReservation carries on without it.
void CRecordConverter::WriteMappedCode(uint32_t mappedCode, Reservation* reservation) {
    ComPtr<CodeConverter> converter;
    if (Failed(CreateInstance(CLSID_CodeConverter, CLSCTX_ALL_SERVERS, &converter)) || !converter)
        return;
    Variant value;
    if (Failed(converter->CodeToValue(static_cast<int32_t>(mappedCode), &value))) return;
    reservation->PutProperty(kPropMappedCode, value);
}

// Puts the record's values on the reservation. The channel is settled first, so both failure
// returns for it come before any property is put.
int32_t CRecordConverter::FillReservation(const VorlexTimerRecording& record,
                                          Reservation* reservation, const char* jobId) {
    HRESULT listed = S_OK;
    ComPtr<ItemList> channels = NewChannelList(&listed);
    // A refused connection is reported apart from the other reasons for having no channel list.
    if (!channels) return listed == E_CONNECTION_REFUSED ? VORLEX_ERR_REFUSED : VORLEX_ERR_FAILED;
    // The first usable channel of the record's number, as a conversion of the list finds it;
    // only the flags and the number are read on the way (not names and keys).
    int32_t match = -1;
    for (int32_t i = 0;; ++i) {
        Variant flagsValue;
        int32_t flags = 0;
        if (Failed(channels->GetItemProperty(i, kPropChannelFlags, &flagsValue)) || !flagsValue.ToInt32(&flags))
            break;
        if ((flags & kChannelUsableMask) == 0) continue;
        // A channel whose id cannot be read counts as number 0 here, just as in ReadChannelEntry.
        const auto number = static_cast<uint16_t>(ReadInt(channels.get(), i, kPropChannelId, 0) / kChannelIdFactor);
        if (number == record.channel.chNumber) {
            match = i;
            break;
        }
    }
    if (match < 0) return VORLEX_ERR_FAILED;

    // Copied as they are: the engine's own identity of the channel.
    static const int32_t copied[] = {kPropChannelName, kPropChannel158, kPropChannelFlags,
                                     kPropChannelId, kPropChannel11150};
    Variant values[5];
    // All five values are fetched before the first is put, so a failure here leaves the
    // reservation untouched.
    for (int k = 0; k < 5; ++k)
        if (Failed(channels->GetItemProperty(match, copied[k], &values[k]))) return VORLEX_ERR_FAILED;
    for (int k = 0; k < 5; ++k) reservation->PutProperty(copied[k], values[k]);

    // The limit is applied to the Latin-1 bytes; the UTF-8 text sent can be longer, since
    // characters above 127 take two bytes there.
    reservation->PutProperty(
        kPropTitle,
        Variant::String(Latin1ToUtf8(FieldText(record.title, sizeof record.title, kTitleSendBytes))));
    reservation->PutProperty(
        kPropDescription,
        Variant::String(Latin1ToUtf8(FieldText(record.memo, sizeof record.memo, kMemoSendBytes))));
    reservation->PutProperty(kPropStart, Variant::Date(ToDateValue(record.start)));
    reservation->PutProperty(kPropEnd, Variant::Date(ToDateValue(record.end)));
    WriteMappedCode(record.mappedCode, reservation);
    reservation->PutProperty(kPropRecordingType, Variant::Int(TypeToEngine(record.recordingType)));
    reservation->PutProperty(kPropRecordingMode, Variant::Int(ModeToEngine(record.recordingMode)));
    reservation->PutProperty(kProp140, Variant::Int(0));
    reservation->PutProperty(kProp103, Variant::Int(1));
    // A null or empty job id puts no job property at all, rather than an empty one.
    const std::string job = jobId ? FieldText(jobId, sizeof(VorlexJobTimerRecording::jobId), sizeof(VorlexJobTimerRecording::jobId) - 1) : std::string();
    if (!job.empty()) reservation->PutProperty(kPropJobId, Variant::String(Latin1ToUtf8(job)));
    return VORLEX_OK;
}

}  // namespace engine
