#pragma once
// A TLS peer on a loopback port for the certificate tests: a self-signed certificate for
// 127.0.0.1 made by the openssl program and served by `openssl s_server -www`, which answers
// any GET with a status page. Where the openssl program is missing, Available() is false and
// the test says so with GTEST_SKIP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/Process.h"
#include "tests/support/TempRoot.h"

namespace velktest {

// A loopback port on which nothing listens.
inline int ClosedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

inline bool LoopbackAccepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class TlsPeer {
public:
    static bool Available() { return ::access(kOpenssl, X_OK) == 0; }

    // Makes the certificate below `root` and starts the server; Started() tells whether it listens.
    explicit TlsPeer(const TempRoot& root) : cert_(root.file("tls-cert.pem")), key_(root.file("tls-key.pem")) {
        if (!Available()) return;
        velk::ExitStatus st;
        if (!velk::RunProcess({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", key_, "-out", cert_, "-days", "2", "-subj", "/CN=127.0.0.1",
                               "-addext", "subjectAltName=IP:127.0.0.1"},
                              std::chrono::seconds(60), &st) ||
            !st.exited || st.code != 0)
            return;
        port_ = ClosedLoopbackPort();
        if (!server_.Start({kOpenssl, "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert", cert_,
                            "-key", key_, "-www", "-quiet"}))
            return;
        started_ = waitFor([this] { return LoopbackAccepts(port_); });
    }
    ~TlsPeer() {
        if (!server_.IsRunning()) return;
        server_.Kill();
        server_.Wait(std::chrono::seconds(10));
    }
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    bool Started() const { return started_; }
    int Port() const { return port_; }
    // The certificate, for a client that is to trust it.
    const std::string& CertFile() const { return cert_; }

private:
    static constexpr const char* kOpenssl = "/usr/bin/openssl";
    std::string cert_, key_;
    int port_ = 0;
    bool started_ = false;
    velk::ChildProcess server_;
};

}  // namespace velktest
