#pragma once
// What the PVR run benchmarks share: the service with the jobs, one sync into the stores, the
// channel database that maps service channel N to PVR channel N, and a network that is up.
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/Net.h"
#include "pvrapi/Vorlex.h"
#include "sync/Connectivity.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/SyncRun.h"
#include "tools/velk-service-sim/ServiceSim.h"
#include "tray/pvr/PvrxChannelDB.h"
#include "tray/pvr/PvrxInterfaces.h"

namespace pvrbench {

constexpr const char* kLogin = "bench";
constexpr const char* kPassword = "bench-pw";
constexpr long kSlot = 600;  // one job or timer every ten minutes, five minutes long

// Job i starts at base + 2 i slots, timer i of the recorder at base + (2 i + 1) slots.
inline time_t BaseTime() { return (std::time(nullptr) / 3600 + 2) * 3600; }

// The service with `jobs` jobs on `channels` channels, the account in the settings and one sync
// into the stores of the current installation; false with a message on failure.
inline bool PrepareService(int jobs, int channels, time_t base, velksim::ServiceSim& service,
                           std::string& why) {
    velksim::Scenario scenario;
    velksim::Account& account = scenario.addAccount(kLogin, kPassword);
    for (int c = 1; c <= channels; ++c)
        account.channels.push_back({std::to_string(c), "Channel " + std::to_string(c), "de", "de", "bench"});
    for (int i = 0; i < jobs; ++i) {
        velksim::Job job;
        job.uid = std::to_string(500000 + i);
        job.channelId = std::to_string(1 + i % channels);
        job.start = base + 2L * i * kSlot;
        job.end = job.start + kSlot / 2;
        job.title = "Job " + std::to_string(i);
        account.jobs.push_back(job);
    }
    service.setScenario(scenario);
    if (!service.start()) return why = "service simulator did not start", false;

    QRTRegKey key;
    key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
    key.setValue("login", std::string(kLogin));
    key.setValue("hash", velksim::accessHash(kLogin, kPassword));
    key.setValue("deviceID", std::string("17"));
    key.close();
    QRTRegKey schedule;
    schedule.create(HKEY_LOCAL_MACHINE, kVelkScheduleKey);
    QRTRegKey install;
    install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    install.setValue("serviceHost", service.hostPort());
    install.close();
    const int sync = GuidexNow(7, 1, nullptr);
    if (sync != 0) return why = "sync failed: " + std::to_string(sync), false;
    return true;
}

// Service channel N on PVR channel N + offset, for N up to channels.
inline bool AssignChannels(int channels, std::string& why, int offset = 0) {
    for (int c = 1; c <= channels; ++c) {
        VorlexChannel pvr{};
        pvr.version = VORLEX_VERSION_CHANNEL;
        pvr.chNumber = pvr.displayNumber = static_cast<uint16_t>(c + offset);
        VELKChannel svc{};
        std::snprintf(svc.id, sizeof svc.id, "%d", c);
        std::snprintf(svc.sname, sizeof svc.sname, "Channel %d", c);
        std::snprintf(svc.country, sizeof svc.country, "de");
        std::snprintf(svc.category, sizeof svc.category, "bench");
        if (PvrxChannelDbAdd(pvr, svc) != 0) return why = "channel database", false;
    }
    return true;
}

// A network that is up (loopback and one interface with the default route) while it lives.
class UpNetwork {
public:
    UpNetwork() {
        QRTSetNetSnapshotSource([](velk::NetSnapshot* out) {
            velk::NetInterface lo, eth;
            lo.index = 1, lo.name = "lo", lo.type = 772, lo.up = lo.running = lo.loopback = true;
            eth.index = 2, eth.name = "eth0", eth.type = 1, eth.up = eth.running = true;
            out->interfaces = {lo, eth};
            out->defaultRouteInterfaces = {2};
            return true;
        });
    }
    ~UpNetwork() { QRTSetNetSnapshotSource(nullptr); }
};

// One processor run as a headless program makes it: the log as the tray program's, a Vorlex
// session and the headless answers; the session closes with it.
class HeadlessRun {
public:
    HeadlessRun() : logger_((QRTGetAllUserDataPath() + "/velkforPC/velkforPC.log").c_str()) {
        logger_.SetLoggingEnabled(1);
        context.state = &app_;
        context.channelAssigner = &assigner_;
        context.diskFullNotice = &notice_;
        open_ = VorlexOpen(&app_.session) == 0;
    }
    ~HeadlessRun() { Close(); }
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    bool open() const { return open_; }
    void Close() {
        if (open_) VorlexClose(app_.session);
        open_ = false;
    }

    PvrxContext context;

private:
    CGuidexLogger logger_;
    PvrxAppState app_;
    PvrxHeadlessChannelAssigner assigner_;
    PvrxHeadlessDiskFullNotice notice_;
    bool open_ = false;
};

}  // namespace pvrbench
