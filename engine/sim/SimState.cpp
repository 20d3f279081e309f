#include "engine/sim/SimState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Paths.h"

namespace engine::sim {

using nlohmann::json;

namespace {

const char kStateName[] = "simengine.json";
const char kLockName[] = "simengine.lock";

std::string Dir(const std::string& dir) { return dir.empty() ? VelkEngineStateDir() : dir; }

SimChannel Channel(int number, const char* name, const char* detail) {
    SimChannel c;
    c.id = number * 100000;
    c.flags = 1;
    c.name = name;
    c.detail = detail;
    c.p158 = number;
    c.p11150 = 1000 + number;
    return c;
}

DateValue DateFrom(const json& j) {
    DateValue d;
    if (j.is_string()) ParseSimDate(j.get<std::string>(), &d);
    return d;
}

SimItem ItemFrom(const json& j) {
    SimItem i;
    i.key = j.value("key", "");
    i.channelId = j.value("channelId", 0);
    i.channelFlags = j.value("channelFlags", 1);
    i.channelName = j.value("channelName", "");
    i.p158 = j.value("p158", 0);
    i.p11150 = j.value("p11150", 0);
    i.start = DateFrom(j.value("start", json()));
    i.end = DateFrom(j.value("end", json()));
    i.title = j.value("title", "");
    i.memo = j.value("memo", "");
    i.code = j.value("code", "");
    i.mode = j.value("mode", 2);
    i.type = j.value("type", 2);
    return i;
}

Variant VariantFrom(const json& j) {
    if (j.is_string()) return Variant::String(j.get<std::string>());
    if (j.is_number_integer()) return Variant::Int(j.get<int32_t>());
    return Variant();
}

// Last parsed file per path, so that unchanged files are not parsed again.
struct CacheEntry {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    std::shared_ptr<const SimState> state;
};

std::mutex& CacheMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<std::string, CacheEntry>& Cache() {
    static auto* c = new std::map<std::string, CacheEntry>;
    return *c;
}

bool SameFile(const CacheEntry& e, const struct stat& st) {
    return e.dev == st.st_dev && e.ino == st.st_ino && e.size == st.st_size &&
           e.mtime.tv_sec == st.st_mtim.tv_sec && e.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// The cached state when the file is still the one it was parsed from; null otherwise.
std::shared_ptr<const SimState> Cached(const std::string& path, const struct stat& st) {
    std::lock_guard<std::mutex> lock(CacheMutex());
    auto it = Cache().find(path);
    if (it != Cache().end() && SameFile(it->second, st)) return it->second.state;
    return nullptr;
}

void Remember(const std::string& path, const struct stat& st, std::shared_ptr<const SimState> state) {
    CacheEntry e;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.size = st.st_size;
    e.mtime = st.st_mtim;
    e.state = std::move(state);
    std::lock_guard<std::mutex> lock(CacheMutex());
    Cache()[path] = std::move(e);
}

class FileLock {
public:
    FileLock(const std::string& dir, int op) {
        VelkMakeDirs(dir);
        fd_ = ::open((dir + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        if (fd_ < 0) return;
        while (::flock(fd_, op) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing drops the lock
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Reads the file under a lock already held.
std::shared_ptr<const SimState> ReadLocked(const std::string& dir, std::string* error, bool* ok) {
    *ok = true;
    const std::string path = dir + "/" + kStateName;
    auto fresh = [] { return std::make_shared<const SimState>(DefaultSimState()); };
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return fresh();
        *ok = false;
        if (error) *error = path + ": " + std::strerror(errno);
        return fresh();
    }
    if (auto cached = Cached(path, st)) return cached;
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *ok = false;
        if (error) *error = path + ": " + std::strerror(errno);
        return fresh();
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    std::string why;
    auto state = std::make_shared<SimState>();
    if (!SimStateFromJson(text, state.get(), &why)) {
        *ok = false;
        if (error) *error = path + ": " + why;
        return fresh();
    }
    Remember(path, st, state);
    return state;
}

// Writes the state durably (temporary file, fsync, rename, fsync of the folder) and keeps it
// as the cached state of the new file, so that the next read need not parse it again.
bool WriteLocked(const std::string& dir, std::shared_ptr<const SimState> state, std::string* error) {
    const std::string path = dir + "/" + kStateName;
    std::string tmp = dir + "/.simengine.XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        if (error) *error = dir + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0660);
    const std::string text = SimStateToJson(*state);
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    ok = ok && ::fsync(fd) == 0;
    struct stat st;
    ok = ok && ::fstat(fd, &st) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (error) *error = path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename itself must survive a crash, or a confirmed change could be lost with it.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    Remember(path, st, std::move(state));
    return true;
}

}  // namespace

SimState DefaultSimState() {
    SimState s;
    s.channels = {Channel(1, "Das Erste", "ARD"),      Channel(2, "ZDF", "ZDF"),
                  Channel(3, "arte", "ARTE"),          Channel(4, "3sat", "ZDFvision"),
                  Channel(5, "SRF 1", "SRG SSR"),      Channel(6, "ORF 1", "ORF")};
    return s;
}

std::string SimStateFile(const std::string& dir) { return Dir(dir) + "/" + kStateName; }

bool ParseSimDate(const std::string& text, DateValue* out) {
    DateValue d;
    char sep = 0;
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &d.year, &d.month, &d.day, &sep,
                        &d.hour, &d.minute, &d.second);
    if (n < 6 || (sep != 'T' && sep != ' ')) return false;
    if (n == 6) d.second = 0;
    if (!d.IsValid()) return false;
    *out = d;
    return true;
}

std::string FormatSimDate(const DateValue& d) {
    auto two = [](int v) { return v >= 0 && v <= 99; };
    if (d.year >= 0 && d.year <= 9999 && two(d.month) && two(d.day) && two(d.hour) &&
        two(d.minute) && two(d.second)) {
        // Every timer's two dates are written on every change: no format parsing for them.
        char buf[20] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0',
                        'T', '0', '0', ':', '0', '0', ':', '0', '0', '\0'};
        auto put = [&](int at, int v, int digits) {
            for (int i = digits - 1; i >= 0; --i, v /= 10) buf[at + i] = static_cast<char>('0' + v % 10);
        };
        put(0, d.year, 4);
        put(5, d.month, 2);
        put(8, d.day, 2);
        put(11, d.hour, 2);
        put(14, d.minute, 2);
        put(17, d.second, 2);
        return std::string(buf, 19);
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                  d.minute, d.second);
    return buf;
}

namespace {

// The state file's layout as written by a JSON library's pretty printer (tab indent, keys in
// sorted order), written directly: every set rewrites the whole file, so building a document
// first would cost more than the write.
class JsonOut {
public:
    explicit JsonOut(std::string* out) : o_(out) {}
    void Begin(char open) {
        *o_ += open;
        first_.push_back(true);
    }
    void End(char close) {
        const bool empty = first_.back();
        first_.pop_back();
        if (!empty) {
            *o_ += '\n';
            o_->append(first_.size(), '\t');
        }
        *o_ += close;
    }
    // The next array element or object member starts here.
    void Next() {
        if (!first_.back()) *o_ += ',';
        first_.back() = false;
        *o_ += '\n';
        o_->append(first_.size(), '\t');
    }
    JsonOut& Key(const char* key) {
        Next();
        *o_ += '"';
        *o_ += key;
        *o_ += "\": ";
        return *this;
    }
    void Str(const std::string& text) {
        bool plain = true;
        for (unsigned char c : text)
            if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
                plain = false;
                break;
            }
        if (plain) {
            *o_ += '"';
            *o_ += text;
            *o_ += '"';
            return;
        }
        // Escapes and malformed UTF-8 as the library writes them.  Texts come from outside;
        // never fail on a malformed one.
        *o_ += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    void Int(int64_t v) { *o_ += std::to_string(v); }
    void UInt(uint64_t v) { *o_ += std::to_string(v); }
    void Bool(bool v) { *o_ += v ? "true" : "false"; }
    void Null() { *o_ += "null"; }

private:
    std::string* o_;
    std::vector<bool> first_;
};

void ItemOut(JsonOut& j, const SimItem& i) {
    j.Begin('{');
    j.Key("channelFlags").Int(i.channelFlags);
    j.Key("channelId").Int(i.channelId);
    j.Key("channelName").Str(i.channelName);
    j.Key("code").Str(i.code);
    j.Key("end").Str(FormatSimDate(i.end));
    j.Key("key").Str(i.key);
    j.Key("memo").Str(i.memo);
    j.Key("mode").Int(i.mode);
    j.Key("p11150").Int(i.p11150);
    j.Key("p158").Int(i.p158);
    j.Key("start").Str(FormatSimDate(i.start));
    j.Key("title").Str(i.title);
    j.Key("type").Int(i.type);
    j.End('}');
}

void ItemsOut(JsonOut& j, const std::vector<SimItem>& items) {
    j.Begin('[');
    for (const SimItem& i : items) {
        j.Next();
        ItemOut(j, i);
    }
    j.End(']');
}

}  // namespace

std::string SimStateToJson(const SimState& s) {
    std::string text;
    text.reserve(1024 + 400 * (s.reservations.size() + s.recordings.size()) + 150 * s.channels.size());
    JsonOut j(&text);
    j.Begin('{');
    j.Key("channels").Begin('[');
    for (const SimChannel& c : s.channels) {
        j.Next();
        j.Begin('{');
        j.Key("detail").Str(c.detail);
        j.Key("flags").Int(c.flags);
        j.Key("id").Int(c.id);
        j.Key("name").Str(c.name);
        j.Key("p11150").Int(c.p11150);
        j.Key("p158").Int(c.p158);
        j.End('}');
    }
    j.End(']');
    j.Key("disk").Begin('{');
    j.Key("free").UInt(s.diskFree);
    j.Key("total").UInt(s.diskTotal);
    j.End('}');
    const SimFaults& f = s.faults;
    j.Key("faults").Begin('{');
    j.Key("doubleVerdicts").Bool(f.doubleVerdicts);
    j.Key("failDisk").Bool(f.failDisk);
    j.Key("failLists").Bool(f.failLists);
    j.Key("forceStatus");
    if (f.forceStatus.type() == VT_BSTR) j.Str(f.forceStatus.text());
    else if (f.forceStatus.type() == VT_EMPTY) j.Null();
    else j.Int(f.forceStatus.integer());
    j.Key("loseVerdicts").Bool(f.loseVerdicts);
    j.Key("refuseStart").Bool(f.refuseStart);
    j.Key("slowMs").Int(f.slowMs);
    j.Key("startDelayMs").Int(f.startDelayMs);
    j.Key("verdictDelayMs").Int(f.verdictDelayMs);
    j.End('}');
    j.Key("nextKey").UInt(s.nextKey);
    j.Key("recordings");
    ItemsOut(j, s.recordings);
    j.Key("reservations");
    ItemsOut(j, s.reservations);
    const SimRules& r = s.rules;
    j.Key("rules").Begin('{');
    j.Key("endLeadSeconds").Int(r.endLeadSeconds);
    j.Key("maxAheadDays").Int(r.maxAheadDays);
    j.Key("maxDurationMinutes").Int(r.maxDurationMinutes);
    j.Key("minDurationSeconds").Int(r.minDurationSeconds);
    j.Key("now").Str(r.now);
    j.Key("rateHigh").Int(r.rateHigh);
    j.Key("rateLow").Int(r.rateLow);
    j.Key("rateStandard").Int(r.rateStandard);
    j.Key("startLeadSeconds").Int(r.startLeadSeconds);
    j.End('}');
    j.Key("status").Begin('[');
    for (const SimStatusEntry& e : s.status) {
        j.Next();
        j.Begin('{');
        j.Key("kind").Int(e.kind);
        j.Key("name").Str(e.name);
        j.Key("state").Int(e.state);
        j.End('}');
    }
    j.End(']');
    j.Key("tuners").Int(s.tuners);
    j.Key("version").Int(1);
    j.End('}');
    text += '\n';
    return text;
}

bool SimStateFromJson(const std::string& text, SimState* out, std::string* error) {
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = "not a JSON object";
        return false;
    }
    try {
        SimState s;
        s.nextKey = j.value("nextKey", uint64_t(1));
        s.tuners = j.value("tuners", 2);
        if (j.contains("disk")) {
            s.diskFree = j["disk"].value("free", s.diskFree);
            s.diskTotal = j["disk"].value("total", s.diskTotal);
        }
        for (const json& c : j.value("channels", json::array())) {
            SimChannel ch;
            ch.id = c.value("id", 0);
            ch.flags = c.value("flags", 1);
            ch.name = c.value("name", "");
            ch.detail = c.value("detail", "");
            ch.p158 = c.value("p158", 0);
            ch.p11150 = c.value("p11150", 0);
            s.channels.push_back(ch);
        }
        for (const json& i : j.value("reservations", json::array())) s.reservations.push_back(ItemFrom(i));
        for (const json& i : j.value("recordings", json::array())) s.recordings.push_back(ItemFrom(i));
        for (const json& e : j.value("status", json::array()))
            s.status.push_back({e.value("kind", 0), e.value("state", 0), e.value("name", "")});
        if (j.contains("faults")) {
            const json& f = j["faults"];
            s.faults.slowMs = f.value("slowMs", 0);
            s.faults.startDelayMs = f.value("startDelayMs", 0);
            s.faults.verdictDelayMs = f.value("verdictDelayMs", 5);
            s.faults.refuseStart = f.value("refuseStart", false);
            s.faults.loseVerdicts = f.value("loseVerdicts", false);
            s.faults.doubleVerdicts = f.value("doubleVerdicts", false);
            s.faults.failLists = f.value("failLists", false);
            s.faults.failDisk = f.value("failDisk", false);
            if (f.contains("forceStatus")) s.faults.forceStatus = VariantFrom(f["forceStatus"]);
        }
        if (j.contains("rules")) {
            const json& r = j["rules"];
            SimRules d;
            s.rules.maxAheadDays = r.value("maxAheadDays", d.maxAheadDays);
            s.rules.startLeadSeconds = r.value("startLeadSeconds", d.startLeadSeconds);
            s.rules.endLeadSeconds = r.value("endLeadSeconds", d.endLeadSeconds);
            s.rules.maxDurationMinutes = r.value("maxDurationMinutes", d.maxDurationMinutes);
            s.rules.minDurationSeconds = r.value("minDurationSeconds", d.minDurationSeconds);
            s.rules.rateHigh = r.value("rateHigh", d.rateHigh);
            s.rules.rateStandard = r.value("rateStandard", d.rateStandard);
            s.rules.rateLow = r.value("rateLow", d.rateLow);
            s.rules.now = r.value("now", "");
        }
        *out = std::move(s);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

std::shared_ptr<const SimState> LoadSimStateShared(std::string* error, const std::string& dir) {
    const std::string d = Dir(dir);
    // Changes replace the file by a rename, so a file that is still the cached one needs no
    // lock: its content cannot change under us.
    struct stat st;
    if (::stat((d + "/" + kStateName).c_str(), &st) == 0)
        if (auto cached = Cached(d + "/" + kStateName, st)) return cached;
    FileLock lock(d, LOCK_SH);
    if (!lock.ok()) {
        if (error) *error = d + ": cannot lock (" + std::strerror(errno) + ")";
        return nullptr;
    }
    bool ok = true;
    auto state = ReadLocked(d, error, &ok);
    return ok ? state : nullptr;
}

bool LoadSimState(SimState* state, std::string* error, const std::string& dir) {
    const std::string d = Dir(dir);
    FileLock lock(d, LOCK_SH);
    if (!lock.ok()) {
        *state = DefaultSimState();
        if (error) *error = d + ": cannot lock (" + std::strerror(errno) + ")";
        return false;
    }
    bool ok = true;
    *state = *ReadLocked(d, error, &ok);
    return ok;
}

bool UpdateSimState(const std::function<bool(SimState&)>& change, std::string* error,
                    const std::string& dir) {
    const std::string d = Dir(dir);
    FileLock lock(d, LOCK_EX);
    if (!lock.ok()) {
        if (error) *error = d + ": cannot lock (" + std::strerror(errno) + ")";
        return false;
    }
    bool ok = true;
    auto state = std::make_shared<SimState>(*ReadLocked(d, error, &ok));
    if (!ok) return false;
    if (!change(*state)) return false;
    return WriteLocked(d, std::move(state), error);
}

}  // namespace engine::sim
