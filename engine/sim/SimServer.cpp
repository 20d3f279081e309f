/*
 * Runs the simulated recorder's server: state calls pass straight through to the state file in one
 * folder, while verdicts wait in a queue ordered by due time. One background thread drains that
 * queue and calls the sinks. The mutex guards the queue, the stop flag and the last logged
 * problem, but is released while a sink runs.
 */
#include "engine/sim/SimServer.h"

#include <pthread.h>
#include <syslog.h>

#include "platform/SysLog.h"

namespace engine::sim {

// The objects of the engine are made in SimObjects.cpp.
HRESULT CreateSimObject(const std::shared_ptr<SimServer>& server, const Guid& clsid,
                        uint32_t context, const Guid& iid, void** out);

SimServer::SimServer(std::string stateDir) : dir_(std::move(stateDir)) {}

SimServer::~SimServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so the loop cannot miss it between testing the flag and starting to
        // wait; verdicts still queued are dropped.
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

HRESULT SimServer::CreateObject(const Guid& clsid, uint32_t context, const Guid& iid, void** out) {
    return CreateSimObject(shared_from_this(), clsid, context, iid, out);
}

std::shared_ptr<const SimState> SimServer::Load() {
    std::string error;
    std::shared_ptr<const SimState> state = LoadSimStateShared(&error, dir_);
    if (state) return state;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the latest text is remembered, so A, B, A logs three times, but A, a good load, A
        // logs once.
        if (error != lastProblem_) {
            lastProblem_ = error;
            VelkSysLog(LOG_WARNING, "Simulated recorder: " + error);
        }
    }
    return std::make_shared<const SimState>(DefaultSimState());
}

bool SimServer::Update(const std::function<bool(SimState&)>& change, std::string* error) {
    return UpdateSimState(change, error, dir_);
}

void SimServer::Slow() {
    const int32_t ms = Load()->faults.slowMs;
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SimServer::PostVerdict(std::weak_ptr<SinkSlot> slot, int32_t eventArg, Variant status,
                            std::chrono::milliseconds delay) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        tasks_.emplace(std::chrono::steady_clock::now() + delay,
                       Task{std::move(slot), eventArg, std::move(status)});
        // Started by the first verdict; holding the mutex keeps two callers from each starting a
        // thread.
        if (!thread_.joinable()) thread_ = std::thread([this] { VerdictLoop(); });
    }
    cv_.notify_all();
}

void SimServer::VerdictLoop() {
    ::pthread_setname_np(::pthread_self(), "sim-verdicts");
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (tasks_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto due = tasks_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            // A new post also ends this wait, and the front is looked at again: a 5 ms verdict
            // posted during a 500 ms wait goes first.
            cv_.wait_until(lock, due);
            continue;
        }
        Task task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        // Released so that a sink may post another verdict from inside OnEvent without
        // deadlocking.
        lock.unlock();
        if (std::shared_ptr<SinkSlot> slot = task.slot.lock()) {
            std::lock_guard<std::mutex> slotLock(slot->mutex);
            if (slot->sink) slot->sink->OnEvent(task.eventArg, task.status, 0, 0, 0);
        }
        lock.lock();
    }
}

}  // namespace engine::sim

namespace engine {

std::shared_ptr<EngineServer> CreateSimEngineServer(const EngineSettings& settings) {
    return std::make_shared<sim::SimServer>(settings.stateDir);
}

}  // namespace engine
