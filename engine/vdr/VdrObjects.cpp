/*
 * Answers the engine's interfaces with what the VDR backend knows. Channel and timer lists are
 * snapshots: they hold shared, constant vectors and read each property from them when asked, so a
 * later listing does not change a list already handed out. Digests sum up an item's values, so
 * that two listings can be compared without reading every property. The channel source, storage
 * and recorder status ask the backend on each call that needs VDR; when it fails they log the
 * reason and return the backend's Unreachable result.
 */
#include "engine/vdr/VdrObjects.h"

#include <cstdlib>

#include "engine/ItemDigest.h"
#include "engine/PropertyIds.h"
#include "engine/vdr/VdrEngine.h"
#include "engine/vdr/VdrRules.h"

namespace engine::vdr {

HRESULT VdrItemList::GetCount(int32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<int32_t>(items_.size());
    return S_OK;
}

// Nothing to close: the items belong to the object and stay readable until it is destroyed.
HRESULT VdrItemList::CloseList() { return S_OK; }

HRESULT VdrItemList::GetItemProperty(int32_t index, int32_t property, Variant* value) {
    if (!value) return E_POINTER;
    // The negative test must come before the cast, which would turn -1 into a huge index. On every
    // error the caller's value is left as it was.
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return DISP_E_BADINDEX;
    auto found = items_[static_cast<size_t>(index)].find(property);
    if (found == items_[static_cast<size_t>(index)].end()) return E_INVALIDARG;
    *value = found->second;
    return S_OK;
}

HRESULT VdrTimerList::GetCount(int32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<int32_t>(items_->size());
    return S_OK;
}

HRESULT VdrTimerList::CloseList() { return S_OK; }

HRESULT VdrTimerList::GetItemProperty(int32_t index, int32_t property, Variant* value) {
    if (!value) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= items_->size()) return DISP_E_BADINDEX;
    const VdrTimerEntry& e = *(*items_)[static_cast<size_t>(index)];
    switch (property) {
    case kPropKey: *value = Variant::String(e.key); return S_OK;
    case kPropTitle: *value = Variant::String(e.title); return S_OK;
    case kPropDescription: *value = Variant::String(""); return S_OK;
    case kPropStart:
        // An entry without a window still holds default dates; the flag keeps them from being
        // given out as real ones. The channel flags and channel ID below are guarded likewise.
        if (!e.hasWindow) return E_INVALIDARG;
        *value = Variant::Date(e.start);
        return S_OK;
    case kPropEnd:
        if (!e.hasWindow) return E_INVALIDARG;
        *value = Variant::Date(e.end);
        return S_OK;
    case kPropRecordingMode: *value = Variant::Int(kVdrListedQuality); return S_OK;
    case kPropRecordingType: *value = Variant::Int(kVdrListedType); return S_OK;
    case kPropChannelFlags:
        if (!e.hasChannelFlags) return E_INVALIDARG;
        *value = Variant::Int(e.channelFlags);
        return S_OK;
    case kPropChannelId:
        if (!e.hasChannelId) return E_INVALIDARG;
        *value = Variant::Int(e.channelId);
        return S_OK;
    case kPropJobId:
        if (e.jobId.empty()) return E_INVALIDARG;
        *value = Variant::String(e.jobId);
        return S_OK;
    default: return E_INVALIDARG;
    }
}

// Every value the item's properties are read from.
void SealEntry(VdrTimerEntry& e) {
    const DateValue& s = e.start;
    const DateValue& t = e.end;
    // Call this after the last change to an entry, before it is shared as const. The has... flags
    // go in beside their values, so a missing channel ID and an ID of 0 give different input. A
    // new property that varies between timers must be added here, or a change to it would go
    // unnoticed; quality, type and description are the same for every entry and are left out.
    WriteItemDigest(&e.digest,
                    {e.hasWindow, s.year, s.month, s.day, s.hour, s.minute, s.second, t.year, t.month, t.day,
                     t.hour, t.minute, t.second, e.hasChannelFlags, e.channelFlags, e.hasChannelId, e.channelId},
                    {&e.key, &e.title, &e.jobId});
}

HRESULT VdrTimerList::GetItemDigest(int32_t index, std::string* digest) {
    if (!digest) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= items_->size()) return DISP_E_BADINDEX;
    *digest = (*items_)[static_cast<size_t>(index)]->digest;
    return S_OK;
}

void ChannelDigest(const VdrChannel& c, std::string* digest) {
    // The 11147-style ID and the channel key need no place of their own: they follow from the
    // number, the flags and the VDR ID.
    WriteItemDigest(digest, {ChannelFlags(c), c.number}, {&c.name, &c.provider, &c.id});
}

bool VdrTimerList::SameItemDigest(int32_t index, const std::string& digest) {
    if (index < 0 || static_cast<size_t>(index) >= items_->size()) return false;
    // An empty digest matches nothing, so an entry that was never sealed is not taken for
    // unchanged.
    return !digest.empty() && (*items_)[static_cast<size_t>(index)]->digest == digest;
}

HRESULT VdrChannelList::GetItemDigest(int32_t index, std::string* digest) {
    if (!digest) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= channels_->size()) return DISP_E_BADINDEX;
    // The prepared digests are used only if there is one for each channel, as they are found by
    // the same index; otherwise this one is made now.
    if (digests_ && digests_->size() == channels_->size())
        *digest = (*digests_)[static_cast<size_t>(index)];
    else
        ChannelDigest((*channels_)[static_cast<size_t>(index)], digest);
    return S_OK;
}

int32_t ChannelFlags(const VdrChannel& channel) {
    // Dividing the limit avoids the overflow that multiplying the number would risk. With a factor
    // of 100000 the last number that fits is 21474, and 21475 is unreachable. This test comes
    // before the TV and radio ones, so such a channel is unreachable whatever it carries.
    if (channel.number > INT32_MAX / kChannelIdFactor) return kVdrChannelUnreachable;
    if (channel.tv()) return kVdrChannelTv;
    return channel.audio ? kVdrChannelRadio : kVdrChannelData;
}

ItemProperties ChannelItem(const VdrChannel& channel) {
    ItemProperties p;
    int32_t flags = ChannelFlags(channel);
    p[kPropChannelFlags] = Variant::Int(flags);
    // Left out for an unreachable channel, whose product would overflow.
    // VdrChannelList::GetItemProperty answers from the same rules without a map, so a property
    // changed here has to be changed there too.
    if (flags != kVdrChannelUnreachable)
        p[kPropChannelId] = Variant::Int(channel.number * kChannelIdFactor);
    p[kPropChannelName] = Variant::String(channel.name);
    p[kPropChannelDetail] = Variant::String(channel.provider);
    p[kPropChannel158] = Variant::String(channel.id);
    if (!channel.id.empty()) p[kPropChannelKey] = Variant::String(channel.id);
    p[kPropChannel11150] = Variant::Int(channel.number);
    return p;
}

std::vector<ItemProperties> ChannelItems(const std::vector<VdrChannel>& channels) {
    std::vector<ItemProperties> items;
    items.reserve(channels.size());
    for (const auto& c : channels) items.push_back(ChannelItem(c));
    return items;
}

HRESULT VdrChannelList::GetCount(int32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<int32_t>(channels_->size());
    return S_OK;
}

HRESULT VdrChannelList::CloseList() { return S_OK; }

HRESULT VdrChannelList::GetItemProperty(int32_t index, int32_t property, Variant* value) {
    if (!value) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= channels_->size()) return DISP_E_BADINDEX;
    const VdrChannel& c = (*channels_)[static_cast<size_t>(index)];
    switch (property) {
    case kPropChannelFlags: *value = Variant::Int(ChannelFlags(c)); return S_OK;
    case kPropChannelId:
        // Matches the property that ChannelItem leaves out, and keeps the multiplication below
        // within range.
        if (ChannelFlags(c) == kVdrChannelUnreachable) return E_INVALIDARG;
        *value = Variant::Int(c.number * kChannelIdFactor);
        return S_OK;
    case kPropChannelName: *value = Variant::String(c.name); return S_OK;
    case kPropChannelDetail: *value = Variant::String(c.provider); return S_OK;
    case kPropChannel158: *value = Variant::String(c.id); return S_OK;
    case kPropChannelKey:
        // VDR's channel ID names the channel whatever number a scan or a re-sort gives it.
        if (c.id.empty()) return E_INVALIDARG;
        *value = Variant::String(c.id);
        return S_OK;
    case kPropChannel11150: *value = Variant::Int(c.number); return S_OK;
    default: return E_INVALIDARG;
    }
}

template <class T>
static HRESULT HandOut(T* object, const Guid& iid, void** out) {
    // QueryInterface takes the caller's reference and Release gives up the one from creation. If
    // the interface is not supported, Release therefore frees the object, which must not be
    // touched afterwards; that is why the result is kept in hr.
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// backend_ is read from the member server_, as the parameter has been moved from by then. This
// relies on server_ being declared before backend_ in the class; the two constructors further down
// do the same.
VdrChannelSource::VdrChannelSource(std::shared_ptr<VdrEngineServer> server)
    : server_(std::move(server)), backend_(server_->backend()) {}

HRESULT VdrChannelSource::Open() {
    // No connection here: VDR may come up after us (another box, a later service), and a VDR
    // that accepts and never answers would hold the session's start, and whatever waits for
    // it, for a whole limit. Every call connects when it must.
    return S_OK;
}

HRESULT VdrChannelSource::Close() { return S_OK; }

HRESULT VdrChannelSource::GetChannels(int32_t, const Guid& iid, void** list) {
    if (!list) return E_POINTER;
    *list = nullptr;
    std::shared_ptr<const std::vector<VdrChannel>> channels;
    std::string error;
    // Asked before the lock is taken, so a slow VDR does not hold up others at the digests.
    if (!backend_->SharedChannels(&channels, &error)) {
        VdrLog("channel list failed: " + error);
        return backend_->Unreachable();
    }
    std::shared_ptr<const std::vector<std::string>> digests;
    {
        std::lock_guard<std::mutex> lock(digestsMutex_);
        // Comparing pointers is enough to recognise the listing: digestedChannels_ keeps the old
        // one alive, so its address cannot be reused by a new one. The digests are made under the
        // lock, so calls arriving together with the same listing make them once.
        if (digestedChannels_ != channels) {
            auto made = std::make_shared<std::vector<std::string>>(channels->size());
            for (size_t i = 0; i < channels->size(); ++i) ChannelDigest((*channels)[i], &(*made)[i]);
            digestedChannels_ = channels;
            channelDigests_ = std::move(made);
        }
        // This copy keeps the digests that belong to this listing, even if another call replaces
        // the members after the lock is released.
        digests = channelDigests_;
    }
    return HandOut(new VdrChannelList(std::move(channels), std::move(digests)), iid, list);
}

VdrStorage::VdrStorage(std::shared_ptr<VdrEngineServer> server)
    : server_(std::move(server)), backend_(server_->backend()) {}

HRESULT VdrStorage::GetFreeSpace(Variant* space) {
    if (!space) return E_POINTER;
    long long freeMiB = 0;
    std::string error;
    // The backend counts in MiB and the caller gets bytes: 81397 MiB become 85350940672, which
    // needs the 64-bit value.
    if (!backend_->FreeDisk(&freeMiB, &error)) {
        VdrLog("free disk failed: " + error);
        return backend_->Unreachable();
    }
    *space = Variant::UInt64(static_cast<uint64_t>(freeMiB) * 1048576ull);
    return S_OK;
}

HRESULT VdrStorage::GetRequiredSpace(int32_t, int32_t, const Variant& duration, Variant* space) {
    if (!space) return E_POINTER;
    // VDR stores the broadcast stream as it comes: the quality does not change the size.
    int64_t seconds = 0;
    // A negative duration has to be refused before the cast to unsigned, which would make it
    // enormous. RequiredBytes counts started minutes, so 61 seconds need as much as 120.
    if (!duration.ToInt64(&seconds) || seconds < 0) return E_INVALIDARG;
    *space = Variant::UInt64(RequiredBytes(static_cast<uint64_t>(seconds)));
    return S_OK;
}

VdrRecorderStatus::VdrRecorderStatus(std::shared_ptr<VdrEngineServer> server)
    : server_(std::move(server)), backend_(server_->backend()) {}

HRESULT VdrRecorderStatus::GetStatus(std::vector<int32_t>* kinds, std::vector<int32_t>* states,
                                     std::vector<Variant>* names) {
    if (!kinds || !states || !names) return E_POINTER;
    // Cleared before VDR is asked, so a failure leaves no states from an earlier call.
    kinds->clear();
    states->clear();
    names->clear();
    std::vector<VdrTimer> timers;
    std::string error;
    if (!backend_->Timers(&timers, &error)) {
        VdrLog("recording state failed: " + error);
        return backend_->Unreachable();
    }
    for (const auto& t : timers) {
        // Only timers recording at this moment are reported; with none, the lists stay empty and
        // the call still succeeds. The three lists are filled together, so one index describes one
        // recording in all of them.
        if (!(t.flags & kTimerRecording)) continue;
        kinds->push_back(kStatusKindRecorder);
        states->push_back(kRecStateActive);
        names->push_back(Variant::String(TimerKey(t.Identity(), t.id)));
    }
    return S_OK;
}

HRESULT VdrReservation::GetProperty(int32_t property, Variant* value) {
    if (!value) return E_POINTER;
    auto found = properties_.find(property);
    if (found == properties_.end()) return E_INVALIDARG;
    *value = found->second;
    return S_OK;
}

HRESULT VdrReservation::PutProperty(int32_t property, const Variant& value) {
    // Any property number is accepted and a second value replaces the first; nothing is checked at
    // this point.
    properties_[property] = value;
    return S_OK;
}

HRESULT VdrCodeConverter::CodeToValue(int32_t code, Variant* value) {
    if (!value) return E_POINTER;
    *value = Variant::String(std::to_string(code));
    return S_OK;
}

HRESULT VdrCodeConverter::ValueToCode(const Variant& value, int32_t* code) {
    if (!code) return E_POINTER;
    // A value that does not read as a number gives code 0 with S_OK, so the result alone does not
    // tell it from a real 0.
    int32_t v = 0;
    *code = value.ToInt32(&v) ? v : 0;
    return S_OK;
}

}  // namespace engine::vdr
