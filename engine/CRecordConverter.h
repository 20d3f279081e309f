#pragma once
// Translates between engine list items (numbered properties) and the packed Vorlex records, in
// both directions, and fills new reservations. Text crosses from the records' ISO-8859-1 to the
// engine's UTF-8 here, cut to each field in bytes with a terminating NUL.
//
// Threads: belongs to one worker thread, like the engine objects it calls. Nothing is cached
// between conversions: every timer conversion and every filling scans a new channel list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Interfaces.h"
#include "pvrapi/Vorlex.h"

namespace engine {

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
    int32_t ReadInt(ItemList* list, int32_t index, int32_t property, int32_t def);
    HRESULT ReadDate(ItemList* list, int32_t index, int32_t property, VorlexDateTime* target);

    // Item of a channel list into a record: 0 (usable tells whether the record was filled) or
    // 111 when the item's flags cannot be read.
    int32_t ConvertChannel(ItemList* list, int32_t index, VorlexChannel* target, bool* usable);
    // Item of a reservation or recording list into a record: 0, or 822 for an unreadable key.
    int32_t ConvertTimer(ItemList* list, int32_t index, VorlexTimerRecording* target);

    // mappedCode from the value of property 212, or VORLEX_NO_CODE.
    void ReadMappedCode(const Variant& value, uint32_t* mappedCode);
    // Puts property 212 when the code converter gives a value for mappedCode.
    void WriteMappedCode(uint32_t mappedCode, Reservation* reservation);

    // Fills a new reservation from the record: 0, or 822 when the channel is not in the
    // engine's list or an engine call fails.
    int32_t FillReservation(const VorlexTimerRecording& record, Reservation* reservation);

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
    ComPtr<ItemList> NewChannelList();

    ComPtr<ChannelSource> channels_;
};

}  // namespace engine
