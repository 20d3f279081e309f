#pragma once
// The process-wide session table: handle -> the worker's thread, and handle -> the worker.
// One mutex guards both maps; every operation holds it for its whole (short) duration.
#include <cstdint>
#include <memory>

#include "pvrapi/CThreadCore.h"

namespace vorlex_sessions {

void Insert(uint32_t handle, std::shared_ptr<VorlexThread> thread,
            std::shared_ptr<CThreadCore> worker);
// The thread of a session, or null.
std::shared_ptr<VorlexThread> FindThread(uint32_t handle);
// The worker of a session, or null.
std::shared_ptr<CThreadCore> FindWorker(uint32_t handle);
// Removes a session from both maps; false when it was missing from either.
bool Remove(uint32_t handle, std::shared_ptr<VorlexThread>* thread,
            std::shared_ptr<CThreadCore>* worker);

}  // namespace vorlex_sessions
