// SVDRP reply lines and VDR's listings: reply codes, timer lines (which must read back from
// what we write), the recording, channel and disk lines and the recording info.
#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/vdr/SvdrpClient.h"
#include "engine/vdr/VdrAux.h"
#include "engine/vdr/VdrLists.h"
#include "engine/vdr/VdrTimer.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace engine::vdr;

// Each line goes to every parser in turn, whether or not an earlier one accepted it, and the
// checks apply only to what a parser accepts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Splits at '\n' only, so a '\r' or NUL byte stays inside its line; empty input gives no
    // lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    for (const std::string& line : lines) {
        int code = 0;
        bool more = false;
        std::string rest;
        if (ParseSvdrpLine(line, &code, &more, &rest)) VELK_FUZZ_CHECK(code >= 0 && code <= 999, velkfuzz::shown(line));

        VdrTimer timer;
        if (ParseTimerLine(line, &timer)) {
            VdrTimer back;
            // The id goes in front separately to form a full line for the parser.
            const std::string written = std::to_string(timer.id) + " " + timer.ToLine();
            VELK_FUZZ_CHECK(ParseTimerLine(written, &back), velkfuzz::shown(line) + " -> " + velkfuzz::shown(written));
            // Compared with the first ToLine(), not with the input, which may spell the same timer
            // differently.
            VELK_FUZZ_CHECK(back.ToLine() == timer.ToLine(), velkfuzz::shown(line) + " -> " + velkfuzz::shown(written));
            VELK_FUZZ_CHECK(back.Identity() == timer.Identity(), velkfuzz::shown(line));
            time_t start = 0, end = 0;
            // A fixed moment keeps a failing input failing in every run.
            const time_t now = 1766000000;  // December 2025
            if (TimerWindow(timer, now, &start, &end)) VELK_FUZZ_CHECK(start <= end, velkfuzz::shown(line));
            for (const auto& run : TimerRuns(timer, now, now + 14 * 86400))
                VELK_FUZZ_CHECK(run.first <= run.second, velkfuzz::shown(line));
            (void)TitleFromFile(timer.file);
            // Our element in aux: read from anything; written, it reads back and never breaks
            // the line, and another plugin's data before it stays.
            (void)JobIdFromAux(timer.aux);
            // The whole line serves as the job id, so markup characters and '\r' reach the aux
            // writer; only NUL bytes are dropped, "a\0b" becoming "ab".
            std::string uid;
            for (char c : line)
                if (c != '\0') uid += c;
            const std::string ours = AuxWithJobId("", uid);
            VELK_FUZZ_CHECK(JobIdFromAux(ours) == uid, velkfuzz::shown(line));
            VELK_FUZZ_CHECK(ours.find('\n') == std::string::npos && ours.find('\r') == std::string::npos,
                            velkfuzz::shown(line));
            // Appending is checked only when aux has no such element yet; rfind at position 0
            // tests that the old text is still the prefix.
            if (timer.aux.find("<velkforpc>") == std::string::npos) {
                const std::string both = AuxWithJobId(timer.aux, uid);
                VELK_FUZZ_CHECK(both.rfind(timer.aux, 0) == 0, velkfuzz::shown(line));
                VELK_FUZZ_CHECK(JobIdFromAux(both) == uid, velkfuzz::shown(line));
            }
        }

        VdrRecordingEntry recording;
        if (ParseRecordingLine(line, &recording)) {
            VELK_FUZZ_CHECK(recording.id > 0, velkfuzz::shown(line));
            // INT_MAX / 60 is 35791394, and 35791394 minutes are 2147483640 seconds, which still
            // fit an int; -1 is allowed too.
            VELK_FUZZ_CHECK(recording.lengthMinutes >= -1 && recording.lengthMinutes <= INT_MAX / 60,
                            velkfuzz::shown(line));
        }
        VdrChannel channel;
        // The result is dropped: the call just has to cope with any channel the parser accepted.
        if (ParseChannelLine(line, &channel)) (void)channel.transponder();
        long long total = 0, free = 0;
        if (ParseDiskLine(line, &total, &free)) VELK_FUZZ_CHECK(total >= 0 && free >= 0, velkfuzz::shown(line));
    }
    // Takes all lines together, including those the parsers above refused, and possibly an empty
    // list.
    const VdrRecordingInfo info = ParseRecordingInfo(lines);
    VELK_FUZZ_CHECK(info.eventSeconds >= 0, velkfuzz::shown(text));
    return 0;
}
