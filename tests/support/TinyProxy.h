/*
 * Runs a small accept loop on its own thread, so that a test can point a client at port() and then
 * read what the client asked for. start() has the socket listening before the thread begins, and
 * stop() ends the thread before the socket is closed. The worker handles a connection from reading
 * the head to relaying the last byte before it accepts the next. The recorded lines are shared
 * between the threads under a mutex, and the stop flag is atomic.
 */
#pragma once
// A minimal HTTP forward proxy on 127.0.0.1 for the proxy tests: it records the request
// line a client sends (a proxied GET carries the absolute address), forwards the request in
// origin form to one fixed upstream port on loopback, whatever host the address names, and
// relays the answer. One connection at a time; each is closed after its answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velktest {

class TinyProxy {
public:
    explicit TinyProxy(int upstreamPort) : upstreamPort_(upstreamPort) {}
    ~TinyProxy() { stop(); }
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    // Binds to port 0, so the kernel picks a free port, and getsockname reads the number back for
    // port(). As listen comes before the thread, a client may connect as soon as this returns
    // true. After a failure the descriptor stays in listenFd_ until stop() closes it.
    bool start() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listenFd_, 8) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { loop(); });
        return true;
    }

    // The order matters: the thread must be gone before the descriptor is closed, or it could poll
    // a number already reused for something else. A request in progress is finished first. A
    // second call does nothing more, and as stopping_ is not reset an object serves for one start.
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
    }

    int port() const { return port_; }
    std::vector<std::string> requestLines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    void loop() {
        while (!stopping_) {
            pollfd p{listenFd_, POLLIN, 0};
            // The 50 ms timeout bounds how long an idle worker takes to notice stopping_.
            if (::poll(&p, 1, 50) <= 0) continue;
            int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    }

    // Reads byte by byte, so nothing beyond the blank line is taken from the socket. Each byte may
    // take up to 5 seconds, and a head over 65536 bytes is given up. It suits requests without a
    // body, since serve() forwards the head alone.
    static bool readHead(int fd, std::string& head) {
        char c;
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return false;
            if (::read(fd, &c, 1) != 1) return false;
            head += c;
            if (head.size() > 65536) return false;
        }
        return true;
    }

    void serve(int client) {
        std::string head;
        if (!readHead(client, head)) return;
        size_t eol = head.find("\r\n");
        std::string line = head.substr(0, eol);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the line is taken apart, so a request that is dropped below or
            // cannot be forwarded shows up in requestLines() too.
            lines_.push_back(line);
        }
        // "GET http://host:port/path HTTP/1.1" -> "GET /path HTTP/1.1"
        size_t sp1 = line.find(' ');
        size_t sp2 = line.rfind(' ');
        // Both searches find the same blank when there is just one; the target would then have no
        // end, and the client is closed without an answer.
        if (sp1 == std::string::npos || sp2 <= sp1) return;
        std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t scheme = target.find("://");
        if (scheme != std::string::npos) {
            size_t slash = target.find('/', scheme + 3);
            target = slash == std::string::npos ? "/" : target.substr(slash);
        }
        std::string request = line.substr(0, sp1 + 1) + target + line.substr(sp2) + "\r\n";
        size_t pos = eol + 2;
        // readHead() guarantees that the head ends with a blank line, so each search finds its
        // line end, and the empty line ends the loop.
        while (pos < head.size()) {
            size_t next = head.find("\r\n", pos);
            std::string h = head.substr(pos, next - pos);
            pos = next + 2;
            if (h.empty()) break;
            std::string lower;
            for (char ch : h) lower += static_cast<char>(::tolower(static_cast<unsigned char>(ch)));
            // Header names ignore case, hence the lower-case copy. Proxy headers concern this hop
            // alone, and the client's Connection header gives way to the one added below.
            if (lower.rfind("proxy-", 0) == 0 || lower.rfind("connection:", 0) == 0) continue;
            request += h + "\r\n";
        }
        // Asks the upstream server to close after its answer; the relay loop below takes that
        // close as the end of the answer and does not read Content-Length.
        request += "Connection: close\r\n\r\n";

        int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(upstreamPort_));
        if (up < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            const char* bad = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::write(client, bad, strlen(bad));
            if (up >= 0) ::close(up);
            return;
        }
        (void)!::write(up, request.data(), request.size());
        char buf[16384];
        for (;;) {
            pollfd p{up, POLLIN, 0};
            // Without a close from upstream, 10 seconds of silence end the relay.
            if (::poll(&p, 1, 10000) <= 0) break;
            ssize_t n = ::read(up, buf, sizeof buf);
            if (n <= 0) break;
            if (::write(client, buf, static_cast<size_t>(n)) != n) break;
        }
        ::close(up);
    }

    int upstreamPort_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // Mutable so that the const requestLines() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace velktest
