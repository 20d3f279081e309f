#pragma once
// A time as the access library's local date record, for tests and benchmarks.
#include <cstdint>
#include <ctime>

#include "pvrapi/Vorlex.h"

namespace velktest {

inline VorlexDateTime VorlexLocalTime(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    VorlexDateTime d{};
    d.version = VORLEX_VERSION_DATETIME;
    d.year = static_cast<uint16_t>(tm.tm_year + 1900);
    d.month = static_cast<uint8_t>(tm.tm_mon + 1);
    d.day = static_cast<uint8_t>(tm.tm_mday);
    d.hour = static_cast<uint8_t>(tm.tm_hour);
    d.minute = static_cast<uint8_t>(tm.tm_min);
    return d;
}

}  // namespace velktest
