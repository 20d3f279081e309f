#pragma once
// A real VDR for tests and benchmarks: Debian's vdr as our own child (not a daemon) on a free
// loopback port, with a configuration, cache and video folder of its own below a temporary
// folder. Its satip plugin gets one static loopback server, so the plugin never runs its
// network discovery, and a tuner device exists for timers to record on.
//
// Each object is independent, so ctest may run many at once. The destructor kills and reaps
// the child and removes the folder.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velktest {

class VdrServer {
public:
    // channels.conf used unless the test gives its own: numbers 1-3 TV, 4 radio, 5 TV, 6 data.
    static const char* defaultChannels();

    // folder empty: a new temporary folder that the object removes again.
    explicit VdrServer(std::string channelsConf = defaultChannels());
    ~VdrServer();
    VdrServer(const VdrServer&) = delete;
    VdrServer& operator=(const VdrServer&) = delete;

    // True when vdr and the satip plugin are installed; otherwise why holds the reason.
    static bool available(std::string* why = nullptr);

    // Starts VDR and waits (bounded) until it listens on its port and has sent its greeting.
    // A port taken by someone else between choosing and binding is retried with another port.
    bool start(std::string* error = nullptr,
               std::chrono::milliseconds bound = std::chrono::seconds(30));
    // SIGTERM and a bounded wait, so VDR saves timers.conf; SIGKILL when it does not end.
    // graceful false: SIGKILL at once (VDR keeps its configuration only as last saved).
    bool stop(bool graceful = true);
    // Graceful stop and start on the same folders; the port stays the same when it can.
    bool restart(std::string* error = nullptr);
    bool running() const { return pid_ > 0; }

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& folder() const { return folder_; }
    std::string configDir() const { return folder_ + "/conf"; }
    std::string videoDir() const { return folder_ + "/video"; }
    std::string logFile() const { return folder_ + "/vdr.log"; }
    // Tail of VDR's stdout/stderr, for failure messages.
    std::string logTail(size_t bytes = 2000) const;

    // Puts a finished recording into the video folder the way VDR writes one (info, index,
    // one .ts file). VDR reads the folder at start-up; when it runs, send UPDR afterwards.
    // start is local time "YYYY-MM-DD HH:MM". Returns the recording's folder.
    std::string addRecording(const std::string& title, const std::string& start, int minutes,
                             const std::string& channelId = "S19.2E-1-1089-12003",
                             const std::string& description = "");

    // VDR's timers.conf as saved so far. VDR writes it from its main loop a moment after a
    // change, not when it ends: a test that restarts VDR waits for the file first.
    std::string timersConf() const;

    // Extra setup.conf lines (written at the next start).
    void setSetup(const std::string& name, const std::string& value);

private:
    bool writeConfig(std::string* error);
    bool spawn(uint16_t port, std::string* error);
    bool waitReady(std::chrono::steady_clock::time_point deadline, std::string* error,
                   bool* portTaken);
    bool reap(std::chrono::milliseconds bound);

    std::string channels_;
    std::vector<std::pair<std::string, std::string>> setup_;
    std::string folder_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// A loopback port that was free a moment ago (bind to port 0, read it back, close).
uint16_t freeLoopbackPort();

}  // namespace velktest
