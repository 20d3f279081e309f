#include "pvrapi/CThreadCore.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <syslog.h>
#include <thread>

#include "engine/EngineFactory.h"
#include "engine/PropertyIds.h"
#include "platform/SysLog.h"
#include "pvrapi/VorlexLimits.h"
#include "pvrapi/VorlexMessages.h"

using namespace engine;

const CThreadCore::MessageEntry CThreadCore::kMessageMap[] = {
    {VM_QUIT_WORKER, &CThreadCore::OnQuit},
    {VM_FIRST_CHANNEL, &CThreadCore::OnFirstChannel},
    {VM_NEXT_CHANNEL, &CThreadCore::OnNextChannel},
    {VM_FIRST_TIMER, &CThreadCore::OnFirstTimer},
    {VM_NEXT_TIMER, &CThreadCore::OnNextTimer},
    {VM_SET_TIMER, &CThreadCore::OnSetTimer},
    {VM_DELETE_TIMER, &CThreadCore::OnDeleteTimer},
    {VM_FIRST_RECORDED, &CThreadCore::OnFirstRecorded},
    {VM_NEXT_RECORDED, &CThreadCore::OnNextRecorded},
    {VM_DISK_SPACE_LEFT, &CThreadCore::OnDiskSpaceLeft},
    {VM_DISK_SPACE_REQUIRED, &CThreadCore::OnDiskSpaceRequired},
    {VM_IS_RECORDING, &CThreadCore::OnIsRecording},
    {VM_ENGINE_VERDICT, &CThreadCore::OnEngineVerdict},
    {VM_PREFETCH_TIMERS, &CThreadCore::OnPrefetchTimers},
};

// The sink gets a bare pointer to the queue, so thread_ has to be declared before sink_ in the
// class.
CThreadCore::CThreadCore() : thread_(std::make_shared<VorlexThread>()), sink_(&thread_->queue) {}

CThreadCore::~CThreadCore() = default;

bool CThreadCore::CreateThread() {
    // The worker must already be owned by a shared_ptr, or shared_from_this throws outside the try
    // below.
    self_ = shared_from_this();
    try {
        std::thread([self = shared_from_this()] { self->ThreadMain(); }).detach();
    } catch (...) {
        // With no thread to drop it, this reference would keep the worker alive for ever.
        self_.reset();
        return false;
    }
    // The id exists as soon as the thread does; nothing else runs before ResumeThread.
    thread_->created.Wait(std::chrono::hours(1));
    return true;
}

void CThreadCore::ResumeThread() { thread_->resumed.Set(); }

void CThreadCore::ThreadMain() {
    thread_->threadId = static_cast<uint32_t>(::syscall(SYS_gettid));
    ::pthread_setname_np(::pthread_self(), "vorlex-worker");
    thread_->created.Set();
    thread_->resumed.Wait(std::chrono::hours(24 * 365));

    if (InitInstance()) {
        for (;;) {
            ThreadMessage m = thread_->queue.Get();
            if (m.message == VORLEX_WM_QUIT) break;
            Dispatch(m);
        }
    }
    ExitInstance();
    // Requests that came too late are failed at once instead of leaving their callers to wait.
    for (const ThreadMessage& m : thread_->queue.Close()) {
        if (!VorlexCarriesRequest(m.message) || !m.wParam) continue;
        Complete(reinterpret_cast<VorlexRequest*>(m.wParam), VORLEX_ERR_FAILED);
    }
    std::shared_ptr<VorlexThread> thread = thread_;
    std::shared_ptr<CThreadCore> keep = std::move(self_);
    thread->ended.Set();
    // `keep` may be the last reference: the worker goes with this thread.
}

bool CThreadCore::InitInstance() {
    CoInitialize(nullptr);
    bool ok = true;
    HRESULT hr = S_OK;
    if (ok && !scheduler_) {
        hr = CreateInstance(CLSID_RecScheduler, CLSCTX_ALL_SERVERS, &scheduler_);
        ok = Succeeded(hr) && scheduler_;
        if (ok) ok = Succeeded(scheduler_->Advise(SchedulerEvents::kIID, &sink_));
        if (ok) {
            // Neither is needed: without them verdicts come from the engine's thread and every
            // listing reads anew.
            if (Failed(scheduler_->QueryInterface(EventPump::kIID, pump_.PutVoid()))) pump_.Reset();
            if (Failed(scheduler_->QueryInterface(ReservationPrefetch::kIID, prefetch_.PutVoid())))
                prefetch_.Reset();
        }
    }
    if (ok && !storage_) {
        hr = CreateInstance(CLSID_RecStorage, CLSCTX_ALL_SERVERS, &storage_);
        ok = Succeeded(hr) && storage_;
    }
    if (ok && !converter_.channelSource()) {
        ComPtr<ChannelSource> source;
        hr = CreateInstance(CLSID_ChannelSource, CLSCTX_ALL_SERVERS, &source);
        ok = Succeeded(hr) && source;
        if (ok) {
            converter_.SetChannelSource(source);
            ok = Succeeded(source->Open());
        }
    }
    if (ok && !status_) {
        hr = CreateInstance(CLSID_RecorderStatus, CLSCTX_LOCAL_SERVER, &status_);
        ok = Succeeded(hr) && status_;
    }
    if (!ok) {
        VelkSysLog(LOG_WARNING, "Vorlex: recording engine did not start (" + std::to_string(hr) + ")");
        ReleaseEngine();
    }
    started_ = ok;
    if (startEvent_) startEvent_->Set();
    return ok;
}

void CThreadCore::ReleaseEngine() {
    pump_.Reset();
    prefetch_.Reset();
    scheduler_.Reset();
    storage_.Reset();
    if (ChannelSource* source = converter_.channelSource()) source->Close();
    converter_.ReleaseChannelSource();
    status_.Reset();
}

int CThreadCore::ExitInstance() {
    {
        // A caller's thread may be reading the lists in ServeNextHere, so they are emptied under
        // the lock, and before the engine objects they came from are released.
        std::lock_guard<std::mutex> lock(listsMutex_);
        channelList_.Reset();
        channelImage_ = engine::ChannelListImage();
        recordedList_.Reset();
        timerList_.Reset();
        recordedImage_ = engine::ListImage();
        timerImage_ = engine::ListImage();
        listedAt_.clear();
    }
    ReleaseEngine();
    // A set or delete still waiting for its verdict gets none any more.
    if (pending_) CompletePending(VORLEX_ERR_FAILED);
    // Balances the CoInitialize of InitInstance on the same thread, after the engine pointers are
    // gone.
    CoUninitialize();
    return 0;
}

void CThreadCore::Dispatch(const ThreadMessage& m) {
    for (const MessageEntry& e : kMessageMap) {
        if (e.message == m.message) {
            (this->*e.handler)(m.wParam, m.lParam);
            return;
        }
    }
    // Other messages (1826, 1833 to 1835 among them) are ignored.
}

void CThreadCore::OnQuit(uintptr_t, intptr_t) { thread_->queue.PostQuit(0); }

// ---- pending slot and verdicts ------------------------------------------------------------

void CThreadCore::BecomePending(VorlexRequest* r, uint32_t expectedId) {
    // One slot: an older request still in it was given up by its caller (its verdict is
    // overdue); complete it so that it is released rather than lost.
    if (pending_ && pending_ != r) CompletePending(VORLEX_ERR_FAILED);
    pending_ = r;
    // 0 stands for an id not known yet; OnEngineVerdict then accepts a verdict for whatever
    // reservation.
    pendingId_ = expectedId;
}

void CThreadCore::CompletePending(int32_t result) {
    // The slot is emptied before Complete, because the request's owner may release it as soon as
    // it wakes.
    VorlexRequest* r = pending_;
    pending_ = nullptr;
    pendingId_ = 0;
    if (!r) return;
    Complete(r, result);
}

// An unlisted status becomes a plain failure, so a new engine code needs its own case to reach
// callers.
int32_t VorlexTranslateStatus(int32_t status) {
    switch (status) {
    case 0: return VORLEX_OK;
    case 712: return VORLEX_ERR_PARAMETER;
    case 805: case 806: case 807: case 808: case 809: case 810: return status;
    case kStatusUnknownMode: return VORLEX_ERR_INVALID_MODE;
    case kStatusModeNotAvailable: return VORLEX_ERR_MODE_NOT_AVAILABLE;
    case 816: case 817: case 820: case 821: case 824: return status;
    default: return VORLEX_ERR_FAILED;
    }
}

int32_t VorlexEngineFailure(HRESULT hr) {
    return hr == E_CONNECTION_REFUSED ? VORLEX_ERR_REFUSED : VORLEX_ERR_FAILED;
}

void CThreadCore::OnEngineVerdict(uintptr_t wParam, intptr_t lParam) {
    if (!pending_) return;
    const uint32_t eventId = static_cast<uint32_t>(wParam);
    // A verdict naming another reservation belongs to a request given up earlier.
    if (eventId != 0 && pendingId_ != 0 && eventId != pendingId_) return;
    // A scan that listed the timers before this change lists them again for its next job: the
    // engine may read them while the caller finishes with this one. Posted before the caller
    // wakes, so that it comes before the caller's next request.
    if (listedBeforeChange_ && prefetch_) thread_->queue.Post(VM_PREFETCH_TIMERS, 0, 0);
    listedBeforeChange_ = false;
    CompletePending(VorlexTranslateStatus(static_cast<int32_t>(lParam)));
}

void CThreadCore::OnPrefetchTimers(uintptr_t, intptr_t) {
    prefetchedListing_ = prefetch_ && engine::Succeeded(prefetch_->PrefetchReservations());
}

void CThreadCore::PumpEvents() {
    if (pump_) pump_->DeliverEvents();
}

// ---- the sink -------------------------------------------------------------------------------

HRESULT CThreadCore::CSink::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == SchedulerEvents::kIID || iid == Unknown::kIID) {
        *out = static_cast<SchedulerEvents*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The sink lives as long as its worker; counting only, never freeing.
uint32_t CThreadCore::CSink::AddRef() { return refs_.fetch_add(1) + 1; }
uint32_t CThreadCore::CSink::Release() { return refs_.fetch_sub(1) - 1; }

// Touches nothing but the queue, since it may run on an engine thread. A verdict raised while
// AddReservation is still running is thus matched only after OnSetTimer has stored the new id.
HRESULT CThreadCore::CSink::OnEvent(int32_t eventArg, const Variant& status, int32_t, int32_t,
                                    int32_t) {
    // A status of another type is posted all the same, or the pending request would get no answer.
    int32_t code = status.type() == VT_I4 ? static_cast<int32_t>(status.integer()) : 890;
    queue_->Post(VM_ENGINE_VERDICT, static_cast<uint32_t>(eventArg), code);
    return S_OK;
}
