// Scenario files of the test-only service simulator on any text: a scenario loads or is
// refused with a message naming its place, and a job given by a start and a duration never
// ends before it starts.
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tools/velk-service-sim/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    velksim::Scenario scenario;
    std::string error;
    // A fixed moment, so that relative times resolve alike in every run.
    if (!velksim::Scenario::fromJson(text, scenario, &error, 1768474800)) {
        VELK_FUZZ_CHECK(!error.empty(), velkfuzz::shown(text));
        return 0;
    }
    const bool durations = text.find("\"duration\"") != std::string::npos && text.find("\"end\"") == std::string::npos;
    for (const auto& account : scenario.accounts)
        for (const auto& job : account.jobs)
            if (durations) VELK_FUZZ_CHECK(job.end >= job.start, velkfuzz::shown(text));
    return 0;
}
