/*
 * Makes, completes, abandons and frees request records with two owners, settling under one lock
 * whether a request ends as done or as cancelled.
 */
#include "pvrapi/VorlexRequest.h"

#include <new>

VorlexRequest* VorlexNewRequest() { return new (std::nothrow) VorlexRequest; }

bool VorlexCreateEvents(VorlexRequest* r) {
    r->doneEvent = new (std::nothrow) VorlexEvent(false);
    r->cancelEvent = new (std::nothrow) VorlexEvent(false);
    if (r->doneEvent && r->cancelEvent) return true;
    delete r->doneEvent;
    delete r->cancelEvent;
    r->doneEvent = r->cancelEvent = nullptr;
    return false;
}

void VorlexReleaseRequest(VorlexRequest* request) {
    if (!request) return;
    // fetch_sub returns the value before the drop: of 2 shares, the first release sees 2 and
    // leaves, the second sees 1 and frees.
    if (request->shares.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    delete request->doneEvent;
    delete request->cancelEvent;
    delete request;
}

void VorlexCompleteRequest(VorlexRequest* request) {
    if (!request) return;
    {
        std::lock_guard<std::mutex> lock(request->handover);
        request->completed = true;
        if (!request->cancelEvent->IsSet()) request->doneEvent->Set();
    }
    // Kept outside the block above, since this may free the record together with the mutex locked
    // there.
    VorlexReleaseRequest(request);
}

bool VorlexFinishWait(VorlexRequest* request, bool signalled) {
    if (signalled) return true;
    std::lock_guard<std::mutex> lock(request->handover);
    if (request->completed) return true;
    request->cancelEvent->Set();
    return false;
}
