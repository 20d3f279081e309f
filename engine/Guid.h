/*
 * Holds a 128-bit identifier as numeric fields, so that ids can be compile-time constants and
 * still be compared or ordered at run time. Parse checks the dashes and passes each group of
 * digits to Read, which converts them one by one through Hex. A throw reached during constant
 * evaluation is what turns a bad id into a compile error.
 */
#pragma once
// Class and interface identifiers, written and compared as COM writes them.
#include <cstdint>
#include <string>

namespace engine {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", braces optional; a bad text fails to
    // compile when used in a constant expression.
    static constexpr Guid Parse(const char* text);
    std::string ToString() const;  // "{XXXXXXXX-...}", upper case
};

constexpr bool operator==(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}
constexpr bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }
// Compares field by field, then data4 byte by byte; neither id is less than the other exactly when
// operator== holds.
constexpr bool operator<(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return a.data4[i] < b.data4[i];
    return false;
}

namespace guid_detail {
constexpr uint32_t Hex(char c) {
    return (c >= '0' && c <= '9') ? uint32_t(c - '0')
         : (c >= 'a' && c <= 'f') ? uint32_t(c - 'a' + 10)
         : (c >= 'A' && c <= 'F') ? uint32_t(c - 'A' + 10)
         : throw "bad hex digit in a GUID";
}
constexpr uint32_t Read(const char* p, int digits) {
    uint32_t v = 0;
    // Each digit shifts the value by four bits: "1A" gives 1, then 16 + 10 = 26.
    for (int i = 0; i < digits; ++i) v = (v << 4) | Hex(p[i]);
    return v;
}
}  // namespace guid_detail

constexpr Guid Guid::Parse(const char* text) {
    // Offsets count from the first digit, after any opening brace; a closing brace is not read.
    const char* p = text[0] == '{' ? text + 1 : text;
    if (p[8] != '-' || p[13] != '-' || p[18] != '-' || p[23] != '-') throw "bad GUID layout";
    Guid g;
    g.data1 = guid_detail::Read(p, 8);
    g.data2 = uint16_t(guid_detail::Read(p + 9, 4));
    g.data3 = uint16_t(guid_detail::Read(p + 14, 4));
    g.data4[0] = uint8_t(guid_detail::Read(p + 19, 2));
    g.data4[1] = uint8_t(guid_detail::Read(p + 21, 2));
    for (int i = 0; i < 6; ++i) g.data4[2 + i] = uint8_t(guid_detail::Read(p + 24 + 2 * i, 2));
    return g;
}

}  // namespace engine
