#pragma once
// Parsing of VDR's channel and recording listings (LSTC :ids, LSTR, LSTR <id>).
#include <ctime>
#include <string>
#include <vector>

namespace engine::vdr {

struct VdrChannel {
    int number = 0;
    std::string id;  // "S19.2E-1-1089-12003"
    std::string name;
    std::string shortName;
    std::string provider;
    std::string source;     // "S19.2E"
    std::string frequency;  // as written
    std::string parameters;
    bool video = false;  // video PID not 0: a TV channel
    bool audio = false;

    bool tv() const { return video; }
    // Channels that share a transponder can be recorded with one tuner at once.
    std::string transponder() const;
};

// "1 S19.2E-1-1089-12003 Alpha TV;Test:12187:HC34M2S0:S19.2E:27500:163=2:..." (LSTC :ids);
// false for anything else. The ID is VDR's own; where that field does not read as an ID of
// the line's source, it is built from the line as VDR builds it.
bool ParseChannelLine(const std::string& text, VdrChannel* channel);

// VDR's channel ID from the fields of a channels.conf line: source-nid-tid-sid, "-rid" when
// rid is not 0; without nid and tid the transponder (frequency in MHz, plus 100000 ... 400000
// for a satellite's polarisation H, V, L, R) stands for tid. Empty when a number is missing.
std::string VdrChannelId(const std::string& source, const std::string& frequency, const std::string& parameters,
                         const std::string& sid, const std::string& nid, const std::string& tid,
                         const std::string& rid);

struct VdrRecordingEntry {
    int id = 0;
    time_t start = 0;
    int lengthMinutes = -1;  // -1 when LSTR shows none
    std::string name;        // '~' separates folders
};

// "1 18.12.26 11:09 0:30* Now Rec" (LSTR).
bool ParseRecordingLine(const std::string& text, VdrRecordingEntry* entry);

struct VdrRecordingInfo {
    std::string channelId;
    std::string title;
    std::string shortText;
    std::string description;
    time_t eventStart = 0;
    int eventSeconds = 0;
};

// The lines of "LSTR <id>" (the info file: "C ...", "E ...", "T ...", "S ...", "D ...").
VdrRecordingInfo ParseRecordingInfo(const std::vector<std::string>& lines);

// "97985MB 81397MB 17%" (STAT DISK): free MiB; false when not in that form.
bool ParseDiskLine(const std::string& text, long long* totalMiB, long long* freeMiB);

}  // namespace engine::vdr
