/*
 * Keeps one TCP connection to a VDR and turns each command line into one whole reply. command()
 * runs exchangeLocked, which drops a dead connection, opens a new one through connectLocked when
 * needed, sends the line and collects the reply with readReplyLocked, readLineLocked and
 * ParseSvdrpLine. The functions ending in Locked touch fd_, buffer_ and answeredAt_ without
 * locking, so their caller must hold mutex_. One deadline, set at the public entry, is handed
 * down, so that slow steps share a single timeout. A failed exchange closes the connection,
 * because the rest of a late reply could otherwise pass for the answer to the next command.
 */
#include "engine/vdr/SvdrpClient.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace engine::vdr {

namespace {

using Clock = std::chrono::steady_clock;

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// An expired deadline gives 0, not a negative number, which poll would take as "wait for ever".
// With 0 poll still reports what is ready at that moment.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Linux leaves quick-ACK mode again on its own, so it is set after every read; otherwise the
// ACK of a reply line waits ~40 ms and VDR (which writes line by line) waits with it.
void quickAck(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// refused: set when every address refused the connection (nothing listens on the port).
int connectWithin(const std::string& host, uint16_t port, Clock::time_point deadline,
                  std::string* error, bool* refused) {
    *refused = false;
    addrinfo hints{};
    // Either address family will do; the loop below tries the addresses in the order the resolver
    // gives them and keeps the first that connects.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        setError(error, "cannot resolve " + host + ": " + gai_strerror(rc));
        return -1;
    }
    std::string lastError = "no address for " + host;
    int fd = -1;
    // allRefused starts out true, so it means something only together with tried: when socket()
    // failed for each address, no host has refused anything.
    bool tried = false, allRefused = true;
    auto failed = [&](int code) {
        tried = true;
        if (code != ECONNREFUSED) allRefused = false;
    };
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and the waiting is done by poll, which
        // knows the deadline. The socket stays that way afterwards, which is why sending and
        // reading have to expect EAGAIN.
        int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) {
            lastError = errnoText("socket");
            continue;
        }
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                lastError = errnoText("connect");
                // errno is handed on before the socket is closed, since close may overwrite it.
                failed(errno);
                ::close(s);
                continue;
            }
            pollfd p{s, POLLOUT, 0};
            int n = poll(&p, 1, remainingMs(deadline));
            int soError = 0;
            socklen_t len = sizeof soError;
            if (n <= 0) {
                lastError = n == 0 ? "connect: timed out" : errnoText("poll");
                failed(n == 0 ? ETIMEDOUT : errno);
                ::close(s);
                continue;
            }
            // Writable tells only that the attempt has ended; SO_ERROR tells how. A refusal shows
            // up here as ECONNREFUSED when connect itself had answered EINPROGRESS.
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
                lastError = std::string("connect: ") + std::strerror(soError ? soError : errno);
                failed(soError ? soError : errno);
                ::close(s);
                continue;
            }
        }
        fd = s;
    }
    freeaddrinfo(found);
    if (fd < 0) {
        *refused = tried && allRefused;
        setError(error, lastError + " (" + host + ":" + service + ")");
        return -1;
    }
    int one = 1;
    // Without this the kernel may hold back a small segment while earlier data is unacknowledged,
    // and commands are small segments.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    quickAck(fd);
    return fd;
}

}  // namespace

// The separator depends on the text so far, not on the index: {"a", "", "b"} gives "a\n\nb", while
// an empty first line leaves no trace, so {"", "a"} gives "a".
std::string SvdrpReply::text() const {
    std::string out;
    for (const auto& l : lines) {
        if (!out.empty()) out += '\n';
        out += l;
    }
    return out;
}

// Expects the line without its line end. "250-abc" gives 250, more and "abc"; "250 abc" the same
// without more; a bare "250" is a last line with empty text. The outputs are written only on
// success.
bool ParseSvdrpLine(const std::string& line, int* code, bool* more, std::string* text) {
    if (line.size() < 3) return false;
    for (int i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    bool continues = false;
    if (line.size() > 3) {
        if (line[3] == '-') continues = true;
        else if (line[3] != ' ') return false;
    }
    *code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    *more = continues;
    *text = line.size() > 4 ? line.substr(4) : std::string();
    return true;
}

// Opens nothing; the first connect() or command() does.
SvdrpClient::SvdrpClient(std::string host, uint16_t port, std::chrono::milliseconds timeout)
    : host_(std::move(host)), port_(port), timeout_(timeout) {}

SvdrpClient::~SvdrpClient() { close(); }

// An open connection counts as success without a look whether VDR still holds its end; command()
// and alive() do look.
bool SvdrpClient::connect(std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastRefused_ = false;
    return connectLocked(error, Clock::now() + timeout_);
}

void SvdrpClient::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection that VDR has dropped, or that holds unread bytes, is closed without the
    // goodbye.
    if (fd_ >= 0 && !peerClosedLocked()) {
        // Polite goodbye; VDR answers 221, which nobody needs to wait for.
        std::string ignored;
        sendAllLocked("QUIT\r\n", &ignored, Clock::now() + timeout_);
    }
    closeLocked();
}

bool SvdrpClient::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0;
}

bool SvdrpClient::alive() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return false;
    const Clock::time_point now = Clock::now();
    // Bytes left in buffer_ rule the shortcut out: they lead to peerClosedLocked, which reports
    // such a connection as unfit, and it is closed here.
    if (buffer_.empty() && now - answeredAt_ < kAnsweredWindow) return true;
    if (peerClosedLocked()) {
        closeLocked();
        return false;
    }
    // A look that found the connection open starts a new window, just as a reply does.
    answeredAt_ = now;
    return true;
}

std::string SvdrpClient::greeting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return greeting_;
}

std::string SvdrpClient::charset() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return charset_;
}

int SvdrpClient::connectCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connects_;
}

bool SvdrpClient::lastFailureRefused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRefused_;
}

int SvdrpClient::nativeSocket() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_;
}

// buffer_ is emptied with the socket, or the remains of the old connection would be read as the
// greeting of the next one. greeting_, charset_ and connects_ stay, so they still describe the
// last connection.
void SvdrpClient::closeLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    answeredAt_ = Clock::time_point();
    buffer_.clear();
}

bool SvdrpClient::connectLocked(std::string* error, Clock::time_point deadline) {
    if (fd_ >= 0) return true;
    bool refused = false;
    fd_ = connectWithin(host_, port_, deadline, error, &refused);
    if (fd_ < 0) {
        // Set only when TCP itself was refused. A missing greeting or one with another code leaves
        // it false, because something did listen on the port.
        lastRefused_ = refused;
        return false;
    }
    // Counted as soon as TCP is up, before the greeting, so an attempt that fails on its greeting
    // uses up a number too. Numbers are not handed out twice, and a caller can tell connections
    // apart by them.
    ++connects_;
    SvdrpReply hello;
    std::string why;
    if (!readReplyLocked(hello, &why, deadline)) {
        closeLocked();
        setError(error, "no greeting from " + host_ + ":" + std::to_string(port_) + ": " + why);
        return false;
    }
    if (hello.code != 220) {
        // 554 is VDR's "access denied" (host not in svdrphosts.conf) and its "busy".
        std::string text = hello.text();
        closeLocked();
        setError(error, "VDR refused the connection: " + std::to_string(hello.code) + " " + text);
        return false;
    }
    greeting_ = hello.lines.empty() ? std::string() : hello.lines.back();
    // "vdr SVDRP VideoDiskRecorder 2.6.0; Fri Dec 18 11:09:05 2026; UTF-8"
    auto semi = greeting_.rfind(';');
    // Cleared first, so that a greeting without ';' does not keep the character set of an earlier
    // connection. A greeting that ends in "2026; UTF-8" gives "UTF-8" once the blanks are gone.
    charset_.clear();
    if (semi != std::string::npos) {
        charset_ = greeting_.substr(semi + 1);
        while (!charset_.empty() && charset_.front() == ' ') charset_.erase(0, 1);
        while (!charset_.empty() && charset_.back() == ' ') charset_.pop_back();
    }
    return true;
}

// True when VDR has closed the idle connection (its timeout) or left unread data behind; in
// both cases the connection is not fit for a new command.
bool SvdrpClient::peerClosedLocked() {
    if (fd_ < 0) return true;
    if (!buffer_.empty()) return true;
    char c;
    // The peek leaves the byte in the socket. Nothing is due between two commands, so a byte that
    // is there would be taken for the start of the next reply, and 0 is the end of the stream.
    ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;
    if (n > 0) return true;
    // "Would block" is the good case: open and silent. An interrupted call proves nothing against
    // the connection, while other errors, such as a reset, mean it is gone.
    return !(errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

bool SvdrpClient::sendAllLocked(const std::string& data, std::string* error, Clock::time_point deadline) {
    size_t done = 0;
    while (done < data.size()) {
        // May take only part of the data, hence the loop. MSG_NOSIGNAL turns writing to a closed
        // connection into an EPIPE error; otherwise SIGPIPE would by default end the process.
        ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            int r = poll(&p, 1, remainingMs(deadline));
            if (r > 0) continue;
            setError(error, r == 0 ? "send: timed out" : errnoText("poll"));
            return false;
        }
        setError(error, errnoText("send"));
        return false;
    }
    return true;
}

bool SvdrpClient::readLineLocked(std::string& line, Clock::time_point deadline,
                                 std::string* error) {
    for (;;) {
        // The buffer is searched before the socket is waited for, since one recv may have brought
        // several lines. Waiting first could time out on a reply that has already arrived.
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            line.assign(buffer_, 0, nl);
            buffer_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        // With no line end in it, the buffer is one unfinished line, so complete lines waiting
        // there do not count against the limit.
        if (buffer_.size() > kMaxLine) {
            setError(error, "reply line longer than " + std::to_string(kMaxLine) + " bytes");
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, remainingMs(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            setError(error, r == 0 ? "no reply within " + std::to_string(timeout_.count()) + " ms"
                                   : errnoText("poll"));
            return false;
        }
        char chunk[16384];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            setError(error, n == 0 ? "connection closed by VDR" : errnoText("recv"));
            return false;
        }
        quickAck(fd_);
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

// Collects lines until one comes without the '-' mark. On failure reply may hold the lines read so
// far, so it counts only when this returns true.
bool SvdrpClient::readReplyLocked(SvdrpReply& reply, std::string* error, Clock::time_point deadline,
                                  const SvdrpReplyHooks* hooks) {
    reply = SvdrpReply();
    size_t total = 0;
    for (;;) {
        std::string line;
        if (!readLineLocked(line, deadline, error)) return false;
        int code = 0;
        bool more = false;
        std::string text;
        if (!ParseSvdrpLine(line, &code, &more, &text)) {
            setError(error, "malformed reply line: " + line.substr(0, 80));
            return false;
        }
        // The lines of one reply share their code; "250-a" followed by "550 b" means the stream is
        // out of step. The first line has nothing to be compared with.
        if (!reply.lines.empty() && code != reply.code) {
            setError(error, "reply code changed within a reply: " + line.substr(0, 80));
            return false;
        }
        total += line.size();
        if (total > kMaxReply) {
            setError(error, "reply larger than " + std::to_string(kMaxReply) + " bytes");
            return false;
        }
        reply.code = code;
        reply.lines.push_back(std::move(text));
        // The line is handed over before the check for the end, so the last one reaches the hook
        // too. The reference points into reply.lines, which may move its strings when the next
        // line is added; a hook that needs the text later must copy it.
        if (hooks && hooks->line) hooks->line(reply.lines.size() - 1, code, reply.lines.back());
        if (!more) return true;
    }
}

bool SvdrpClient::exchangeLocked(const std::string& line, SvdrpReply& reply, bool* sent,
                                 std::string* error, Clock::time_point deadline,
                                 const SvdrpReplyHooks* hooks) {
    *sent = false;
    // VDR drops idle clients, and this look finds that out before the command is sent, when
    // reopening is still free of any risk of running it twice.
    if (fd_ >= 0 && peerClosedLocked()) closeLocked();
    if (!connectLocked(error, deadline)) return false;
    // A failed send leaves *sent false: at least the closing '\n' was not taken by the socket, so
    // command() may send the line again even if it is not repeatable.
    if (!sendAllLocked(line + "\r\n", error, deadline)) {
        closeLocked();
        return false;
    }
    *sent = true;
    if (hooks && hooks->sent) hooks->sent();
    if (!readReplyLocked(reply, error, deadline, hooks)) {
        closeLocked();
        return false;
    }
    // The goodbye is still a complete reply and returned as one; the next command opens a new
    // connection.
    if (reply.code == 221) closeLocked();  // VDR said goodbye (QUIT, or its own shutdown)
    answeredAt_ = Clock::now();
    return true;
}

bool SvdrpClient::command(const std::string& line, SvdrpReply& reply, bool repeatable,
                          std::string* error, int* connection, int onlyOn, const SvdrpReplyHooks* hooks) {
    reply = SvdrpReply();
    if (line.find_first_of("\r\n") != std::string::npos) {
        // A line break would smuggle a second command into the stream.
        setError(error, "command contains a line break");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    lastRefused_ = false;
    // connects_ is the number of the current connection. If LSTT was answered on connection 3 and
    // VDR has been reconnected since, connects_ is 4 and a command bound to 3 stops here.
    if (onlyOn != 0 && (fd_ < 0 || connects_ != onlyOn || peerClosedLocked())) {
        setError(error, "the connection to VDR was lost since the last reply");
        return false;
    }
    // One limit for the whole command, the retry included: a VDR that accepts connections
    // and never answers (stopped, hung) costs one limit, not one per step and attempt.
    const Clock::time_point deadline = Clock::now() + timeout_;
    bool sent = false;
    std::string why;
    if (exchangeLocked(line, reply, &sent, &why, deadline, hooks)) {
        // Read after the exchange, which may itself have opened a new connection.
        if (connection) *connection = connects_;
        return true;
    }
    // A second attempt is made when the command did not go out, or when running it twice does no
    // harm. A command bound to a connection gets none, since a retry would run on one with another
    // number.
    if (onlyOn == 0 && (!sent || repeatable)) {
        // A fresh connection: VDR may have restarted or dropped us between the peek and the send.
        std::string again;
        if (exchangeLocked(line, reply, &sent, &again, deadline, hooks)) {
            if (connection) *connection = connects_;
            return true;
        }
        // The caller hears why the second attempt failed, as that is the later state of the
        // connection.
        why = again;
    }
    setError(error, why);
    return false;
}

}  // namespace engine::vdr
