// The hive text format: any text parses, and the hive survives a rewrite: what serialise
// writes parses to the same keys and values and is written again byte for byte.
#include <cstdint>
#include <string>

#include "platform/RegistryHive.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::string describe(const velkreg::Hive& hive) {
    std::string out;
    for (const auto& [folded, key] : hive.keys) {
        out += "[" + folded + "]\n";
        for (const auto& v : key.values)
            out += velkfuzz::shown(v.name) + " type " + std::to_string(v.type) + " " +
                   velkfuzz::shown(std::string(v.data.begin(), v.data.end())) + "\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const velkreg::Hive first = velkreg::parse(text, {});
    const std::string written = velkreg::serialise(first);
    int problems = 0;
    const velkreg::Hive second = velkreg::parse(written, [&](int, const std::string&) { ++problems; });
    VELK_FUZZ_CHECK(describe(first) == describe(second),
                    velkfuzz::shown(text) + "\nwritten:\n" + velkfuzz::shown(written) + "\nbefore:\n" +
                        describe(first) + "after:\n" + describe(second));
    VELK_FUZZ_CHECK(velkreg::serialise(second) == written, velkfuzz::shown(text));
    // What we write ourselves is never reported as a bad line.
    VELK_FUZZ_CHECK(problems == 0, velkfuzz::shown(text) + "\nwritten:\n" + velkfuzz::shown(written));
    // Every key's parents are there too, and the path rules agree with what was kept.
    for (const auto& [folded, key] : second.keys) {
        const size_t cut = key.path.rfind('\\');
        if (cut != std::string::npos) VELK_FUZZ_CHECK(second.find(key.path.substr(0, cut)) != nullptr, key.path);
        VELK_FUZZ_CHECK(velkreg::trimKeyPath(key.path) == key.path || key.path.empty(), key.path);
    }
    (void)velkreg::validKeyPath(text.substr(0, 300));
    return 0;
}
