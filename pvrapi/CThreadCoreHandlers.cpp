// The request handlers of the worker. Each works on the request's own storage only and ends by
// completing its request, except a set or delete that waits for the engine's verdict.
#include <algorithm>
#include <map>
#include <string>

#include "engine/EngineFactory.h"
#include "engine/PropertyIds.h"
#include "pvrapi/CThreadCore.h"

using namespace engine;

namespace {

// The pointer travels in wParam because PostRequest casts it there; the handlers ignore a null
// one.
VorlexRequest* AsRequest(uintptr_t wParam) { return reinterpret_cast<VorlexRequest*>(wParam); }

// Asks a list-handing call's answer for ItemList and counts it: 0, or the library's code of
// the failure.
template <class Call>
int32_t OpenList(Call call, ComPtr<ItemList>* list, int32_t* count) {
    ComPtr<Unknown> answer;
    const HRESULT hr = call(answer.PutVoid());
    if (Failed(hr)) return VorlexEngineFailure(hr);
    // A call that succeeds can still hand back no object, or one that is not an ItemList; both
    // count as a plain failure, since there is no engine code to pass on.
    if (!answer || Failed(answer.As(list)) || !*list) return VORLEX_ERR_FAILED;
    return Succeeded((*list)->GetCount(count)) ? VORLEX_OK : VORLEX_ERR_FAILED;
}

}  // namespace

// ---- channels -------------------------------------------------------------------------------

void CThreadCore::OnFirstChannel(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    int32_t result = VORLEX_OK;
    {
        // ServeNextChannelHere reads the same list and image on a caller's thread, so the whole
        // rebuild happens under this lock. Complete comes after the lock is released.
        std::lock_guard<std::mutex> lock(listsMutex_);
        // The lambda lets each failure leave early with its result while still running into the
        // single Complete below.
        [&] {
            // What the last listing read is kept for this one, where the engine shows it unchanged.
            ChannelListImage previous = std::move(channelImage_);
            // The image starts out empty, so a return on a later failure leaves no entries of the
            // old listing behind.
            channelImage_ = ChannelListImage();
            // A count of -1 means no listing is open. It is set before CloseList, so even when
            // closing fails NextChannel sees an empty range: it compares the cursor with -1 - 1 =
            // -2 and answers VORLEX_ERR_NO_MORE from 0 upwards.
            if (channelCount_ != -1) {
                channelCount_ = -1;
                if (channelList_) {
                    if (Failed(channelList_->CloseList())) return void(result = VORLEX_ERR_FAILED);
                    channelList_.Reset();
                }
            }
            ChannelSource* source = converter_.channelSource();
            if (!source) return void(result = VORLEX_ERR_FAILED);
            const int32_t opened = OpenList(
                [&](void** out) { return source->GetChannels(0, ItemList::kIID, out); }, &channelList_, &channelCount_);
            if (opened != VORLEX_OK) {
                channelCount_ = -1;
                return void(result = opened);
            }
            // The empty list stays open with a count of 0, which differs from -1, so the next
            // first call closes it.
            if (channelCount_ == 0) return void(result = VORLEX_ERR_NO_MORE);
            // The list is a snapshot: its entries are converted now, once.
            channelImage_ = converter_.ConvertChannels(channelList_.get(), channelCount_, &previous);
            bool usable = false;
            *r->cursor = -1;
            // Skips entries that are not usable. With entries 0 and 1 unusable and 2 usable, the
            // cursor goes from -1 through 0 and 1 and stays at 2. The count is not tested here:
            // the loop ends at a usable entry or when Convert returns something other than
            // VORLEX_OK.
            do {
                ++*r->cursor;
                result = channelImage_.Convert(*r->cursor, r->channel, &usable, r->channelKey);
            } while (!usable && result == VORLEX_OK);
        }();
    }
    Complete(r, result);
}

// The caller must hold listsMutex_. Moves the cursor on to the next usable entry; an entry that is
// not usable is passed over whatever result Convert gave for it.
int32_t CThreadCore::NextChannel(int32_t* cursor, VorlexChannel* channel, char* key) {
    if (!channelList_ || *cursor >= channelCount_ - 1) return VORLEX_ERR_NO_MORE;
    int32_t result = VORLEX_OK;
    for (;;) {
        ++*cursor;
        bool usable = false;
        result = channelImage_.Convert(*cursor, channel, &usable, key);
        // Stepping back keeps the cursor on the last entry, so asking again gives the same answer.
        // With 3 channels, cursor 1 and entry 2 unusable, the cursor reaches 3, returns to 2 and
        // the call ends; the next call stops at the first test, as 2 >= 3 - 1.
        if (*cursor == channelCount_) {
            --*cursor;
            return VORLEX_ERR_NO_MORE;
        }
        if (usable) return result;
    }
}

// Reached when ServeNextChannelHere declined because some request was still unfinished; the worker
// then answers in queue order.
void CThreadCore::OnNextChannel(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    int32_t result;
    {
        std::lock_guard<std::mutex> lock(listsMutex_);
        result = NextChannel(r->cursor, r->channel, r->channelKey);
    }
    Complete(r, result);
}

// Runs on the caller's thread. On false nothing has been written, and the caller posts the request
// instead.
bool CThreadCore::ServeNextChannelHere(int32_t* cursor, VorlexChannel* channel, char* key, int32_t* result) {
    std::lock_guard<std::mutex> lock(listsMutex_);
    // A posted request may be about to replace the list, so this call must not overtake it. The
    // acquire load pairs with the decrement in Complete, which makes the worker's earlier writes
    // visible here.
    if (unfinished_.load(std::memory_order_acquire) != 0) return false;
    *result = NextChannel(cursor, channel, key);
    return true;
}

// ---- timers and recorded capsules -----------------------------------------------------------

void CThreadCore::Complete(VorlexRequest* r, int32_t result) {
    // Stored before the wake-up, because the caller reads it as soon as its wait ends. Handlers
    // leave r alone after Complete, since the caller may release it by then.
    r->result = result;
    // Before the caller wakes: its next call may be answered on its own thread.
    unfinished_.fetch_sub(1, std::memory_order_acq_rel);
    VorlexCompleteRequest(r);
}

bool CThreadCore::PostRequest(uint32_t message, VorlexRequest* r) {
    // Counted before posting: the worker may serve and complete the request before Post even
    // returns, and its decrement must find this increment.
    unfinished_.fetch_add(1, std::memory_order_acq_rel);
    if (thread_->queue.Post(message, reinterpret_cast<uintptr_t>(r), 0)) return true;
    // A refused request will not be completed, so its count is taken back here; otherwise the next
    // calls would keep being turned away from the direct path.
    unfinished_.fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

// Stamps an entry as handed to the caller, with a number that rises at each call. ListedKey uses
// the stamps to find which entry an id refers to. Needs listsMutex_ and an index inside the
// current timer image.
int32_t CThreadCore::RememberKey(int32_t index) {
    if (!timerImage_.HasKey(index)) return VORLEX_ERR_FAILED;
    listedAt_[static_cast<size_t>(index)] = ++listings_;
    return VORLEX_OK;
}

// Finds the engine key for an id among the entries handed out in the current listing; the latest
// stamp wins when several share the id. With stamps 4, 0, 6 and the id on entries 0 and 2, entry 0
// sets last to 4, entry 1 fails the test and entry 2 is chosen. Needs listsMutex_.
bool CThreadCore::ListedKey(uint32_t id, Variant* key) const {
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    const size_t count = std::min(listedAt_.size(), static_cast<size_t>(std::max(timerImage_.count(), 0)));
    uint64_t last = 0;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i)
        if (listedAt_[i] > last && timerImage_.Id(static_cast<int32_t>(i)) == id) {
            last = listedAt_[i];
            at = i;
        }
    // Stamp 0 marks an entry not handed out yet, so an id that the caller has not been given in
    // this listing is not found.
    if (last == 0) return false;
    *key = timerImage_.Key(static_cast<int32_t>(at));
    return true;
}

// Opens a fresh listing of timers or recordings and answers with its first item. The references
// pick one of two parallel sets of state, so both kinds follow the same steps. Needs listsMutex_.
int32_t CThreadCore::FirstOfList(VorlexRequest* r, bool timers) {
    ComPtr<ItemList>& list = timers ? timerList_ : recordedList_;
    int32_t& count = timers ? timerCount_ : recordedCount_;
    ListImage& image = timers ? timerImage_ : recordedImage_;
    // What the last listing read is kept for this one, where the engine shows it unchanged.
    ListImage previous = std::move(image);
    image = ListImage();
    // The stamps are indexed by position in the old image and would point at the wrong entries of
    // the new one.
    if (timers) listedAt_.clear();
    if (count != -1) {
        // Reset before closing, so that a failure from here on leaves NextOfList with nothing to
        // hand out.
        count = -1;
        if (list) {
            HRESULT hr = list->CloseList();
            if (Failed(hr)) return VORLEX_ERR_FAILED;
            list.Reset();
        }
    }
    if (!scheduler_) return VORLEX_ERR_FAILED;
    RecScheduler* s = scheduler_.get();
    const int32_t opened =
        timers ? OpenList([&](void** out) { return s->GetReservations(ItemList::kIID, out); }, &list, &count)
               : OpenList([&](void** out) { return s->GetRecordings(ItemList::kIID, out); }, &list, &count);
    if (opened != VORLEX_OK) {
        count = -1;
        return opened;
    }
    if (count <= 0) return VORLEX_ERR_NO_MORE;
    // The list is a snapshot: its items are converted now, once, against one channel list.
    image = converter_.ConvertList(list.get(), count, &previous);
    // One zero stamp for each item: none has been handed out yet.
    if (timers) listedAt_.assign(static_cast<size_t>(count), 0);
    *r->cursor = 0;
    int32_t result = image.Convert(0, r->recording, r->jobId);
    if (result != VORLEX_OK) return result;
    // Recordings need no stamp, as deletion looks keys up among timers alone.
    return timers ? RememberKey(0) : VORLEX_OK;
}

// Unlike NextChannel this skips nothing: an item that fails to convert is reported, and the cursor
// goes back so the next call tries the same item again. With 3 items, cursor 1 moves to 2, and
// cursor 2 gives VORLEX_ERR_NO_MORE. Needs listsMutex_.
int32_t CThreadCore::NextOfList(bool timers, int32_t* cursor, VorlexTimerRecording* recording, char* jobId) {
    const ComPtr<ItemList>& list = timers ? timerList_ : recordedList_;
    const int32_t count = timers ? timerCount_ : recordedCount_;
    const ListImage& image = timers ? timerImage_ : recordedImage_;
    if (!list || *cursor >= count - 1) return VORLEX_ERR_NO_MORE;
    ++*cursor;
    int32_t result = image.Convert(*cursor, recording, jobId);
    if (result != VORLEX_OK) {
        --*cursor;
        return result;
    }
    return timers ? RememberKey(*cursor) : VORLEX_OK;
}

bool CThreadCore::ServeNextHere(bool timers, int32_t* cursor, VorlexTimerRecording* recording, char* jobId,
                                int32_t* result) {
    std::lock_guard<std::mutex> lock(listsMutex_);
    // The same gate as for channels: with a request outstanding, the caller must queue behind it.
    if (unfinished_.load(std::memory_order_acquire) != 0) return false;
    *result = NextOfList(timers, cursor, recording, jobId);
    return true;
}

void CThreadCore::OnFirstTimer(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    // A listing read ahead is converted within tens of microseconds: the caller, blocked
    // since it waited longer than that, is woken now to look for the answer.
    if (prefetchedListing_) r->doneEvent->Nudge();
    prefetchedListing_ = false;
    int32_t result;
    {
        std::lock_guard<std::mutex> lock(listsMutex_);
        result = FirstOfList(r, true);
    }
    listedBeforeChange_ = true;
    Complete(r, result);
}
void CThreadCore::OnNextTimer(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    int32_t result;
    {
        std::lock_guard<std::mutex> lock(listsMutex_);
        result = NextOfList(true, r->cursor, r->recording, r->jobId);
    }
    Complete(r, result);
}
void CThreadCore::OnFirstRecorded(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    int32_t result;
    {
        std::lock_guard<std::mutex> lock(listsMutex_);
        result = FirstOfList(r, false);
    }
    Complete(r, result);
}
void CThreadCore::OnNextRecorded(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    int32_t result;
    {
        std::lock_guard<std::mutex> lock(listsMutex_);
        result = NextOfList(false, r->cursor, r->recording, r->jobId);
    }
    Complete(r, result);
}

// ---- set and delete -------------------------------------------------------------------------

void CThreadCore::OnSetTimer(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    prefetchedListing_ = false;  // a change drops what was read ahead
    // Pending under id 0, because the engine gives the key only when the reservation is added.
    BecomePending(r, 0);
    int32_t failure = VORLEX_ERR_FAILED;
    do {
        if (!scheduler_) break;
        ComPtr<Reservation> reservation;
        if (Failed(CreateInstance(CLSID_Reservation, CLSCTX_INPROC_SERVER, &reservation)) ||
            !reservation)
            break;
        const int32_t filled = converter_.FillReservation(*r->recording, reservation.get(), r->jobId);
        if (filled != VORLEX_OK) {
            // Only a refusal keeps its own code; other conversion failures are reported as
            // VORLEX_ERR_FAILED.
            if (filled == VORLEX_ERR_REFUSED) failure = filled;
            break;
        }
        Variant key;
        const HRESULT added = scheduler_->AddReservation(Reservation::kIID, reservation.get(), &key);
        if (Failed(added)) {
            failure = VorlexEngineFailure(added);
            break;
        }
        std::string text;
        if (!key.ToString(&text)) {
            PumpEvents();  // its verdict finds no request pending
            break;
        }
        r->recording->id = CRecordConverter::IdFromKey(text);
        // Set before the events are pumped, so a verdict delivered by the pump already meets the
        // new id.
        pendingId_ = r->recording->id;
        // Stays pending: the verdict completes it.
        PumpEvents();
        return;
    } while (false);
    CompletePending(failure);
}

void CThreadCore::OnDeleteTimer(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    prefetchedListing_ = false;
    // The id is known from the start here, unlike for a new timer.
    BecomePending(r, r->recordingId);
    if (!scheduler_) return CompletePending(VORLEX_ERR_FAILED);
    Variant key;
    {
        std::lock_guard<std::mutex> lock(listsMutex_);
        // The key is copied out under the lock, and the engine call below runs without it. An id
        // must come from the current listing; after a new first call, it has to be handed out
        // again before it can be deleted.
        if (!ListedKey(r->recordingId, &key)) return CompletePending(VORLEX_ERR_INVALID_ID);
    }
    const HRESULT deleted = scheduler_->DeleteReservation(key);
    if (Failed(deleted)) return CompletePending(VorlexEngineFailure(deleted));
    // On success the request stays pending until the engine's verdict completes it.
    PumpEvents();
}

// ---- disk and recording state ---------------------------------------------------------------

void CThreadCore::OnDiskSpaceLeft(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    if (!storage_) return Complete(r, VORLEX_ERR_FAILED);
    Variant space;
    const HRESULT hr = storage_->GetFreeSpace(&space);
    // The output is left as it was, so the caller gets back the value it passed in.
    if (Failed(hr)) return Complete(r, VorlexEngineFailure(hr));
    *r->spaceOut = space.Payload();
    Complete(r, VORLEX_OK);
}

void CThreadCore::OnDiskSpaceRequired(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    if (!storage_) return Complete(r, VORLEX_ERR_FAILED);
    Variant space;
    // qualityCode is already the engine's code: VorlexGetDiskSpaceRequired turns quality 1, 2 and
    // 3 into 4, 2 and 1, and anything else into 0.
    const HRESULT hr = storage_->GetRequiredSpace(r->qualityCode, 0, Variant::UInt64(r->duration), &space);
    if (Failed(hr)) return Complete(r, VorlexEngineFailure(hr));
    *r->spaceOut = space.Payload();
    Complete(r, VORLEX_OK);
}

// Merges the recorder rows by name, since one name may appear in several rows with different
// states. Rows beyond the shortest of the three arrays are ignored.
int32_t VorlexRecordingState(const std::vector<int32_t>& kinds, const std::vector<int32_t>& states,
                             const std::vector<Variant>& names) {
    std::map<std::string, uint32_t> flags;
    for (size_t i = 0; i < kinds.size() && i < states.size() && i < names.size(); ++i) {
        if (kinds[i] != kStatusKindRecorder) continue;
        uint32_t flag = 0;
        switch (states[i]) {
        case kRecStateRecording: flag = 0x10; break;
        case kRecStateStopping: flag = 0x100; break;
        case kRecStateActive: flag = 0x01; break;
        // Continues the for loop, so a row in another state adds no entry to the map.
        default: continue;
        }
        std::string name;
        names[i].ToString(&name);
        flags[name] |= flag;
    }
    // One name that is recording or active and not stopping is enough. Active plus stopping gives
    // 0x101, which is ruled out by the 0x100 bit; active plus recording gives 0x11, which counts.
    for (const auto& entry : flags)
        if ((entry.second & 0x11) != 0 && (entry.second & 0x100) == 0) return VORLEX_IS_RECORDING;
    return VORLEX_OK;
}

void CThreadCore::OnIsRecording(uintptr_t wParam, intptr_t) {
    VorlexRequest* r = AsRequest(wParam);
    if (!r) return;
    if (!status_) return Complete(r, VORLEX_ERR_FAILED);
    std::vector<int32_t> kinds, states;
    std::vector<Variant> names;
    const HRESULT hr = status_->GetStatus(&kinds, &states, &names);
    if (Failed(hr)) return Complete(r, VorlexEngineFailure(hr));
    // The state itself is the request's result, so a caller must tell VORLEX_IS_RECORDING from an
    // error code.
    Complete(r, VorlexRecordingState(kinds, states, names));
}
