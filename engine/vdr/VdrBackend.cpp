/*
 * Asks VDR over SVDRP for channels, timers, free disk, devices and recordings, and creates and
 * deletes timers. Each request goes through the client, which gives a reply or a failure; what a
 * code such as 550 means is then decided per command. Channels, timers, free disk and device count
 * are cached under cacheMutex_ with the number of the connection they came from, so a reconnect
 * makes them stale. Code holding cacheMutex_ may call the client's short queries, but no command
 * is sent under it. timersTurn_ counts changes to the timer listing and shows an edit whether the
 * listing is still the one it started from.
 */
#include "engine/vdr/VdrBackend.h"

#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "engine/TextCodec.h"
#include "engine/vdr/VdrLineMatch.h"
#include "platform/SysLog.h"

namespace engine::vdr {

namespace {

// The second test checks the form alone: a lead byte and the right number of continuation bytes.
// The Latin-1 bytes 66 FC 72 fail it, because FC is no lead byte it knows.
bool ValidUtf8(const std::string& s) {
    return Latin1ToUtf8(Utf8ToLatin1(s)) == s || [&] {
        // Characters beyond Latin-1 do not survive the round trip; check the form instead.
        for (size_t i = 0; i < s.size();) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4 : 0;
            // The length test also catches a character cut off at the end, before its missing
            // bytes would be read.
            if (len == 0 || i + len > s.size()) return false;
            for (int k = 1; k < len; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
            i += len;
        }
        return true;
    }();
}

}  // namespace

void VdrLog(const std::string& message) { VelkSysLog(LOG_WARNING, "VDR: " + message); }

VdrBackend::VdrBackend(std::string host, uint16_t port) : client_(std::move(host), port) {}

// The name is compared in capitals and by its beginning, so "iso-8859-15" counts as well. An empty
// name, from a greeting without one, does not.
bool VdrBackend::Latin1Vdr() {
    std::string cs = client_.charset();
    for (auto& c : cs) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return cs.rfind("ISO-8859", 0) == 0 || cs.rfind("ISO8859", 0) == 0 || cs == "LATIN1";
}

std::string VdrBackend::ToVdr(const std::string& utf8) {
    return Latin1Vdr() ? Utf8ToLatin1(utf8) : utf8;
}

// The order of the tests matters: a character set named by VDR is believed first, and only a text
// from a VDR that names no Latin one is judged by its bytes.
std::string VdrBackend::FromVdr(const std::string& text) {
    // Plain ASCII reads the same in every character set VDR may name.
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) return text;
    if (Latin1Vdr()) return Latin1ToUtf8(text);
    // A VDR in the C locale passes bytes through as they came; take what is not UTF-8 as Latin-1.
    return ValidUtf8(text) ? text : Latin1ToUtf8(text);
}

// The greeting holds VDR's time at the moment of connecting, while ours is taken now. The result
// is therefore only meaningful soon after a connection was opened; an hour later it would be an
// hour off.
bool VdrBackend::ClockOffset(long* seconds) {
    // "vm SVDRP VideoDiskRecorder 2.6.0; Fri Dec 18 11:09:05 2026; UTF-8"
    std::string g = client_.greeting();
    auto a = g.find(';');
    auto b = a == std::string::npos ? a : g.find(';', a + 1);
    if (b == std::string::npos) return false;
    std::string when = g.substr(a + 1, b - a - 1);
    std::tm tm{};
    const char* end = strptime(when.c_str(), " %a %b %d %H:%M:%S %Y", &tm);
    if (!end) return false;
    // Lets mktime work out whether summer time applies on that date; the greeting does not say.
    tm.tm_isdst = -1;
    time_t theirs = mktime(&tm);
    if (theirs == static_cast<time_t>(-1)) return false;
    *seconds = static_cast<long>(theirs - time(nullptr));
    return true;
}

HRESULT VdrBackend::Unreachable() const {
    return client_.lastFailureRefused() ? E_CONNECTION_REFUSED : RPC_E_DISCONNECTED;
}

// Warns at most once per connection. The number is noted before the greeting is read, so a
// greeting without a readable time is not tried again after each command. Up to 120 seconds either
// way pass silently; 3600 is logged as 60 minutes.
void VdrBackend::CheckClock() {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    const int connection = client_.connectCount();
    if (connection == clockChecked_) return;
    clockChecked_ = connection;
    long offset = 0;
    if (ClockOffset(&offset) && (offset > 120 || offset < -120))
        VdrLog("VDR's local time differs from ours by " + std::to_string(offset / 60) +
               " minutes; timers run at VDR's local time");
}

// True means that VDR answered, whatever the code, so callers still have to look at reply->code. A
// failure of "LSTT 5" is reported as "LSTT: " and the client's reason.
bool VdrBackend::Ask(const std::string& line, SvdrpReply* reply, std::string* error,
                     int* connection, int onlyOn, bool repeatable, const SvdrpReplyHooks* hooks) {
    std::string why;
    if (client_.command(line, *reply, repeatable, &why, connection, onlyOn, hooks)) {
        CheckClock();
        return true;
    }
    if (error) *error = line.substr(0, line.find(' ')) + ": " + why;
    return false;
}

// The caller holds cacheMutex_, which guards the values passed in. A connection number of 0 marks
// a cache that was invalidated. The look at the client comes on top of the number, because the
// count stays the same when VDR closes a connection.
bool VdrBackend::Fresh(int at, std::chrono::steady_clock::time_point when,
                       std::chrono::milliseconds age) {
    // A new connection may be a restarted VDR with other channels, timers and disks.
    return at != 0 && at == client_.connectCount() && client_.alive() &&
           std::chrono::steady_clock::now() - when < age;
}

bool VdrBackend::Channels(std::vector<VdrChannel>* out, std::string* error, bool fresh,
                          uint64_t* version) {
    std::shared_ptr<const std::vector<VdrChannel>> shared;
    if (!SharedChannels(&shared, error, fresh, version)) return false;
    *out = *shared;
    return true;
}

// The list handed out is shared and not changed afterwards; a new reading puts another list in its
// place, so a caller may go on using the old one without a lock.
bool VdrBackend::SharedChannels(std::shared_ptr<const std::vector<VdrChannel>>* out, std::string* error,
                                bool fresh, uint64_t* version) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (!fresh && channels_ && Fresh(channelsConnection_, channelsAt_, kChannelCacheAge)) {
            *out = channels_;
            if (version) *version = channelsVersion_;
            return true;
        }
    }
    SvdrpReply reply;
    int connection = 0;
    if (!Ask("LSTC :ids", &reply, error, &connection)) return false;
    auto list = std::make_shared<std::vector<VdrChannel>>();
    if (reply.code == 250) {
        for (const auto& line : reply.lines) {
            VdrChannel c;
            if (!ParseChannelLine(line, &c)) {
                // One odd line costs one channel, not the whole list.
                VdrLog("channel line not understood: " + line.substr(0, 120));
                continue;
            }
            c.name = FromVdr(c.name);
            c.shortName = FromVdr(c.shortName);
            c.provider = FromVdr(c.provider);
            list->push_back(std::move(c));
        }
    } else if (reply.code != 550) {
        if (error) *error = "LSTC: " + std::to_string(reply.code) + " " + reply.text();
        return false;
    }
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // Another connection may speak another character set: the names may read otherwise.
    if (reply.lines != channelLines_ || connection != channelsConnection_) ++channelsVersion_;
    channelLines_ = std::move(reply.lines);
    channels_ = list;
    channelsAt_ = std::chrono::steady_clock::now();
    channelsConnection_ = connection;
    if (version) *version = channelsVersion_;
    *out = std::move(list);
    return true;
}

bool VdrBackend::Timers(std::vector<VdrTimer>* out, std::string* error, int* connection, TimerLines* lines) {
    std::shared_ptr<const std::vector<VdrTimer>> read;
    if (!ReadTimers(&read, error, connection, lines)) return false;
    *out = *read;
    return true;
}

// Reads the whole timer list, but parses only lines it cannot match with the last listing. The
// work is done in the hooks, while the reply is still coming in. The result becomes the new cached
// listing only after the whole reply has been accepted.
bool VdrBackend::ReadTimers(std::shared_ptr<const std::vector<VdrTimer>>* out, std::string* error,
                            int* connection, TimerLines* lines) {
    // A timer is what its line reads as, whenever and on whichever connection VDR sent it:
    // the lines listed again take their timers from the last listing.
    std::shared_ptr<const std::vector<VdrTimer>> before;
    TimerLines beforeLines;
    std::vector<int> timerAt;  // line of beforeLines -> its timer in before
    std::vector<std::shared_ptr<const void>> retired;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (timers_ && timerLines_ && lineOf_.size() == timers_->size()) {
            before = timers_;
            beforeLines = timerLines_;
            // Turns lineOf_ (timer to line) round into line to timer. If the second of three
            // timers was deleted, lineOf_ is {0, 2} and this becomes {0, -1, 1}. Timers without a
            // line, which have -1 in lineOf_, are left out.
            timerAt.assign(timerLines_->size(), -1);
            for (size_t i = 0; i < lineOf_.size(); ++i)
                if (lineOf_[i] >= 0 && static_cast<size_t>(lineOf_[i]) < timerAt.size())
                    timerAt[static_cast<size_t>(lineOf_[i])] = static_cast<int>(i);
        }
        // Taken out here because the hook that frees it runs under the client's lock. Taking
        // cacheMutex_ there would reverse the lock order of Fresh, and two threads could then
        // block each other.
        retired.swap(retired_);
    }
    auto list = std::make_shared<std::vector<VdrTimer>>();
    list->reserve((before ? before->size() : 0) + kTimerListRoom);
    std::vector<size_t> notUnderstood;
    // The keys point into the strings of beforeLines, which this function keeps alive; a multimap,
    // because two timers may have the same line.
    std::unordered_multimap<std::string_view, size_t> index;  // of beforeLines
    std::vector<char> taken;
    size_t next = 0;
    SvdrpReplyHooks hooks;
    hooks.sent = [&] {
        retired.clear();
        // After a retry the hook runs again and the index is already there.
        if (!beforeLines || !index.empty()) return;
        index.reserve(beforeLines->size());
        for (size_t k = 0; k < beforeLines->size(); ++k) index.emplace((*beforeLines)[k], k);
    };
    hooks.line = [&](size_t i, int code, const std::string& text) {
        // Whatever an interrupted first reply left behind must go, or its timers would be listed
        // twice.
        if (i == 0) {  // a reply begins (again, after a retry)
            list->clear();
            notUnderstood.clear();
            taken.assign(beforeLines ? beforeLines->size() : 0, 0);
            next = 0;
        }
        if (code != 250) return;
        size_t at = kNoLine;
        // Usually the line follows the one matched before, and one comparison is enough. With A,
        // B, C before and A, C now, A matches at 0, C differs from B, the index finds it at 2, and
        // next becomes 3.
        if (next < taken.size() && !taken[next] && (*beforeLines)[next] == text) {
            at = next;
        } else {
            for (auto [it, end] = index.equal_range(text); it != end; ++it)
                if (!taken[it->second]) {
                    at = it->second;
                    break;
                }
        }
        // A known line whose timer was taken out of the listing has -1 and is parsed like a new
        // one.
        const int was = at != kNoLine ? timerAt[at] : -1;
        if (was >= 0) {
            taken[at] = 1;
            next = at + 1;
            // Copied, not moved: before may still be in use by other callers.
            list->push_back((*before)[static_cast<size_t>(was)]);
            return;
        }
        VdrTimer t;
        if (ParseTimerLine(text, &t))
            list->push_back(std::move(t));
        else
            notUnderstood.push_back(i);
    };
    SvdrpReply reply;
    int on = 0;
    if (!Ask("LSTT", &reply, error, &on, 0, true, &hooks)) return false;
    if (connection) *connection = on;
    // Emptied before the code is checked, so that after a refusal the caller does not hold the
    // lines of an older listing.
    if (lines) lines->reset();
    if (reply.code != 250 && reply.code != 550) {  // 550: "No timers defined"
        if (error) *error = "LSTT: " + std::to_string(reply.code) + " " + reply.text();
        return false;
    }
    // Leaves out the lines that gave no timer, so that line i belongs to timer i. The numbering of
    // lineOf_ below and the callers that get both lists depend on that.
    auto read = std::make_shared<std::vector<std::string>>();
    if (reply.code != 250) {
        list->clear();
    } else if (notUnderstood.empty()) {
        read->swap(reply.lines);
    } else {
        read->reserve(reply.lines.size());
        // notUnderstood is in ascending order, so one index moving along with k is enough.
        for (size_t k = 0, bad = 0; k < reply.lines.size(); ++k) {
            if (bad < notUnderstood.size() && notUnderstood[bad] == k) {
                VdrLog("timer line not understood: " + reply.lines[k].substr(0, 120));
                ++bad;
                continue;
            }
            read->push_back(std::move(reply.lines[k]));
        }
    }
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // The listing replaced goes while the next LSTT is waited for.
    retired_.push_back(std::move(timers_));
    retired_.push_back(std::move(timerLines_));
    timers_ = list;
    timerLines_ = read;
    lineOf_.resize(list->size());
    for (size_t i = 0; i < lineOf_.size(); ++i) lineOf_[i] = static_cast<int>(i);
    timersAsListed_ = true;
    timersAt_ = std::chrono::steady_clock::now();
    timersConnection_ = on;
    // Tells a NEWT or DELT under way that the listing it remembers has been replaced.
    ++timersTurn_;
    if (lines) *lines = std::move(read);
    *out = std::move(list);
    return true;
}

bool VdrBackend::StableTimerNumbers() {
    // "vdr SVDRP VideoDiskRecorder 2.6.0; ...": before 2.3.1 a timer's number was its place in
    // the list, so every delete moved the numbers behind it.
    const std::string g = client_.greeting();
    const std::string name = "VideoDiskRecorder ";
    const auto at = g.find(name);
    if (at == std::string::npos) return false;
    int major = 0, minor = 0, patch = 0;
    // Two numbers are enough and the third then counts as 0: "2.4" is compared as 2.4.0 and
    // passes, 2.3.0 does not.
    if (std::sscanf(g.c_str() + at + name.size(), "%d.%d.%d", &major, &minor, &patch) < 2) return false;
    return std::make_tuple(major, minor, patch) >= std::make_tuple(2, 3, 1);
}

// False means only that the cache cannot answer, not that the timer does not exist. Where numbers
// move, a cached one could belong to a different timer by now, so the cache is not asked.
bool VdrBackend::RecentTimer(int id, VdrTimer* out, int* connection) {
    if (!StableTimerNumbers()) return false;
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (!timers_ || !Fresh(timersConnection_, timersAt_, kTimerReuseAge)) return false;
    for (const auto& t : *timers_) {
        if (t.id != id) continue;
        *out = t;
        *connection = timersConnection_;
        return true;
    }
    return false;
}

// timers_ must be set, and the caller has to store the result back into it: in the first case
// timers_ is empty afterwards. Lists that others still hold are copied, so nobody sees theirs
// change.
std::shared_ptr<std::vector<VdrTimer>> VdrBackend::EditableTimers() {
    // Every copy of timers_ is taken under cacheMutex_, which the caller holds: alone with it,
    // the listing is ours to change, and a set costs no copy of every timer.
    if (timers_.use_count() == 1) {
        // Casting const away is allowed because the vectors are created non-const; only the
        // pointer in timers_ adds it.
        auto own = std::const_pointer_cast<std::vector<VdrTimer>>(std::move(timers_));
        return own;
    }
    return std::make_shared<std::vector<VdrTimer>>(*timers_);
}

// Completes what NewTimer began. The new timer is added only if the listing was valid before the
// NEWT, came from the connection that carried it, and has not been read or edited since; otherwise
// the cache stays invalid until the next LSTT.
void VdrBackend::NoteNewTimer(const VdrTimer& listed, int connection) {
    const bool stable = StableTimerNumbers();
    std::lock_guard<std::mutex> lock(cacheMutex_);
    const bool untouched = editedConnection_ != 0 && editedConnection_ == connection &&
                           editedTurn_ == timersTurn_ && timers_;
    // Used up in either case, so that a second call cannot add to a listing on the strength of an
    // old NEWT.
    editedConnection_ = 0;
    if (!untouched || !stable) return;
    auto list = EditableTimers();
    list->push_back(listed);
    // No LSTT line belongs to it yet, so the next ReadTimers parses the one VDR sends.
    lineOf_.push_back(-1);
    // timerLines_ no longer runs in step with timers_, so ListedTimers must not hand out the pair.
    timersAsListed_ = false;
    timers_ = std::move(list);
    timersConnection_ = connection;  // its age stays that of the LSTT it came from
    ++timersTurn_;
}

bool VdrBackend::RecentTimers(std::shared_ptr<const std::vector<VdrTimer>>* out, std::string* error,
                              bool* reused, bool fresh) {
    if (reused) *reused = false;
    if (!fresh) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (timers_ && Fresh(timersConnection_, timersAt_, kTimerReuseAge)) {
            *out = timers_;
            if (reused) *reused = true;
            return true;
        }
    }
    return ReadTimers(out, error, nullptr, nullptr);
}

bool VdrBackend::PrefetchTimers(std::string* error) {
    std::shared_ptr<const std::vector<VdrTimer>> timers;
    int on = 0;
    if (!ReadTimers(&timers, error, &on, nullptr)) return false;
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // Good for a single ListedTimers call, which clears it.
    prefetched_ = true;
    return true;
}

bool VdrBackend::ListedTimers(std::shared_ptr<const std::vector<VdrTimer>>* out, std::string* error,
                              int* connection, TimerLines* lines) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (prefetched_) {
            // Cleared even if the listing turns out unusable; the caller then gets a new one from
            // VDR.
            prefetched_ = false;
            // A timer made or deleted through us since has cleared timersConnection_; a
            // listing read since (a refusal's second look) is as good.
            if (timers_ && timersAsListed_ && Fresh(timersConnection_, timersAt_, kTimerReadAheadAge)) {
                *out = timers_;
                if (connection) *connection = timersConnection_;
                if (lines) *lines = timerLines_;
                return true;
            }
        }
    }
    return ReadTimers(out, error, connection, lines);
}

// Has three outcomes: false for no usable answer, true with *found for the timer, and true without
// it when VDR gives a code other than 250.
bool VdrBackend::Timer(int id, VdrTimer* out, bool* found, std::string* error, int onlyOn,
                       int* connection) {
    SvdrpReply reply;
    *found = false;
    if (!Ask("LSTT " + std::to_string(id), &reply, error, connection, onlyOn)) return false;
    // The number in the line must be the one asked for; a 250 with another timer counts as an
    // unexpected reply.
    if (reply.code == 250 && reply.lines.size() == 1 && ParseTimerLine(reply.lines[0], out) &&
        out->id == id) {
        *found = true;
        return true;
    }
    if (reply.code == 250) {
        if (error) *error = "LSTT " + std::to_string(id) + ": unexpected reply " + reply.text();
        return false;
    }
    return true;  // 501 "Timer "n" not defined", 550
}

bool VdrBackend::NewTimer(const VdrTimer& timer, int* id, VdrTimer* made, std::string* refusal,
                          bool* sent, std::string* error, int* connection) {
    *id = 0;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        // The listing is no longer VDR's until NoteNewTimer adds what VDR made of the NEWT.
        editedConnection_ = timersConnection_;
        // The cache is invalidated before the command goes out, because after a broken connection
        // nobody knows whether the timer was made. The connection and turn noted here are what
        // NoteNewTimer compares.
        editedTurn_ = ++timersTurn_;
        timersConnection_ = 0;
        prefetched_ = false;
    }
    SvdrpReply reply;
    std::string why;
    // Not repeatable: a NEWT that got lost on a broken connection may have been made already.
    if (!client_.command("NEWT " + timer.ToLine(), reply, false, &why, connection)) {
        *sent = true;
        if (error) *error = "NEWT: " + why;
        return false;
    }
    *sent = true;
    VdrTimer echo;
    // VDR repeats the timer it made, and its number is known only from this line. Any other answer
    // returns true as well, with *id still 0 and the reply in refusal.
    if (reply.code == 250 && reply.lines.size() == 1 && ParseTimerLine(reply.lines[0], &echo)) {
        *id = echo.id;
        if (made) *made = echo;
        return true;
    }
    if (refusal) *refusal = std::to_string(reply.code) + " " + reply.text();
    return true;
}

bool VdrBackend::DeleteTimer(int id, int onlyOn, bool* deleted, std::string* refusal,
                             std::string* error) {
    SvdrpReply reply;
    *deleted = false;
    int listedOn = 0;
    uint64_t turn = 0;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        // Remembered before it is cleared: the listing can be restored only if the DELT then goes
        // over this same connection.
        listedOn = timersConnection_;
        turn = ++timersTurn_;
        timersConnection_ = 0;
        prefetched_ = false;
    }
    int on = 0;
    // Not repeatable: where numbers move up after a delete, a second DELT could hit the next
    // timer.
    if (!Ask("DELT " + std::to_string(id), &reply, error, &on, onlyOn, false)) return false;
    *deleted = reply.code == 250;
    // Without stable numbers the timers behind the deleted one would carry wrong numbers in the
    // cache, so there it stays invalid.
    if (*deleted && listedOn != 0 && listedOn == on && StableTimerNumbers()) {
        // The listing less the deleted timer is VDR's again, unless something read or changed
        // it meanwhile.
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (turn == timersTurn_ && timers_) {
            auto list = EditableTimers();
            // Closes the gap in place and moves lineOf_ along, so that both keep matching.
            // Deleting id 2 from ids 1, 2, 3 leaves ids 1, 3 and lineOf_ {0, 2}.
            size_t kept = 0;
            for (size_t i = 0; i < list->size(); ++i) {
                if ((*list)[i].id == id) continue;
                if (kept != i) {
                    (*list)[kept] = std::move((*list)[i]);
                    lineOf_[kept] = lineOf_[i];
                }
                ++kept;
            }
            list->resize(kept);
            lineOf_.resize(kept);
            timersAsListed_ = false;
            timers_ = std::move(list);
            // Makes the listing valid again. timersAt_ is left alone, so the edit does not make it
            // count as younger than its LSTT.
            timersConnection_ = listedOn;
            ++timersTurn_;
        }
    }
    if (!*deleted && refusal) *refusal = std::to_string(reply.code) + " " + reply.text();
    return true;
}

// A caller that does not pass recent gets a new reading, which also renews the cached one.
bool VdrBackend::FreeDisk(long long* freeMiB, std::string* error, bool recent) {
    if (recent) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (Fresh(diskConnection_, diskAt_, kDiskReuseAge)) {
            *freeMiB = freeMiB_;
            return true;
        }
    }
    SvdrpReply reply;
    int on = 0;
    if (!Ask("STAT DISK", &reply, error, &on)) return false;
    long long total = 0;
    if (reply.code != 250 || reply.lines.size() != 1 ||
        !ParseDiskLine(reply.lines[0], &total, freeMiB)) {
        if (error) *error = "STAT DISK: unexpected reply " + reply.text();
        return false;
    }
    std::lock_guard<std::mutex> lock(cacheMutex_);
    freeMiB_ = *freeMiB;
    diskAt_ = std::chrono::steady_clock::now();
    diskConnection_ = on;
    return true;
}

bool VdrBackend::Devices(int* count, std::string* error) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        // There is no age limit here, unlike the other caches: the count holds as long as the
        // connection does. A reply other than 250 is kept as 0 in the same way.
        if (devicesConnection_ != 0 && devicesConnection_ == client_.connectCount() && client_.alive()) {
            *count = devices_;
            return true;
        }
    }
    SvdrpReply reply;
    int on = 0;
    if (!Ask("LSTD", &reply, error, &on)) return false;
    *count = reply.code == 250 ? static_cast<int>(reply.lines.size()) : 0;
    std::lock_guard<std::mutex> lock(cacheMutex_);
    devices_ = *count;
    devicesConnection_ = on;
    return true;
}

// Not cached, so each call costs a full listing. When VDR cannot be reached, out keeps its old
// content; once a reply is there, it is cleared first.
bool VdrBackend::Recordings(std::vector<VdrRecordingEntry>* out, std::string* error) {
    SvdrpReply reply;
    if (!Ask("LSTR", &reply, error)) return false;
    out->clear();
    if (reply.code == 550) return true;  // "No recordings available"
    if (reply.code != 250) {
        if (error) *error = "LSTR: " + std::to_string(reply.code) + " " + reply.text();
        return false;
    }
    for (const auto& line : reply.lines) {
        VdrRecordingEntry e;
        if (ParseRecordingLine(line, &e)) {
            e.name = FromVdr(e.name);
            out->push_back(std::move(e));
        } else {
            VdrLog("recording line not understood: " + line.substr(0, 120));
        }
    }
    return true;
}

bool VdrBackend::RecordingInfo(int id, VdrRecordingInfo* out, bool* found, std::string* error) {
    SvdrpReply reply;
    *found = false;
    if (!Ask("LSTR " + std::to_string(id), &reply, error)) return false;
    // A recording's details come with code 215. Any other reply is no error here and leaves *found
    // false.
    if (reply.code != 215) return true;
    *out = ParseRecordingInfo(reply.lines);
    out->title = FromVdr(out->title);
    out->shortText = FromVdr(out->shortText);
    out->description = FromVdr(out->description);
    *found = true;
    return true;
}

}  // namespace engine::vdr
