#pragma once
// The recording engine as the Vorlex worker sees it: the interfaces it calls, their class and
// interface ids, and the class contexts. Methods keep their slot order after the three of
// Unknown. Every method returns an HRESULT; negative is failure (ValueToCode: anything but 0).
//
// Threads: one worker thread creates an engine's objects and is the only one that calls them.
// The engine may call the advised SchedulerEvents sink on any thread of its own, but never after
// the RecScheduler object that was advised has been released.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Unknown.h"
#include "engine/Variant.h"

namespace engine {

// Class contexts (a bit set).
constexpr uint32_t CLSCTX_INPROC_SERVER = 1;
constexpr uint32_t CLSCTX_INPROC_HANDLER = 2;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 4;
constexpr uint32_t CLSCTX_ALL_SERVERS = 7;

// Class ids of the engine's creatable objects.
constexpr Guid CLSID_RecScheduler = Guid::Parse("10C0CD8C-C8E9-4396-ADBB-EF70E53C683F");
constexpr Guid CLSID_RecStorage = Guid::Parse("0D5908FE-8105-42B0-B2F3-4C2C69FDD273");
constexpr Guid CLSID_ChannelSource = Guid::Parse("EE3C0337-2591-495A-8922-F651A1DA5456");
constexpr Guid CLSID_RecorderStatus = Guid::Parse("D221A1AA-893F-42BB-A881-60578A49195B");
constexpr Guid CLSID_Reservation = Guid::Parse("569095B8-57D5-4EA4-84F3-37BCDC81D72F");
constexpr Guid CLSID_CodeConverter = Guid::Parse("27DB98E0-DB56-4197-8523-97893E9E568C");

// The event interface the worker implements; the scheduler calls it once with the verdict on
// every AddReservation or DeleteReservation that succeeded, after that call has returned.
// status: VT_I4 with the engine status (0 accepted; see engine/PropertyIds.h). eventArg: the id
// of the reservation concerned (the trailing digits of its key, CRecordConverter::IdFromKey),
// or 0; the worker drops a verdict whose non-zero eventArg is not that of its pending request,
// so that a late verdict for an abandoned request cannot complete a newer one.
class SchedulerEvents : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("150E246A-A1B6-4DCA-BA75-1A471271469F");
    virtual HRESULT OnEvent(int32_t eventArg, const Variant& status, int32_t arg2, int32_t arg3,
                            int32_t arg4) = 0;  // slot 3
};

// A snapshot list of items with numbered properties; items are numbered from 0.
class ItemList : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("0B440384-F20B-4B68-BEEE-6D85DF4FA757");
    virtual HRESULT GetCount(int32_t* count) = 0;  // slot 4
    virtual HRESULT CloseList() = 0;               // slot 9; before a counted list is released
    // Fails for an index outside 0..count-1 and for a property the item lacks.
    virtual HRESULT GetItemProperty(int32_t index, int32_t property, Variant* value) = 0;  // 11
};

// Optional beside ItemList: each item's contents as bytes that are equal for two items of lists
// of the same kind from the same engine exactly when every property of the two reads the same,
// so that a caller may keep what it read from one item for any later item with equal bytes.
class ItemDigests : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("D47DC68B-205D-450F-8530-703D34DB0610");
    // Replaces *digest; fails for an index outside 0..count-1.
    virtual HRESULT GetItemDigest(int32_t index, std::string* digest) = 0;
    // Whether the item's digest is `digest`, which is not empty; false also when it cannot be
    // read. A list that keeps its digests answers without a copy.
    virtual bool SameItemDigest(int32_t index, const std::string& digest) {
        std::string mine;
        return !digest.empty() && Succeeded(GetItemDigest(index, &mine)) && mine == digest;
    }
};

// Optional beside RecScheduler: a hint that the reservations are about to be listed again (a
// scan that listed them before a change it made). An engine may read them now, while its
// caller finishes with the change, and answer the next GetReservations from that reading as
// long as nothing changed since and it is still recent; any later listing reads afresh.
class ReservationPrefetch : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("7B69EF9B-7539-4DC3-AF4B-86CDA0703370");
    virtual HRESULT PrefetchReservations() = 0;
};

// Optional beside RecScheduler: delivers on the calling thread the events already due (each
// still after the call it answers has returned, and in order), so that a caller that has just
// returned from AddReservation or DeleteReservation need not wait for the engine's own thread.
// A thread that has pumped once pumps after each of its later calls that succeeded: the
// engine may leave their events to it instead of waking its own thread.
class EventPump : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("BB9D5090-3160-43E8-807D-5CF04E5AC860");
    virtual HRESULT DeliverEvents() = 0;
};

// A new reservation, filled by the worker and handed to AddReservation.
class Reservation : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("51014E27-3976-4E76-A7EF-9F37E39915ED");
    // Slot 4: what has been put; for the engine's own use (the worker only puts).
    virtual HRESULT GetProperty(int32_t property, Variant* value) = 0;
    virtual HRESULT PutProperty(int32_t property, const Variant& value) = 0;  // slot 5
};

class RecScheduler : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("9E85590A-5898-4CEA-972F-C01284EAB54D");
    // Slot 3. key receives the new reservation's key (text). The verdict follows as an event.
    virtual HRESULT AddReservation(const Guid& iid, Unknown* reservation, Variant* key) = 0;
    // Slot 4. Success means accepted for deletion; the verdict follows as an event.
    virtual HRESULT DeleteReservation(const Variant& key) = 0;
    // Slot 5. The scheduler keeps a reference to the sink until it is released itself.
    virtual HRESULT Advise(const Guid& iid, Unknown* sink) = 0;
    // Slots 6, 7: a new list (asked for by iid) of the timers / the recorded capsules.
    virtual HRESULT GetReservations(const Guid& iid, void** list) = 0;
    virtual HRESULT GetRecordings(const Guid& iid, void** list) = 0;
};

class RecStorage : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("9C02437C-10BD-42E4-B17B-376A290FAFA1");
    // Slot 3: free space, 8-byte payload (the built-in engines: VT_UI8 bytes).
    virtual HRESULT GetFreeSpace(Variant* space) = 0;
    // Slot 10: space a recording of duration (VT_UI8, seconds for the built-in engines) needs
    // at the engine quality code (4, 2 or 1); reserved is 0.
    virtual HRESULT GetRequiredSpace(int32_t quality, int32_t reserved, const Variant& duration,
                                     Variant* space) = 0;
};

class ChannelSource : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("4717DFF6-7C94-4C3A-9278-3D0D58DB1796");
    virtual HRESULT Open() = 0;   // slot 4, once after creation
    virtual HRESULT Close() = 0;  // slot 5, before the last release
    // Slot 9: a new channel list on every call; reserved is 0.
    virtual HRESULT GetChannels(int32_t reserved, const Guid& iid, void** list) = 0;
};

class RecorderStatus : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("E6F4B7B4-8318-4CC7-B1D5-7213E75920B5");
    // Slot 4: three parallel arrays: kinds and states (32-bit integers) and names (text).
    // See kStatusKind... and kRecState... in engine/PropertyIds.h.
    virtual HRESULT GetStatus(std::vector<int32_t>* kinds, std::vector<int32_t>* states,
                              std::vector<Variant>* names) = 0;
};

class CodeConverter : public Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("F52158E9-A0D9-4BA4-8447-B07FEAFFD996");
    virtual HRESULT CodeToValue(int32_t code, Variant* value) = 0;           // slot 4
    virtual HRESULT ValueToCode(const Variant& value, int32_t* code) = 0;    // slot 5; 0 is ok
};

}  // namespace engine
