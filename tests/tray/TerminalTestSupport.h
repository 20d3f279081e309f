#pragma once
// velkforPC's own program run as a user runs it, and an empty installation with the service
// simulator, for the suites that drive the terminal commands from outside.
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>

#include <chrono>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "tray/InstanceSocket.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/support/TempRoot.h"
#include "tests/tray/TrayTestSupport.h"
#include "tools/velk-service-sim/ServiceSim.h"

namespace {

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// The program as a user runs it: English texts, no display, standard input as given; runAs
// (a command such as setpriv with its options) starts it as another user.
inline ProgramRun velkforPC(const std::vector<std::string>& args, const std::string& input = "",
                     const std::vector<std::string>& runAs = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    env.insert("LANG", "C.UTF-8");
    p.setProcessEnvironment(env);
    std::vector<std::string> line = runAs;
    line.push_back(velktest::binaryDir() + "/tray/velkforPC");
    line.insert(line.end(), args.begin(), args.end());
    QStringList list;
    for (size_t i = 1; i < line.size(); ++i) list << QString::fromStdString(line[i]);
    p.start(QString::fromStdString(line[0]), list);
    ProgramRun r;
    if (!p.waitForStarted(10000)) return r;
    p.write(input.data(), static_cast<qint64>(input.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline int countLines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The line of the channel table that starts with the service channel's id.
inline std::string tableLine(const std::string& table, const std::string& id) {
    std::stringstream ss(table);
    for (std::string line; std::getline(ss, line);)
        if (line.compare(0, id.size() + 1, id + " ") == 0) return line;
    return "<no line for " + id + ">";
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An empty installation with the service simulator: only the service's address is set, as an
// installation for another service host would set it.
class EmptyInstallation {
public:
    // channels: the service's channel list (no jobs then); empty: the standard one with jobs.
    explicit EmptyInstallation(const std::vector<velksim::Channel>& channels = {}) {
        velktest::ClearProxyEnvironment();
        velksim::Scenario scenario;
        scenario.targets = {{"www.velk.de", "de"}, {"www.velk.fr", "fr"}};
        velksim::Account& account = scenario.addAccount(login, password);
        account.device.id = "17";
        account.device.name = "Recorder";
        if (!channels.empty()) {
            account.channels = channels;
            start(scenario);
            return;
        }
        const auto channel = [&](const char* id, const char* name, const char* category) {
            account.channels.push_back({id, name, "de", "de", category});
        };
        channel("11", "Alpha TV", "public");
        channel("12", "Beta", "public");
        channel("13", "Gamma", "public");
        channel("14", "Omega", "private");
        channel("15", "Hidden", "unused");
        const auto job = [&](const char* uid, const char* ch, time_t start, const char* title) {
            velksim::Job j;
            j.uid = uid;
            j.channelId = ch;
            j.start = start;
            j.end = start + 3600;
            j.title = title;
            account.jobs.push_back(j);
        };
        job("501", "11", day, "Morning news");
        job("502", "12", day + 7200, "Film");
        job("503", "14", day + 14400, "Concert");
        start(scenario);
    }
    ~EmptyInstallation() { service.stop(); }
    void start(const velksim::Scenario& scenario) {
        service.setScenario(scenario);
        service.start();
        velktest::SetInstallSetting("serviceHost", service.hostPort());
        velktest::SetInstallSetting("serviceScheme", "http");
    }
    void AddJob(const char* uid, const char* channel, time_t start, const char* title) {
        velksim::Job j;
        j.uid = uid;
        j.channelId = channel;
        j.start = start;
        j.end = start + 1800;
        j.title = title;
        service.addJob(login, j);
    }

    std::string Hive() const { return readFile(VelkMachineHiveFile()); }
    // The account as --set-account saves it, without asking the service.
    void WriteAccount() { traytest::WriteAccountValues(login, password, service.hostPort()); }
    std::string ChannelDb() const { return readFile(root.file("var/lib/velkforPC/seChannelDB.xml")); }

    const time_t now = std::time(nullptr);
    const time_t day = (now / 3600 + 26) * 3600;  // whole hours a day ahead, within VDR's reach
    velktest::TempRoot root;
    velktest::ScopedNetTable net{velktest::ScopedNetTable::Lan()};
    velksim::ServiceSim service;
    const std::string login = "anna";
    const std::string password = "geheim";
};

// A `velkforPC --headless` of the installation, ended by SIGTERM as systemd ends it.
class RunningService {
public:
    RunningService() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "JOURNAL_STREAM", "LC_ALL", "LANGUAGE"}) env.remove(name);
        env.insert("LANG", "C.UTF-8");
        program_.setProcessEnvironment(env);
        program_.start(QString::fromStdString(velktest::binaryDir() + "/tray/velkforPC"), {"--headless"});
    }
    ~RunningService() {
        program_.terminate();
        if (!program_.waitForFinished(30000)) program_.kill();
    }
    // Until it listens on its socket.
    bool Ready() {
        struct stat st {};
        return velktest::waitFor([&] { return ::stat(VelkInstanceSocketPath().c_str(), &st) == 0 && S_ISSOCK(st.st_mode); },
                                 std::chrono::seconds(30));
    }
    QProcess program_;
};

}  // namespace
