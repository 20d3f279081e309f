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

#if VELK_FUZZ_SKIP_PENDING
// A comment line (or a bad line kept as one) that ends in '\', blanks after it aside.
bool commentContinues(const velkreg::Hive& hive) {
    auto ends = [](const std::string& c) {
        const size_t last = c.find_last_not_of(" \t\r");
        return last != std::string::npos && c[last] == '\\';
    };
    for (const auto& c : hive.headComments)
        if (ends(c)) return true;
    for (const auto& entry : hive.keys)
        for (const auto& c : entry.second.comments)
            if (ends(c)) return true;
    return false;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const velkreg::Hive first = velkreg::parse(text, {});
#if VELK_FUZZ_SKIP_PENDING
    // Waits for the hive parser: continuation applies to value lines only, not to comments
    // (pending/fuzz_hive-comment-continuation).
    if (commentContinues(first)) return 0;
    // Waits for the hive parser too: a bad line with a CR not before its LF keeps the CR as a
    // comment once and loses it on the next rewrite (pending/fuzz_hive-bare-cr).
    for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1))
        if (at + 1 >= text.size() || text[at + 1] != '\n') return 0;
#endif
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
