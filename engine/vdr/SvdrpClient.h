#pragma once
// SVDRP client: one kept-open TCP connection to a VDR, reopened when VDR has closed it (VDR
// drops idle clients after its SVDRPTimeout). Replies are read whole: "250-" lines continue,
// "250 " ends the reply.
//
// Threads: every member may be called from any thread; one mutex serialises the commands, so
// a reply always belongs to the command that was sent.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace engine::vdr {

struct SvdrpReply {
    int code = 0;                    // of the last line; 0 when nothing was read
    std::vector<std::string> lines;  // the text of every line, after "NNN-" or "NNN "

    bool ok() const { return code >= 200 && code < 300; }
    // All lines joined with '\n'; for log lines.
    std::string text() const;
};

// What a caller does while a command's reply comes in, in the time it waits for VDR anyway.
// Both are called with the client's lock held: they must not call the client.
struct SvdrpReplyHooks {
    // Once the command went out, before its reply is waited for (again after a retry).
    std::function<void()> sent;
    // Each line of the reply as it is read (the text after "NNN-" or "NNN "), before the next
    // is waited for. Index 0 starts a reply, also the one a retry reads anew.
    std::function<void(size_t index, int code, const std::string& text)> line;
};

class SvdrpClient {
public:
    SvdrpClient(std::string host, uint16_t port,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~SvdrpClient();
    SvdrpClient(const SvdrpClient&) = delete;
    SvdrpClient& operator=(const SvdrpClient&) = delete;

    // Opens the connection unless it is open, and reads VDR's greeting ("220 ..."), within
    // the timeout.
    bool connect(std::string* error = nullptr);
    // Sends QUIT when connected and closes.
    void close();
    bool isOpen() const;
    // Open and not closed by VDR, seen without a round trip; a dead connection is closed. A
    // connection that answered less than kAnsweredWindow ago counts as open without a look
    // (the caches ask this several times around every command; a command looks itself).
    bool alive();
    static constexpr std::chrono::microseconds kAnsweredWindow{1000};

    // Sends one command line and reads its whole reply. A connection that VDR closed while it
    // was idle is reopened before the command is sent. When the connection breaks after the
    // command went out, a retry could run it twice, so only a `repeatable` command (one that
    // changes nothing, like LSTT) is sent again on a new connection.
    // False for a broken connection or a malformed reply; VDR's error codes (5xx) are a reply.
    // The whole command, connection, greeting and retry included, takes at most the timeout.
    //
    // connection (out, optional): the number of the connection that carried the command (see
    // connectCount). onlyOn: when not 0, the command goes out only on that connection and fails
    // otherwise; a command that depends on an earlier reply (DELT after LSTT) thereby never
    // reaches a VDR that restarted in between and numbered its timers afresh.
    // hooks (optional): see SvdrpReplyHooks.
    bool command(const std::string& line, SvdrpReply& reply, bool repeatable,
                 std::string* error = nullptr, int* connection = nullptr, int onlyOn = 0,
                 const SvdrpReplyHooks* hooks = nullptr);

    // From the last greeting: the whole line, and the character set VDR named at its end.
    std::string greeting() const;
    std::string charset() const;
    // How many times a connection was opened (tests see a reconnect).
    int connectCount() const;
    // The last connect or command failed because VDR's host refused the connection: nothing
    // listens on the port (VDR not running, or another port).
    bool lastFailureRefused() const;
    // The socket, for tests that check its options; -1 when closed.
    int nativeSocket() const;

    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }

    // Longest line and whole reply accepted; a larger reply is a protocol error.
    static constexpr size_t kMaxLine = 64 * 1024;
    static constexpr size_t kMaxReply = 32 * 1024 * 1024;

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    bool connectLocked(std::string* error, TimePoint deadline);
    void closeLocked();
    bool peerClosedLocked();
    bool sendAllLocked(const std::string& data, std::string* error, TimePoint deadline);
    bool readLineLocked(std::string& line, TimePoint deadline, std::string* error);
    bool readReplyLocked(SvdrpReply& reply, std::string* error, TimePoint deadline,
                         const SvdrpReplyHooks* hooks = nullptr);
    bool exchangeLocked(const std::string& line, SvdrpReply& reply, bool* sent,
                        std::string* error, TimePoint deadline, const SvdrpReplyHooks* hooks);

    const std::string host_;
    const uint16_t port_;
    const std::chrono::milliseconds timeout_;

    mutable std::mutex mutex_;
    int fd_ = -1;
    std::string buffer_;  // bytes read beyond the last line
    std::string greeting_;
    std::string charset_;
    int connects_ = 0;
    bool lastRefused_ = false;
    TimePoint answeredAt_{};  // the last complete reply, or a look that found the connection open
};

// Splits "NNN-text" / "NNN text" into code, continuation flag and text; false when the line
// is not a reply line.
bool ParseSvdrpLine(const std::string& line, int* code, bool* more, std::string* text);

}  // namespace engine::vdr
