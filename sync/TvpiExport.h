#pragma once
// One job as a TV programme information file ("<uid>.tvpi" in the temporary folder), the
// PVR software's helper program started on it, and pressing OK in the helper's
// "Timer Recording" window.
//
// The uid comes from the service and becomes a file name, so a uid that could leave the
// temporary folder or name a hidden file is refused. The helper is started from an argument
// vector, never through a shell.
#include <string>

#include "sync/JobList.h"

enum class QRTTvpiResult {
    Done,          // file written / helper started
    RefusedUid,    // empty, a path separator, "..", a leading dot or a control character
    NoTempFolder,  // the temporary folder setting is empty
    BadProgram,    // the program setting is empty or its quotes are unbalanced
    OpenFailed,    // the file could not be created
    WriteFailed,   // the file was not fully written
    StartFailed,   // the helper could not be started
};

// True for a uid that is a plain file name: not empty, no '/' or '\', no "..", no leading
// dot, no control character.
bool QRTIsSafeTvpiUid(const std::string& uid);
// QRTGetTempPath() + "/" + uid + ".tvpi", or NoTempFolder / RefusedUid.
QRTTvpiResult QRTTvpiPathForUid(const std::string& uid, std::string* path);

// The file's text: content type, version, channel, station, the start's date and time, the
// end's time, title, an empty subtitle, performers, two empty lines and the description,
// each line ended by CR LF.
std::string QRTBuildTvpiText(const velkJob& job, int channel, const std::string& station);

// Writes the file. It is created exclusively and never through a symbolic link; a file
// already there under the name (left by an earlier export) is removed first.
QRTTvpiResult QRTWriteJobTVPIFile(const velkJob* job, int channel, const std::string& station);
bool WriteJobTVPIFile(const velkJob* job, int channel, const std::string& station);

// Starts the helper on the uid's file without waiting for it. `program` is split into words
// (quotes group, nothing is expanded); the file's path is the last argument.
QRTTvpiResult QRTExecuteTVPIHelperProgram(const std::string& program, const std::string& uid);
bool ExecuteTVPIHelperProgram(const std::string& program, const std::string& uid);

// Looks for the helper's "Timer Recording" window up to 20 times, 200 ms apart, and presses
// its "OK" button through the accessibility bus when that is there. Always false; returns at
// once without a display and blocks for about 4 seconds at most.
bool AutomateTVPIHelperProgram();
