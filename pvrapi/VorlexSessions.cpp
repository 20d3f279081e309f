#include "pvrapi/VorlexSessions.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace vorlex_sessions {

namespace {

struct Table {
    std::mutex mutex;
    // Changed with every insert and removal, so that a thread's last look-up can be reused.
    std::atomic<uint64_t> generation{1};
    std::map<uint32_t, std::shared_ptr<VorlexThread>> threads;
    std::map<uint32_t, std::shared_ptr<CThreadCore>> workers;
};

// Never destroyed: an abandoned worker may outlive static destruction at exit.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

void Insert(uint32_t handle, std::shared_ptr<VorlexThread> thread,
            std::shared_ptr<CThreadCore> worker) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.threads[handle] = std::move(thread);
    t.workers[handle] = std::move(worker);
    t.generation.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<VorlexThread> FindThread(uint32_t handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.threads.find(handle);
    return it == t.threads.end() ? nullptr : it->second;
}

std::shared_ptr<CThreadCore> FindWorker(uint32_t handle) {
    Table& t = TheTable();
    // A listing asks for the same session thousands of times in a row.
    struct Last {
        uint32_t handle = 0;
        uint64_t generation = 0;
        std::weak_ptr<CThreadCore> worker;
    };
    thread_local Last last;
    if (last.generation == t.generation.load(std::memory_order_acquire) && last.handle == handle)
        if (std::shared_ptr<CThreadCore> worker = last.worker.lock()) return worker;
    std::lock_guard<std::mutex> lock(t.mutex);
    // Looked up by its thread, as every request is.
    if (t.threads.find(handle) == t.threads.end()) return nullptr;
    auto it = t.workers.find(handle);
    if (it == t.workers.end()) return nullptr;
    last = {handle, t.generation.load(std::memory_order_relaxed), it->second};
    return it->second;
}

bool Remove(uint32_t handle, std::shared_ptr<VorlexThread>* thread,
            std::shared_ptr<CThreadCore>* worker) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto th = t.threads.find(handle);
    auto wk = t.workers.find(handle);
    if (th == t.threads.end() || wk == t.workers.end()) return false;
    *thread = std::move(th->second);
    *worker = std::move(wk->second);
    t.threads.erase(th);
    t.workers.erase(wk);
    t.generation.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

}  // namespace vorlex_sessions
