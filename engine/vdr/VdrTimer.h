#pragma once
// VDR's timer line as SVDRP shows it (LSTT) and takes it (NEWT):
//   flags:channel:day:start:stop:priority:lifetime:file:aux
// day is "YYYY-MM-DD" or a week pattern "MTWTF--" (optionally "@YYYY-MM-DD" for the first
// day); start and stop are "HHMM" in VDR's local time, a stop before the start is on the next
// day. In the file field VDR writes ':' as '|'; '~' separates folders of the recording.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/Variant.h"

namespace engine::vdr {

// Timer flags (LSTT's first field).
constexpr unsigned kTimerActive = 1;
constexpr unsigned kTimerInstant = 2;
constexpr unsigned kTimerVps = 4;
constexpr unsigned kTimerRecording = 8;

struct VdrTimer {
    int id = 0;  // VDR's number; only stable while VDR runs
    unsigned flags = 0;
    std::string channel;  // number (LSTT) or channel id (NEWT's echo, LSTT id)
    std::string day;
    std::string start;  // "HHMM"
    std::string stop;
    int priority = 50;
    int lifetime = 99;
    std::string file;  // as on the wire: '|' for ':'
    std::string aux;

    bool repeating() const;
    // "flags:channel:day:start:stop:priority:lifetime:file:aux"
    std::string ToLine() const;
    // What identifies the timer across listings: channel, day, start, stop and file.
    std::string Identity() const;
};

// "7 1:1:2026-12-19:2300:0015:50:99:Night Show:" (LSTT's text after the code); false for a
// line that is not a timer.
bool ParseTimerLine(const std::string& text, VdrTimer* timer);

// Start and end of a timer: for a dated timer its one run, for a week pattern the run that has
// not ended at `now` (the next one). False when the fields do not make a time.
bool TimerWindow(const VdrTimer& timer, time_t now, time_t* start, time_t* end);
// Every run of the timer that overlaps [from, to).
std::vector<std::pair<time_t, time_t>> TimerRuns(const VdrTimer& timer, time_t from, time_t to);

// Local date-time <-> time_t (mktime with the zone's daylight rule); false for a date that is
// not a real calendar date.
bool LocalToTime(const DateValue& value, time_t* out);
DateValue TimeToLocal(time_t t);

// While one lives on a thread, the local-time conversions of that thread are kept and given
// again (mktime stats the zone file on every call, and a listing converts the same times for
// every job). They are kept only while the zone is the one a scope found at its start: the
// same TZ, or when TZ is not set, the same /etc/localtime (device, inode, time, size).
class LocalTimeScope {
public:
    LocalTimeScope();
    ~LocalTimeScope();
    LocalTimeScope(const LocalTimeScope&) = delete;
    LocalTimeScope& operator=(const LocalTimeScope&) = delete;

    // The zone this thread's outermost scope found, numbered the same on every thread (a
    // number per zone seen in the process): what was converted under one number holds while
    // a later scope finds the same number.
    uint64_t zone() const;
};

// day, start and stop fields for a run from start to end (local time); false when the end is
// not after the start or the run is 24 hours or longer (VDR cannot express it).
bool TimerFieldsFor(time_t start, time_t end, std::string* day, std::string* startField,
                    std::string* stopField);

// A title as VDR's file field: ':' becomes '|', line breaks and other control bytes go, a
// leading '{' (a pattern timer) and leading blanks go, and the words TITLE and EPISODE, which
// VDR replaces with the programme's, are defused ("Title", "Episode"). The result can never
// split, add or change a field. Empty after that: fallback (made safe the same way).
// maxBytes cuts on a UTF-8 character boundary.
std::string SafeTimerFile(const std::string& utf8Title, const std::string& fallback,
                          size_t maxBytes = 240);
// The title a listing shows: '|' back to ':'.
std::string TitleFromFile(const std::string& file);

}  // namespace engine::vdr
