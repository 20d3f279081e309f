// The commands that go through the Vorlex functions.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/TextCodec.h"
#include "platform/Strings.h"
#include "pvrapi/Vorlex.h"
#include "tools/vorlexctl/Commands.h"

namespace {

// One session for the life of a command.
class Session {
public:
    // The constructor can't report failure itself, so commands test ok() before they use handle()
    // and pass result() to LibraryFailure when it is false.
    Session() { result_ = VorlexOpen(&handle_); }
    ~Session() {
        // A handle is closed only if the open succeeded. Pass a Session by reference, as
        // ListTimers takes it: a copy would close the same handle a second time.
        if (result_ == VORLEX_OK) VorlexClose(handle_);
    }
    bool ok() const { return result_ == VORLEX_OK; }
    int result() const { return result_; }
    uint32_t handle() const { return handle_; }

private:
    uint32_t handle_ = 0;
    int result_ = VORLEX_ERR_LOAD;
};

// Builds the message as what, text and code, and returns exit code 1. A code without a text still
// gives a usable line: what "open" and code 5 would print "vorlexctl: open: error (5)".
int LibraryFailure(const char* what, int code) {
    std::string text = ResultText(code);
    return Fail(1, std::string(what) + ": " + (text.empty() ? "error" : text) + " (" +
                       std::to_string(code) + ")");
}

// A recorder's texts come from outside: control bytes (ESC sequences, line breaks, the tab
// that separates our columns, C1 controls) are printed as \xNN, so they neither act on the
// terminal nor break a listing line.
std::string Text(const char* field, size_t size) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string latin1;
    // Stops at the first NUL or at size, so a field that is filled to its last byte without a
    // terminator is not read past its end.
    for (size_t i = 0; i < size && field[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        // The test runs on the ISO-8859-1 bytes, before the conversion below. In UTF-8 the bytes
        // 0x80 to 0x9F are also parts of ordinary letters: 0xC9 (É) becomes C3 89, and 0x89 would
        // be escaped by mistake.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            latin1 += "\\x";
            // High half first, then low half: ESC is 0x1B, which gives '1' and 'B', so "\x1B" is
            // printed.
            latin1 += kHex[c >> 4];
            latin1 += kHex[c & 15];
        } else {
            latin1 += static_cast<char>(c);
        }
    }
    return engine::Latin1ToUtf8(latin1);
}

std::string Time(const VorlexDateTime& d) {
    char buf[32];
    // The same layout that ParseTime reads, so a listed time can be given back to "add" as it
    // stands.
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u", d.year, d.month, d.day, d.hour,
                  d.minute);
    return buf;
}

bool ParseTime(const std::string& s, VorlexDateTime* d) {
    unsigned y, mo, da, h, mi;
    char tail = 0;
    // The %c exists to catch leftovers. "2031-05-04 20:15" fills five fields and passes;
    // "2031-05-04 20:15:30" also fills tail, so sscanf returns 6 and the text is refused.
    if (std::sscanf(s.c_str(), "%4u-%2u-%2u %2u:%2u%c", &y, &mo, &da, &h, &mi, &tail) != 5)
        return false;
    // All checks come before the first write, so a refused text leaves *d as it was.
    if (mo < 1 || mo > 12 || da < 1 || da > 31 || h > 23 || mi > 59) return false;
    d->version = VORLEX_VERSION_DATETIME;
    d->year = static_cast<uint16_t>(y);
    d->month = static_cast<uint8_t>(mo);
    d->day = static_cast<uint8_t>(da);
    d->hour = static_cast<uint8_t>(h);
    d->minute = static_cast<uint8_t>(mi);
    return true;
}

bool ParseNumber(const std::string& s, long long min, long long max, long long* out) {
    // Needed because strtoll turns "" into 0 with end already at the terminator, which the test
    // below would accept as a number.
    if (s.empty()) return false;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // "12a" stops at 'a' and is refused. A number too big for long long comes back as the type's
    // limit, which lies outside the ranges used in this file. *out is not touched on failure, so a
    // caller's default survives.
    if (*end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

// A record of the version that carries the timer's job identity.
VorlexJobTimerRecording NewTimerRecord() {
    // Everything starts as zero. CmdAdd relies on this for the terminators of its text fields, and
    // the version fields are set before the record goes to the library, for listing as well as for
    // adding.
    VorlexJobTimerRecording job{};
    VorlexTimerRecording& r = job.recording;
    r.version = VORLEX_VERSION_JOB_TIMER;
    r.start.version = VORLEX_VERSION_DATETIME;
    r.end.version = VORLEX_VERSION_DATETIME;
    r.channel.version = VORLEX_VERSION_CHANNEL;
    return job;
}

// Timers also show the job behind them (empty for a timer without one).
void PrintTimer(const VorlexJobTimerRecording& job, bool withJob) {
    const VorlexTimerRecording& r = job.recording;
    // Tab-separated columns: id, channel number, start, end, mode, title. Timers get the job as a
    // seventh column even when it is empty, so their rows keep the same number of columns.
    std::printf("%u\t%u\t%s\t%s\t%u\t%s", r.id, r.channel.chNumber, Time(r.start).c_str(),
                Time(r.end).c_str(), r.recordingMode, Text(r.title, sizeof r.title).c_str());
    if (withJob) std::printf("\t%s", Text(job.jobId, sizeof job.jobId).c_str());
    std::printf("\n");
}

// Lists every timer (timers = true) or recorded capsule; 111 at the first call is an empty list.
int ListTimers(Session& s, bool timers, bool print) {
    // The cursor starts at 0 and is handed unchanged from the first call to the next ones; the
    // loop never interprets it.
    int32_t cursor = 0;
    VorlexJobTimerRecording job = NewTimerRecord();
    VorlexTimerRecording& r = job.recording;
    int rc = timers ? VorlexGetFirstTimerRecording(s.handle(), &cursor, &r)
                    : VorlexGetFirstRecordedVC(s.handle(), &cursor, &r);
    while (rc == VORLEX_OK) {
        // Must print before the next call, which is given the same record to fill. With print
        // false the loop still walks the whole list, which is what CmdDelete needs.
        if (print) PrintTimer(job, timers);
        rc = timers ? VorlexGetNextTimerRecording(s.handle(), &cursor, &r)
                    : VorlexGetNextRecordedVC(s.handle(), &cursor, &r);
    }
    // Running out of entries is the normal end and becomes VORLEX_OK. Another code is returned as
    // it is, after the rows read so far have already been printed.
    return rc == VORLEX_ERR_NO_MORE ? VORLEX_OK : rc;
}

int NoArguments(const Args& args, const char* name) {
    // The 0 means "go on": callers write if (int rc = ...) return rc, so a non-zero value ends the
    // command with exit code 2.
    if (args.empty()) return 0;
    return Fail(2, std::string(name) + " takes no arguments");
}

}  // namespace

int Fail(int code, const std::string& message) {
    // Messages go to stderr, so that stdout carries just the results and can be piped.
    std::fprintf(stderr, "vorlexctl: %s\n", message.c_str());
    return code;
}

std::string ResultText(int code) {
    int id = VorlexResultStringId(code);
    return id ? VelkLoadStringUtf8(id) : std::string();
}

int CmdChannels(const Args& args) {
    // Arguments are checked before the session is opened, so a usage error never reaches the
    // library. The other commands keep this order too.
    if (int rc = NoArguments(args, "channels")) return rc;
    Session s;
    if (!s.ok()) return LibraryFailure("open", s.result());
    int32_t cursor = 0;
    VorlexChannel c{};
    // The record is stamped with its version before the first call and reused for the whole list.
    c.version = VORLEX_VERSION_CHANNEL;
    int rc = VorlexGetFirstChannel(s.handle(), &cursor, &c);
    while (rc == VORLEX_OK) {
        std::printf("%u\t%s\t%s\n", c.chNumber, Text(c.name, sizeof c.name).c_str(),
                    Text(c.detail, sizeof c.detail).c_str());
        rc = VorlexGetNextChannel(s.handle(), &cursor, &c);
    }
    if (rc != VORLEX_ERR_NO_MORE) return LibraryFailure("channels", rc);
    return 0;
}

int CmdTimers(const Args& args) {
    if (int rc = NoArguments(args, "timers")) return rc;
    Session s;
    if (!s.ok()) return LibraryFailure("open", s.result());
    int rc = ListTimers(s, true, true);
    // The result text is fetched while the session is still open, because s is destroyed after the
    // return value has been computed.
    return rc == VORLEX_OK ? 0 : LibraryFailure("timers", rc);
}

int CmdRecordings(const Args& args) {
    if (int rc = NoArguments(args, "recordings")) return rc;
    Session s;
    if (!s.ok()) return LibraryFailure("open", s.result());
    int rc = ListTimers(s, false, true);
    return rc == VORLEX_OK ? 0 : LibraryFailure("recordings", rc);
}

int CmdAdd(const Args& args) {
    Args pos;
    long long mode = 2;
    std::string memo, jobId;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option name is recognised only when a value follows it; options and positional
        // arguments may be mixed in any order.
        if (args[i] == "--mode" && i + 1 < args.size()) {
            if (!ParseNumber(args[++i], 0, 65535, &mode)) return Fail(2, "bad mode: " + args[i]);
        } else if (args[i] == "--memo" && i + 1 < args.size()) {
            memo = args[++i];
        } else if (args[i] == "--job" && i + 1 < args.size()) {
            jobId = engine::Utf8ToLatin1(args[++i]);
            // Measured after the conversion, because the field holds one byte per character. The
            // size must stay below the field's so that a terminating NUL fits. A job id that is
            // too long is refused, whereas title and memo are cut.
            if (jobId.size() >= sizeof(VorlexJobTimerRecording::jobId))
                return Fail(2, "job id longer than 63 bytes: " + args[i]);
        } else {
            pos.push_back(args[i]);
        }
    }
    if (pos.size() != 4)
        return Fail(2, "usage: add CHANNEL \"YYYY-MM-DD HH:MM\" \"YYYY-MM-DD HH:MM\" TITLE [--mode M]");
    VorlexJobTimerRecording job = NewTimerRecord();
    VorlexTimerRecording& r = job.recording;
    // Copies at most size - 1 bytes; the last byte is still zero from NewTimerRecord, so the text
    // stays terminated. Title and memo below depend on the same thing.
    std::strncpy(job.jobId, jobId.c_str(), sizeof job.jobId - 1);
    long long channel = 0;
    if (!ParseNumber(pos[0], 0, 65535, &channel)) return Fail(2, "bad channel number: " + pos[0]);
    if (!ParseTime(pos[1], &r.start)) return Fail(2, "bad start time (YYYY-MM-DD HH:MM): " + pos[1]);
    if (!ParseTime(pos[2], &r.end)) return Fail(2, "bad end time (YYYY-MM-DD HH:MM): " + pos[2]);
    // Both casts keep the value, since channel and mode were limited to 0..65535 when parsed.
    r.channel.chNumber = static_cast<uint16_t>(channel);
    r.recordingMode = static_cast<uint16_t>(mode);
    r.recordingType = 8;
    r.mappedCode = VORLEX_NO_CODE;
    r.reservedCode = VORLEX_NO_CODE;
    // Terminal text is UTF-8; the record holds ISO-8859-1, cut to the field.
    std::string title = engine::Utf8ToLatin1(pos[3]);
    std::string memo1 = engine::Utf8ToLatin1(memo);
    std::strncpy(r.title, title.c_str(), sizeof r.title - 1);
    std::strncpy(r.memo, memo1.c_str(), sizeof r.memo - 1);

    Session s;
    if (!s.ok()) return LibraryFailure("open", s.result());
    int rc = VorlexSetTimerRecording(s.handle(), &r);
    if (rc != VORLEX_OK) return LibraryFailure("add", rc);
    // The id is read back from the record that was passed to the call; it was zero before.
    std::printf("%u\n", r.id);
    return 0;
}

int CmdDelete(const Args& args) {
    long long id = 0;
    // The upper bound is the largest uint32_t, so the cast further down cannot change the id.
    if (args.size() != 1 || !ParseNumber(args[0], 0, 4294967295LL, &id))
        return Fail(2, "usage: delete ID");
    Session s;
    if (!s.ok()) return LibraryFailure("open", s.result());
    // Only timers listed by this session can be deleted.
    int rc = ListTimers(s, true, false);
    if (rc != VORLEX_OK) return LibraryFailure("timers", rc);
    // The id is not compared with the listing here; the library's result decides whether the
    // delete succeeded.
    rc = VorlexDeleteTimerRecording(s.handle(), static_cast<uint32_t>(id));
    return rc == VORLEX_OK ? 0 : LibraryFailure("delete", rc);
}

int CmdDisk(const Args& args) {
    long long mode = 0, seconds = 0;
    const bool required = !args.empty();
    // The count is tested first, which makes args[0] to args[2] valid in the tests after it. With
    // no arguments at all the command asks for the space left instead.
    if (required && (args.size() != 3 || args[0] != "--required" ||
                     !ParseNumber(args[1], 0, 65535, &mode) ||
                     !ParseNumber(args[2], 0, 4294967295LL, &seconds)))
        return Fail(2, "usage: disk [--required MODE SECONDS]");
    Session s;
    if (!s.ok()) return LibraryFailure("open", s.result());
    uint64_t space = 0;
    int rc = required ? VorlexGetDiskSpaceRequired(s.handle(), static_cast<int32_t>(mode),
                                                   static_cast<uint32_t>(seconds), &space)
                      : VorlexGetDiskSpaceLeft(s.handle(), &space);
    if (rc != VORLEX_OK) return LibraryFailure("disk", rc);
    std::printf("%llu\n", static_cast<unsigned long long>(space));
    return 0;
}

int CmdRecording(const Args& args) {
    if (int rc = NoArguments(args, "recording")) return rc;
    Session s;
    if (!s.ok()) return LibraryFailure("open", s.result());
    int rc = VorlexXVRIsRecording(s.handle());
    // The answer arrives as the result code itself: one code for recording, VORLEX_OK for idle,
    // anything else a failure. Both answers exit with 0, so a script has to read the printed word.
    if (rc == VORLEX_IS_RECORDING) {
        std::printf("recording\n");
        return 0;
    }
    if (rc == VORLEX_OK) {
        std::printf("idle\n");
        return 0;
    }
    return LibraryFailure("recording", rc);
}
