#pragma once
// Which PVR the access library serves: the simulated recorder or a VDR with its host and port
// (the installation settings "pvrEngine", "vdrHost", "vdrPort"). The PVR page and
// `--set-pvr` check, test and save the choice through these functions, so both list the same
// channels, refuse the same input and write the same values.
//
// Threads: any thread; PvrxProbePvr may take as long as the VDR client's time limit (10 s)
// when a host does not answer, so the page calls it off the GUI thread.
#include <cstdint>
#include <string>
#include <vector>

struct PvrxPvrChoice {
    bool vdr = false;
    std::string host = "localhost";  // only for a VDR
    uint16_t port = 6419;
};

bool operator==(const PvrxPvrChoice& a, const PvrxPvrChoice& b);
inline bool operator!=(const PvrxPvrChoice& a, const PvrxPvrChoice& b) { return !(a == b); }

// The choice as the installation settings hold it now (their defaults where missing). An
// engine name other than "vdr" reads as the simulated recorder.
PvrxPvrChoice PvrxReadPvrChoice();

// "sim" or "vdr host:port": what a running program compares to see a changed choice.
std::string PvrxPvrChoiceText(const PvrxPvrChoice& choice);

// A host name or address as a person types it (names, IPv4, IPv6 with or without brackets).
bool PvrxValidHostName(const std::string& host);
// A port written with digits only, from 1 to 65535.
bool PvrxParsePort(const std::string& text, uint16_t* port);

// One channel the PVR offers for timers.
struct PvrxProbedChannel {
    int number = 0;
    std::string name;  // UTF-8
};

// Lists the channels of the chosen PVR as its engine sees them: the usable channels of the
// simulated recorder, or the TV channels of the VDR (a fresh LSTC). False with the reason in
// *error (the engine's own words, "connect: Connection refused (127.0.0.1:1)") when the PVR
// cannot be asked.
bool PvrxProbePvr(const PvrxPvrChoice& choice, std::vector<PvrxProbedChannel>* found, std::string* error);

// The first channels as "1 Das Erste, 2 ZDF, ...", for a one-line summary.
std::string PvrxProbedChannelSummary(const std::vector<PvrxProbedChannel>& found);

// Writes the choice; for a VDR its host and port first and the engine last, so that a write
// that fails half-way leaves the engine as it was. False when the settings cannot be written.
bool PvrxSavePvrChoice(const PvrxPvrChoice& choice);
