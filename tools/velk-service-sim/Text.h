#pragma once
// Internal helpers of the simulator; not part of its API.
#include <ctime>
#include <string>

namespace velksim::detail {

// "local", "UTC" or "+HHMM"/"-HHMM"; false for anything else.
bool parseZone(const std::string& zone, bool& local, long& offsetSeconds);
// Wall-clock fields of `t` in `zone`, with the zone's offset east of UTC at that time.
bool wallClock(std::time_t t, const std::string& zone, std::tm& out, long& offsetSeconds);
// The instant whose wall clock in `zone` shows `fields` (fields may be out of range).
bool fromWallClock(std::tm fields, const std::string& zone, std::time_t& out);
// One field of a reply row in Latin-1: quoted when it holds a comma or a quote (inner
// quotes doubled), line breaks blanked. The input is scenario text (UTF-8 or Latin-1).
void appendCsvField(std::string& out, const std::string& text);
std::string csvField(const std::string& text);

}  // namespace velksim::detail
