#pragma once
// Channel names with a count of their letters and digits, so that names written differently
// ("ARD 1", "ard1", "Das Erste 1") can be compared loosely, and the lookup table built from
// a comma-separated channel list.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Counters 0-25: letters a-z of the lower-cased name; 26-35: digits 0-9. Other characters
// are not counted.
constexpr int kQRTFingerprintSize = 36;
using QRTChannelCounts = std::array<uint8_t, kQRTFingerprintSize>;

struct QRTChannelFingerprint {
    std::string name;
    QRTChannelCounts counts{};
};

// Channel name (case kept) -> its fingerprint. The order is that of the names' bytes, so
// iteration (ties in matching, lines of a lookup file) is stable.
using QRTChannelLookupMap = std::map<std::string, QRTChannelFingerprint>;

// The counters of a name (a counter stops at 255 rather than wrap to 0).
QRTChannelCounts QRTCountChannelCharacters(const std::string& name);

// Reads a channel list (header of four fields with the row count in field 4, a column line,
// then rows: field 2 the name, field 5 "unused" to leave the channel out). A new table,
// empty when the file cannot be opened; null only when memory runs out.
std::unique_ptr<QRTChannelLookupMap> BuildChannelLookupTable(const std::string& path);
// One row: the name of field 2 is entered unless field 5 is "unused". A row without field 5
// counts as not marked unused; a row without a name (fewer than two fields) adds nothing.
void ProcessChannelRow(const std::string& row, QRTChannelLookupMap* table);
// Enters (or replaces) the fingerprint of a name; nothing for an empty name or null table.
void CalcChannel(const std::string& name, QRTChannelLookupMap* table);
// Frees the table; nothing for null.
void DeleteChannelLookupMap(std::unique_ptr<QRTChannelLookupMap>& table);
