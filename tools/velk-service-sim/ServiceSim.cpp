// The loopback server: routes each request to its answer, applies the fault switches on
// the way out and keeps the request log. The scenario, the faults and the log share one
// mutex; replies are built under it and sent without it.
#include "tools/velk-service-sim/ServiceSim.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "tools/velk-service-sim/Control.h"
#include "tools/velk-service-sim/Replies.h"

namespace velksim {

bool Faults::any() const {
    return delayMs > 0 || httpStatus != 0 || resultCode >= 0 || oneFieldHeader || lfOnly || cutBody > 0 ||
           dropMidReply || stallMs > 0 || padBytes > 0 || closeEarly || trickleMs > 0 || garbageBytes > 0;
}

// Keys may repeat in the multimap; find() is enough where one value is expected, and an absent key
// reads the same as an empty value.
std::string LoggedRequest::param(const std::string& key) const {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

// Lives behind a pointer so that the header needs neither the HTTP library nor the threading
// types. Its address stays fixed, which the handlers and providers rely on when they capture it.
struct ServiceSim::Impl {
    ServiceSim* owner = nullptr;
    // Guards scenario, faults and log. It is not recursive, so code that holds it must not call a
    // public method that locks it again.
    mutable std::mutex mu;
    Scenario scenario;
    Faults faults;
    std::vector<LoggedRequest> log;

    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // The atomics are read by callers and by stop() without a lock, while start() or the server
    // thread writes them.
    std::atomic<int> port{0};
    std::atomic<bool> running{false};
    // Set when the listen loop has returned, for whatever reason; it keeps stop() from waiting for
    // a loop that is already over.
    std::atomic<bool> listenDone{false};

    // Delays and stalls wait here, so stop() does not hang behind them.
    std::mutex waitMu;
    std::condition_variable waitCv;
    // Guarded by waitMu, not by mu, so a sleeping reply holds up neither other requests nor the
    // scenario and log calls.
    bool stopping = false;

    // False when the server is stopping.
    bool pause(int ms) {
        // wait_for() gives the predicate's value: true means stopping was set, hence the negation.
        // The predicate also absorbs spurious wake-ups, and a pause begun after stop() has set the
        // flag returns at once.
        std::unique_lock<std::mutex> lock(waitMu);
        return !waitCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    void handle(const httplib::Request& req, httplib::Response& res);
    void send(httplib::Response& res, detail::Reply reply, const Faults& f, bool active);
};

namespace {

// Random bytes in place of the data: what a broken peer or some page in between might send.
// A fixed seed gives the same bytes every time, so a failure can be replayed.
std::string garbage(std::size_t n) {
    std::mt19937 rng(20270104);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

std::string shapeFaults(std::string body, const Faults& f, bool isCsv) {
    if (isCsv && f.garbageBytes > 0) {
        const std::size_t eol = body.find("\r\n");
        const std::size_t keep = f.garbageAfterHeader && eol != std::string::npos ? eol + 2 : 0;
        body.resize(keep);
        body += garbage(f.garbageBytes);
    }
    if (isCsv && f.oneFieldHeader) {
        std::size_t eol = body.find("\r\n");
        std::size_t comma = body.find(',');
        if (comma != std::string::npos && (eol == std::string::npos || comma < eol))
            body.erase(comma, (eol == std::string::npos ? body.size() : eol) - comma);
    }
    if (isCsv && f.lfOnly) {
        std::string out;
        out.reserve(body.size());
        for (std::size_t i = 0; i < body.size(); ++i)
            if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')) out += body[i];
        body.swap(out);
    }
    return body;
}

// Filler of the pad switch: 80-byte lines of 78 'x' and CR LF, which parse as rows of the
// wrong width, so nothing of them is stored. Generated as it is sent, never held whole.
constexpr std::size_t kFillerLine = 80;

const std::string& fillerPattern() {
    // Built once, on first use; the language makes this initialisation thread-safe, which matters
    // as several replies may be padding at the same time. 820 lines of 80 bytes make 65600, a
    // little over the 64 KiB that a provider call asks for.
    static const std::string pattern = [] {
        std::string line(kFillerLine - 2, 'x');
        line += "\r\n";
        std::string p;
        for (int i = 0; i < 820; ++i) p += line;
        return p;
    }();
    return pattern;
}

// Writes bytes [from, to) of body + filler.
bool writeRange(httplib::DataSink& sink, const std::string& body, std::size_t from, std::size_t to) {
    // Expects from <= to, since the lengths are unsigned differences. A range that lies wholly in
    // the body ends here with from == to, and the loop below does not run.
    if (from < body.size()) {
        std::size_t end = std::min(to, body.size());
        if (!sink.write(body.data() + from, end - from)) return false;
        from = end;
    }
    const std::string& pattern = fillerPattern();
    while (from < to) {
        // Finds the place within a filler line, so that chunks cut anywhere still join into whole
        // lines. With a body of 100 bytes and from = 250, k is 150 % 80 = 70, and the write starts
        // at byte 70 of the pattern.
        std::size_t k = (from - body.size()) % kFillerLine;
        std::size_t n = std::min(to - from, pattern.size() - k);
        if (!sink.write(pattern.data() + k, n)) return false;
        from += n;
    }
    return true;
}

}  // namespace

// A client that uses the simulator as its proxy sends "http://host[:port]/path": the host
// is kept for the log and the path served as if asked directly.
std::string splitProxied(const std::string& path, std::string& host) {
    static const char kScheme[] = "http://";
    if (path.size() < sizeof kScheme - 1) return path;
    // The scheme is compared without regard to case. A path that doesn't match is returned as it
    // is, with host untouched.
    for (std::size_t i = 0; i < sizeof kScheme - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) != kScheme[i]) return path;
    // The search starts behind the scheme's own slashes. What follows, say "tv:80/s.gif", splits
    // into host "tv:80" and path "/s.gif"; with no slash left, the path is "/".
    std::size_t slash = path.find('/', sizeof kScheme - 1);
    host = path.substr(sizeof kScheme - 1, slash == std::string::npos ? std::string::npos : slash - (sizeof kScheme - 1));
    return slash == std::string::npos ? "/" : path.substr(slash);
}

void ServiceSim::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    std::string proxied;
    const std::string path = splitProxied(req.path, proxied);
    // Runs before mu is taken: control() receives the owner, whose public methods lock mu
    // themselves and would deadlock if called under it.
    if (path.compare(0, std::strlen(kControlPath), kControlPath) == 0) {
        detail::Params params(req.params.begin(), req.params.end());
        detail::Reply r = detail::control(*owner, path.substr(std::strlen(kControlPath)), params);
        res.status = r.status;
        res.set_content(r.body, r.contentType);
        return;
    }
    const bool service = path.compare(0, std::strlen(kServicePath), kServicePath) == 0;
    LoggedRequest entry;
    entry.method = req.method;
    entry.path = path;
    entry.target = req.target;
    entry.proxiedHost = proxied;
    // For service paths this is the bare name behind the prefix, for others the full path.
    // onlyAction and requestCount() compare against this value, so both kinds can be selected.
    entry.action = service ? path.substr(std::strlen(kServicePath)) : path;
    entry.params.insert(req.params.begin(), req.params.end());

    detail::Reply reply;
    Faults f;
    bool active = false;
    {
        // Taking the faults, counting them down, answering and logging under one lock means that
        // two simultaneous requests cannot both use up the last counted fault.
        std::lock_guard<std::mutex> lock(mu);
        // A copy, because the countdown below may reset the shared switches while this request
        // still has to apply them. With times = 2, the first match leaves 1, the second leaves 0
        // and clears the set, yet both are faulted. A negative count is never lowered.
        f = faults;
        active = f.any() && faults.times != 0 && (f.onlyAction.empty() || f.onlyAction == entry.action);
        // A counted fault ends with its last use; then everything is back to normal.
        if (active && faults.times > 0 && --faults.times == 0) faults = Faults();

        // The library passes HEAD requests to the GET handlers, so they are answered here like
        // GET.
        const bool get = req.method == "GET" || req.method == "HEAD";
        if (service && get) {
            reply = detail::answerAction(scenario, entry.action, entry.params, !active);
            // The forced code replaces only the answer to an action that is known; an unknown one
            // keeps its normal reply.
            if (active && f.resultCode >= 0 && reply.known) reply = detail::refusal(entry.action, f.resultCode);
        } else if (entry.path == kProbePath && get) {
            reply = detail::probe();
        } else if (entry.path == kRegistrationPath && (get || req.method == "POST")) {
            reply = detail::registration(scenario, req.method, entry.params);
        } else {
            // 405 where the path exists but the method doesn't fit, 404 for the rest. A PUT to the
            // registration page counts among the rest and gets 404.
            reply.status = service || entry.path == kProbePath ? 405 : 404;
            reply.contentType = "text/html; charset=ISO-8859-1";
            reply.body = "<html><body><h1>" + std::to_string(reply.status) + "</h1></body></html>\r\n";
        }
        // A forced status replaces the whole page, so no result code reaches the client and the
        // log shows -1. A forced result code needs no such case, because it is already in reply.
        entry.status = active && f.httpStatus ? f.httpStatus : reply.status;
        entry.resultCode = active && f.httpStatus ? -1 : reply.resultCode;
        // entry is moved from here and must not be read afterwards. It is stored before sending,
        // so a delayed request shows in the log while its client still waits.
        log.push_back(std::move(entry));
    }
    send(res, std::move(reply), f, active);
}

void ServiceSim::Impl::send(httplib::Response& res, detail::Reply reply, const Faults& f, bool active) {
    // The switches apply in a fixed order: delay, forced status, changes to the text, then one way
    // of sending. A forced status thus still honours the delay but skips everything after it. A
    // wait cut short by stop() ends in 503.
    if (active && f.delayMs > 0 && !pause(f.delayMs)) {
        res.status = 503;
        return;
    }
    if (active && f.httpStatus) {
        res.status = f.httpStatus;
        res.set_content("<html><body><h1>" + std::to_string(f.httpStatus) + "</h1></body></html>\r\n",
                        "text/html; charset=ISO-8859-1");
        return;
    }
    res.status = reply.status;
    if (!active) {
        res.body = std::move(reply.body);  // no copy of long job lists
        res.set_header("Content-Type", reply.contentType);
        return;
    }
    // Shared, because the providers run after this function has returned and the library keeps
    // them in copyable function objects. A reply with a result code is the one treated as CSV.
    auto body = std::make_shared<std::string>(shapeFaults(std::move(reply.body), f, reply.resultCode >= 0));
    // The cut takes bytes off the end of body + filler.
    std::size_t pad = f.padBytes;
    std::size_t cut = f.cutBody;
    // Works the cut out on numbers, so the filler need not exist. Body 100, pad 50 and cut 70: the
    // pad gives 50, the body the other 20, and 80 bytes remain. A cut larger than both leaves an
    // empty reply.
    const std::size_t fromPad = std::min(cut, pad);
    pad -= fromPad;
    cut -= fromPad;
    body->resize(cut >= body->size() ? 0 : body->size() - cut);
    const std::size_t total = body->size() + pad;
    if (f.closeEarly && total > 0) {
        // Without a length the end of the connection ends the body: the peer sees a
        // complete reply that holds only the first half.
        const std::size_t half = total / 2;
        // offset is what has been written so far, and a call sends at most 64 KiB. With half =
        // 100000, the first call writes 65536 bytes and returns true; the second writes the
        // remaining 34464 and returns false.
        res.set_content_provider(reply.contentType, [body, half](std::size_t offset, httplib::DataSink& sink) {
            if (offset < half && !writeRange(sink, *body, offset, std::min(half, offset + (std::size_t(1) << 16))))
                return false;
            // Ending the provider with false closes the socket at once (done() would keep
            // the connection open for the next request until the keep-alive time-out).
            return offset + (std::size_t(1) << 16) < half;
        });
        return;
    }
    // Comes after the early close and before drop and stall, so it takes precedence over those
    // two. Filler bytes are trickled as well.
    if (f.trickleMs > 0 && total > 0) {
        const int trickle = f.trickleMs;
        res.set_content_provider(total, reply.contentType,
                                 [this, body, trickle](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // No wait before the first byte: 100 bytes at 20 ms take 99
                                     // pauses, about 1980 ms.
                                     if (offset > 0 && !pause(trickle)) return false;
                                     return writeRange(sink, *body, offset, offset + 1);
                                 });
        return;
    }
    // Nothing is left that needs a provider: the text changes and the cut are already in the body.
    // An empty reply also goes this way, as it has no half to stop at.
    if (total == 0 || (pad == 0 && !f.dropMidReply && f.stallMs <= 0)) {
        res.body = std::move(*body);
        res.set_header("Content-Type", reply.contentType);
        return;
    }
    // The length header promises the whole body; drop and stall act at its half.
    const std::size_t half = f.dropMidReply || f.stallMs > 0 ? total / 2 : total;
    const bool drop = f.dropMidReply;
    const int stall = f.stallMs;
    // The provider is called once per chunk, and this flag limits the stall to one of them. It is
    // shared because a lambda that isn't mutable cannot change its own copy.
    auto stalled = std::make_shared<bool>(false);
    res.set_content_provider(
        total, reply.contentType,
        [this, body, total, half, drop, stall, stalled](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Tested before the stall, so drop wins when both are set. For a total of 1000, bytes
            // 0 to 499 go out and the call at offset 500 ends the reply.
            if (offset >= half && drop) return false;  // the connection closes mid-reply
            if (offset >= half && stall > 0 && !*stalled) {
                *stalled = true;
                if (!pause(stall)) return false;
            }
            // Keeps a chunk from running over the middle, so that a later call starts exactly at
            // half.
            const std::size_t limit = offset < half ? half : total;
            return writeRange(sink, *body, offset, std::min(limit, offset + (std::size_t(1) << 16)));
        });
}

ServiceSim::ServiceSim(Scenario scenario) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->scenario = std::move(scenario);
}

ServiceSim::~ServiceSim() { stop(); }

bool ServiceSim::start(int port) {
    if (impl_->running) return false;
    if (impl_->thread.joinable()) impl_->thread.join();
    {
        std::lock_guard<std::mutex> lock(impl_->waitMu);
        // Needed for a restart: left set by an earlier stop(), it would end each pause at once and
        // turn delayed replies into 503.
        impl_->stopping = false;
    }
    auto server = std::make_unique<httplib::Server>();
    // The library's default adds SO_REUSEPORT, which lets a second simulator share a port
    // silently; a port in use must be an error.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Impl* impl = impl_.get();
    auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    int bound = 0;
    if (port == 0) {
        bound = server->bind_to_any_port("127.0.0.1");
    } else if (server->bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    // Up to here only the local server object has changed, so after a failed bind start() can be
    // tried again with another port.
    if (bound <= 0) return false;
    impl_->port = bound;
    impl_->server = std::move(server);
    impl_->running = true;
    // Cleared before the thread exists; afterwards it could wipe out the true set by a loop that
    // ended at once. The server is stored first for a similar reason, as the thread reads it.
    impl_->listenDone = false;
    // The socket listens already; connections wait in its backlog until the loop runs.
    impl_->thread = std::thread([impl] {
        impl->server->listen_after_bind();
        impl->listenDone = true;
    });
    return true;
}

void ServiceSim::stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->waitMu);
        // Set first, so sleeping replies give up. Otherwise the join below would have to wait out
        // their delays, since the listen loop finishes its running requests before it returns.
        impl_->stopping = true;
    }
    impl_->waitCv.notify_all();
    if (impl_->server && impl_->thread.joinable()) {
        // The server ignores stop() until its loop has begun.
        while (!impl_->server->is_running() && !impl_->listenDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        impl_->server->stop();
    }
    if (impl_->thread.joinable()) impl_->thread.join();
    // Only after the join, as the server thread uses this object until its loop returns. A second
    // stop() finds no server and no thread and does nothing.
    impl_->server.reset();
    impl_->running = false;
}

bool ServiceSim::running() const { return impl_->running; }
// 0 before the first successful start; after stop() the last port is still reported.
int ServiceSim::port() const { return impl_->port; }
std::string ServiceSim::hostPort() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::string ServiceSim::baseUrl() const { return "http://" + hostPort(); }
std::string ServiceSim::serviceUrl() const { return baseUrl() + kServicePath; }

Scenario ServiceSim::scenario() const {
    // Returns a copy, so the caller can read it at leisure while requests go on.
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->scenario;
}

void ServiceSim::setScenario(Scenario scenario) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->scenario = std::move(scenario);
}

void ServiceSim::edit(const std::function<void(Scenario&)>& fn) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // fn runs with mu held: it must not call other locking methods of this object, nor keep the
    // reference after it returns.
    fn(impl_->scenario);
}

bool ServiceSim::addJob(const std::string& login, const Job& job) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Account* a = impl_->scenario.account(login);
    if (!a) return false;
    // The uid isn't checked here, so a job with one already present is added beside it.
    a->jobs.push_back(job);
    ++a->jobsSerial;
    return true;
}

bool ServiceSim::updateJob(const std::string& login, const std::string& uid, const std::function<void(Job&)>& fn) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Account* a = impl_->scenario.account(login);
    Job* j = a ? a->jobByUid(uid) : nullptr;
    if (!j) return false;
    // Same rule as for edit(): fn runs under the lock. The serial moves even if fn changes
    // nothing.
    fn(*j);
    ++a->jobsSerial;
    return true;
}

bool ServiceSim::removeJob(const std::string& login, const std::string& uid) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Account* a = impl_->scenario.account(login);
    if (!a) return false;
    for (auto it = a->jobs.begin(); it != a->jobs.end(); ++it) {
        if (it->uid == uid) {
            // erase() invalidates the iterator, so the loop is left at once; only the first job
            // with this uid goes.
            a->jobs.erase(it);
            ++a->jobsSerial;
            return true;
        }
    }
    return false;
}

bool ServiceSim::setJobAction(const std::string& login, const std::string& uid, const std::string& action) {
    // Takes no lock itself, because updateJob() does.
    return updateJob(login, uid, [&](Job& j) { j.action = action; });
}

bool ServiceSim::setChannels(const std::string& login, std::vector<Channel> channels) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Account* a = impl_->scenario.account(login);
    if (!a) return false;
    a->channels = std::move(channels);
    ++a->channelSerial;
    return true;
}

bool ServiceSim::bumpJobsSerial(const std::string& login) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Account* a = impl_->scenario.account(login);
    if (!a) return false;
    ++a->jobsSerial;
    return true;
}

bool ServiceSim::bumpChannelSerial(const std::string& login) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Account* a = impl_->scenario.account(login);
    if (!a) return false;
    ++a->channelSerial;
    return true;
}

void ServiceSim::setFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Replaces the whole set, the remaining count included; switches from an earlier call are not
    // merged in.
    impl_->faults = faults;
}

Faults ServiceSim::faults() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->faults;
}

void ServiceSim::clearFaults() { setFaults(Faults()); }

std::vector<LoggedRequest> ServiceSim::requestLog() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->log;
}

std::size_t ServiceSim::requestCount(const std::string& action) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (action.empty()) return impl_->log.size();
    std::size_t n = 0;
    for (const auto& r : impl_->log) n += r.action == action ? 1 : 0;
    return n;
}

void ServiceSim::clearRequestLog() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->log.clear();
}

}  // namespace velksim
