#pragma once
// A whole installation for end-to-end runs of the job processor: the service simulator on a
// loopback port with one account, the simulated recorder of the installation behind a real
// Vorlex session, the account settings in the machine hive, a clock the test sets (the
// recorder's rules use the same "now"), and the channel question and disk-full notice as
// fakes the test controls.
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "tests/pvr/PvrxTestSupport.h"
#include "tests/support/FakeNet.h"
#include "tools/velk-service-sim/ServiceSim.h"
#include "tray/pvr/PvrxInterfaces.h"

namespace pvrxtest {

// The channel question: answers as told, assigning `assignTo` on OK.
class FakeAssigner : public IPvrxChannelAssigner {
public:
    enum class Answer { Ok, Cancel, TimeOut };
    Answer answer = Answer::Cancel;
    int assignTo = 0;  // PVR channel number chosen on OK
    PvrxAppState* state = nullptr;
    int asked = 0;
    std::vector<std::string> askedFor;  // service channel ids
    std::vector<PvrxChannelQuestion> questions;
    bool flagWasSet = true;             // channelDialogOpen during every question

    using IPvrxChannelAssigner::AskForChannel;
    int AskForChannel(uint32_t session, const PvrxChannelQuestion& question) override;
};

// The disk-full notice: counts, and when `hold` is set stays "on screen" until Release().
class FakeNotice : public IPvrxDiskFullNotice {
public:
    std::atomic<int> shown{0};
    bool hold = false;

    void ShowDiskFullNotice() override;
    void Release();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
};

struct PvrTimer {
    std::string key;
    int channel = 0;  // PVR channel number
    std::string start, end;  // "YYYY-MM-DD HH:MM" local
    std::string title;
};

class World {
public:
    explicit World(time_t now);
    ~World();

    Installation inst;
    velktest::ScopedNetTable net{velktest::ScopedNetTable::Lan()};
    velksim::ServiceSim service;
    PvrxAppState state;
    FakeAssigner assigner;
    FakeNotice notice;
    PvrxContext context;
    const std::string login = "anna";

    // Service side, before Start().
    void AddServiceChannel(const std::string& id, const std::string& sname,
                           const std::string& country = "de", const std::string& category = "public");
    void AddJob(const std::string& uid, const std::string& channelId, time_t start, time_t end,
                const std::string& title, const std::string& action = "rec");
    // Starts the simulator, writes the account settings and opens the Vorlex session.
    void Start();

    // Recorder side.
    void AddPvrChannel(int number, const std::string& name);
    std::string AddLocalTimer(int channel, time_t start, time_t end, const std::string& title);
    void SetEngineFault(const std::string& name, const std::string& value);
    void SetEngineRule(const std::string& name, const std::string& value);
    std::vector<PvrTimer> Timers() const;
    // The recorder forgets every timer (a restart that lost what it had not saved).
    void LoseTimers();
    // "Ch HH:MM-HH:MM Title" of every timer, in the recorder's order.
    std::vector<std::string> TimerLines() const;

    // Settings and channel database.
    void Assign(const std::string& serviceId, int pvrChannel);
    void SetRolls(int pre, int post);
    void SetRemoteWins(bool remote);
    void SetClock(time_t now);

    int Sync();     // the tray's "Sync now" run
    int Process();  // PvrxProcessJobs
    int SyncAndProcess();

    time_t now0;
};

// "YYYY-MM-DD HH:MM" of a local time.
std::string LocalText(time_t t);

// `velkforPC --sync-now` run as a program in the installation below `root`.
struct SyncNowOutcome {
    int status = -1;  // exit status; -1 when it did not exit
    std::string out, err;
};
SyncNowOutcome RunSyncNow(const velktest::TempRoot& root);
// `velkforPC ARGS...` the same way (English texts).
SyncNowOutcome RunVelkforPC(const velktest::TempRoot& root, const std::vector<std::string>& args);

}  // namespace pvrxtest
