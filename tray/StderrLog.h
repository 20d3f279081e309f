#pragma once
// `--headless` also writes every log line to standard error, so that the journal of the
// systemd unit shows what happened. A line there carries its level but no date (journald
// adds its own time stamp); when standard error is the journal's stream, the line starts
// with the journal's priority prefix too, so `journalctl -p err` finds the errors.
#include <string>

// Mirrors the shared log to standard error from now on (for the whole process).
void VelkMirrorLogToStderr();
// One line as it goes to standard error, without the line end. journal: with the priority prefix.
std::string VelkStderrLogLine(int level, const std::string& message, bool journal);
