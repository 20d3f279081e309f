#include "engine/vdr/VdrScheduler.h"

#include <pthread.h>

#include <cstdlib>

#include "engine/PropertyIds.h"
#include "engine/vdr/VdrAux.h"
#include "engine/vdr/VdrEngine.h"
#include "engine/vdr/VdrLineMatch.h"
#include "engine/vdr/VdrRules.h"

namespace engine::vdr {

// thread_ is the last member declared, so the mutex, the condition variable, the queue and stop_
// already exist when Run starts using them. Keep it last.
VdrVerdictThread::VdrVerdictThread() : thread_([this] { Run(); }) {}

// Waits for a sink call that is still running, since Run sees stop_ only after that call returns.
VdrVerdictThread::~VdrVerdictThread() {
    {
        // The lock is given up before the join, because Run needs the mutex to wake and see stop_.
        // Setting stop_ under it keeps the change from falling between Run's test and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Takes effect with the next verdict that Run takes off the queue; one being delivered still goes
// to the earlier sink.
void VdrVerdictThread::SetSink(ComPtr<SchedulerEvents> sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void VdrVerdictThread::Post(int32_t eventArg, int32_t status) {
    bool pumped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back(eventArg, status);
        pumped = pumper_ == std::this_thread::get_id();
    }
    if (!pumped) wake_.notify_all();
}

bool VdrVerdictThread::Next(std::pair<int32_t, int32_t>* verdict, ComPtr<SchedulerEvents>* sink) {
    if (queue_.empty()) return false;
    *verdict = queue_.front();
    queue_.pop_front();
    *sink = sink_;
    return true;
}

void VdrVerdictThread::Run() {
    ::pthread_setname_np(::pthread_self(), "vdr-verdicts");
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
        }
        // What a pump on the worker did not take meanwhile.
        DeliverNow();
    }
}

void VdrVerdictThread::DeliverNow() {
    if (std::this_thread::get_id() != thread_.get_id()) {
        std::lock_guard<std::mutex> lock(mutex_);
        pumper_ = std::this_thread::get_id();
    }
    std::lock_guard<std::mutex> delivering(delivering_);
    for (;;) {
        std::pair<int32_t, int32_t> verdict;
        ComPtr<SchedulerEvents> sink;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || !Next(&verdict, &sink)) return;
        }
        // The sink is called without mutex_: it may post, take its own locks, even re-enter.
        if (sink) sink->OnEvent(verdict.first, Variant::Int(verdict.second), 0, 0, 0);
    }
}

// server_ is declared before backend_ and so is set first; backend_ has to read from the member
// because the parameter has been moved from by then.
VdrScheduler::VdrScheduler(std::shared_ptr<VdrEngineServer> server)
    : server_(std::move(server)), backend_(server_->backend()) {}

// Keeps one sink: a later successful call replaces the earlier one, and a failed call leaves it in
// place.
HRESULT VdrScheduler::Advise(const Guid& iid, Unknown* sink) {
    if (!sink) return E_POINTER;
    if (iid != SchedulerEvents::kIID) return E_NOINTERFACE;
    ComPtr<SchedulerEvents> events;
    HRESULT hr = sink->QueryInterface(SchedulerEvents::kIID, events.PutVoid());
    if (Failed(hr)) return hr;
    verdicts_.SetSink(std::move(events));
    return S_OK;
}

namespace {

// The result points into the vector, so it holds only while that vector lives unchanged.
const VdrChannel* ChannelByNumber(const std::vector<VdrChannel>& channels, int number) {
    for (const auto& c : channels)
        if (c.number == number) return &c;
    return nullptr;
}

const VdrChannel* ChannelById(const std::vector<VdrChannel>& channels, const std::string& id) {
    for (const auto& c : channels)
        if (c.id == id) return &c;
    return nullptr;
}

// A known but unreachable channel gets its flags and no id. A number without a listed channel gets
// an id and no flags, and number 0 without a channel adds nothing.
void PutChannel(ItemProperties& p, const VdrChannel* channel, int number) {
    if (channel) {
        // The two values of the channel's own item (ChannelItem) that name it.
        const int32_t flags = ChannelFlags(*channel);
        p[kPropChannelFlags] = Variant::Int(flags);
        if (flags != kVdrChannelUnreachable)
            p[kPropChannelId] = Variant::Int(channel->number * kChannelIdFactor);
    } else if (number > 0 && number <= INT32_MAX / kChannelIdFactor) {
        // The bound above keeps the product within 32 bits: with a factor of 100000, 21474 gives
        // 2147400000, while 21475 would overflow.
        p[kPropChannelId] = Variant::Int(number * kChannelIdFactor);
    }
}

}  // namespace

VdrTimerEntry TimerEntry(const VdrTimer& timer, const ChannelsByNumber& channels, time_t now,
                         VdrBackend& backend) {
    VdrTimerEntry e;
    e.key = TimerKey(timer.Identity(), timer.id);
    e.title = backend.FromVdr(TitleFromFile(timer.file));
    e.jobId = backend.FromVdr(JobIdFromAux(timer.aux));
    time_t start, end;
    if (TimerWindow(timer, now, &start, &end)) {
        e.hasWindow = true;
        e.start = TimeToLocal(start);
        e.end = TimeToLocal(end);
    }
    const int number = std::atoi(timer.channel.c_str());
    auto found = channels.find(number);
    if (found != channels.end()) {
        // The two values of the channel's own item (ChannelItem) that name it.
        const VdrChannel& channel = *found->second;
        e.hasChannelFlags = true;
        e.channelFlags = ChannelFlags(channel);
        if (e.channelFlags != kVdrChannelUnreachable) {
            e.hasChannelId = true;
            e.channelId = channel.number * kChannelIdFactor;
        }
    } else if (number > 0 && number <= INT32_MAX / kChannelIdFactor) {
        e.hasChannelId = true;
        e.channelId = number * kChannelIdFactor;
    }
    SealEntry(e);
    return e;
}

// The index points into the given vector, which must outlive it and stay unchanged.
ChannelsByNumber IndexChannels(const std::vector<VdrChannel>& channels) {
    ChannelsByNumber index;
    // The first channel of a number wins, as a scan from the front finds it.
    for (const auto& c : channels) index.emplace(c.number, &c);
    return index;
}

HRESULT VdrScheduler::DeliverEvents() {
    verdicts_.DeliverNow();
    return S_OK;
}

HRESULT VdrScheduler::PrefetchReservations() {
    std::string error;
    // A failure here is only a listing not read ahead: the listing itself tries again.
    return backend_->PrefetchTimers(&error) ? S_OK : RPC_E_DISCONNECTED;
}

HRESULT VdrScheduler::GetReservations(const Guid& iid, void** list) {
    if (!list) return E_POINTER;
    *list = nullptr;
    std::shared_ptr<const std::vector<VdrTimer>> listed;
    VdrBackend::TimerLines lines;
    std::shared_ptr<const std::vector<VdrChannel>> sharedChannels;
    std::string error;
    EntriesMadeUnder under;
    if (!backend_->ListedTimers(&listed, &error, &under.connection, &lines) ||
        !backend_->SharedChannels(&sharedChannels, &error, false, &under.channels)) {
        VdrLog("timer list failed: " + error);
        return backend_->Unreachable();
    }
    const std::vector<VdrTimer>& timers = *listed;
    const std::vector<VdrChannel>& channels = *sharedChannels;
    // The items follow the lines one for one.
    if (lines && lines->size() != timers.size()) lines.reset();
    LocalTimeScope times;
    under.zone = times.zone();
    auto items = std::make_shared<VdrTimerList::Items>();
    items->reserve(timers.size());
    const time_t now = time(nullptr);
    {
        // A dated timer's item follows from its line alone (with the channels and the zone):
        // the last listing's item of a line listed again is taken over. A repeating one's
        // window moves with the time, so it is made afresh every time.
        std::lock_guard<std::mutex> lock(entriesMutex_);
        // Made under other conditions: start anew.
        if (!(under == entriesUnder_)) {
            entryLines_.reset();
            entryItems_.reset();
        }
        entriesUnder_ = under;
        // The index of a channel list is made once; the list is held while it is in use.
        if (indexedChannels_ != sharedChannels) {
            indexedChannels_ = sharedChannels;
            channelIndex_ = IndexChannels(channels);
        }
        const ChannelsByNumber& byNumber = channelIndex_;
        std::vector<size_t> match;
        if (lines && entryLines_ && entryItems_) match = MatchLines(*entryLines_, *lines);
        // The last listing's items are moved over when no list holds them any more.
        auto* before = entryItems_.use_count() == 1 ? const_cast<VdrTimerList::Items*>(entryItems_.get()) : nullptr;
        for (size_t i = 0; i < timers.size(); ++i) {
            if (!match.empty() && match[i] != kNoLine && !timers[i].repeating()) {
                if (before)
                    items->push_back(std::move((*before)[match[i]]));
                else
                    items->push_back((*entryItems_)[match[i]]);
            } else {
                items->push_back(std::make_shared<const VdrTimerEntry>(TimerEntry(timers[i], byNumber, now, *backend_)));
            }
        }
        entryLines_ = lines;
        entryItems_ = lines ? items : nullptr;
    }
    auto* made = new VdrTimerList(std::move(items));
    HRESULT hr = made->QueryInterface(iid, list);
    made->Release();
    return hr;
}

HRESULT VdrScheduler::GetRecordings(const Guid& iid, void** list) {
    if (!list) return E_POINTER;
    *list = nullptr;
    std::vector<VdrRecordingEntry> entries;
    std::vector<VdrChannel> channels;
    std::string error;
    if (!backend_->Recordings(&entries, &error) || !backend_->Channels(&channels, &error)) {
        VdrLog("recording list failed: " + error);
        return backend_->Unreachable();
    }
    std::vector<ItemProperties> items;
    for (const auto& e : entries) {
        VdrRecordingInfo info;
        bool found = false;
        if (!backend_->RecordingInfo(e.id, &info, &found, &error)) {
            VdrLog("recording list failed: " + error);
            return backend_->Unreachable();
        }
        ItemProperties p;
        p[kPropKey] = Variant::String("vdr-recording#" + std::to_string(e.id));
        p[kPropTitle] = Variant::String(TitleFromFile(e.name));
        p[kPropDescription] = Variant::String(info.description);
        int seconds = e.lengthMinutes >= 0 ? e.lengthMinutes * 60 : info.eventSeconds;
        p[kPropStart] = Variant::Date(TimeToLocal(e.start));
        p[kPropEnd] = Variant::Date(TimeToLocal(e.start + seconds));
        p[kPropRecordingMode] = Variant::Int(kVdrListedQuality);
        p[kPropRecordingType] = Variant::Int(kVdrListedType);
        const VdrChannel* channel = found ? ChannelById(channels, info.channelId) : nullptr;
        PutChannel(p, channel, channel ? channel->number : 0);
        items.push_back(std::move(p));
    }
    auto* made = new VdrItemList(std::move(items));
    HRESULT hr = made->QueryInterface(iid, list);
    made->Release();
    return hr;
}

// Example: if `before` holds number 3 with this identity and VDR now lists 3 and 7 with it, the
// result is 7. If 8 has it as well, the result is 0, as it is when the list cannot be read.
int VdrScheduler::FindNewTimer(const std::string& identity, const std::vector<VdrTimer>& before) {
    std::vector<VdrTimer> now;
    std::string error;
    if (!backend_->Timers(&now, &error)) return 0;
    int found = 0;
    for (const auto& t : now) {
        if (t.Identity() != identity) continue;
        bool old = false;
        // Number and identity must both match, so a new timer that took over the number of a
        // different, vanished one still counts as new.
        for (const auto& b : before)
            if (b.id == t.id && b.Identity() == identity) old = true;
        if (old) continue;
        if (found) return 0;  // two candidates: none is known to be ours
        found = t.id;
    }
    return found;
}

HRESULT VdrScheduler::AddReservation(const Guid&, Unknown* unknown, Variant* key) {
    if (!unknown || !key) return E_POINTER;
    ComPtr<Reservation> reservation;
    HRESULT hr = unknown->QueryInterface(Reservation::kIID, reservation.PutVoid());
    if (Failed(hr)) return hr;

    NewTimerRequest request;
    std::string title;
    Variant v;
    if (Succeeded(reservation->GetProperty(kPropChannelId, &v))) v.ToInt32(&request.engineChannel);
    if (Succeeded(reservation->GetProperty(kPropChannel158, &v))) v.ToString(&request.channelId);
    if (Succeeded(reservation->GetProperty(kPropStart, &v))) v.ToDate(&request.start);
    if (Succeeded(reservation->GetProperty(kPropEnd, &v))) v.ToDate(&request.end);
    if (Succeeded(reservation->GetProperty(kPropRecordingMode, &v))) v.ToInt32(&request.engineMode);
    if (Succeeded(reservation->GetProperty(kPropTitle, &v))) v.ToString(&title);
    std::string jobId;
    if (Succeeded(reservation->GetProperty(kPropJobId, &v))) v.ToString(&jobId);

    LocalTimeScope times;
    std::shared_ptr<const std::vector<VdrChannel>> channels;
    std::shared_ptr<const std::vector<VdrTimer>> timers;
    long long freeMiB = 0;
    int devices = 1;
    std::string error;
    bool reused = false;
    // The checks take what VDR said moments ago on this connection: the channels of the
    // listing (the timer goes to the channel's id as it was listed), the timers of the scan
    // or the sets before this one, the free disk of the last few seconds, the devices of this
    // connection.
    if (!backend_->SharedChannels(&channels, &error) || !backend_->RecentTimers(&timers, &error, &reused) ||
        !backend_->FreeDisk(&freeMiB, &error, true) || !backend_->Devices(&devices, &error)) {
        VdrLog("new timer not made: " + error);
        return backend_->Unreachable();
    }
    std::string why;
    int32_t status = CheckNewTimer(request, VdrStateView(time(nullptr), *channels, *timers, freeMiB, devices), &why);
    if (status != kStatusOk && reused) {
        // A refusal stands on VDR's timers as they are now: another client may have changed
        // them since the listing that was reused.
        if (!backend_->RecentTimers(&timers, &error, nullptr, true)) {
            VdrLog("new timer not made: " + error);
            return RPC_E_DISCONNECTED;
        }
        why.clear();
        status = CheckNewTimer(request, VdrStateView(time(nullptr), *channels, *timers, freeMiB, devices), &why);
    }
    const VdrStateView state(time(nullptr), *channels, *timers, freeMiB, devices);

    if (status != kStatusOk) {
        VdrLog("new timer refused (" + std::to_string(status) + "): " + why);
        *key = Variant::String(kRefusedKey);
        verdicts_.Post(0, status);
        return S_OK;
    }

    const int number = request.engineChannel / kChannelIdFactor;
    const VdrChannel* channel = ChannelByNumber(state.channels, number);
    time_t start = 0, end = 0;
    LocalToTime(request.start, &start);
    LocalToTime(request.end, &end);
    VdrTimer timer;
    timer.flags = kTimerActive;
    timer.channel = channel->id;  // the id, not the number: numbers move when channels do
    TimerFieldsFor(start, end, &timer.day, &timer.start, &timer.stop);
    timer.file = backend_->ToVdr(SafeTimerFile(title, channel->name));
    // The job's identity goes with the timer, so that its listing names the job whatever the
    // title or times become.
    timer.aux = backend_->ToVdr(AuxWithJobId("", jobId));
    VdrTimer listed = timer;  // how LSTT will show it: by channel number
    listed.channel = std::to_string(channel->number);

    int id = 0, connection = 0;
    std::string refusal;
    bool sent = false, echoed = false;
    VdrTimer back;
    if (!backend_->NewTimer(timer, &id, &back, &refusal, &sent, &error, &connection)) {
        // The reply was lost; the timer may have been made all the same.
        id = sent ? FindNewTimer(listed.Identity(), state.timers) : 0;
        if (id == 0) {
            VdrLog("new timer not made: " + error);
            return backend_->Unreachable();
        }
        connection = backend_->client().connectCount();
    } else if (id != 0) {
        // NEWT's reply is the timer as VDR keeps it, its channel by id or by number; one that
        // differs is read back as LSTT shows it.
        if (back.Identity() == timer.Identity() || back.Identity() == listed.Identity()) {
            back = listed;
            echoed = true;
        }
    } else {
        VdrLog("VDR refused the new timer: " + refusal + " (NEWT " + timer.ToLine() + ")");
        *key = Variant::String(kRefusedKey);
        verdicts_.Post(0, kStatusFailed);
        return S_OK;
    }

    // What VDR keeps under that number: its echo, or read back on the connection that made it.
    bool found = echoed;
    if ((!echoed && (!backend_->Timer(id, &back, &found, &error, connection) || !found)) ||
        back.Identity() != listed.Identity()) {
        VdrLog("timer " + std::to_string(id) + " does not read back as made" +
               (found ? ": " + back.ToLine() : error.empty() ? "" : ": " + error));
        *key = Variant::String(kRefusedKey);
        verdicts_.Post(id, kStatusFailed);
        return S_OK;
    }
    *key = Variant::String(TimerKey(back.Identity(), id));
    back.id = id;
    // The listing is let go first (state is not used after this), so the backend can add
    // the timer to it in place.
    timers.reset();
    backend_->NoteNewTimer(back, connection);
    verdicts_.Post(id, kStatusOk);
    return S_OK;
}

HRESULT VdrScheduler::DeleteReservation(const Variant& key) {
    std::string text, identity;
    int id = 0;
    if (!key.ToString(&text) || !ParseTimerKey(text, &identity, &id)) {
        VdrLog("delete: not a timer key: " + text.substr(0, 80));
        return E_INVALIDARG;
    }
    VdrTimer timer;
    bool found = false;
    int connection = 0;
    std::string error;
    // A listing of moments ago on this connection that names the timer as the key does needs
    // no second look; anything else is asked of VDR.
    if (backend_->RecentTimer(id, &timer, &connection) && timer.Identity() == identity) {
        found = true;
    } else if (!backend_->Timer(id, &timer, &found, &error, 0, &connection)) {
        VdrLog("timer " + std::to_string(id) + " not deleted: " + error);
        return backend_->Unreachable();
    }
    if (!found || timer.Identity() != identity) {
        // VDR numbers its timers afresh when it restarts: this number may name another timer.
        VdrLog("timer " + std::to_string(id) + " not deleted: " +
               (found ? "it is no longer the timer listed (" + timer.ToLine() + ")"
                      : std::string("VDR has no such timer")));
        verdicts_.Post(id, kStatusFailed);
        return S_OK;
    }
    if (timer.repeating()) {
        VdrLog("timer " + std::to_string(id) + " not deleted: it repeats (" + timer.day +
               "), deleting it would end every later run");
        verdicts_.Post(id, kStatusFailed);
        return S_OK;
    }
    bool deleted = false;
    std::string refusal;
    if (!backend_->DeleteTimer(id, connection, &deleted, &refusal, &error)) {
        VdrLog("timer " + std::to_string(id) + " not deleted: " + error);
        return backend_->Unreachable();
    }
    if (!deleted) VdrLog("VDR refused to delete timer " + std::to_string(id) + ": " + refusal);
    if (deleted && (timer.flags & kTimerRecording))
        VdrLog("timer " + std::to_string(id) + " was recording; VDR stopped the recording");
    verdicts_.Post(id, deleted ? kStatusOk : kStatusFailed);
    return S_OK;
}

}  // namespace engine::vdr
