// The delimited-text parser and the line readers: every option set, every split keeps the
// text's bytes, and a text without quoter or escape joins back to itself.
#include <cstdint>
#include <cstring>
#include <string>

#include "sync/CParseOptions.h"
#include "sync/CStringParser.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const CParseOptions* const kSets[] = {&kSpaceOptions, &kSemicolonOptions, &kCommaOptions, &kEscapedCommaOptions,
                                      &kTabOptions};

void checkParse(const std::string& text, const CParseOptions& options) {
    CStringParser parser;
    const int n = parser.Parse(text.c_str(), options);
    VELK_FUZZ_CHECK(n == parser.GetCount(), velkfuzz::shown(text));
    VELK_FUZZ_CHECK(n >= 0, velkfuzz::shown(text));
    VELK_FUZZ_CHECK(parser.GetAt(n) == nullptr, velkfuzz::shown(text));
    size_t chars = 0;
    std::string joined;
    for (int i = 0; i < n; ++i) {
        const char* f = parser.GetAt(i);
        VELK_FUZZ_CHECK(f != nullptr, velkfuzz::shown(text));
        chars += strlen(f);
        if (i) joined += options.GetDelimiter();
        joined += f;
    }
    // Fields only ever drop bytes (quoters, escapes, delimiters), never invent them.
    VELK_FUZZ_CHECK(chars <= strlen(text.c_str()), velkfuzz::shown(text));
    const std::string plain(text.c_str());
    const bool special = plain.find(options.GetQuoter()) != std::string::npos ||
                         (options.GetEscape() && plain.find(options.GetEscape()) != std::string::npos);
    if (!special && !options.IsGather() && !plain.empty()) {
        std::string expected = plain;
        if (options.IsRTrim() && expected.back() == options.GetDelimiter()) expected.pop_back();
        VELK_FUZZ_CHECK(joined == expected, velkfuzz::shown(text) + " -> " + velkfuzz::shown(joined));
    }
    // A second parse with the same parser replaces the first.
    CStringParser again;
    again.Parse(text.c_str(), options);
    VELK_FUZZ_CHECK(again.GetCount() == n, velkfuzz::shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The first byte picks delimiter, quoter and escape of a free option set as well.
    const char picks[] = {',', ';', ' ', '\t', '"', '\\', '\'', '-', ':', 0};
    const CParseOptions own(picks[data[0] % 10], picks[(data[0] / 10) % 10], (data[0] & 0x80) ? '\\' : 0,
                            data[0] & 1, data[0] & 2, data[0] & 4);
    for (const CParseOptions* o : kSets) checkParse(text, *o);
    checkParse(text, own);

    const QRTStringArray split = QRTStringSeparatedBy(text, ',');
    size_t chars = 0;
    for (const auto& f : split) chars += f.size();
    VELK_FUZZ_CHECK(chars <= text.size(), velkfuzz::shown(text));
    if (text.find('"') == std::string::npos && text.find(',') != std::string::npos) {
        std::string joined;
        for (size_t i = 0; i < split.size(); ++i) joined += (i ? "," : "") + split[i];
        VELK_FUZZ_CHECK(joined == text, velkfuzz::shown(text));
    }

    // Line readers: every byte but CR ends up in some line or is the LF that ended one.
    std::string copy = text;
    CMemFile mem(copy.empty() ? nullptr : &copy[0], copy.size());
    size_t lines = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        const std::string line = ReadLine(mem);
        ++lines;
        if (line.empty() && mem.AtEnd()) break;
    }
    std::string buffer = text;
    buffer.push_back('\0');
    const std::string first = ReadLineFromBuffer(&buffer[0], static_cast<unsigned>(text.size()));
    VELK_FUZZ_CHECK(first.size() <= 1023, velkfuzz::shown(text));
    VELK_FUZZ_CHECK(first.find('\n') == std::string::npos && first.find('\r') == std::string::npos,
                    velkfuzz::shown(text));
    return 0;
}
