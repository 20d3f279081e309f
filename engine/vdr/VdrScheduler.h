#pragma once
// The VDR engine's scheduler: lists timers and recordings, makes and deletes timers. The
// SVDRP work happens in the call (the key of a new timer is VDR's number, known only after
// NEWT); the verdict goes to the advised sink from the scheduler's own event thread.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/Interfaces.h"
#include "engine/vdr/VdrBackend.h"
#include "engine/vdr/VdrObjects.h"

namespace engine::vdr {

class VdrEngineServer;

// Delivers verdicts in order on a thread of its own; the thread ends (undelivered verdicts
// dropped) when the object goes, which the scheduler's release does. A verdict posted on the
// thread that pumps (DeliverNow after every call that posts) is left to that pump: the own
// thread is not woken for it, which would only race the pump for it.
class VdrVerdictThread {
public:
    VdrVerdictThread();
    ~VdrVerdictThread();
    void SetSink(ComPtr<SchedulerEvents> sink);
    void Post(int32_t eventArg, int32_t status);
    // Delivers what is queued on the calling thread, in order with the thread's own deliveries.
    void DeliverNow();

private:
    void Run();
    // Takes the next verdict and the sink; false when none is queued. Called with mutex_ held.
    bool Next(std::pair<int32_t, int32_t>* verdict, ComPtr<SchedulerEvents>* sink);

    std::mutex delivering_;  // held while a verdict is taken and delivered, by either way
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<int32_t, int32_t>> queue_;
    ComPtr<SchedulerEvents> sink_;
    std::thread::id pumper_;  // the thread that called DeliverNow last
    bool stop_ = false;
    std::thread thread_;
};

class VdrScheduler : public EngineObject<RecScheduler, ReservationPrefetch, EventPump> {
public:
    explicit VdrScheduler(std::shared_ptr<VdrEngineServer> server);
    HRESULT AddReservation(const Guid& iid, Unknown* reservation, Variant* key) override;
    HRESULT DeleteReservation(const Variant& key) override;
    HRESULT Advise(const Guid& iid, Unknown* sink) override;
    HRESULT GetReservations(const Guid& iid, void** list) override;
    HRESULT GetRecordings(const Guid& iid, void** list) override;
    HRESULT PrefetchReservations() override;
    HRESULT DeliverEvents() override;

    // Key handed out for a timer that our own checks or VDR refused (id 0).
    static constexpr const char* kRefusedKey = "vdr-refused#0";

private:
    // Finds a timer with this identity that is not among `before` (after a NEWT whose reply
    // was lost); 0 when there is none or more than one.
    int FindNewTimer(const std::string& identity, const std::vector<VdrTimer>& before);

    std::shared_ptr<VdrEngineServer> server_;
    std::shared_ptr<VdrBackend> backend_;
    VdrVerdictThread verdicts_;

    // The last listing's lines and their items, with what else the items were made from: the
    // connection (its character set), the channel list and the zone.
    struct EntriesMadeUnder {
        int connection = 0;
        uint64_t channels = 0;
        uint64_t zone = 0;
        bool operator==(const EntriesMadeUnder& o) const {
            return connection == o.connection && channels == o.channels && zone == o.zone;
        }
    };
    std::mutex entriesMutex_;
    EntriesMadeUnder entriesUnder_;
    VdrBackend::TimerLines entryLines_;
    std::shared_ptr<const VdrTimerList::Items> entryItems_;  // one per line of entryLines_
    std::shared_ptr<const std::vector<VdrChannel>> indexedChannels_;  // what channelIndex_ indexes
    std::unordered_map<int, const VdrChannel*> channelIndex_;
};

// Channels by number, the first of each number (as a scan from the front finds it).
using ChannelsByNumber = std::unordered_map<int, const VdrChannel*>;
ChannelsByNumber IndexChannels(const std::vector<VdrChannel>& channels);

// A listed timer as its list item (channels: for 11147 / 11149 of its channel).
VdrTimerEntry TimerEntry(const VdrTimer& timer, const ChannelsByNumber& channels, time_t now,
                         VdrBackend& backend);

}  // namespace engine::vdr
