#pragma once
// The VDR engine's objects behind the engine interfaces (see engine/vdr/VdrEngine.h).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Interfaces.h"
#include "engine/PropertyIds.h"
#include "engine/vdr/VdrBackend.h"

namespace engine::vdr {

class VdrEngineServer;

using ItemProperties = std::map<int32_t, Variant>;

// A snapshot list; the properties of each item were read when the list was made.
class VdrItemList : public EngineObject<ItemList> {
public:
    explicit VdrItemList(std::vector<ItemProperties> items) : items_(std::move(items)) {}
    HRESULT GetCount(int32_t* count) override;
    HRESULT CloseList() override;
    HRESULT GetItemProperty(int32_t index, int32_t property, Variant* value) override;

private:
    std::vector<ItemProperties> items_;
};

// A listed timer: what its item gives, read in place (no map per item). A value that is not
// there answers E_INVALIDARG, as a missing property does.
struct VdrTimerEntry {
    std::string key;
    std::string title;
    bool hasWindow = false;  // start and end
    DateValue start, end;
    bool hasChannelFlags = false;
    int32_t channelFlags = 0;
    bool hasChannelId = false;
    int32_t channelId = 0;
    std::string jobId;   // from our element in the timer's aux; empty: none (kPropJobId absent)
    std::string digest;  // of the values above (SealEntry), what GetItemDigest gives
};

// Makes the entry's digest once its values are in.
void SealEntry(VdrTimerEntry& e);

// Entries are shared with the scheduler's last listing: a listing copies none.
class VdrTimerList : public EngineObject<ItemList, ItemDigests> {
public:
    using Items = std::vector<std::shared_ptr<const VdrTimerEntry>>;
    explicit VdrTimerList(std::shared_ptr<const Items> items) : items_(std::move(items)) {}
    HRESULT GetCount(int32_t* count) override;
    HRESULT CloseList() override;
    HRESULT GetItemProperty(int32_t index, int32_t property, Variant* value) override;
    HRESULT GetItemDigest(int32_t index, std::string* digest) override;
    bool SameItemDigest(int32_t index, const std::string& digest) override;

private:
    std::shared_ptr<const Items> items_;
};

// VDR has no quality or type of its own: what it records is the broadcast as it comes, so a
// listing says "high" and the type the tray program writes.
constexpr int32_t kVdrListedQuality = kEngineQualityHigh;
constexpr int32_t kVdrListedType = 2;

// Channel flags as the list gives them (low five bits: usable).
constexpr int32_t kVdrChannelTv = 0x01;
constexpr int32_t kVdrChannelRadio = 0x20;
constexpr int32_t kVdrChannelData = 0x40;
constexpr int32_t kVdrChannelUnreachable = 0x80;  // number too large for 100000 x number

int32_t ChannelFlags(const VdrChannel& channel);
// Channel properties: 11147, 11149, 234 name, 11166 provider, 158 VDR channel id, 11150 number.
ItemProperties ChannelItem(const VdrChannel& channel);
// Channel list as items.
std::vector<ItemProperties> ChannelItems(const std::vector<VdrChannel>& channels);

// The channel list as items: each item gives what ChannelItem holds, read in place.
class VdrChannelList : public EngineObject<ItemList, ItemDigests> {
public:
    explicit VdrChannelList(std::vector<VdrChannel> channels)
        : channels_(std::make_shared<const std::vector<VdrChannel>>(std::move(channels))) {}
    // The backend's cached listing, shared rather than copied for every list. digests
    // (optional): each channel's digest, made once for that listing.
    explicit VdrChannelList(std::shared_ptr<const std::vector<VdrChannel>> channels,
                            std::shared_ptr<const std::vector<std::string>> digests = nullptr)
        : channels_(std::move(channels)), digests_(std::move(digests)) {}
    HRESULT GetCount(int32_t* count) override;
    HRESULT CloseList() override;
    HRESULT GetItemProperty(int32_t index, int32_t property, Variant* value) override;
    HRESULT GetItemDigest(int32_t index, std::string* digest) override;

private:
    std::shared_ptr<const std::vector<VdrChannel>> channels_;
    std::shared_ptr<const std::vector<std::string>> digests_;  // null: made on every call
};

// A channel's digest (see ItemDigests): flags, number, name, provider and id.
void ChannelDigest(const VdrChannel& channel, std::string* digest);

// A server reference keeps the engine (and its connection) alive while an object lives.
class VdrChannelSource : public EngineObject<ChannelSource> {
public:
    explicit VdrChannelSource(std::shared_ptr<VdrEngineServer> server);
    HRESULT Open() override;
    HRESULT Close() override;
    HRESULT GetChannels(int32_t reserved, const Guid& iid, void** list) override;

private:
    std::shared_ptr<VdrEngineServer> server_;
    std::shared_ptr<VdrBackend> backend_;
    // The digests of the last listing handed out: every timer listing asks for the channels'.
    std::mutex digestsMutex_;
    std::shared_ptr<const std::vector<VdrChannel>> digestedChannels_;
    std::shared_ptr<const std::vector<std::string>> channelDigests_;
};

class VdrStorage : public EngineObject<RecStorage> {
public:
    explicit VdrStorage(std::shared_ptr<VdrEngineServer> server);
    HRESULT GetFreeSpace(Variant* space) override;
    HRESULT GetRequiredSpace(int32_t quality, int32_t reserved, const Variant& duration,
                             Variant* space) override;

private:
    std::shared_ptr<VdrEngineServer> server_;
    std::shared_ptr<VdrBackend> backend_;
};

class VdrRecorderStatus : public EngineObject<RecorderStatus> {
public:
    explicit VdrRecorderStatus(std::shared_ptr<VdrEngineServer> server);
    HRESULT GetStatus(std::vector<int32_t>* kinds, std::vector<int32_t>* states,
                      std::vector<Variant>* names) override;

private:
    std::shared_ptr<VdrEngineServer> server_;
    std::shared_ptr<VdrBackend> backend_;
};

class VdrReservation : public EngineObject<Reservation> {
public:
    HRESULT GetProperty(int32_t property, Variant* value) override;
    HRESULT PutProperty(int32_t property, const Variant& value) override;

private:
    ItemProperties properties_;
};

// VDR keeps no code; the converter only spells numbers.
class VdrCodeConverter : public EngineObject<CodeConverter> {
public:
    HRESULT CodeToValue(int32_t code, Variant* value) override;
    HRESULT ValueToCode(const Variant& value, int32_t* code) override;
};

}  // namespace engine::vdr
