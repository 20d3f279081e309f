#pragma once
// The simulated recording engine as an engine server: its objects work on the state file (see
// engine/sim/SimState.h) and its verdicts on added or deleted timers arrive on an engine thread
// of its own after a short delay, as an out-of-process server's events would.
//
// Threads: objects are called by their creating thread; the verdict thread only calls advised
// sinks, through a slot that the scheduler empties (under the slot's lock) when it is released,
// so no sink is called after its scheduler is gone. The verdict thread holds no object.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/EngineFactory.h"
#include "engine/sim/SimState.h"

namespace engine::sim {

// Where a scheduler's advised sink is reached.
struct SinkSlot {
    std::mutex mutex;
    SchedulerEvents* sink = nullptr;  // holds one reference while set
};

class SimServer : public EngineServer, public std::enable_shared_from_this<SimServer> {
public:
    explicit SimServer(std::string stateDir);
    ~SimServer() override;

    HRESULT CreateObject(const Guid& clsid, uint32_t context, const Guid& iid, void** out) override;

    const std::string& stateDir() const { return dir_; }
    // The current state (default on a broken file; the failure is reported once per text).
    std::shared_ptr<const SimState> Load();
    bool Update(const std::function<bool(SimState&)>& change, std::string* error = nullptr);
    // The "slow answers" switch: waits before an engine call answers.
    void Slow();

    // Sends status to the slot's sink after delay, from the verdict thread.
    void PostVerdict(std::weak_ptr<SinkSlot> slot, int32_t eventArg, Variant status,
                     std::chrono::milliseconds delay);

private:
    struct Task {
        std::weak_ptr<SinkSlot> slot;
        int32_t eventArg;
        Variant status;
    };
    void VerdictLoop();

    const std::string dir_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<std::chrono::steady_clock::time_point, Task> tasks_;
    bool stop_ = false;
    std::thread thread_;
    std::string lastProblem_;
};

}  // namespace engine::sim
