// The time texts of replies and stores, wall-clock fields in any zone, and the arithmetic on
// time values: no overflow, and what is accepted converts back.
#include <stdlib.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "sync/CQRTTime.h"
#include "sync/QRTDate.h"
#include "sync/StoreReaders.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Takes the next value off the input and moves data and size past it. When fewer bytes are left
// than T needs, the rest stays zero, so short inputs still give defined values. T must be
// trivially copyable.
template <typename T>
T take(const uint8_t*& data, size_t& size) {
    T v{};
    const size_t n = size < sizeof v ? size : sizeof v;
    memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

}  // namespace

// Runs once before the first input, so local time conversions do not depend on the machine's zone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const QRTDate date = QRTParseDateTime(text);
    if (date.IsValid()) {
        const QRTDate again(date.GetYear(), date.GetMonth(), date.GetDay(), date.GetHour(), date.GetMinute(),
                            date.GetSecond());
        VELK_FUZZ_CHECK(again == date, velkfuzz::shown(text));
        (void)date.GetValue();
        (void)date.Format("%Y-%m-%d %H:%M:%S");
        (void)date.ToTimeT();
    }
    CQRTTime stored;
    if (GuidexReadStoreTime(text.c_str(), stored)) (void)stored.Format("%Y-%m-%d %H:%M:%S");

    const uint8_t* p = data;
    size_t left = size;
    int f[7];
    // Seven fields use 28 bytes and the two operands further down 16, so inputs below 44 bytes end
    // in zeros.
    for (int& v : f) v = take<int32_t>(p, left);
    // Small fields often, so that the accepted range is reached too.
    if (f[0] & 1)
        for (int i = 1; i < 7; ++i) f[i] = f[i] % 100;
    // With bit 1 set, the bits above it choose the year: 503 gives 1900 + 125 = 2025. A negative
    // f[0] can still give a year below 1900.
    const int year = (f[0] & 2) ? 1900 + (f[0] >> 2) % 9000 : f[0];
    const CQRTTime t = CQRTTime::GetLocalTimeFromOther(year, f[1], f[2], f[3], f[4], f[5], f[6]);
    if (CQRTTime::FieldsInRange(year, f[1], f[2], f[3], f[4], f[5]) && f[6] >= -9999 && f[6] <= 9999) {
        (void)t.Format("%Y-%m-%d %H:%M:%S");
        (void)t.GetTimezoneDest();
    } else {
        // Rejected fields must leave time 0 and no timezone, never a half-converted value.
        VELK_FUZZ_CHECK(t.GetTime() == 0 && t.GetStoredTimezoneOffset() == CQRTTime::kNoTimezone,
                        std::to_string(year) + " " + std::to_string(f[1]));
    }
    const CQRTTime local(year, f[1], f[2], f[3], f[4], f[5], -1);
    (void)local.Format("%Y-%m-%d");

    QRTDate d;
    d.SetDateTime(year, f[1], f[2], f[3], f[4], f[5]);
    if (d.IsValid()) (void)d.ToTimeT();

    const long long a = take<int64_t>(p, left);
    const long long b = take<int64_t>(p, left);
    // Both operands span all 64 bits, so pairs such as INT64_MAX and 1 reach the limits. No result
    // is compared; the operations just have to run through.
    CQRTTime x(static_cast<time_t>(a));
    CQRTTime y = x + b;
    y -= b;
    (void)(x - y);
    (void)(x - b);
    (void)x.Format("%H:%M");
    (void)x.GetTimezoneOffset();
    return 0;
}
