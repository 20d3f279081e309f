#pragma once
// The VDR engine: the engine interfaces over SVDRP ("pvrEngine" = "vdr", "vdrHost",
// "vdrPort"). Channels come from LSTC (usable: TV channels), reservations from LSTT, NEWT and
// DELT, recordings from LSTR, free disk from STAT DISK, "is recording" from timer flag 8.
//
// Keys. A timer's key is "vdr-timer:<channel>:<day>:<start>:<stop>:<file>#<id>": VDR numbers
// its timers afresh at every restart, so a delete first checks that timer <id> still has the
// listed channel, day, times and file, and refuses otherwise (status 822); a timer it cannot
// recognise is never deleted. Week-pattern timers are listed (their next run) but never
// deleted: that would end every later run too. Recordings: "vdr-recording#<id>".
//
// Verdicts on AddReservation / DeleteReservation reach the advised sink from an engine thread
// of the scheduler, after the call has returned; event argument = VDR's timer number.
//
// Threads: the objects belong to the thread that created them (the Vorlex worker). The server
// and its connection may be shared by the objects of several threads.
#include <memory>
#include <string>

#include "engine/EngineFactory.h"

namespace engine::vdr {

class VdrBackend;

class VdrEngineServer : public EngineServer, public std::enable_shared_from_this<VdrEngineServer> {
public:
    explicit VdrEngineServer(const EngineSettings& settings);
    HRESULT CreateObject(const Guid& clsid, uint32_t context, const Guid& iid, void** out) override;

    const std::shared_ptr<VdrBackend>& backend() const { return backend_; }

private:
    std::shared_ptr<VdrBackend> backend_;
};

// Key texts of timers and recordings.
std::string TimerKey(const std::string& identity, int id);
// False unless key is a timer key; identity and id from it.
bool ParseTimerKey(const std::string& key, std::string* identity, int* id);

}  // namespace engine::vdr
