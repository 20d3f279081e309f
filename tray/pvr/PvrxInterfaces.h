#pragma once
// What the job processor needs from the program around it: the application state it reads
// and writes, the channel-assignment question and the disk-full notice. The tray program
// fills these with its Qt dialog and message box; a headless run uses the answers below.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "sync/StoreReaders.h"
#include "tray/pvr/PvrxRunSummary.h"

// Dialog results, numbered as the dialog's buttons.
constexpr int kPvrxIdOk = 1;
constexpr int kPvrxIdCancel = 2;

// The application flags the processor shares with the tray menu. The menu and the
// processor use them on the main thread; diskFullNoticeShown is also cleared by the notice's
// own thread, hence atomics.
struct PvrxAppState {
    uint32_t session = 0;                          // Vorlex session opened at start-up
    std::atomic<bool> channelDialogOpen{false};    // a channel-assignment dialog is running
    std::atomic<bool> diskFullNoticeShown{false};  // the disk-full notice is on screen

    PvrxAppState() = default;
    ~PvrxAppState();  // waits for a notice thread that is still running
    PvrxAppState(const PvrxAppState&) = delete;
    PvrxAppState& operator=(const PvrxAppState&) = delete;

    // The thread that shows the disk-full notice (see PvrxProcessor.h).
    std::mutex noticeMutex;
    std::thread noticeThread;
};

// What the channel question is about: the service channel and the job that made it come up.
struct PvrxChannelQuestion {
    VELKChannel serviceChannel{};
    std::string title;  // the job's programme (ISO-8859-1, as the job store holds it); empty without a job
    time_t start = 0;   // the programme's start (local time); 0 without a job
};

// The channel-assignment question (a modal dialog in the tray program). The processor asks
// at most once per service channel and run.
class IPvrxChannelAssigner {
public:
    virtual ~IPvrxChannelAssigner() = default;
    // Runs on the processor's thread and blocks until answered. Asks which PVR channel carries
    // the service channel; on OK the implementation stores the choice itself
    // (PvrxChannelDbAssign with `session`). Returns kPvrxIdOk when the user confirmed,
    // kPvrxIdCancel when the user cancelled or closed it, or it timed out (15 minutes).
    // The processor sets state.channelDialogOpen around the call.
    virtual int AskForChannel(uint32_t session, const PvrxChannelQuestion& question) = 0;
    // The question without a job.
    int AskForChannel(uint32_t session, const VELKChannel& serviceChannel) {
        PvrxChannelQuestion question;
        question.serviceChannel = serviceChannel;
        return AskForChannel(session, question);
    }
};

// The disk-full notice (string 4077 in a message box with the stop icon).
class IPvrxDiskFullNotice {
public:
    virtual ~IPvrxDiskFullNotice() = default;
    // Runs on a worker thread of its own, never on the processor's thread, and returns when
    // the user has closed the notice. A GUI implementation hands the box to its GUI thread and
    // waits for it there.
    virtual void ShowDiskFullNotice() = 0;
};

// Headless: nobody to ask; the channel stays unassigned (logged).
class PvrxHeadlessChannelAssigner final : public IPvrxChannelAssigner {
public:
    using IPvrxChannelAssigner::AskForChannel;
    int AskForChannel(uint32_t session, const PvrxChannelQuestion& question) override;
};

// Headless: the notice becomes a log line.
class PvrxHeadlessDiskFullNotice final : public IPvrxDiskFullNotice {
public:
    void ShowDiskFullNotice() override;
};

struct PvrxRunCache;
class IPvrxOutcomeSink;
class PvrxPlan;

// Everything one processor run is given. The pointers are not owned; null interfaces act
// as the headless ones.
struct PvrxContext {
    PvrxAppState* state = nullptr;
    IPvrxChannelAssigner* channelAssigner = nullptr;
    IPvrxDiskFullNotice* diskFullNotice = nullptr;
    // Set by a run once it started the disk-full notice; PvrxProcessJobs clears it.
    bool diskFullNoticeThisRun = false;
    // What the run did; PvrxProcessJobs resets and fills it.
    PvrxRunSummary summary;
    // The run's databases and time conversions; PvrxProcessJobs sets it for its duration.
    PvrxRunCache* cache = nullptr;
    // Told what became of each job (PvrxOutcome.h); the run keeps them in its outcome store
    // whether or not one is given.
    IPvrxOutcomeSink* outcomes = nullptr;
    // Given: the run only plans. PVR writes become the plan's intentions, and no store,
    // record-database entry or setting is written (PvrxPlan.h).
    PvrxPlan* plan = nullptr;
};
