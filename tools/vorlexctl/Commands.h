#pragma once
// vorlexctl's commands. Each takes the arguments after its name and returns the exit code:
// 0 done, 1 the library or the recorder failed (its text was printed), 2 bad usage.
#include <cstdio>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

int CmdChannels(const Args& args);
int CmdTimers(const Args& args);
int CmdRecordings(const Args& args);
int CmdAdd(const Args& args);
int CmdDelete(const Args& args);
int CmdDisk(const Args& args);
int CmdRecording(const Args& args);

int CmdSim(const std::string& name, const Args& args);  // every "sim-..." command
void PrintSimUsage(FILE* to);

// Prints "vorlexctl: <message>" on stderr; returns code.
int Fail(int code, const std::string& message);
// The library's text of a result code (in the user's language), "" when it has none.
std::string ResultText(int code);
