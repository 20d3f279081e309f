// The objects of the simulated engine: scheduler, storage, channel source, recorder status,
// reservation, code converter and the snapshot lists they hand out.
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "engine/CRecordConverter.h"
#include "engine/ItemDigest.h"
#include "engine/PropertyIds.h"
#include "engine/sim/SimRules.h"
#include "engine/sim/SimServer.h"

namespace engine::sim {

namespace {

using Properties = std::map<int32_t, Variant>;

// A snapshot taken when the list was asked for: the state as it was then, whose items are
// read in place (the state is never changed once loaded; a change makes a new one).
class SimItemList final : public EngineObject<ItemList, ItemDigests> {
public:
    // Selects which of the state's three vectors the list reads.
    enum class Kind { Channels, Reservations, Recordings };
    // Sharing ownership of the state keeps the snapshot alive for as long as the list, even when
    // the server has moved on to a newer one.
    SimItemList(std::shared_ptr<const SimState> state, Kind kind)
        : state_(std::move(state)), kind_(kind) {}
    HRESULT GetCount(int32_t* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<int32_t>(size());
        return S_OK;
    }
    // Nothing to close: the snapshot goes with the last reference to the list, and items stay
    // readable after this call.
    HRESULT CloseList() override { return S_OK; }
    HRESULT GetItemProperty(int32_t index, int32_t property, Variant* value) override {
        if (!value) return E_POINTER;
        // The sign is tested first because a negative index cast to size_t would become a huge
        // number.
        if (index < 0 || static_cast<size_t>(index) >= size()) return DISP_E_BADINDEX;
        const size_t i = static_cast<size_t>(index);
        // A property the item does not have gives E_INVALIDARG and leaves *value alone, which
        // callers can tell from the DISP_E_BADINDEX of a wrong index.
        bool found = kind_ == Kind::Channels ? ChannelProperty(state_->channels[i], property, value)
                                             : ItemProperty(items()[i], property, value);
        return found ? S_OK : E_INVALIDARG;
    }
    // Every field an item's properties are read from.
    HRESULT GetItemDigest(int32_t index, std::string* digest) override {
        if (!digest) return E_POINTER;
        if (index < 0 || static_cast<size_t>(index) >= size()) return DISP_E_BADINDEX;
        const size_t i = static_cast<size_t>(index);
        if (kind_ == Kind::Channels) {
            const SimChannel& c = state_->channels[i];
            // Four numbers take 32 bytes and each text 8 more than its length, so name "One", no
            // detail and key "k1" make 61 bytes. A field newly served by ChannelProperty must be
            // added here too, or a change in it would leave the digests equal.
            WriteItemDigest(digest, {c.id, c.flags, c.p158, c.p11150}, {&c.name, &c.detail, &c.key});
            return S_OK;
        }
        const SimItem& t = items()[i];
        const DateValue& s = t.start;
        const DateValue& e = t.end;
        // Eighteen numbers, with both dates spelled out field by field, then six texts: 192 bytes
        // plus the texts themselves. ItemProperty and this list must be kept in step.
        WriteItemDigest(digest,
                        {t.channelId, t.channelFlags, t.p158, t.p11150, t.mode, t.type, s.year, s.month,
                         s.day, s.hour, s.minute, s.second, e.year, e.month, e.day, e.hour, e.minute, e.second},
                        {&t.key, &t.channelName, &t.title, &t.memo, &t.code, &t.jobId});
        return S_OK;
    }

private:
    // For the two item kinds only: with Kind::Channels it would return the recordings, so callers
    // test the kind first.
    const std::vector<SimItem>& items() const {
        return kind_ == Kind::Reservations ? state_->reservations : state_->recordings;
    }
    size_t size() const { return kind_ == Kind::Channels ? state_->channels.size() : items().size(); }

    static bool ChannelProperty(const SimChannel& c, int32_t property, Variant* value) {
        switch (property) {
        case kPropChannelId: *value = Variant::Int(c.id); return true;
        case kPropChannelFlags: *value = Variant::Int(c.flags); return true;
        case kPropChannelName: *value = Variant::String(c.name); return true;
        case kPropChannelDetail: *value = Variant::String(c.detail); return true;
        case kPropChannelKey:
            // An empty key is reported as a missing property, not as an empty text.
            if (c.key.empty()) return false;
            *value = Variant::String(c.key);
            return true;
        case kPropChannel158: *value = Variant::Int(c.p158); return true;
        case kPropChannel11150: *value = Variant::Int(c.p11150); return true;
        default: return false;
        }
    }
    static bool ItemProperty(const SimItem& i, int32_t property, Variant* value) {
        switch (property) {
        case kPropKey: *value = Variant::String(i.key); return true;
        case kPropTitle: *value = Variant::String(i.title); return true;
        case kPropDescription: *value = Variant::String(i.memo); return true;
        case kPropStart: *value = Variant::Date(i.start); return true;
        case kPropEnd: *value = Variant::Date(i.end); return true;
        case kPropRecordingMode: *value = Variant::Int(i.mode); return true;
        case kPropRecordingType: *value = Variant::Int(i.type); return true;
        case kPropChannelId: *value = Variant::Int(i.channelId); return true;
        case kPropChannelFlags: *value = Variant::Int(i.channelFlags); return true;
        case kPropChannelName: *value = Variant::String(i.channelName); return true;
        case kPropChannel158: *value = Variant::Int(i.p158); return true;
        case kPropChannel11150: *value = Variant::Int(i.p11150); return true;
        case kPropMappedCode:
            // As with the channel key, an empty code and an empty job id below count as absent.
            if (i.code.empty()) return false;
            *value = Variant::String(i.code);
            return true;
        case kPropJobId:
            if (i.jobId.empty()) return false;
            *value = Variant::String(i.jobId);
            return true;
        default: return false;
        }
    }

    std::shared_ptr<const SimState> state_;
    Kind kind_;
};

// The list comes back with the creator's one reference, which HandOut then gives up.
ItemList* NewList(std::shared_ptr<const SimState> state, SimItemList::Kind kind) {
    return new SimItemList(std::move(state), kind);
}

// Passes a new object to the caller with exactly one reference. On success the count goes from 1
// to 2 in QueryInterface and back to 1 in Release. When the interface is not supported, Release
// takes it from 1 to 0 and the object frees itself.
HRESULT HandOut(Unknown* object, const Guid& iid, void** out) {
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// 42 with prefix "SIM" gives "SIM000042", the form SimAddTimer uses too, so timers from both ways
// share one key sequence.
std::string MakeKey(const char* prefix, uint64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%06llu", prefix, static_cast<unsigned long long>(n));
    return buf;
}

// A plain store of properties: any number and any type is accepted, and a second put replaces the
// first. Values are interpreted when SimScheduler::AddReservation reads them, and a property that
// was not put gives E_INVALIDARG.
class SimReservation final : public EngineObject<Reservation> {
public:
    HRESULT GetProperty(int32_t property, Variant* value) override {
        if (!value) return E_POINTER;
        auto it = props_.find(property);
        if (it == props_.end()) return E_INVALIDARG;
        *value = it->second;
        return S_OK;
    }
    HRESULT PutProperty(int32_t property, const Variant& value) override {
        props_[property] = value;
        return S_OK;
    }

private:
    Properties props_;
};

// Takes and deletes timers and reports on each through a verdict event to the advised sink. The
// sink sits in a separately shared slot because PostVerdict is handed that slot together with a
// delay, so the slot can outlive the scheduler.
class SimScheduler final : public EngineObject<RecScheduler> {
public:
    explicit SimScheduler(std::shared_ptr<SimServer> server)
        : server_(std::move(server)), slot_(std::make_shared<SinkSlot>()) {}
    ~SimScheduler() override {
        // Empties the slot under its mutex, so whoever still holds it finds a null sink and not a
        // released one.
        std::lock_guard<std::mutex> lock(slot_->mutex);
        if (slot_->sink) slot_->sink->Release();
        slot_->sink = nullptr;
    }

    HRESULT Advise(const Guid& iid, Unknown* sink) override {
        if (!sink) return E_POINTER;
        if (iid != SchedulerEvents::kIID) return E_NOINTERFACE;
        SchedulerEvents* events = nullptr;
        // The reference gained here belongs to the slot, which gives it back on replacement or in
        // the destructor.
        HRESULT hr = sink->QueryInterface(SchedulerEvents::kIID, reinterpret_cast<void**>(&events));
        if (Failed(hr) || !events) return Failed(hr) ? hr : E_NOINTERFACE;
        std::lock_guard<std::mutex> lock(slot_->mutex);
        // One sink at a time: a new one replaces the old. The new reference was taken before this
        // release, so advising the same sink twice cannot drop it to zero.
        if (slot_->sink) slot_->sink->Release();
        slot_->sink = events;
        return S_OK;
    }

    // S_OK means the request was processed, not that the timer was accepted: a refused reservation
    // also gets a key and S_OK, and the status travels in the verdict.
    HRESULT AddReservation(const Guid& iid, Unknown* object, Variant* key) override {
        server_->Slow();
        if (!object || !key) return E_POINTER;
        if (iid != Reservation::kIID) return E_NOINTERFACE;
        ComPtr<Reservation> reservation;
        if (Failed(object->QueryInterface(Reservation::kIID, reservation.PutVoid())))
            return E_NOINTERFACE;
        SimItem item;
        // The caller's object is read before Update, so no calls into it happen while the state is
        // being changed.
        ReadReservation(reservation.get(), &item);

        Variant status;
        SimFaults faults;
        bool ok = server_->Update([&](SimState& s) {
            // Copied out because the switches are needed after the update, when `s` is no longer
            // at hand.
            faults = s.faults;
            // The number is used up even if the timer is refused, since the change returns true
            // either way; a later timer therefore gets a different key.
            item.key = MakeKey("SIM", s.nextKey++);
            int32_t rules = SimCheckReservation(s, item, SimNow(s));
            // A forced status overrides the rules both ways: a forced 0 stores a timer they
            // refuse, and a forced 821 keeps out one they pass.
            status = s.faults.forceStatus.empty() ? Variant::Int(rules) : s.faults.forceStatus;
            int32_t code = -1;
            // The type is tested as well because a text "0" would also convert to 0; only an
            // integer status of 0 stores the timer.
            if (status.type() == VT_I4 && status.ToInt32(&code) && code == kStatusOk)
                s.reservations.push_back(item);
            return true;
        });
        if (!ok) return E_FAIL;
        *key = Variant::String(item.key);
        // Posted last, once the state is stored and the key filled in, so a client told of success
        // can find the timer in the list.
        Verdict(faults, item.key, status);
        return S_OK;
    }

    HRESULT DeleteReservation(const Variant& key) override {
        server_->Slow();
        std::string text;
        if (!key.ToString(&text)) return E_INVALIDARG;
        bool found = false;
        SimFaults faults;
        bool ok = server_->Update([&](SimState& s) {
            faults = s.faults;
            auto it = std::find_if(s.reservations.begin(), s.reservations.end(),
                                   [&](const SimItem& i) { return i.key == text; });
            // Refusing the change makes Update fail as well; `found` is what tells an unknown key
            // from a state that could not be stored.
            if (it == s.reservations.end()) return false;
            found = true;
            // Deleting a timer that is recording stops that recording.
            s.reservations.erase(it);
            return true;
        });
        if (!found) return E_INVALIDARG;
        if (!ok) return E_FAIL;
        // Here a forced status alters just the reported verdict; the timer has already been
        // erased.
        Variant status = faults.forceStatus.empty() ? Variant::Int(kStatusOk) : faults.forceStatus;
        Verdict(faults, text, status);
        return S_OK;
    }

    HRESULT GetReservations(const Guid& iid, void** list) override {
        return List(iid, list, true);
    }
    HRESULT GetRecordings(const Guid& iid, void** list) override {
        return List(iid, list, false);
    }

private:
    // The verdict on the reservation with that key, as the fault switches allow.
    void Verdict(const SimFaults& faults, const std::string& key, const Variant& status) {
        // Takes precedence over doubleVerdicts; the calling method still returns S_OK.
        if (faults.loseVerdicts) return;
        // The event carries a number instead of the key text, so it is derived from the key.
        const int32_t id = static_cast<int32_t>(CRecordConverter::IdFromKey(key));
        const auto delay = std::chrono::milliseconds(faults.verdictDelayMs);
        server_->PostVerdict(slot_, id, status, delay);
        // The repeat is due half the delay plus 1 ms later: 200 ms gives 200 and 301, and no delay
        // gives 0 and 1, so the two are not due at the same moment.
        if (faults.doubleVerdicts) server_->PostVerdict(slot_, id, status, delay + delay / 2 + std::chrono::milliseconds(1));
    }

    HRESULT List(const Guid& iid, void** list, bool timers) {
        server_->Slow();
        if (!list) return E_POINTER;
        *list = nullptr;
        // Loaded once, so the fault check and the list handed out use the same state.
        std::shared_ptr<const SimState> state = server_->Load();
        if (state->faults.failLists) return E_FAIL;
        return HandOut(NewList(std::move(state), timers ? SimItemList::Kind::Reservations
                                                        : SimItemList::Kind::Recordings),
                       iid, list);
    }

    // Turns the property object into an item without failing: a property that is missing or does
    // not convert becomes 0, an empty text or an all-zero date, and SimCheckReservation is left to
    // judge the result.
    static void ReadReservation(Reservation* r, SimItem* item) {
        Variant v;
        int32_t n = 0;
        std::string text;
        // The helpers share `v`, `n` and `text` as scratch space. Each result is used only when
        // both the read and the conversion worked, so nothing left from an earlier property gets
        // through.
        auto integer = [&](int32_t prop, int32_t def) {
            return Succeeded(r->GetProperty(prop, &v)) && v.ToInt32(&n) ? n : def;
        };
        auto string = [&](int32_t prop) {
            return Succeeded(r->GetProperty(prop, &v)) && v.ToString(&text) ? text : std::string();
        };
        auto date = [&](int32_t prop) {
            // Starts as all zeros, which is not a real calendar date, and stays so if there is no
            // date value.
            DateValue d;
            if (Succeeded(r->GetProperty(prop, &v))) v.ToDate(&d);
            return d;
        };
        item->channelId = integer(kPropChannelId, 0);
        item->channelFlags = integer(kPropChannelFlags, 0);
        item->channelName = string(kPropChannelName);
        item->p158 = integer(kPropChannel158, 0);
        item->p11150 = integer(kPropChannel11150, 0);
        item->title = string(kPropTitle);
        item->memo = string(kPropDescription);
        item->start = date(kPropStart);
        item->end = date(kPropEnd);
        item->code = string(kPropMappedCode);
        item->mode = integer(kPropRecordingMode, 0);
        item->type = integer(kPropRecordingType, 0);
        item->jobId = string(kPropJobId);
    }

    std::shared_ptr<SimServer> server_;
    std::shared_ptr<SinkSlot> slot_;
};

class SimStorage final : public EngineObject<RecStorage> {
public:
    explicit SimStorage(std::shared_ptr<SimServer> server) : server_(std::move(server)) {}
    HRESULT GetFreeSpace(Variant* space) override {
        server_->Slow();
        if (!space) return E_POINTER;
        // The reference below is valid only while this pointer holds the snapshot, so the pointer
        // must stay in scope.
        std::shared_ptr<const SimState> state = server_->Load();
        const SimState& s = *state;
        if (s.faults.failDisk) return E_FAIL;
        *space = Variant::UInt64(s.diskFree);
        return S_OK;
    }
    HRESULT GetRequiredSpace(int32_t quality, int32_t, const Variant& duration,
                             Variant* space) override {
        server_->Slow();
        if (!space) return E_POINTER;
        std::shared_ptr<const SimState> state = server_->Load();
        const SimState& s = *state;
        if (s.faults.failDisk) return E_FAIL;
        int64_t seconds = 0;
        if (!duration.ToInt64(&seconds) || seconds < 0) return E_INVALIDARG;
        // A quality for which SimRate gives 0 is refused. Otherwise the space is rate times
        // duration: 1000000 for 3600 gives 3600000000, which no longer fits 32 bits, hence the
        // unsigned 64-bit result.
        const int64_t rate = SimRate(s.rules, quality);
        if (rate == 0) return E_INVALIDARG;
        *space = Variant::UInt64(static_cast<uint64_t>(rate) * static_cast<uint64_t>(seconds));
        return S_OK;
    }

private:
    std::shared_ptr<SimServer> server_;
};

// GetChannels works only between Open and Close and gives E_UNEXPECTED outside them. The flag
// belongs to this one object, and lists already handed out stay readable after Close because they
// hold their own snapshot.
class SimChannelSource final : public EngineObject<ChannelSource> {
public:
    explicit SimChannelSource(std::shared_ptr<SimServer> server) : server_(std::move(server)) {}
    HRESULT Open() override {
        server_->Slow();
        open_ = true;
        return S_OK;
    }
    HRESULT Close() override {
        open_ = false;
        return S_OK;
    }
    HRESULT GetChannels(int32_t, const Guid& iid, void** list) override {
        server_->Slow();
        if (!list) return E_POINTER;
        *list = nullptr;
        if (!open_) return E_UNEXPECTED;
        std::shared_ptr<const SimState> state = server_->Load();
        if (state->faults.failLists) return E_FAIL;
        return HandOut(NewList(std::move(state), SimItemList::Kind::Channels), iid, list);
    }

private:
    std::shared_ptr<SimServer> server_;
    bool open_ = false;
};

class SimRecorderStatus final : public EngineObject<RecorderStatus> {
public:
    explicit SimRecorderStatus(std::shared_ptr<SimServer> server) : server_(std::move(server)) {}
    // Fills three parallel arrays in which one index describes one entry: first the timers running
    // now, then the raw entries of SimAddStatus.
    HRESULT GetStatus(std::vector<int32_t>* kinds, std::vector<int32_t>* states,
                      std::vector<Variant>* names) override {
        server_->Slow();
        if (!kinds || !states || !names) return E_POINTER;
        std::shared_ptr<const SimState> state = server_->Load();
        const SimState& s = *state;
        // Cleared first so that vectors reused by the caller do not keep entries of an earlier
        // call.
        kinds->clear();
        states->clear();
        names->clear();
        // Read once, so every timer is judged at the same moment. Whether one is running is worked
        // out from the time on each call.
        const time_t now = SimNow(s);
        for (const SimItem& i : s.reservations) {
            if (!SimIsRecording(i, now)) continue;
            kinds->push_back(kStatusKindRecorder);
            states->push_back(kRecStateActive);
            names->push_back(Variant::String(i.key));
        }
        // Passed on unchanged whatever their kind, which lets a test report states that no timer
        // produces.
        for (const SimStatusEntry& e : s.status) {
            kinds->push_back(e.kind);
            states->push_back(e.state);
            names->push_back(Variant::String(e.name));
        }
        return S_OK;
    }

private:
    std::shared_ptr<SimServer> server_;
};

// Codes are kept as their decimal text; 99999 (none) has no value.
class SimCodeConverter final : public EngineObject<CodeConverter> {
public:
    HRESULT CodeToValue(int32_t code, Variant* value) override {
        if (!value) return E_POINTER;
        if (code <= 0 || code == 99999) return E_INVALIDARG;
        *value = Variant::String(std::to_string(code));
        return S_OK;
    }
    HRESULT ValueToCode(const Variant& value, int32_t* code) override {
        if (!code) return E_POINTER;
        int32_t n = 0;
        // Takes an integer or its decimal text, so the "1234" that CodeToValue makes of 1234 comes
        // back as 1234.
        if (!value.ToInt32(&n) || n < 0) return E_INVALIDARG;
        *code = n;
        return S_OK;
    }
};

}  // namespace

// Maps a class id to a new object and returns it through HandOut, so an unsupported interface
// frees the object again. Objects that need the server share ownership of it and keep it alive.
HRESULT CreateSimObject(const std::shared_ptr<SimServer>& server, const Guid& clsid,
                        uint32_t context, const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // What a registration would say: the status object is only a local server, a reservation
    // only an in-process one.
    if (clsid == CLSID_RecScheduler) {
        // The start faults apply to the scheduler alone. The delay blocks the calling thread and
        // comes before the refusal, so with both set the start fails slowly.
        std::shared_ptr<const SimState> state = server->Load();
        const SimState& s = *state;
        if (s.faults.startDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(s.faults.startDelayMs));
        if (s.faults.refuseStart) return CO_E_SERVER_EXEC_FAILURE;
        return HandOut(new SimScheduler(server), iid, out);
    }
    if (clsid == CLSID_RecStorage) return HandOut(new SimStorage(server), iid, out);
    if (clsid == CLSID_ChannelSource) return HandOut(new SimChannelSource(server), iid, out);
    if (clsid == CLSID_RecorderStatus) {
        // `context` is a set of bits: it is enough that the local-server bit is among them.
        if (!(context & CLSCTX_LOCAL_SERVER)) return REGDB_E_CLASSNOTREG;
        return HandOut(new SimRecorderStatus(server), iid, out);
    }
    if (clsid == CLSID_Reservation) {
        if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
        return HandOut(new SimReservation, iid, out);
    }
    if (clsid == CLSID_CodeConverter) return HandOut(new SimCodeConverter, iid, out);
    return REGDB_E_CLASSNOTREG;
}

}  // namespace engine::sim
