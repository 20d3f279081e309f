/*
 * Runs a real vdr process as a child of the test and drives it through its command line, signals,
 * configuration files and SVDRP port. start() writes the configuration, picks a loopback port,
 * forks the child and polls until that very child listens there and greets. pid_ is the shared
 * state: a positive value means a child that has still to be reaped, and both waitReady() and
 * reap() set it back to -1. port_ and the temporary folder outlive a stop, which is what lets
 * restart() carry on with the same port, timers and recordings.
 */
#include "tests/support/VdrServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velktest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* kVdr = "/usr/bin/vdr";
const char* kPluginDir = "/usr/lib/vdr/plugins";
// One static SAT>IP server on loopback: the plugin gets its device without any discovery.
const char* kSatip = "satip -d 1 -s 127.0.0.1:8554|DVBS2-1|FakeSat";

// Callers that pass null do not want the reason, so each failure path can report without testing
// the pointer itself.
void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// The flush comes before the stream is tested because buffered text may fail only when it reaches
// the disk. A file that could not be opened gives false as well.
bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// A file that is missing or cannot be opened reads as an empty string, so callers cannot tell it
// from an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Inodes of the listening TCP sockets on the loopback or any address with this port.
std::vector<unsigned long> listeningInodes(uint16_t port) {
    std::vector<unsigned long> inodes;
    // A socket bound through IPv6 is listed only in the tcp6 table, even when it also accepts IPv4
    // connections, so both tables are read.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream s(line);
            // The inode is the tenth field of a row. The two queue sizes are joined by a colon and
            // so are the timer's two values, so each pair is read as one word. A row with fewer
            // fields is skipped.
            std::string slot, local, remote, state, queues, timer, retr, uid, tmo;
            unsigned long inode = 0;
            if (!(s >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> tmo >>
                  inode))
                continue;
            // The port follows the last colon in hexadecimal, and state 0A is a listening socket.
            // For port 6419 the row has a local address such as 0100007F:1913, and 0x1913 is 6419.
            auto colon = local.rfind(':');
            if (colon == std::string::npos || state != "0A") continue;
            if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
                inodes.push_back(inode);
        }
    }
    return inodes;
}

// True when one of pid's descriptors is a listening socket on port: the greeting then comes
// from our VDR and not from another test's.
bool ownsListeningPort(pid_t pid, uint16_t port) {
    auto inodes = listeningInodes(port);
    if (inodes.empty()) return false;
    // Each entry of this folder is a link, and that of a socket reads like socket:[12345], where
    // the number is the inode listed in the tables above. If the process is gone, the folder
    // cannot be opened and the answer is false.
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[128];
        std::string link = dir + "/" + e->d_name;
        // readlink adds no terminator, so one byte of the buffer is kept back for it. The entries
        // "." and ".." are not links, fail here and are skipped.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) != 1) continue;
        for (auto i : inodes)
            if (i == inode) found = true;
        if (found) break;
    }
    closedir(d);
    return found;
}

// Reads one line ending in '\n' within the bound.
bool readGreeting(uint16_t port, Clock::time_point deadline, std::string* line) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string got;
        while (got.find('\n') == std::string::npos) {
            // The time left is worked out anew in each round, so a peer that sends a few bytes at
            // a time cannot stretch the wait past the deadline.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[512];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        // Text after the first newline is dropped, and a carriage return before it stays in the
        // line. Without a complete line the result is false and *line is left untouched.
        if (got.find('\n') != std::string::npos) {
            *line = got.substr(0, got.find('\n'));
            ok = true;
            // Saying QUIT lets VDR end the session on its side instead of finding the connection
            // cut. MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the
            // test program.
            const char quit[] = "QUIT\r\n";
            send(fd, quit, sizeof quit - 1, MSG_NOSIGNAL);
        }
    }
    close(fd);
    return ok;
}

}  // namespace

// Binding to port 0 makes the kernel choose, and getsockname reads the choice back. Nothing holds
// the port after the close, so another process may take it; start() copes with that by trying
// again. The result is 0 when no port could be had.
uint16_t freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    uint16_t port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Lines that begin with a colon are group headings and get no channel number. The literal with the
// UTF-8 bytes is split before the "d" because a hexadecimal escape would otherwise swallow that
// letter as a further digit.
const char* VdrServer::defaultChannels() {
    return ":TV\n"
           "Alpha TV;Test:12187:HC34M2S0:S19.2E:27500:163=2:104=deu@3:105:0:12003:1:1089:0\n"
           "Beta TV,Beta;Test:12544:HC56M2S0:S19.2E:22000:255=2:256=deu@3:32:0:17500:1:1107:0\n"
           "Gamma HD;Test:11493:HC23M5O35P0S1:S19.2E:22000:5101=27:5102=deu@3:5104:0:10301:1:1019:0\n"
           ":Radio\n"
           "Delta Radio;Test:12265:HC34M2S0:S19.2E:27500:0:28400=deu@3:0:0:28400:1:1093:0\n"
           ":More\n"
           "Epsilon S\xc3\xbc" "d;Test:12187:HC34M2S0:S19.2E:27500:167=2:112=deu@3:0:0:12010:1:1089:0\n"
           "Zeta Data;Test:12187:HC34M2S0:S19.2E:27500:0:0:0:0:12099:1:1089:0\n";
}

// mkdtemp replaces the X characters in place, hence the writable, terminated copy. An empty TMPDIR
// counts as unset. On failure folder_ stays empty, which writeConfig() reports later, since a
// constructor has no error to return.
VdrServer::VdrServer(std::string channelsConf) : channels_(std::move(channelsConf)) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-vdr-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) folder_ = buf.data();
}

// The child is ended before the folder is removed, so that VDR does not write into it meanwhile.
// The error_code form keeps a failed removal from throwing out of the destructor.
VdrServer::~VdrServer() {
    stop(false);
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

bool VdrServer::available(std::string* why) {
    if (access(kVdr, X_OK) != 0) {
        setError(why, std::string(kVdr) + " is not installed (package vdr)");
        return false;
    }
    bool plugin = false;
    std::error_code ec;
    // The comparison is a starts-with test, so a library name with a version suffix after ".so"
    // matches too. With the error code, a missing plugin folder gives an empty loop instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(kPluginDir, ec))
        if (e.path().filename().string().rfind("libvdr-satip.so", 0) == 0) plugin = true;
    if (!plugin) {
        setError(why, std::string("no satip plugin in ") + kPluginDir + " (package vdr-plugin-satip)");
        return false;
    }
    return true;
}

// Call this before the first start: writeConfig() uses these lines only while setup.conf does not
// exist yet. They are kept in call order, and a repeated name adds another line.
void VdrServer::setSetup(const std::string& name, const std::string& value) {
    setup_.emplace_back(name, value);
}

bool VdrServer::writeConfig(std::string* error) {
    if (folder_.empty()) {
        setError(error, "no temporary folder");
        return false;
    }
    std::error_code ec;
    // The error code is not looked at here; a conf folder that could not be made shows up as a
    // failed write below.
    for (const char* sub : {"conf", "video", "cache"}) fs::create_directories(folder_ + "/" + sub, ec);
    std::string conf = configDir();
    // EmergencyExit off: with no stream from the tuner VDR would otherwise end itself during a
    // recording. No peering: it would broadcast on the network.
    std::string setup = "EmergencyExit = 0\nSVDRPPeering = 0\n";
    for (const auto& [name, value] : setup_) setup += name + " = " + value + "\n";
    // VDR rewrites setup.conf and channels.conf itself; they are written only the first time.
    bool ok = true;
    if (!fs::exists(conf + "/setup.conf")) ok = ok && writeFile(conf + "/setup.conf", setup);
    if (!fs::exists(conf + "/channels.conf")) ok = ok && writeFile(conf + "/channels.conf", channels_);
    ok = ok && writeFile(conf + "/svdrphosts.conf", "127.0.0.1\n");
    if (!fs::exists(conf + "/sources.conf"))
        ok = ok && writeFile(conf + "/sources.conf", "S19.2E  Astra 1KR/1L/1M/1N\n");
    if (!ok) setError(error, "cannot write the VDR configuration below " + folder_);
    return ok;
}

// Forks and executes VDR without waiting for it; true means only that the fork worked. A failed
// execve is noticed later by waitReady(), as a child that ended with exit code 127.
bool VdrServer::spawn(uint16_t port, std::string* error) {
    std::vector<std::string> args = {
        kVdr,
        "--config=" + configDir(),
        "--video=" + videoDir(),
        "--cachedir=" + folder_ + "/cache",
        "--resdir=/usr/share/vdr",
        "--lib=" + std::string(kPluginDir),
        "--epgfile=-",
        "--port=" + std::to_string(port),
        "--no-kbd",  // stdin is no terminal; no lirc unless asked for, no watchdog by default
        // Errors only: VDR logs each SVDRP command through syslog, which without a syslog
        // daemon (a bare container or VM) writes to the console; a serial console held VDR's
        // SVDRP thread up to 100 ms on a line.
        "--log=1",
        "--plugin=" + std::string(kSatip),
    };
    // Running as root needs no --user: VDR then stays root, which is what the temp folder's
    // owner is; as another user it runs as that user.
    std::vector<std::string> env;
    // The locale variables are left out of the copied environment because an inherited LC_ALL or
    // LC_CTYPE would override the LANG set below.
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("LANG=", 0) == 0 || v.rfind("LC_", 0) == 0) continue;
        env.push_back(v);
    }
    env.push_back("LANG=C.UTF-8");  // VDR names its character set in the greeting: UTF-8
    // These arrays point into the strings of args and env, so neither vector may change from here
    // until execve. All of it is built before the fork, because the child of a program with
    // several threads should not allocate memory.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string log = logFile();

    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        setError(error, std::string("fork: ") + std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        // Dies with the test process, even when that is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after the prctl call. If the parent was
        // gone before that, the child already has another parent, and this comparison catches it.
        if (getppid() != parent) _exit(127);
        // A process group of its own keeps a Ctrl-C at the terminal, which goes to the test's
        // group, from reaching VDR directly.
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        // Appending keeps the output of earlier runs, so after a restart the log still shows what
        // came before it.
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    pid_ = pid;
    port_ = port;
    return true;
}

bool VdrServer::waitReady(Clock::time_point deadline, std::string* error, bool* portTaken) {
    *portTaken = false;
    // Each round first looks for a child that has ended, then for the port. Reaping the child here
    // sets pid_ to -1, which turns the stop() that start() calls after a failure into a no-op.
    while (Clock::now() < deadline) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            setError(error, "vdr ended during start-up (" +
                                (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                                   : "signal " + std::to_string(WTERMSIG(status))) +
                                "): " + logTail());
            return false;
        }
        // Ownership is checked before the greeting is read, so another VDR on the same port cannot
        // pass for ours. The branch below asks for ownership a second time because our VDR may
        // have bound the port between the two looks at the tables.
        if (ownsListeningPort(pid_, port_)) {
            std::string line;
            if (readGreeting(port_, deadline, &line) && line.rfind("220 ", 0) == 0) return true;
        } else if (!listeningInodes(port_).empty() && !ownsListeningPort(pid_, port_)) {
            // Someone else bound the port between our choice and VDR's bind; VDR would run
            // without SVDRP, and the greeting there is another VDR's.
            *portTaken = true;
            setError(error, "port " + std::to_string(port_) + " taken by another process");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    setError(error, "vdr sent no SVDRP greeting on port " + std::to_string(port_) +
                        " in time: " + logTail());
    return false;
}

// Does nothing when a child is already there. All attempts share one deadline, so retries do not
// lengthen the bound. The error text of a failed attempt is not cleared when a later one succeeds,
// so it has a meaning only after false.
bool VdrServer::start(std::string* error, std::chrono::milliseconds bound) {
    if (pid_ > 0) return true;
    std::string why;
    if (!available(&why)) {
        setError(error, why);
        return false;
    }
    if (!writeConfig(error)) return false;
    auto deadline = Clock::now() + bound;
    // A port from an earlier run is tried first, which is how a restart keeps its port.
    uint16_t port = port_ ? port_ : freeLoopbackPort();
    for (int attempt = 0; attempt < 5 && Clock::now() < deadline; ++attempt) {
        if (port == 0) port = freeLoopbackPort();
        if (!spawn(port, error)) return false;
        bool taken = false;
        if (waitReady(deadline, error, &taken)) return true;
        // On a taken port or a timeout the child is still running and has to go before another is
        // spawned, since pid_ can hold only one. Only a taken port is worth another try; after
        // other failures the reason from waitReady() stands.
        stop(false);
        if (!taken) return false;
        port = freeLoopbackPort();
    }
    return false;
}

// Polls instead of blocking in waitpid, so that the bound holds. ECHILD counts as ended, because
// there is no child left to wait for. On a timeout pid_ keeps its value, which tells stop() that
// it must use SIGKILL.
bool VdrServer::reap(std::chrono::milliseconds bound) {
    auto deadline = Clock::now() + bound;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            pid_ = -1;
            return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// With graceful set, the result is true only if VDR ended within the wait after SIGTERM; a child
// that needed SIGKILL gives false although it is gone too. With nothing running the result is
// true, so restart() also works on a stopped server.
bool VdrServer::stop(bool graceful) {
    if (pid_ <= 0) return true;
    bool clean = false;
    if (graceful) {
        kill(pid_, SIGTERM);
        clean = reap(std::chrono::seconds(20));
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        reap(std::chrono::seconds(20));
    }
    // The plugin's threads are in the same process; nothing else to collect.
    return graceful ? clean : true;
}

bool VdrServer::restart(std::string* error) {
    // After a forced kill VDR may not have saved its state, so this fails without starting again.
    // The server is then down, and a later start() can bring it back.
    if (!stop(true)) {
        setError(error, "vdr did not end on SIGTERM");
        return false;
    }
    return start(error);
}

std::string VdrServer::timersConf() const { return readFile(configDir() + "/timers.conf"); }

// The cut is made by bytes, so the text may begin in the middle of a line or of a UTF-8 character.
std::string VdrServer::logTail(size_t bytes) const {
    std::string all = readFile(logFile());
    return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

std::string VdrServer::addRecording(const std::string& title, const std::string& start,
                                    int minutes, const std::string& channelId,
                                    const std::string& description) {
    std::tm tm{};
    // All five numbers must be found, otherwise an empty string is returned and nothing is
    // created.
    if (std::sscanf(start.c_str(), "%d-%d-%d %d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min) != 5)
        return {};
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d.%02d.%02d.1-0.rec", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
    // VDR's folder names: blanks as '_', nothing else special in our test titles.
    std::string name = title;
    for (auto& c : name)
        if (c == ' ') c = '_';
    std::string dir = videoDir() + "/" + name + "/" + stamp;
    std::error_code ec;
    // Missing parents are created too, so a recording can be placed before the first start has
    // made the video folder.
    fs::create_directories(dir, ec);
    if (ec) return {};
    std::ostringstream info;
    // The E line carries the start as seconds since the epoch and the length in seconds, so 90
    // minutes become 5400.
    info << "C " << channelId << "\n"
         << "E 1 " << static_cast<long long>(t) << " " << minutes * 60 << " 4E 1\n"
         << "T " << title << "\n";
    if (!description.empty()) info << "D " << description << "\n";
    info << "F 25\nP 50\nL 99\nO 0\n";
    writeFile(dir + "/info", info.str());
    // The index has 8 bytes per frame; its length gives the recording's length (25 frames/s).
    std::ofstream index(dir + "/index", std::ios::binary);
    std::string frame(8, '\0');
    // The rate of 25 must agree with the F line of the info file. A recording of 60 minutes gets
    // 60 * 60 * 25 = 90000 entries, an index of 720000 bytes.
    for (long i = 0; i < static_cast<long>(minutes) * 60 * 25; ++i) index << frame;
    writeFile(dir + "/00001.ts", "");
    return dir;
}

}  // namespace velktest
