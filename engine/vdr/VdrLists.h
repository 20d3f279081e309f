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
// false for anything else.
bool ParseChannelLine(const std::string& text, VdrChannel* channel);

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
