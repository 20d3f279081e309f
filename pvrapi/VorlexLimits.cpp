/*
 * Turns fixed base times into durations, stretched or shrunk by a factor read from the
 * environment.
 */
#include "pvrapi/VorlexLimits.h"

#include <cstdlib>

namespace {

std::chrono::milliseconds Scaled(long ms) {
    const char* text = std::getenv("VORLEX_TIME_SCALE");
    if (!text || !*text) return std::chrono::milliseconds(ms);
    char* end = nullptr;
    double factor = std::strtod(text, &end);
    // Trailing characters, zero, negatives, NaN and factors above 100 all leave the base time
    // unscaled.
    if (end == text || *end != '\0' || !(factor > 0) || factor > 100)
        return std::chrono::milliseconds(ms);
    long scaled = static_cast<long>(ms * factor);
    // Never below 1 ms: 3000 * 0.0001 is cut to 0 and becomes 1.
    return std::chrono::milliseconds(scaled < 1 ? 1 : scaled);
}

}  // namespace

std::chrono::milliseconds VorlexStartLimit() { return Scaled(30000); }
std::chrono::milliseconds VorlexRequestLimit() { return Scaled(15000); }
std::chrono::milliseconds VorlexEndLimit() { return Scaled(3000); }
