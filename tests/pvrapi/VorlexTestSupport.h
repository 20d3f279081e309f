#pragma once
// Shared by the Vorlex suites: a whole installation in a temporary root with an empty simulated
// recorder, records filled as a caller fills them, and a session that closes itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/sim/SimControl.h"
#include "engine/sim/SimState.h"
#include "pvrapi/Vorlex.h"
#include "tests/support/VorlexTime.h"
#include "tests/support/TempRoot.h"

namespace vtest {

inline VorlexDateTime LocalTime(time_t t) { return velktest::VorlexLocalTime(t); }

// "YYYY-MM-DD HH:MM" of a time, for the sim control functions.
inline std::string SimTime(time_t t) {
    char buf[32];
    struct tm tm = {};
    localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// The next whole hour at least `hours` ahead, so that times have no seconds.
inline time_t HoursAhead(int hours) {
    time_t t = time(nullptr) + hours * 3600;
    return t - t % 3600;
}

inline VorlexChannel ChannelRecord() {
    VorlexChannel c{};
    c.version = VORLEX_VERSION_CHANNEL;
    return c;
}

inline VorlexTimerRecording TimerRecord() {
    VorlexTimerRecording r{};
    r.version = VORLEX_VERSION_TIMER;
    r.start.version = VORLEX_VERSION_DATETIME;
    r.end.version = VORLEX_VERSION_DATETIME;
    r.channel.version = VORLEX_VERSION_CHANNEL;
    r.mappedCode = VORLEX_NO_CODE;
    r.reservedCode = VORLEX_NO_CODE;
    return r;
}

inline VorlexTimerRecording Timer(int channel, time_t start, int minutes, const char* title,
                                  uint16_t mode = 2) {
    VorlexTimerRecording r = TimerRecord();
    r.start = LocalTime(start);
    r.end = LocalTime(start + minutes * 60);
    r.channel.chNumber = static_cast<uint16_t>(channel);
    r.recordingMode = mode;
    r.recordingType = 8;
    std::strncpy(r.title, title, sizeof r.title - 1);
    return r;
}

// A session for the life of the object; Close() may end it earlier.
class Session {
public:
    Session() { result_ = VorlexOpen(&handle_); }
    ~Session() {
        if (result_ == VORLEX_OK && !closed_) VorlexClose(handle_);
    }
    int32_t Close() {
        closed_ = true;
        return VorlexClose(handle_);
    }
    int32_t result() const { return result_; }
    uint32_t h() const { return handle_; }

private:
    uint32_t handle_ = 0;
    int32_t result_ = -1;
    bool closed_ = false;
};

struct ListedTimer {
    uint32_t id;
    uint16_t channel;
    std::string title;
};

// Every timer of a full enumeration; *last receives the code that ended it.
inline std::vector<ListedTimer> ListTimers(uint32_t session, int32_t* last = nullptr) {
    std::vector<ListedTimer> out;
    int32_t cursor = 0;
    VorlexTimerRecording r = TimerRecord();
    int32_t rc = VorlexGetFirstTimerRecording(session, &cursor, &r);
    while (rc == VORLEX_OK) {
        out.push_back({r.id, r.channel.chNumber, r.title});
        rc = VorlexGetNextTimerRecording(session, &cursor, &r);
    }
    if (last) *last = rc;
    return out;
}

// Scales the library's limits (30 s / 15 s / 3 s) for one test.
class TimeScale {
public:
    explicit TimeScale(const char* factor) { setenv("VORLEX_TIME_SCALE", factor, 1); }
    ~TimeScale() { unsetenv("VORLEX_TIME_SCALE"); }
};

class VorlexTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VORLEX_TIME_SCALE");
        std::string error;
        ASSERT_TRUE(engine::sim::SimReset(false, &error)) << error;
        ASSERT_TRUE(engine::sim::SimAddChannel(1, "Erstes", "one")) ;
        ASSERT_TRUE(engine::sim::SimAddChannel(2, "Zweites", "two"));
        ASSERT_TRUE(engine::sim::SimAddChannel(3, "Drittes", "three"));
    }
    void Fault(const char* name, const char* value) {
        std::string error;
        ASSERT_TRUE(engine::sim::SimSetFault(name, value, &error)) << error;
    }

    velktest::TempRoot root_;
};

}  // namespace vtest
