/*
 * Runs the program's sync and its PVR processing against a simulated service and a simulated PVR
 * engine, inside a temporary installation. A World is built first, then filled with channels and
 * jobs; Start() brings up the service, writes the settings the sync needs and opens the PVR
 * session. Sync() then fetches, Process() turns jobs into timers, and Timers() reads these back
 * from the engine's state. Fakes stand in for the channel dialog and the disk-full box, and two
 * functions start the real binary instead. Failures of the simulators are reported as test
 * failures.
 */
#include "tests/pvr/PvrxWorld.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/sim/SimControl.h"
#include "engine/sim/SimState.h"
#include "pvrapi/Vorlex.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/StoreReaders.h"
#include "sync/SyncRun.h"
#include "tray/pvr/PvrxChannelDB.h"
#include "tray/pvr/PvrxProcessor.h"
#include "tray/pvr/PvrxSettings.h"

namespace pvrxtest {

namespace {

// The engine simulator takes times as local wall-clock text. Its clock and its timers both go
// through here, so they stay in the same zone.
std::string simDate(time_t t) {
    char buf[32];
    struct tm tm;
    ::localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

std::string dateText(const engine::DateValue& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour, d.minute);
    return buf;
}

// Reports without stopping the test, which also lets it be used in the constructor and in
// functions that return a value, where an ASSERT_ macro does not compile.
void check(bool ok, const std::string& error, const char* what) {
    if (!ok) ADD_FAILURE() << what << ": " << error;
}

}  // namespace

// Gives the same form as dateText() above, for example "2027-01-04 20:15", so a time_t can be
// compared with the start and end of a PvrTimer.
std::string LocalText(time_t t) {
    char buf[32];
    struct tm tm;
    ::localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

namespace {
// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

SyncNowOutcome RunSyncNow(const velktest::TempRoot& root) {
    const std::string program = velktest::binaryDir() + "/tray/velkforPC";
    const std::string errFile = root.file("sync-now.err");
    const std::string outFile = root.file("sync-now.out");
    const std::string command =
        "'" + program + "' --sync-now >'" + outFile + "' 2>'" + errFile + "' </dev/null";
    SyncNowOutcome run;
    const int raw = std::system(command.c_str());
    // system() returns a wait status, not the exit code, so it has to be unpacked. -1 stands for a
    // run that yielded no exit code.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = readAll(errFile);
    run.out = readAll(outFile);
    return run;
}

SyncNowOutcome RunVelkforPC(const velktest::TempRoot& root, const std::vector<std::string>& args) {
    // LC_ALL and LANGUAGE would outrank LANG, so they are emptied for this command; the messages
    // then do not depend on the machine's language.
    std::string command = "LANG=C.UTF-8 LC_ALL= LANGUAGE= '" + velktest::binaryDir() + "/tray/velkforPC'";
    // Single quotes keep blanks and dollar signs from the shell, but an argument must not contain
    // a single quote itself.
    for (const std::string& a : args) command += " '" + a + "'";
    const std::string errFile = root.file("command.err");
    const std::string outFile = root.file("command.out");
    command += " >'" + outFile + "' 2>'" + errFile + "' </dev/null";
    SyncNowOutcome run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = readAll(errFile);
    run.out = readAll(outFile);
    return run;
}

// Notes the question before looking at the answer, so cancelled questions are counted too.
// flagWasSet is only ever cleared here: one call without channelDialogOpen is enough to leave it
// false.
int FakeAssigner::AskForChannel(uint32_t session, const PvrxChannelQuestion& question) {
    const VELKChannel& serviceChannel = question.serviceChannel;
    questions.push_back(question);
    ++asked;
    askedFor.emplace_back(serviceChannel.id);
    if (state && !state->channelDialogOpen) flagWasSet = false;
    if (answer != Answer::Ok) return kPvrxIdCancel;
    // As the dialog does: the chosen PVR channel from the PVR's list, then assign.
    VorlexChannel chosen;
    std::memset(&chosen, 0, sizeof chosen);
    chosen.version = VORLEX_VERSION_CHANNEL;
    int32_t cursor = 0;
    for (int32_t rc = VorlexGetFirstChannel(session, &cursor, &chosen); rc == 0;
         rc = VorlexGetNextChannel(session, &cursor, &chosen))
        if (chosen.chNumber == assignTo) {
            PvrxChannelDbAssign(session, chosen, serviceChannel);
            break;
        }
    // Ok is also returned when the PVR has no channel numbered assignTo; the loop then runs out
    // and nothing is assigned.
    return kPvrxIdOk;
}

// Counts first and blocks afterwards, so a test can see the notice while it is still up. With hold
// set it stays until Release(); the 30 seconds keep a forgotten Release() from hanging the run.
// Because released_ is checked under the lock, a Release() that comes before the wait is not lost.
void FakeNotice::ShowDiskFullNotice() {
    ++shown;
    if (!hold) return;
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
}

void FakeNotice::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
}

// The installation's clock, the service's scenario and the engine all start at the same now. The
// context keeps the addresses of this object's members, so a World has to stay where it was built.
World::World(time_t now) : inst(now), now0(now) {
    velksim::Scenario scenario;
    scenario.now = now;
    velksim::Account& account = scenario.addAccount(login, "geheim");
    account.device.id = "17";
    account.device.name = "Test box";
    service.setScenario(scenario);

    std::string error;
    check(engine::sim::SimReset(false, &error), error, "SimReset");
    SetEngineRule("now", simDate(now));
    assigner.state = &state;
    context.state = &state;
    context.channelAssigner = &assigner;
    context.diskFullNotice = &notice;
}

World::~World() {
    // Has to come before the join, which would otherwise sit out the 30 seconds of a held notice.
    // The thread is joined before the session is closed and the service stopped, and since
    // noticeMutex is held meanwhile, it must be able to finish without that lock.
    notice.Release();
    {
        std::lock_guard<std::mutex> lock(state.noticeMutex);
        if (state.noticeThread.joinable()) state.noticeThread.join();
    }
    if (state.session) VorlexClose(state.session);
    service.stop();
}

void World::AddServiceChannel(const std::string& id, const std::string& sname, const std::string& country,
                              const std::string& category) {
    service.edit([&](velksim::Scenario& s) {
        velksim::Channel c;
        c.id = id;
        c.sname = sname;
        c.isocode = country;
        c.country = country;
        c.category = category;
        s.account(login)->channels.push_back(c);
    });
}

void World::AddJob(const std::string& uid, const std::string& channelId, time_t start, time_t end,
                   const std::string& title, const std::string& action) {
    velksim::Job job;
    job.uid = uid;
    job.action = action;
    job.channelId = channelId;
    job.start = start;
    job.end = end;
    job.title = title;
    job.description = "About " + title;
    // Before Start() the job is written into the scenario; once the service runs it is handed to
    // the service itself.
    if (service.running())
        service.addJob(login, job);
    else
        service.edit([&](velksim::Scenario& s) { s.account(login)->jobs.push_back(job); });
}

// An ASSERT_ that fails here leaves this function but not the test that called it.
void World::Start() {
    ASSERT_TRUE(service.start());
    QRTRegKey key;
    key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
    ASSERT_TRUE(key.isOpen());
    key.setValue("login", login);
    // Password and device number must agree with the account set up in the constructor, "geheim"
    // and "17"; change them in both places.
    key.setValue("hash", velksim::accessHash(login, "geheim"));
    key.setValue("deviceID", std::string("17"));
    key.setValue("LoggingEnabled", uint32_t{1});
    key.close();
    QRTRegKey schedule;
    schedule.create(HKEY_LOCAL_MACHINE, kVelkScheduleKey);
    QRTRegKey install;
    install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    // Written after service.start(), from the address the running service reports.
    install.setValue("serviceHost", service.hostPort());
    ASSERT_EQ(VorlexOpen(&state.session), 0);
}

void World::AddPvrChannel(int number, const std::string& name) {
    std::string error;
    check(engine::sim::SimAddChannel(number, name, "", 1, &error), error, "SimAddChannel");
}

std::string World::AddLocalTimer(int channel, time_t start, time_t end, const std::string& title) {
    std::string key, error;
    check(engine::sim::SimAddTimer(channel, simDate(start), simDate(end), title, &key, 2, "", &error), error,
          "SimAddTimer");
    return key;
}

void World::SetEngineFault(const std::string& name, const std::string& value) {
    std::string error;
    check(engine::sim::SimSetFault(name, value, &error), error, "SimSetFault");
}

void World::SetEngineRule(const std::string& name, const std::string& value) {
    std::string error;
    check(engine::sim::SimSetRule(name, value, &error), error, "SimSetRule");
}

// Empties the engine's list alone, as if the timers had vanished on the PVR; the program's own
// records are left as they are.
void World::LoseTimers() {
    std::string error;
    check(engine::sim::UpdateSimState(
              [](engine::sim::SimState& s) {
                  s.reservations.clear();
                  return true;
              },
              &error),
          error, "UpdateSimState");
}

std::vector<PvrTimer> World::Timers() const {
    engine::sim::SimState s;
    std::string error;
    check(engine::sim::LoadSimState(&s, &error), error, "LoadSimState");
    std::vector<PvrTimer> out;
    for (const auto& r : s.reservations) {
        PvrTimer t;
        t.key = r.key;
        // Whole-number division drops the lower five digits: 300101 gives channel 3.
        t.channel = r.channelId / 100000;
        t.start = dateText(r.start);
        t.end = dateText(r.end);
        t.title = r.title;
        out.push_back(t);
    }
    return out;
}

// The date and the blank take 11 characters, so substr(11) leaves the time, and a line reads "3
// 20:15-21:00 News". Timers on different days look alike here.
std::vector<std::string> World::TimerLines() const {
    std::vector<std::string> lines;
    for (const PvrTimer& t : Timers())
        lines.push_back(std::to_string(t.channel) + " " + t.start.substr(11) + "-" + t.end.substr(11) + " " + t.title);
    return lines;
}

void World::Assign(const std::string& serviceId, int pvrChannel) {
    VorlexChannel pvr;
    std::memset(&pvr, 0, sizeof pvr);
    pvr.version = VORLEX_VERSION_CHANNEL;
    pvr.chNumber = static_cast<uint16_t>(pvrChannel);
    pvr.displayNumber = static_cast<uint16_t>(pvrChannel);
    VELKChannel service;
    std::memset(&service, 0, sizeof service);
    // The local variable named service hides the member, hence this->. The scenario is kept in s
    // because c points into it.
    const velksim::Scenario s = this->service.scenario();
    const velksim::Channel* c = s.account(login)->channelById(serviceId);
    ASSERT_NE(c, nullptr) << serviceId;
    // One byte less than the field is copied, so the zero from memset() stays as the terminator
    // and longer text is cut.
    std::strncpy(service.id, c->id.c_str(), sizeof service.id - 1);
    std::strncpy(service.sname, c->sname.c_str(), sizeof service.sname - 1);
    std::strncpy(service.country, c->country.c_str(), sizeof service.country - 1);
    std::strncpy(service.category, c->category.c_str(), sizeof service.category - 1);
    ASSERT_EQ(PvrxChannelDbAdd(pvr, service), 0);
}

// The defaults are created first because the key is opened, not created, below. The rolls should
// not be negative: the cast would turn -1 into 4294967295.
void World::SetRolls(int pre, int post) {
    PvrxCreateDefaultSettings();
    QRTRegKey key;
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey, true));
    key.setValue(kPvrxTimingPre, static_cast<uint32_t>(pre));
    key.setValue(kPvrxTimingPost, static_cast<uint32_t>(post));
}

void World::SetRemoteWins(bool remote) {
    PvrxCreateDefaultSettings();
    QRTRegKey key;
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey, true));
    // The two values run in opposite directions, 1 and 0 for remote, 0 and 1 otherwise, and have
    // to be changed together.
    key.setValue(kPvrxPrioIsRemote, uint32_t{remote ? 1u : 0u});
    key.setValue(kPvrxPriorityIdx, uint32_t{remote ? 0u : 1u});
}

// Moves the program's clock and the engine's together; the scenario's time and now0 stay at the
// start.
void World::SetClock(time_t now) {
    inst.clock().Set(now);
    SetEngineRule("now", simDate(now));
}

int World::Sync() { return GuidexNow(GuidexCheckSyncFilePaths() ? 6 : 7, 1, nullptr); }

int World::Process() { return PvrxProcessJobs(context); }

// A failed sync ends here, so no jobs are processed after it. The caller gets one number and
// cannot tell from it which of the two steps it came from.
int World::SyncAndProcess() {
    const int rc = Sync();
    if (rc != 0) return rc;
    return Process();
}

}  // namespace pvrxtest
