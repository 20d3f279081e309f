#pragma once
// The worker of one session: a thread of its own that creates the engine's objects, is the only
// thread that calls them, and serves the requests posted to its message queue one at a time in
// order. Engine verdicts arrive through the embedded sink on any engine thread and are posted
// back to this queue, so they are handled after the handler that caused them has returned.
//
// Lifetime: the session table and the running thread each hold the worker. A worker that does
// not end within its limit is abandoned, never killed (a thread cannot be stopped safely from
// outside): it finishes its current engine call, ends by itself and frees itself then.
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>
#include <memory>
#include <mutex>

#include "engine/CRecordConverter.h"
#include "engine/Interfaces.h"
#include "pvrapi/ThreadMessageQueue.h"
#include "pvrapi/VorlexEvent.h"
#include "pvrapi/VorlexRequest.h"

// What the session table holds as the worker's "thread handle".
struct VorlexThread {
    ThreadMessageQueue queue;
    VorlexEvent created{true};
    VorlexEvent resumed{true};
    VorlexEvent ended{true};
    uint32_t threadId = 0;  // the kernel's thread id, valid once `created` is set
};

class CThreadCore : public std::enable_shared_from_this<CThreadCore> {
public:
    CThreadCore();
    ~CThreadCore();
    CThreadCore(const CThreadCore&) = delete;
    CThreadCore& operator=(const CThreadCore&) = delete;

    // Starts the thread suspended (it waits for ResumeThread before InitInstance); false when no
    // thread could be made.
    bool CreateThread();
    void ResumeThread();
    uint32_t threadId() const { return thread_->threadId; }
    std::shared_ptr<VorlexThread> thread() const { return thread_; }

    void SetStartEvent(std::shared_ptr<VorlexEvent> startEvent) { startEvent_ = std::move(startEvent); }
    bool started() const { return started_; }

    bool PostThreadMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return thread_->queue.Post(message, wParam, lParam);
    }
    // Makes a worker whose start-up is still running end as soon as it has started.
    void Abandon() { thread_->queue.PostQuit(0); }

    // Posts a request; the worker counts it as unfinished until it completes it.
    bool PostRequest(uint32_t message, VorlexRequest* r);
    // A next-timer (or next-capsule) request answered on the caller's thread from the list
    // the worker converted at the first request, when no request of the session is unfinished
    // (so the answer is the one the worker would give in its turn). False: post it instead.
    // jobId: the job identity field of a version 0x0102 record, or null.
    bool ServeNextHere(bool timers, int32_t* cursor, VorlexTimerRecording* recording, char* jobId,
                       int32_t* result);
    // The same for a next-channel request.
    bool ServeNextChannelHere(int32_t* cursor, VorlexChannel* channel, char* key, int32_t* result);

private:
    class CSink : public engine::SchedulerEvents {
    public:
        explicit CSink(ThreadMessageQueue* queue) : queue_(queue) {}
        engine::HRESULT QueryInterface(const engine::Guid& iid, void** out) override;
        uint32_t AddRef() override;
        uint32_t Release() override;
        engine::HRESULT OnEvent(int32_t eventArg, const engine::Variant& status, int32_t,
                                int32_t, int32_t) override;

    private:
        ThreadMessageQueue* queue_;
        std::atomic<uint32_t> refs_{0};
    };

    void ThreadMain();
    bool InitInstance();
    int ExitInstance();
    void ReleaseEngine();
    void Dispatch(const ThreadMessage& m);

    // Handlers of the thread messages.
    void OnQuit(uintptr_t, intptr_t);
    void OnFirstChannel(uintptr_t wParam, intptr_t);
    void OnNextChannel(uintptr_t wParam, intptr_t);
    void OnFirstTimer(uintptr_t wParam, intptr_t);
    void OnNextTimer(uintptr_t wParam, intptr_t);
    void OnSetTimer(uintptr_t wParam, intptr_t);
    void OnDeleteTimer(uintptr_t wParam, intptr_t);
    void OnFirstRecorded(uintptr_t wParam, intptr_t);
    void OnNextRecorded(uintptr_t wParam, intptr_t);
    void OnDiskSpaceLeft(uintptr_t wParam, intptr_t);
    void OnDiskSpaceRequired(uintptr_t wParam, intptr_t);
    void OnIsRecording(uintptr_t wParam, intptr_t);
    void OnEngineVerdict(uintptr_t wParam, intptr_t lParam);
    void OnPrefetchTimers(uintptr_t, intptr_t);
    // After a set or delete returned: lets the engine deliver its verdict on this thread. An
    // engine may leave a verdict to this pump, so it runs after every engine call that
    // succeeded, whatever the handler does next.
    void PumpEvents();

    struct MessageEntry {
        uint32_t message;
        void (CThreadCore::*handler)(uintptr_t, intptr_t);
    };
    static const MessageEntry kMessageMap[];

    // Shared by first/next timer and recorded capsule handlers; callers hold listsMutex_.
    int32_t FirstOfList(VorlexRequest* r, bool timers);
    int32_t NextOfList(bool timers, int32_t* cursor, VorlexTimerRecording* recording, char* jobId);
    int32_t RememberKey(int32_t index);
    // The key of the last listed item with this id; false when none was listed.
    bool ListedKey(uint32_t id, engine::Variant* key) const;
    int32_t NextChannel(int32_t* cursor, VorlexChannel* channel, char* key);
    // Every request ends here (or in CompletePending).
    void Complete(VorlexRequest* r, int32_t result);
    // Takes the pending slot for a set or delete, completing an older request left in it.
    void BecomePending(VorlexRequest* r, uint32_t expectedId);
    void CompletePending(int32_t result);

    std::shared_ptr<VorlexThread> thread_;
    std::shared_ptr<CThreadCore> self_;  // keeps the worker while its thread runs

    CSink sink_;
    engine::CRecordConverter converter_;
    bool started_ = false;
    std::shared_ptr<VorlexEvent> startEvent_;
    engine::ComPtr<engine::RecScheduler> scheduler_;
    engine::ComPtr<engine::EventPump> pump_;                    // optional beside scheduler_
    engine::ComPtr<engine::ReservationPrefetch> prefetch_;      // optional beside scheduler_
    engine::ComPtr<engine::RecStorage> storage_;
    engine::ComPtr<engine::RecorderStatus> status_;
    VorlexRequest* pending_ = nullptr;
    uint32_t pendingId_ = 0;
    std::atomic<int> unfinished_{0};  // requests posted and not yet completed
    bool listedBeforeChange_ = false;  // timers listed since the last set or delete completed
    bool prefetchedListing_ = false;   // the engine read the timers ahead for the next listing

    // The timer and capsule lists with their converted items, and the key map: the worker
    // changes them, ServeNextHere reads them on the caller's thread.
    std::mutex listsMutex_;
    engine::ComPtr<engine::ItemList> channelList_;
    int32_t channelCount_ = -1;
    engine::ChannelListImage channelImage_;
    engine::ComPtr<engine::ItemList> recordedList_;
    int32_t recordedCount_ = -1;
    engine::ListImage recordedImage_;
    engine::ComPtr<engine::ItemList> timerList_;
    int32_t timerCount_ = -1;
    engine::ListImage timerImage_;
    // When each item of timerImage_ was last handed out (0: not yet): a delete names an id, and
    // the item listed last with it gives the key.
    std::vector<uint64_t> listedAt_;
    uint64_t listings_ = 0;
};

// Engine status of a verdict -> the library's result.
int32_t VorlexTranslateStatus(int32_t status);
// A failed engine call -> the library's result: 830 when the recorder refused the connection,
// else 822.
int32_t VorlexEngineFailure(engine::HRESULT hr);
// Recording-state walk over the recorder's three status arrays: -1 when a recording runs.
int32_t VorlexRecordingState(const std::vector<int32_t>& kinds, const std::vector<int32_t>& states,
                             const std::vector<engine::Variant>& names);
