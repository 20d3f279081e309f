/*
 * Builds the times, channels, jobs and timer records of the PVR tests and reads back what an
 * installation has logged. Local() goes through mktime() and thus depends on the zone, so
 * UseCentralEuropeanTime() has to run before it. Jobs and recordings take their channel from
 * MakeChannel(). An Installation starts its log on construction; LogLines() reads the file anew on
 * each call, and the other log queries build on it, with taken_ remembering how many lines
 * TakeLog() has handed out.
 */
#include "tests/pvr/PvrxTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/Paths.h"
#include "sync/Settings.h"
#include "tests/support/VorlexTime.h"

namespace pvrxtest {

void UseCentralEuropeanTime() {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
}

time_t Local(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 leaves the question of summer time to mktime() and the zone. Local(2026, 3, 10, 12, 0)
    // becomes year 126, month 2 and, in winter time, 11:00 UTC.
    t.tm_isdst = -1;
    return ::mktime(&t);
}

VorlexChannel MakeChannel(uint16_t chNumber, const std::string& name) {
    VorlexChannel c;
    // Zeroed first, because strncpy() with one byte less than the field writes no NUL after a long
    // name; the last byte stays 0 from here.
    std::memset(&c, 0, sizeof c);
    c.version = VORLEX_VERSION_CHANNEL;
    c.chNumber = chNumber;
    c.displayNumber = chNumber;
    std::string n = name.empty() ? "Ch" + std::to_string(chNumber) : name;
    std::strncpy(c.name, n.c_str(), sizeof c.name - 1);
    return c;
}

PvrxJob MakeJob(const std::string& uid, time_t start, time_t end, int preRoll, int postRoll,
                uint16_t chNumber, const std::string& title, const std::string& action) {
    PvrxJob job;
    job.startTime = CQRTTime(start);
    job.endTime = CQRTTime(end);
    std::strncpy(job.uid, uid.c_str(), sizeof job.uid - 1);
    std::strncpy(job.title, title.c_str(), sizeof job.title - 1);
    std::strncpy(job.action, action.c_str(), sizeof job.action - 1);
    job.preRoll = preRoll;
    job.postRoll = postRoll;
    job.recordingMode = 2;
    job.localChannel = MakeChannel(chNumber);
    return job;
}

VorlexTimerRecording MakeRecording(time_t start, time_t end, uint16_t chNumber,
                                   const std::string& title) {
    VorlexTimerRecording r;
    std::memset(&r, 0, sizeof r);
    r.version = VORLEX_VERSION_TIMER;
    r.start = velktest::VorlexLocalTime(start);
    r.end = velktest::VorlexLocalTime(end);
    r.channel = MakeChannel(chNumber);
    std::strncpy(r.title, title.c_str(), sizeof r.title - 1);
    return r;
}

Installation::Installation(time_t now) : clock_(now), scoped_(clock_) {
    // The folder has to exist before the logger opens its file in it.
    VelkMakeDirs(dataFolder(), 0755);
    logger_ = std::make_unique<CGuidexLogger>((dataFolder() + "/velkforPC.log").c_str());
    logger_->SetLoggingEnabled(1);
}

// The log goes first, while its folder and the clock still exist.
Installation::~Installation() { logger_.reset(); }

std::string Installation::dataFolder() const { return QRTGetAllUserDataPath() + "/velkforPC"; }

std::vector<std::string> Installation::LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(dataFolder() + "/velkforPC.log", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "YYYY-MM-DD hh:mm:ss" then " " or " ERROR:".
        lines.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return lines;
}

std::vector<std::string> Installation::TakeLog() {
    std::vector<std::string> all = LogLines();
    // The minimum keeps the start within the list if the log has become shorter than at the last
    // call; the result is then empty.
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(taken_, all.size())), all.end());
    taken_ = all.size();
    return fresh;
}

bool Installation::Logged(const std::string& text) const { return CountLogged(text) > 0; }

// Counts lines, so a line that holds the text twice counts once.
int Installation::CountLogged(const std::string& text) const {
    int n = 0;
    for (const std::string& l : LogLines())
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace pvrxtest
