#pragma once
// Helpers of the PVR extension's tests: a fixed zone, a clock the test sets, jobs built from
// a few fields, the log of the installation read back as lines.
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sync/GuidexLogger.h"
#include "tests/support/TempRoot.h"
#include "tray/pvr/PvrxRules.h"

namespace pvrxtest {

// Central European time without needing tzdata; the tests' local wall clock.
void UseCentralEuropeanTime();

// Seconds since 1970 of a local wall-clock reading.
time_t Local(int year, int month, int day, int hour, int minute, int second = 0);

// A job on PVR channel `chNumber` (named "Ch<n>") from start to end, rolls in seconds.
PvrxJob MakeJob(const std::string& uid, time_t start, time_t end, int preRoll = 0, int postRoll = 0,
                uint16_t chNumber = 1, const std::string& title = "News",
                const std::string& action = "rec");

VorlexChannel MakeChannel(uint16_t chNumber, const std::string& name = std::string());

// A timer record as the PVR lists it.
VorlexTimerRecording MakeRecording(time_t start, time_t end, uint16_t chNumber,
                                   const std::string& title);

// A whole installation in a temporary root with its data folder and a log in it, and a
// clock standing at `now`.
class Installation {
public:
    explicit Installation(time_t now);
    ~Installation();

    velktest::TempRoot& root() { return root_; }
    velk::ManualClock& clock() { return clock_; }
    std::string dataFolder() const;  // .../velkforPC
    // Lines of the log without their time stamp, in order.
    std::vector<std::string> LogLines() const;
    // Lines logged since the last call of TakeLog (or since the start).
    std::vector<std::string> TakeLog();
    // True when some line of the log contains `text`.
    bool Logged(const std::string& text) const;
    int CountLogged(const std::string& text) const;

private:
    velktest::TempRoot root_;
    velk::ManualClock clock_;
    velk::ScopedClock scoped_;
    std::unique_ptr<CGuidexLogger> logger_;
    size_t taken_ = 0;
};

}  // namespace pvrxtest
