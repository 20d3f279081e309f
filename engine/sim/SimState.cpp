#include "engine/sim/SimState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Paths.h"

namespace engine::sim {

using nlohmann::json;

namespace {

const char kStateName[] = "simengine.json";
const char kLockName[] = "simengine.lock";
// Changes appended since the state file was last written whole; see UpdateSimState.
const char kJournalName[] = "simengine.journal";
// The journal is folded into the state file once it would grow past the state file's size (or
// this, for small states): the bytes written per change stay constant on average.
const off_t kMinJournalLimit = 64 * 1024;

std::string Dir(const std::string& dir) { return dir.empty() ? VelkEngineStateDir() : dir; }

SimChannel Channel(int number, const char* name, const char* detail) {
    SimChannel c;
    c.id = number * 100000;
    c.flags = 1;
    c.name = name;
    c.detail = detail;
    c.p158 = number;
    c.p11150 = 1000 + number;
    c.key = "SIMCH" + std::to_string(number) + "/" + name;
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
    i.jobId = j.value("jobId", "");
    return i;
}

}  // namespace

std::string SimNewChannelKey(const std::vector<SimChannel>& channels, int number, const std::string& name) {
    const std::string base = "SIMCH" + std::to_string(number) + "/" + name;
    std::string key = base;
    for (int n = 2;; ++n) {
        bool taken = false;
        for (const SimChannel& c : channels) taken = taken || c.key == key;
        if (!taken) return key;
        key = base + "-" + std::to_string(n);
    }
}

namespace {

SimChannel ChannelFrom(const json& c) {
    SimChannel ch;
    ch.id = c.value("id", 0);
    ch.flags = c.value("flags", 1);
    ch.name = c.value("name", "");
    ch.detail = c.value("detail", "");
    ch.p158 = c.value("p158", 0);
    ch.p11150 = c.value("p11150", 0);
    // A file from before channels had keys: the key of a channel made at its number.
    ch.key = c.value("key", "SIMCH" + std::to_string(ch.id / 100000) + "/" + ch.name);
    return ch;
}

SimStatusEntry StatusFrom(const json& e) { return {e.value("kind", 0), e.value("state", 0), e.value("name", "")}; }

Variant VariantFrom(const json& j) {
    if (j.is_string()) return Variant::String(j.get<std::string>());
    if (j.is_number_integer()) return Variant::Int(j.get<int32_t>());
    return Variant();
}

// The counters and the disk, from an object holding them as the state file does.
void HeadFrom(const json& j, SimState& s) {
    s.nextKey = j.value("nextKey", uint64_t(1));
    s.tuners = j.value("tuners", 2);
    if (j.contains("disk")) {
        s.diskFree = j["disk"].value("free", s.diskFree);
        s.diskTotal = j["disk"].value("total", s.diskTotal);
    }
}

// The fault switches and rules, from the same object.
void SwitchesFrom(const json& j, SimState& s) {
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
}

// ---- A change as the difference of two states ----

bool Same(const SimChannel& a, const SimChannel& b) {
    return a.id == b.id && a.flags == b.flags && a.p158 == b.p158 && a.p11150 == b.p11150 &&
           a.name == b.name && a.detail == b.detail && a.key == b.key;
}

bool Same(const SimItem& a, const SimItem& b) {
    return a.key == b.key && a.channelId == b.channelId && a.channelFlags == b.channelFlags &&
           a.p158 == b.p158 && a.p11150 == b.p11150 && a.mode == b.mode && a.type == b.type &&
           a.start == b.start && a.end == b.end && a.channelName == b.channelName &&
           a.title == b.title && a.memo == b.memo && a.code == b.code && a.jobId == b.jobId;
}

bool Same(const SimStatusEntry& a, const SimStatusEntry& b) {
    return a.kind == b.kind && a.state == b.state && a.name == b.name;
}

bool SameHead(const SimState& a, const SimState& b) {
    const SimFaults& f = a.faults;
    const SimFaults& g = b.faults;
    const SimRules& r = a.rules;
    const SimRules& q = b.rules;
    return a.diskFree == b.diskFree && a.diskTotal == b.diskTotal && a.tuners == b.tuners &&
           a.nextKey == b.nextKey && f.slowMs == g.slowMs && f.startDelayMs == g.startDelayMs &&
           f.verdictDelayMs == g.verdictDelayMs && f.refuseStart == g.refuseStart &&
           f.loseVerdicts == g.loseVerdicts && f.doubleVerdicts == g.doubleVerdicts &&
           f.failLists == g.failLists && f.failDisk == g.failDisk && f.forceStatus == g.forceStatus &&
           r.maxAheadDays == q.maxAheadDays && r.startLeadSeconds == q.startLeadSeconds &&
           r.endLeadSeconds == q.endLeadSeconds && r.maxDurationMinutes == q.maxDurationMinutes &&
           r.minDurationSeconds == q.minDurationSeconds && r.rateHigh == q.rateHigh &&
           r.rateStandard == q.rateStandard && r.rateLow == q.rateLow && r.now == q.now;
}

void CopyHead(const SimState& from, SimState& to) {
    to.diskFree = from.diskFree;
    to.diskTotal = from.diskTotal;
    to.tuners = from.tuners;
    to.nextKey = from.nextKey;
    to.faults = from.faults;
    to.rules = from.rules;
}

// Elements [at, at + drop) of a list replaced by `add`.
template <class T>
struct Splice {
    size_t at = 0;
    size_t drop = 0;
    std::vector<T> add;
    bool none() const { return drop == 0 && add.empty(); }
};

// The one changed stretch between the unchanged start and end of two lists: an add, a delete
// or an edit is one short splice, whatever the length of the list.
template <class T>
Splice<T> Diff(const std::vector<T>& a, const std::vector<T>& b) {
    const size_t n = std::min(a.size(), b.size());
    size_t head = 0;
    while (head < n && Same(a[head], b[head])) ++head;
    size_t tail = 0;
    while (tail < n - head && Same(a[a.size() - 1 - tail], b[b.size() - 1 - tail])) ++tail;
    Splice<T> s;
    s.at = head;
    s.drop = a.size() - head - tail;
    s.add.assign(b.begin() + static_cast<std::ptrdiff_t>(head),
                 b.end() - static_cast<std::ptrdiff_t>(tail));
    return s;
}

template <class T>
bool Apply(const Splice<T>& s, std::vector<T>& v) {
    if (s.at > v.size() || s.drop > v.size() - s.at) return false;
    const size_t common = std::min(s.drop, s.add.size());
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(s.at);
    std::copy(s.add.begin(), s.add.begin() + static_cast<std::ptrdiff_t>(common), at);
    if (s.drop > common)
        v.erase(at + static_cast<std::ptrdiff_t>(common), at + static_cast<std::ptrdiff_t>(s.drop));
    else
        v.insert(at + static_cast<std::ptrdiff_t>(common),
                 s.add.begin() + static_cast<std::ptrdiff_t>(common), s.add.end());
    return true;
}

// One change: what turns the state before it into the state after it.
struct Delta {
    bool head = false;  // the values of everything but the lists, in `heads`
    SimState heads;
    Splice<SimChannel> channels;
    Splice<SimItem> reservations;
    Splice<SimItem> recordings;
    Splice<SimStatusEntry> status;
    bool none() const {
        return !head && channels.none() && reservations.none() && recordings.none() && status.none();
    }
};

Delta Diff(const SimState& a, const SimState& b) {
    Delta d;
    d.head = !SameHead(a, b);
    if (d.head) CopyHead(b, d.heads);
    d.channels = Diff(a.channels, b.channels);
    d.reservations = Diff(a.reservations, b.reservations);
    d.recordings = Diff(a.recordings, b.recordings);
    d.status = Diff(a.status, b.status);
    return d;
}

bool Apply(const Delta& d, SimState& s) {
    if (!Apply(d.channels, s.channels) || !Apply(d.reservations, s.reservations) ||
        !Apply(d.recordings, s.recordings) || !Apply(d.status, s.status))
        return false;
    if (d.head) CopyHead(d.heads, s);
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
// sorted order), written directly: building a document first would cost more than the write.
class JsonOut {
public:
    // compact: no line breaks or indents (journal records, which nobody reads by eye).
    explicit JsonOut(std::string* out, bool compact = false) : o_(out), compact_(compact) {}
    void Begin(char open) {
        *o_ += open;
        first_.push_back(true);
    }
    void End(char close) {
        const bool empty = first_.back();
        first_.pop_back();
        if (!empty && !compact_) {
            *o_ += '\n';
            o_->append(first_.size(), '\t');
        }
        *o_ += close;
    }
    // The next array element or object member starts here.
    void Next() {
        if (!first_.back()) *o_ += ',';
        first_.back() = false;
        if (compact_) return;
        *o_ += '\n';
        o_->append(first_.size(), '\t');
    }
    JsonOut& Key(const char* key) {
        Next();
        *o_ += '"';
        *o_ += key;
        *o_ += compact_ ? "\":" : "\": ";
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
    bool compact_;
    std::vector<bool> first_;
};

void ItemOut(JsonOut& j, const SimItem& i) {
    j.Begin('{');
    j.Key("channelFlags").Int(i.channelFlags);
    j.Key("channelId").Int(i.channelId);
    j.Key("channelName").Str(i.channelName);
    j.Key("code").Str(i.code);
    j.Key("end").Str(FormatSimDate(i.end));
    // Only on timers that carry one, so files of timers without it read as before.
    if (!i.jobId.empty()) j.Key("jobId").Str(i.jobId);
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

void ChannelOut(JsonOut& j, const SimChannel& c) {
    j.Begin('{');
    j.Key("detail").Str(c.detail);
    j.Key("flags").Int(c.flags);
    j.Key("id").Int(c.id);
    j.Key("key").Str(c.key);
    j.Key("name").Str(c.name);
    j.Key("p11150").Int(c.p11150);
    j.Key("p158").Int(c.p158);
    j.End('}');
}

void StatusOut(JsonOut& j, const SimStatusEntry& e) {
    j.Begin('{');
    j.Key("kind").Int(e.kind);
    j.Key("name").Str(e.name);
    j.Key("state").Int(e.state);
    j.End('}');
}

template <class T>
void ListOut(JsonOut& j, const std::vector<T>& list, void (*out)(JsonOut&, const T&)) {
    j.Begin('[');
    for (const T& e : list) {
        j.Next();
        out(j, e);
    }
    j.End(']');
}

void DiskOut(JsonOut& j, const SimState& s) {
    j.Begin('{');
    j.Key("free").UInt(s.diskFree);
    j.Key("total").UInt(s.diskTotal);
    j.End('}');
}

void FaultsOut(JsonOut& j, const SimFaults& f) {
    j.Begin('{');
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
}

void RulesOut(JsonOut& j, const SimRules& r) {
    j.Begin('{');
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
}

// A journal record: the change's splices and, when they changed, the other values, each written
// and read as the state file writes and reads it, so that a state read from the journal is the
// state a whole rewrite would have left.
template <class T>
void SpliceOut(JsonOut& j, const char* name, const Splice<T>& s, void (*out)(JsonOut&, const T&)) {
    if (s.none()) return;
    j.Key(name).Begin('{');
    j.Key("add");
    ListOut(j, s.add, out);
    j.Key("at").UInt(s.at);
    j.Key("drop").UInt(s.drop);
    j.End('}');
}

std::string DeltaToJson(const Delta& d, uint64_t seq) {
    std::string text;
    JsonOut j(&text, true);
    j.Begin('{');
    SpliceOut(j, "channels", d.channels, ChannelOut);
    if (d.head) {
        j.Key("head").Begin('{');
        j.Key("disk");
        DiskOut(j, d.heads);
        j.Key("faults");
        FaultsOut(j, d.heads.faults);
        j.Key("nextKey").UInt(d.heads.nextKey);
        j.Key("rules");
        RulesOut(j, d.heads.rules);
        j.Key("tuners").Int(d.heads.tuners);
        j.End('}');
    }
    SpliceOut(j, "recordings", d.recordings, ItemOut);
    SpliceOut(j, "reservations", d.reservations, ItemOut);
    j.Key("seq").UInt(seq);
    SpliceOut(j, "status", d.status, StatusOut);
    j.End('}');
    return text;
}

// The state and its journal hold whole numbers only: a number with a fraction or an exponent
// is damage, and reading it as one of the counters would overflow.
json ParseWholeNumbers(const std::string& text) {
    bool fraction = false;
    json j = json::parse(
        text,
        [&fraction](int, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::value && parsed.is_number_float()) fraction = true;
            return true;
        },
        false);
    return fraction ? json(json::value_t::discarded) : j;
}

template <class T>
void SpliceFrom(const json& j, const char* name, Splice<T>* s, T (*from)(const json&)) {
    if (!j.contains(name)) return;
    const json& o = j.at(name);
    s->at = o.at("at").get<size_t>();
    s->drop = o.at("drop").get<size_t>();
    for (const json& e : o.at("add")) s->add.push_back(from(e));
}

bool DeltaFromJson(const std::string& text, Delta* d, uint64_t* seq) {
    json j = ParseWholeNumbers(text);
    if (j.is_discarded() || !j.is_object()) return false;
    try {
        *seq = j.at("seq").get<uint64_t>();
        if (j.contains("head")) {
            d->head = true;
            HeadFrom(j["head"], d->heads);
            SwitchesFrom(j["head"], d->heads);
        }
        SpliceFrom(j, "channels", &d->channels, ChannelFrom);
        SpliceFrom(j, "reservations", &d->reservations, ItemFrom);
        SpliceFrom(j, "recordings", &d->recordings, ItemFrom);
        SpliceFrom(j, "status", &d->status, StatusFrom);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string SimStateToJson(const SimState& s) {
    std::string text;
    text.reserve(1024 + 400 * (s.reservations.size() + s.recordings.size()) + 150 * s.channels.size());
    JsonOut j(&text);
    j.Begin('{');
    j.Key("channels");
    ListOut(j, s.channels, ChannelOut);
    j.Key("disk");
    DiskOut(j, s);
    j.Key("faults");
    FaultsOut(j, s.faults);
    j.Key("nextKey").UInt(s.nextKey);
    j.Key("recordings");
    ListOut(j, s.recordings, ItemOut);
    j.Key("reservations");
    ListOut(j, s.reservations, ItemOut);
    j.Key("rules");
    RulesOut(j, s.rules);
    j.Key("status");
    ListOut(j, s.status, StatusOut);
    j.Key("tuners").Int(s.tuners);
    j.Key("version").Int(1);
    j.End('}');
    text += '\n';
    return text;
}

namespace {

// The timers and recordings of a state file, taken from the parser one object at a time: a
// document of them all would cost several times the file. What a list holds that is not an
// object stays in the document, where the conversion below refuses it as it always did.
struct ItemLists {
    std::vector<SimItem>* reservations = nullptr;
    std::vector<SimItem>* recordings = nullptr;
    bool rootObject = false;
    std::vector<SimItem>* in = nullptr;  // the list whose array is being parsed
    std::vector<SimItem>* keyed = nullptr;  // the list named by the last key of the root
    bool fraction = false;
    // The first conversion error of each list, told in the order the lists are converted.
    std::string reservationsError, recordingsError;

    bool operator()(int depth, json::parse_event_t event, json& parsed) {
        using E = json::parse_event_t;
        if (event == E::value && parsed.is_number_float()) fraction = true;
        if (depth == 0 && event == E::object_start) rootObject = true;
        if (!rootObject) return true;
        if (depth == 1 && event == E::key) {
            const std::string& name = parsed.get_ref<const std::string&>();
            keyed = name == "reservations" ? reservations : name == "recordings" ? recordings : nullptr;
            // A list named twice is the last one, as in a document.
            if (keyed) {
                keyed->clear();
                (keyed == reservations ? reservationsError : recordingsError).clear();
            }
        } else if (depth == 1 && event == E::array_start) {
            in = keyed;
        } else if (depth == 1 && (event == E::array_end || event == E::object_start || event == E::value)) {
            in = nullptr;
        } else if (depth == 2 && event == E::object_end && in) {
            std::string& why = in == reservations ? reservationsError : recordingsError;
            try {
                in->push_back(ItemFrom(parsed));
            } catch (const std::exception& e) {
                if (why.empty()) why = e.what();
            }
            return false;
        }
        return true;
    }
};

}  // namespace

bool SimStateFromJson(const std::string& text, SimState* out, std::string* error) {
    SimState s;
    ItemLists lists;
    lists.reservations = &s.reservations;
    lists.recordings = &s.recordings;
    json j = json::parse(text, std::ref(lists), false);
    if (lists.fraction || j.is_discarded() || !j.is_object()) {
        if (error) *error = "not a JSON object of whole numbers";
        return false;
    }
    try {
        HeadFrom(j, s);
        auto each = [&j](const char* name, const std::function<void(const json&)>& take) {
            auto it = j.find(name);
            if (it != j.end())
                for (const json& e : *it) take(e);
        };
        each("channels", [&s](const json& c) { s.channels.push_back(ChannelFrom(c)); });
        if (!lists.reservationsError.empty()) throw std::runtime_error(lists.reservationsError);
        each("reservations", [&s](const json& i) { s.reservations.push_back(ItemFrom(i)); });
        if (!lists.recordingsError.empty()) throw std::runtime_error(lists.recordingsError);
        each("recordings", [&s](const json& i) { s.recordings.push_back(ItemFrom(i)); });
        each("status", [&s](const json& e) { s.status.push_back(StatusFrom(e)); });
        SwitchesFrom(j, s);
        *out = std::move(s);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

namespace {

// ---- Files ----

// One version of a file, told apart without reading it.
struct FileId {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
};

FileId IdOf(const struct stat& st) {
    FileId id;
    id.present = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    return id;
}

bool operator==(const FileId& a, const FileId& b) {
    if (a.present != b.present) return false;
    return !a.present || (a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
                          a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec);
}
bool operator!=(const FileId& a, const FileId& b) { return !(a == b); }

// The file's version, or an absent one; false for an error other than a missing file.
bool StatId(const std::string& path, FileId* id) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        *id = IdOf(st);
        return true;
    }
    *id = FileId();
    return errno == ENOENT;
}

uint64_t Random64() {
    uint64_t v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
    static std::atomic<uint64_t> counter{0};
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (static_cast<uint64_t>(ts.tv_nsec) * 0x9E3779B97F4A7C15ull) ^
           (static_cast<uint64_t>(::getpid()) << 40) ^ (++counter * 0xBF58476D1CE4E5B9ull);
}

// A modification time no other write gives the file (random nanoseconds within the last second):
// a file that anybody rewrites in place, however soon, never passes for the version we wrote.
void Stamp(int fd) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = static_cast<long>(Random64() % 1000000000ull);
    times[1].tv_sec = times[1].tv_nsec <= now.tv_nsec ? now.tv_sec : now.tv_sec - 1;  // never ahead
    ::futimens(fd, times);
}

uint64_t Hash64(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ull ^ text.size();
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < text.size(); ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 0x100000001b3ull;
    h ^= h >> 32;
    return h * 0xD6E8FEB86659FD93ull;
}

uint32_t Crc32(const char* data, size_t size) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool ReadFrom(int fd, off_t at, std::string* out) {
    out->clear();
    // Room for what the file holds now, so that a long state is not copied as it grows.
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > at) out->reserve(static_cast<size_t>(st.st_size - at) + 1);
    char buf[65536];
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buf, static_cast<size_t>(n));
        at += n;
    }
}

bool WriteAt(int fd, const std::string& text, off_t at) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::pwrite(fd, text.data() + done, text.size() - done, at + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

void SyncDir(const std::string& dir) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

std::string Why(const std::string& path) { return path + ": " + std::strerror(errno); }

// ---- The journal ----
//
// A first line ties it to one version of the state file; then records, each a line
// "R <length> <crc32>" and that many bytes of a change (DeltaToJson), ended by a newline. A
// record not whole or not intact is where a writer died: it and all after it are not there.

// The file's version is its size, modification time (see Stamp) and content: device and inode
// numbers are not kept, as they need not survive a restart of the machine.
std::string JournalHeader(uint64_t nonce, const FileId& base, uint64_t hash) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "simengine-journal 1 %016" PRIx64 " %" PRId64 " %" PRId64 ".%09ld %016" PRIx64 "\n",
                  nonce, static_cast<int64_t>(base.size), static_cast<int64_t>(base.mtime.tv_sec),
                  static_cast<long>(base.mtime.tv_nsec), hash);
    return buf;
}

// The header's version (size and time only) is this file's.
bool Binds(const FileId& header, const FileId& base) {
    return base.present && header.size == base.size && header.mtime.tv_sec == base.mtime.tv_sec &&
           header.mtime.tv_nsec == base.mtime.tv_nsec;
}

// The header at the start of `text`: the journal's nonce, the base version and its hash, and
// where the records begin. False when there is no whole, well-formed header.
bool ParseJournalHeader(const std::string& text, uint64_t* nonce, FileId* base, uint64_t* hash,
                        size_t* records) {
    const size_t nl = text.find('\n');
    if (nl == std::string::npos || nl > 190) return false;
    const std::string line = text.substr(0, nl + 1);
    int64_t size = 0, sec = 0;
    long nsec = 0;
    if (std::sscanf(line.c_str(), "simengine-journal 1 %16" SCNx64 " %" SCNd64 " %" SCNd64 ".%9ld %16" SCNx64,
                    nonce, &size, &sec, &nsec, hash) != 5)
        return false;
    *base = FileId();
    base->present = true;
    base->size = static_cast<off_t>(size);
    base->mtime.tv_sec = static_cast<time_t>(sec);
    base->mtime.tv_nsec = nsec;
    if (JournalHeader(*nonce, *base, *hash) != line) return false;  // nothing but what we write
    *records = nl + 1;
    return true;
}

std::string RecordFrame(const std::string& payload) {
    char head[48];
    std::snprintf(head, sizeof head, "R %zu %08" PRIx32 "\n", payload.size(),
                  Crc32(payload.data(), payload.size()));
    return head + payload + "\n";
}

// What a reader knows of the files: the state they hold and the versions it read.
struct Snapshot {
    FileId base;
    FileId journal;
    // The journal holds changes of this very base: records up to offset `end` were applied,
    // the last numbered `seq`.
    bool bound = false;
    uint64_t nonce = 0;
    uint64_t seq = 0;
    off_t end = 0;
    std::shared_ptr<SimState> state;  // never changed while anybody else may hold it
};

// Applies the records of `text` (the journal's bytes from offset `origin` on, starting at a
// record) to the state `target` gives, advancing s->seq and s->end. Stops at the first record
// that is not whole or intact. False with *why when an intact record cannot be applied.
bool Replay(const std::string& text, off_t origin, Snapshot* s,
            const std::function<SimState&()>& target, std::string* why) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos || nl - pos > 40) break;
        const std::string line = text.substr(pos, nl + 1 - pos);
        size_t length = 0;
        uint32_t crc = 0;
        if (std::sscanf(line.c_str(), "R %zu %8" SCNx32, &length, &crc) != 2) break;
        const size_t body = nl + 1;
        if (length >= text.size() - body || text[body + length] != '\n') break;
        const std::string payload = text.substr(body, length);
        if (RecordFrame(payload) != text.substr(pos, body + length + 1 - pos)) break;
        Delta d;
        uint64_t seq = 0;
        if (!DeltaFromJson(payload, &d, &seq)) {
            *why = "damaged change at offset " + std::to_string(origin + static_cast<off_t>(pos));
            return false;
        }
        if (seq != s->seq + 1) break;  // not written after the one before it
        if (!Apply(d, target())) {
            *why = "change " + std::to_string(seq) + " does not fit the state";
            return false;
        }
        s->seq = seq;
        pos = body + length + 1;
        s->end = origin + static_cast<off_t>(pos);
    }
    return true;
}

// ---- The cache of parsed states ----

struct CacheEntry {
    Snapshot snap;
    // The state before the last change, and the changes since: brought up to date and changed
    // next, instead of copying the whole state, while nobody else holds it.
    std::shared_ptr<SimState> spare;
    std::vector<Delta> lag;
};

std::mutex& CacheMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<std::string, CacheEntry>& Cache() {
    static auto* c = new std::map<std::string, CacheEntry>;
    return *c;
}

bool Lookup(const std::string& path, Snapshot* out) {
    std::lock_guard<std::mutex> lock(CacheMutex());
    auto it = Cache().find(path);
    if (it == Cache().end()) return false;
    *out = it->second.snap;
    return true;
}

void Remember(const std::string& path, const Snapshot& snap, std::shared_ptr<SimState> spare = nullptr,
              std::vector<Delta> lag = {}) {
    std::lock_guard<std::mutex> lock(CacheMutex());
    CacheEntry& e = Cache()[path];
    e.snap = snap;
    e.spare = std::move(spare);
    e.lag = std::move(lag);
}

// A private state equal to `snap`'s, made from the spare; null when there is none to use.
std::shared_ptr<SimState> TakeSpare(const std::string& path, const Snapshot& snap) {
    std::shared_ptr<SimState> spare;
    std::vector<Delta> lag;
    {
        std::lock_guard<std::mutex> lock(CacheMutex());
        auto it = Cache().find(path);
        if (it == Cache().end()) return nullptr;
        spare = std::move(it->second.spare);
        lag = std::move(it->second.lag);
        it->second.spare = nullptr;
        it->second.lag.clear();
        if (it->second.snap.state != snap.state) return nullptr;
    }
    // Only the cache handed it out, and no longer does: nobody else can take it from here on.
    if (!spare || spare.use_count() != 1) return nullptr;
    for (const Delta& d : lag)
        if (!Apply(d, *spare)) return nullptr;
    return spare;
}

// The cached state when neither file changed since it was read; null otherwise. Changes
// replace the state file by a rename and only append to the journal, so that needs no lock.
std::shared_ptr<const SimState> CachedIfCurrent(const std::string& dir) {
    const std::string path = dir + "/" + kStateName;
    FileId base, journal;
    if (!StatId(path, &base) || !base.present || !StatId(dir + "/" + kJournalName, &journal))
        return nullptr;
    std::lock_guard<std::mutex> lock(CacheMutex());
    auto it = Cache().find(path);
    if (it == Cache().end() || it->second.snap.base != base || it->second.snap.journal != journal)
        return nullptr;
    return it->second.snap.state;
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

// The records appended since `old` was read, applied to a copy of its state; false when the
// journal is not the one `old` read (the caller then reads everything again).
bool ReadTail(const std::string& jpath, const Snapshot& old, Snapshot* out) {
    int fd = ::open(jpath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    std::string head(256, '\0');
    ssize_t n = ::fstat(fd, &st) == 0 ? ::pread(fd, &head[0], head.size(), 0) : -1;
    std::string tail;
    const bool read = n > 0 && ReadFrom(fd, old.end, &tail);
    ::close(fd);
    if (!read) return false;
    head.resize(static_cast<size_t>(n));
    uint64_t nonce = 0, hash = 0;
    FileId base;
    size_t records = 0;
    if (!ParseJournalHeader(head, &nonce, &base, &hash, &records) || nonce != old.nonce ||
        !Binds(base, old.base))
        return false;
    Snapshot s = old;
    s.journal = IdOf(st);
    std::shared_ptr<SimState> copy;
    std::string why;
    auto target = [&]() -> SimState& {
        if (!copy) copy = std::make_shared<SimState>(*old.state);
        return *copy;
    };
    if (!Replay(tail, old.end, &s, target, &why)) return false;
    if (copy) s.state = std::move(copy);
    *out = std::move(s);
    return true;
}

// Reads the state file and its journal whole.
bool ReadWhole(const std::string& path, const std::string& jpath, Snapshot* out, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    std::string text;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !ReadFrom(fd, 0, &text)) {
        if (error) *error = Why(path);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    Snapshot s;
    s.base = IdOf(st);
    auto state = std::make_shared<SimState>();
    std::string why;
    if (!SimStateFromJson(text, state.get(), &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    // The text is let go before the journal is read.
    const uint64_t textHash = Hash64(text);
    std::string().swap(text);
    int jfd = ::open(jpath.c_str(), O_RDONLY | O_CLOEXEC);
    if (jfd < 0 && errno != ENOENT) {
        if (error) *error = Why(jpath);
        return false;
    }
    if (jfd >= 0) {
        struct stat jst;
        std::string journal;
        const bool read = ::fstat(jfd, &jst) == 0 && ReadFrom(jfd, 0, &journal);
        const int e = errno;
        ::close(jfd);
        if (!read) {
            errno = e;
            if (error) *error = Why(jpath);
            return false;
        }
        s.journal = IdOf(jst);
        uint64_t hash = 0;
        FileId base;
        size_t records = 0;
        // A journal of another version of the file is void: the file was written whole since.
        if (ParseJournalHeader(journal, &s.nonce, &base, &hash, &records) && Binds(base, s.base) &&
            hash == textHash) {
            s.bound = true;
            s.end = static_cast<off_t>(records);
            journal.erase(0, records);
            if (!Replay(journal, s.end, &s, [&]() -> SimState& { return *state; },
                        &why)) {
                if (error) *error = jpath + ": " + why;
                return false;
            }
        }
    }
    s.state = std::move(state);
    *out = std::move(s);
    return true;
}

// Reads the state under a lock already held: the state file with the changes its journal
// holds, the default recorder when there is no file. False with *error when it cannot be read
// (*out then holds the default recorder).
bool ReadLocked(const std::string& dir, Snapshot* out, std::string* error) {
    const std::string path = dir + "/" + kStateName;
    const std::string jpath = dir + "/" + kJournalName;
    Snapshot s;
    bool ok = StatId(path, &s.base);
    if (!ok && error) *error = Why(path);
    if (ok && !StatId(jpath, &s.journal)) {
        ok = false;
        if (error) *error = Why(jpath);
    }
    if (ok && s.base.present) {
        Snapshot old;
        if (Lookup(path, &old) && old.base == s.base) {
            if (old.journal == s.journal) {
                *out = old;
                return true;
            }
            if (old.bound && s.journal.present && s.journal.dev == old.journal.dev &&
                s.journal.ino == old.journal.ino && s.journal.size >= old.end &&
                ReadTail(jpath, old, out)) {
                Remember(path, *out);
                return true;
            }
        }
        ok = ReadWhole(path, jpath, out, error);
        if (ok) {
            Remember(path, *out);
            return true;
        }
    }
    *out = Snapshot();
    out->state = std::make_shared<SimState>(DefaultSimState());
    return ok;
}

// Appends one record to the journal `cur` read, durably; *next is then the state's new snapshot
// (but its state). False with *error, the journal as it was, when it cannot be written.
bool Append(const std::string& jpath, const Snapshot& cur, const std::string& record, Snapshot* next,
            std::string* error) {
    int fd = ::open(jpath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = Why(jpath);
        return false;
    }
    struct stat st;
    // Whatever a writer that died left after the last whole record goes first: a record after
    // it could never be read.
    bool ok = ::fstat(fd, &st) == 0 && (st.st_size == cur.end || ::ftruncate(fd, cur.end) == 0) &&
              WriteAt(fd, record, cur.end) && ::fdatasync(fd) == 0;
    if (ok) {
        Stamp(fd);
        ok = ::fstat(fd, &st) == 0;
    }
    if (!ok) {
        if (error) *error = Why(jpath);
        if (::ftruncate(fd, cur.end) == 0) ::fdatasync(fd);
        ::close(fd);
        return false;
    }
    ::close(fd);
    *next = cur;
    next->journal = IdOf(st);
    next->end = cur.end + static_cast<off_t>(record.size());
    next->seq = cur.seq + 1;
    return true;
}

// Writes the state file whole (temporary file, fsync, rename, fsync of the folder) and starts a
// journal tied to it. False with *error, nothing changed, when the file cannot be written.
bool Compact(const std::string& dir, const SimState& state, Snapshot* next, std::string* error) {
    const std::string path = dir + "/" + kStateName;
    const std::string jpath = dir + "/" + kJournalName;
    std::string tmp = dir + "/.simengine.XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        if (error) *error = Why(dir);
        return false;
    }
    ::fchmod(fd, 0660);
    const std::string text = SimStateToJson(state);
    bool ok = WriteAt(fd, text, 0);
    if (ok) Stamp(fd);
    ok = ok && ::fsync(fd) == 0;
    struct stat st;
    ok = ok && ::fstat(fd, &st) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (error) *error = Why(path);
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename must survive a crash before the old journal goes, or a confirmed change could
    // be lost with it; from here on the old journal is void, as it is tied to the old file.
    SyncDir(dir);
    *next = Snapshot();
    next->base = IdOf(st);
    bool created = false;
    int jfd = ::open(jpath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (jfd < 0 && errno == ENOENT) {
        jfd = ::open(jpath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
        created = jfd >= 0;
        if (created) ::fchmod(jfd, 0660);
    }
    // The change is safe in the file now; without a journal the next change writes it whole.
    if (jfd < 0) {
        StatId(jpath, &next->journal);
        return true;
    }
    const uint64_t nonce = Random64();
    const std::string header = JournalHeader(nonce, next->base, Hash64(text));
    struct stat jst;
    if (WriteAt(jfd, header, 0) && ::fdatasync(jfd) == 0) {
        next->bound = true;
        next->nonce = nonce;
        next->end = static_cast<off_t>(header.size());
        Stamp(jfd);
    }
    if (::fstat(jfd, &jst) == 0) next->journal = IdOf(jst);
    else next->bound = false;
    ::close(jfd);
    if (created) SyncDir(dir);  // else the journal, and every change in it, could vanish
    return true;
}

}  // namespace

std::shared_ptr<const SimState> LoadSimStateShared(std::string* error, const std::string& dir) {
    const std::string d = Dir(dir);
    if (auto cached = CachedIfCurrent(d)) return cached;
    FileLock lock(d, LOCK_SH);
    if (!lock.ok()) {
        if (error) *error = d + ": cannot lock (" + std::strerror(errno) + ")";
        return nullptr;
    }
    Snapshot s;
    if (!ReadLocked(d, &s, error)) return nullptr;
    return s.state;
}

bool LoadSimState(SimState* state, std::string* error, const std::string& dir) {
    const std::string d = Dir(dir);
    FileLock lock(d, LOCK_SH);
    if (!lock.ok()) {
        *state = DefaultSimState();
        if (error) *error = d + ": cannot lock (" + std::strerror(errno) + ")";
        return false;
    }
    Snapshot s;
    const bool ok = ReadLocked(d, &s, error);
    *state = *s.state;
    return ok;
}

// A change is appended to the journal as the difference of the states before and after it, so
// that its cost does not grow with the state; the state file is written whole when there is no
// journal tied to it (a fresh file, one another process wrote) or the journal has grown to the
// file's size.
bool UpdateSimState(const std::function<bool(SimState&)>& change, std::string* error,
                    const std::string& dir) {
    const std::string d = Dir(dir);
    FileLock lock(d, LOCK_EX);
    if (!lock.ok()) {
        if (error) *error = d + ": cannot lock (" + std::strerror(errno) + ")";
        return false;
    }
    Snapshot cur;
    if (!ReadLocked(d, &cur, error)) return false;
    const std::string path = d + "/" + kStateName;
    std::shared_ptr<SimState> work = TakeSpare(path, cur);
    if (!work) work = std::make_shared<SimState>(*cur.state);
    if (!change(*work)) return false;
    Delta delta = Diff(*cur.state, *work);
    if (delta.none() && cur.base.present) {
        Remember(path, cur, std::move(work));
        return true;
    }
    Snapshot next;
    bool appended = false;
    if (cur.bound) {
        const std::string record = RecordFrame(DeltaToJson(delta, cur.seq + 1));
        const off_t limit = std::max(cur.base.size, kMinJournalLimit);
        if (cur.end + static_cast<off_t>(record.size()) <= limit) {
            if (!Append(d + "/" + kJournalName, cur, record, &next, error)) return false;
            appended = true;
        }
    }
    if (!appended && !Compact(d, *work, &next, error)) return false;
    next.state = std::move(work);
    std::vector<Delta> lag;
    lag.push_back(std::move(delta));
    Remember(path, next, std::move(cur.state), std::move(lag));
    return true;
}

}  // namespace engine::sim
