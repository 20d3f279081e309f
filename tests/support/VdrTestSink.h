#pragma once
// A SchedulerEvents sink for engine tests: keeps every verdict, so a test can wait for one.
#include <mutex>
#include <vector>

#include "engine/Interfaces.h"
#include "tests/support/TempRoot.h"

namespace velktest {

class VerdictSink : public engine::EngineObject<engine::SchedulerEvents> {
public:
    struct Verdict {
        int32_t arg = 0;
        engine::Variant status;
    };

    engine::HRESULT OnEvent(int32_t eventArg, const engine::Variant& status, int32_t, int32_t,
                            int32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        verdicts_.push_back({eventArg, status});
        return engine::S_OK;
    }

    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return verdicts_.size();
    }

    // Waits (bounded) for verdict number n (from 0); false when it did not come.
    bool waitFor(size_t n, Verdict* out,
                 std::chrono::milliseconds bound = std::chrono::seconds(15)) {
        if (!velktest::waitFor([&] { return count() > n; }, bound)) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        *out = verdicts_[n];
        return true;
    }

    // The status of verdict n as an integer, or -1 when it did not come.
    int32_t status(size_t n) {
        Verdict v;
        if (!waitFor(n, &v)) return -1;
        int32_t s = -2;
        v.status.ToInt32(&s);
        return s;
    }

private:
    std::mutex mutex_;
    std::vector<Verdict> verdicts_;
};

}  // namespace velktest
