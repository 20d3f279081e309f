// The whole road against a real VDR: libVorlex.so, loaded by its exported names, with
// "pvrEngine" = "vdr" in the installation's machine hive, lists channels, sets, lists and
// deletes timers, and refuses to delete a timer that VDR renumbered.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/vdr/SvdrpClient.h"
#include "engine/vdr/VdrTimer.h"
#include "platform/Registry.h"
#include "pvrapi/Vorlex.h"
#include "tests/support/VorlexTime.h"
#include "tests/support/TempRoot.h"
#include "tests/support/VdrServer.h"

using engine::vdr::SvdrpClient;
using engine::vdr::SvdrpReply;
using velktest::VdrServer;

namespace {

// The exports, looked up by their plain names.
struct VorlexApi {
    // Null until dlopen() succeeds, which is how SetUp knows that the library still has to be
    // loaded.
    void* handle = nullptr;
    // decltype does not evaluate its operand, so the members take their signatures from the header
    // without needing the functions at link time. A changed prototype reaches the calls here by
    // itself.
    decltype(&VorlexOpen) open = nullptr;
    decltype(&VorlexClose) close = nullptr;
    decltype(&VorlexGetFirstChannel) firstChannel = nullptr;
    decltype(&VorlexGetNextChannel) nextChannel = nullptr;
    decltype(&VorlexGetFirstTimerRecording) firstTimer = nullptr;
    decltype(&VorlexGetNextTimerRecording) nextTimer = nullptr;
    decltype(&VorlexSetTimerRecording) setTimer = nullptr;
    decltype(&VorlexDeleteTimerRecording) deleteTimer = nullptr;
    decltype(&VorlexGetFirstRecordedVC) firstRecorded = nullptr;
    decltype(&VorlexGetDiskSpaceLeft) diskLeft = nullptr;
    decltype(&VorlexXVRIsRecording) isRecording = nullptr;

    // Returns false with a reason in why when the library cannot be opened or lacks an export, so
    // that the fixture can skip with a useful text.
    bool Load(std::string* why) {
        std::string path = velktest::binaryDir() + "/pvrapi/libVorlex.so";
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's symbols out of the lookup of others.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *why = dlerror();
            return false;
        }
        bool ok = true;
        // Looks up one name and stores it in the matching member. A missing one does not end the
        // run: ok stays false from then on and why names the last one not found.
        auto get = [&](auto& fn, const char* name) {
            // fn is a reference, so decltype(fn) is a reference type too; it has to be stripped to
            // get the pointer type that the void* from dlsym() is cast to.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            if (!fn) {
                ok = false;
                *why = std::string("missing export ") + name;
            }
        };
        get(open, "VorlexOpen");
        get(close, "VorlexClose");
        get(firstChannel, "VorlexGetFirstChannel");
        get(nextChannel, "VorlexGetNextChannel");
        get(firstTimer, "VorlexGetFirstTimerRecording");
        get(nextTimer, "VorlexGetNextTimerRecording");
        get(setTimer, "VorlexSetTimerRecording");
        get(deleteTimer, "VorlexDeleteTimerRecording");
        get(firstRecorded, "VorlexGetFirstRecordedVC");
        get(diskLeft, "VorlexGetDiskSpaceLeft");
        get(isRecording, "VorlexXVRIsRecording");
        return ok;
    }
};

VorlexApi& Api() {
    // Loaded once: the library keeps its session table for the life of the process.
    static VorlexApi api;
    return api;
}

// Writes one text value under the installation key of the machine hive, creating the key if
// needed. The key is closed before the result is judged, so it does not stay open on failure.
bool SetInstall(const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (VelkRegCreateKey(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\Install", KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return false;
    // A REG_SZ value is stored with its terminating null, hence the + 1: "vdr" is written as 4
    // bytes.
    RegStatus rc = VelkRegSetValue(key, name, REG_SZ, value.c_str(),
                                   static_cast<uint32_t>(value.size() + 1));
    VelkRegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

VorlexDateTime When(time_t t) { return velktest::VorlexLocalTime(t); }

// Builds a record that setTimer accepts, with times given in minutes from the next full minute; a
// negative fromMinutes puts the start in the past. ListTimers also uses it to get a record with
// its version already set.
VorlexTimerRecording Timer(uint16_t channel, int fromMinutes, int minutes, const char* title) {
    // Rounds up to the next full minute: at 10:07:20 the base is 10:08:00, and fromMinutes = 60
    // gives 11:08:00. VDR's timers have no seconds, so only whole minutes come back unchanged from
    // a listing.
    time_t base = (time(nullptr) / 60 + 1) * 60;
    VorlexTimerRecording r;
    // Clears unused fields and padding too, which the memcmp checks in the tests depend on.
    std::memset(&r, 0, sizeof r);
    r.version = VORLEX_VERSION_TIMER;
    r.start = When(base + fromMinutes * 60);
    r.end = When(base + (fromMinutes + minutes) * 60);
    r.recordingMode = 1;
    r.recordingType = 8;
    r.mappedCode = VORLEX_NO_CODE;
    r.reservedCode = VORLEX_NO_CODE;
    r.channel.version = VORLEX_VERSION_CHANNEL;
    r.channel.chNumber = channel;
    r.channel.displayNumber = channel;
    // Copies one byte less than the field holds, so a long title still ends in the null left by
    // the memset.
    std::strncpy(r.title, title, sizeof r.title - 1);
    return r;
}

// Gives each test a VDR of its own, settings that point the library at it, and an open session.
// Tests act through the exported functions and use Raw() to see or change VDR's state behind the
// library's back.
class VdrThroughVorlex : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!VdrServer::available(&why)) GTEST_SKIP() << why;
        if (!Api().handle && !Api().Load(&why)) GTEST_SKIP() << "libVorlex.so: " << why;
        vdr_ = std::make_unique<VdrServer>();
        ASSERT_TRUE(vdr_->start(&why)) << why;
        // The settings have to be in place before open(), and the port can only be written once
        // the server is running.
        ASSERT_TRUE(SetInstall("pvrEngine", "vdr"));
        ASSERT_TRUE(SetInstall("vdrHost", "127.0.0.1"));
        ASSERT_TRUE(SetInstall("vdrPort", std::to_string(vdr_->port())));
        ASSERT_EQ(Api().open(&session_), 0);
        open_ = true;
    }

    // gtest calls this even when SetUp skipped or failed, so the session is closed only if open_
    // says that it was really opened.
    void TearDown() override {
        if (open_) {
            EXPECT_EQ(Api().close(session_), 0);
        }
    }

    // Walks the timers with the library's first/next pair and collects them. Any code but 0 ends
    // the walk, so a caller that must tell the end of the list from a failure passes last and
    // expects VORLEX_ERR_NO_MORE.
    std::vector<VorlexTimerRecording> ListTimers(int32_t* last = nullptr) {
        std::vector<VorlexTimerRecording> out;
        // The library reads the version to learn how large the caller's record is, so the record
        // cannot simply be left empty.
        VorlexTimerRecording r = Timer(1, 0, 0, "");
        int32_t cursor = 0;
        int32_t rc = Api().firstTimer(session_, &cursor, &r);
        while (rc == 0) {
            out.push_back(r);
            rc = Api().nextTimer(session_, &cursor, &r);
        }
        if (last) *last = rc;
        return out;
    }

    // Talks to VDR directly on a connection of its own, which is closed on return. Only the
    // exchange itself is checked here; whether VDR agreed is for the caller to see in the reply's
    // code.
    SvdrpReply Raw(const std::string& command) {
        SvdrpClient client("127.0.0.1", vdr_->port());
        SvdrpReply reply;
        std::string error;
        EXPECT_TRUE(client.command(command, reply, false, &error)) << error;
        return reply;
    }

    // Declared before vdr_, so it is built before the server and destroyed after it.
    velktest::TempRoot root_;
    std::unique_ptr<VdrServer> vdr_;
    uint32_t session_ = 0;
    bool open_ = false;
};

TEST_F(VdrThroughVorlex, ChannelsAddListAndDelete) {
    // Channels: the TV channels only, in VDR's order, with their numbers.
    std::vector<std::pair<int, std::string>> channels;
    VorlexChannel c;
    std::memset(&c, 0, sizeof c);
    c.version = VORLEX_VERSION_CHANNEL;
    int32_t cursor = 0;
    int32_t rc = Api().firstChannel(session_, &cursor, &c);
    while (rc == 0) {
        channels.emplace_back(c.chNumber, c.name);
        EXPECT_EQ(c.displayNumber, c.chNumber);
        rc = Api().nextChannel(session_, &cursor, &c);
    }
    // The loop stops at any code but 0; this tells a finished list from one cut short by an error.
    EXPECT_EQ(rc, VORLEX_ERR_NO_MORE);
    // Channels 4 and 6 are left out and the others keep their numbers, so Epsilon is 5 and not 4.
    // The literal is split after \xfc because a hex escape takes every hex digit that follows, and
    // the 'd' is one.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "Alpha TV"}, {2, "Beta TV"}, {3, "Gamma HD"}, {5, "Epsilon S\xfc" "d"}};
    EXPECT_EQ(channels, expected);  // names in ISO-8859-1

    // Nothing programmed yet.
    int32_t last = 0;
    EXPECT_TRUE(ListTimers(&last).empty());
    EXPECT_EQ(last, VORLEX_ERR_NO_MORE);

    // The colon in the title is deliberate, since VDR separates the fields of a timer line with
    // colons. It must be stored as '|', as the raw line shows, and come back as ':' in the
    // listing.
    VorlexTimerRecording news = Timer(2, 60, 30, "Tagesschau: 20 Uhr");
    ASSERT_EQ(Api().setTimer(session_, &news), 0);
    // setTimer writes the number that VDR gave the timer into the caller's record.
    EXPECT_EQ(news.id, 1u);
    // The title goes in as ISO-8859-1, where \xe9 is one byte. In VDR's UTF-8 it becomes the two
    // bytes \xc3\xa9, and the listing has to turn them back.
    VorlexTimerRecording film = Timer(3, 120, 95, "Caf\xe9 Film");
    ASSERT_EQ(Api().setTimer(session_, &film), 0);
    EXPECT_EQ(film.id, 2u);

    // What VDR holds: our titles as safe file fields, on the channels asked for.
    SvdrpReply raw = Raw("LSTT");
    ASSERT_EQ(raw.lines.size(), 2u) << raw.text();
    engine::vdr::VdrTimer t;
    ASSERT_TRUE(engine::vdr::ParseTimerLine(raw.lines[0], &t));
    EXPECT_EQ(t.channel, "2");
    EXPECT_EQ(t.file, "Tagesschau| 20 Uhr");
    ASSERT_TRUE(engine::vdr::ParseTimerLine(raw.lines[1], &t));
    EXPECT_EQ(t.file, "Caf\xc3\xa9 Film");

    auto timers = ListTimers(&last);
    EXPECT_EQ(last, VORLEX_ERR_NO_MORE);
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers[0].id, 1u);
    EXPECT_STREQ(timers[0].title, "Tagesschau: 20 Uhr");
    EXPECT_EQ(timers[0].channel.chNumber, 2);
    EXPECT_STREQ(timers[0].channel.name, "Beta TV");
    // Compares every byte of the two times, so the library has to fill the whole struct just as
    // Timer did.
    EXPECT_EQ(std::memcmp(&timers[0].start, &news.start, sizeof news.start), 0);
    EXPECT_EQ(std::memcmp(&timers[0].end, &news.end, sizeof news.end), 0);
    EXPECT_EQ(timers[0].recordingType, 8);
    EXPECT_STREQ(timers[1].title, "Caf\xe9 Film");
    EXPECT_EQ(timers[1].channel.chNumber, 3);

    // Starts at 0 so that a call which succeeds without writing the value is noticed.
    uint64_t space = 0;
    EXPECT_EQ(Api().diskLeft(session_, &space), 0);
    EXPECT_GT(space, 0u);
    // Both timers start an hour or more from now, so nothing can be recording yet.
    EXPECT_EQ(Api().isRecording(session_), 0);

    EXPECT_EQ(Api().deleteTimer(session_, 1), 0);
    EXPECT_EQ(Api().deleteTimer(session_, 77), VORLEX_ERR_INVALID_ID);
    timers = ListTimers();
    // The id for the last delete is taken from this fresh listing, so the test does not depend on
    // whether VDR renumbered the remaining timer.
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_STREQ(timers[0].title, "Caf\xe9 Film");
    EXPECT_EQ(Api().deleteTimer(session_, timers[0].id), 0);
    EXPECT_EQ(Raw("LSTT").code, 550);
}

// The extended channel record: VDR's channel ID as the key, which a MOVC leaves with the channel.
TEST_F(VdrThroughVorlex, ExtendedChannelRecordsCarryVdrsChannelIdsThroughARenumbering) {
    // Walks the channels with the larger record, passing the address of the plain record inside
    // it. The version is what tells the library that it may write the key as well. Each entry
    // reads "number key".
    const auto list = [&] {
        std::vector<std::string> out;
        VorlexChannelEx c;
        std::memset(&c, 0, sizeof c);
        c.channel.version = VORLEX_VERSION_CHANNEL_EX;
        int32_t cursor = 0;
        for (int32_t rc = Api().firstChannel(session_, &cursor, &c.channel); rc == 0;
             rc = Api().nextChannel(session_, &cursor, &c.channel))
            out.push_back(std::to_string(c.channel.chNumber) + " " + c.key);
        return out;
    };
    EXPECT_EQ(list(), (std::vector<std::string>{"1 S19.2E-1-1089-12003", "2 S19.2E-1-1107-17500",
                                                "3 S19.2E-1-1019-10301", "5 S19.2E-1-1089-12010"}));
    // Moves channel 1 to position 3, so the old 2 and 3 move up to 1 and 2. The key
    // S19.2E-1-1089-12003 goes along from number 1 to number 3, and channel 5 is untouched.
    ASSERT_EQ(Raw("MOVC 1 3").code, 250);
    const std::vector<std::string> moved = {"1 S19.2E-1-1107-17500", "2 S19.2E-1-1019-10301",
                                            "3 S19.2E-1-1089-12003", "5 S19.2E-1-1089-12010"};
    // The engine keeps VDR's list a few seconds: wait for it to read the new one.
    EXPECT_TRUE(velktest::waitFor([&] { return list() == moved; }, std::chrono::seconds(10))) << list()[0];
}

// A record of version 0x0102 gives the timer its job's identity: VDR keeps it in the timer's
// aux field, an edit of the timer that keeps aux (another plugin adding its own data, new times)
// keeps it, and the listing gives it back. A record of version 0x0101 is read and written in
// its own 5672 bytes only.
TEST_F(VdrThroughVorlex, JobIdentityTravelsInTheTimersAux) {
    VorlexJobTimerRecording tagged;
    std::memset(&tagged, 0, sizeof tagged);
    tagged.recording = Timer(1, 120, 30, "Tagged");
    // Must follow the assignment above, which brought the plain record's version with it. Left
    // that way, the library would take this for a record without a job id.
    tagged.recording.version = VORLEX_VERSION_JOB_TIMER;
    // The angle brackets would break the tag that the id is stored in, so they must be escaped on
    // the way in and restored on the way out.
    std::strncpy(tagged.jobId, "4711<x>", sizeof tagged.jobId - 1);
    ASSERT_EQ(Api().setTimer(session_, &tagged.recording), 0);
    // The counterpart without a job: its listing has to show an empty id.
    VorlexTimerRecording plain = Timer(2, 200, 30, "Plain");
    ASSERT_EQ(Api().setTimer(session_, &plain), 0);

    SvdrpReply listed = Raw("LSTT " + std::to_string(tagged.recording.id));
    ASSERT_EQ(listed.code, 250) << listed.text();
    ASSERT_EQ(listed.lines.size(), 1u);
    const std::string ours = "<velkforpc><uid>4711&lt;x&gt;</uid></velkforpc>";
    ASSERT_NE(listed.lines[0].find(":Tagged:" + ours), std::string::npos) << listed.lines[0];

    // The user moves the timer's start a minute earlier and another plugin puts its data
    // beside ours (both keep what aux held).
    engine::vdr::VdrTimer edited;
    ASSERT_TRUE(engine::vdr::ParseTimerLine(listed.lines[0], &edited));
    // The start is four digits, hours then minutes: "2015" gives h = 20 and m = 15, and the edit
    // below makes it "2014".
    int h = std::stoi(edited.start.substr(0, 2)), m = std::stoi(edited.start.substr(2, 2));
    // On a full hour the start stays as it is, which avoids borrowing from the hour. The edit is
    // still a real one, because the aux field changes in either case.
    if (m > 0) {
        char start[32];
        std::snprintf(start, sizeof start, "%02d%02d", h, m - 1);
        edited.start = start;
    }
    // The foreign data goes in front, so the library has to search for its own element and cannot
    // expect it at the start of aux.
    edited.aux = "<epgsearch><channel>1</channel></epgsearch>" + edited.aux;
    SvdrpReply modified = Raw("MODT " + std::to_string(edited.id) + " " + edited.ToLine());
    ASSERT_EQ(modified.code, 250) << modified.text();
    ASSERT_NE(Raw("LSTT " + std::to_string(edited.id)).lines.at(0).find("</epgsearch>" + ours), std::string::npos);

    struct Listed {
        std::string title, jobId;
    };
    std::vector<Listed> seen;
    VorlexJobTimerRecording r;
    std::memset(&r, 0, sizeof r);
    r.recording = Timer(1, 0, 0, "");
    r.recording.version = VORLEX_VERSION_JOB_TIMER;
    // Filled in advance so that the library has to clear the field for a timer without a job. The
    // record is also reused from call to call, so an id left over from the previous timer would
    // show up here.
    std::strcpy(r.jobId, "stale");
    int32_t cursor = 0;
    for (int32_t rc = Api().firstTimer(session_, &cursor, &r.recording); rc == 0;
         rc = Api().nextTimer(session_, &cursor, &r.recording))
        seen.push_back({r.recording.title, r.jobId});
    ASSERT_EQ(seen.size(), 2u);
    // Each timer has to come back with its own id, and "Plain" with none.
    for (const Listed& l : seen) EXPECT_EQ(l.jobId, l.title == "Tagged" ? "4711<x>" : "") << l.title;

    // The older record: nothing written past its end.
    struct Guarded {
        // An old record with 64 marked bytes right behind it, the place where a library that
        // ignored the version would put the job id.
        VorlexTimerRecording record;
        char after[64];
    } old;
    // Marks the whole struct first; the assignment that follows replaces only the record, so after
    // keeps its 0x5A bytes.
    std::memset(&old, 0x5A, sizeof old);
    old.record = Timer(1, 0, 0, "");
    cursor = 0;
    // Both timers are read, so the one that has a job id passes through the old record as well.
    ASSERT_EQ(Api().firstTimer(session_, &cursor, &old.record), 0);
    ASSERT_EQ(Api().nextTimer(session_, &cursor, &old.record), 0);
    for (char c : old.after) ASSERT_EQ(c, 0x5A);
}

// Walks through the reasons for which a timer is refused, each with its own code. The count at the
// end proves that none of the refused timers reached VDR.
TEST_F(VdrThroughVorlex, RefusalsComeBackAsTheLibrarysCodes) {
    VorlexTimerRecording radio = Timer(4, 60, 30, "Radio");
    EXPECT_EQ(Api().setTimer(session_, &radio), VORLEX_ERR_FAILED);  // not in the usable list
    // Runs from 120 to 90 minutes before the base, so it is already over.
    VorlexTimerRecording past = Timer(1, -120, 30, "Past");
    EXPECT_EQ(Api().setTimer(session_, &past), VORLEX_ERR_PASSED);
    // Began 5 minutes before the base but still has 25 to go: not past, yet too late to start.
    VorlexTimerRecording soon = Timer(1, -5, 30, "Running");
    EXPECT_EQ(Api().setTimer(session_, &soon), VORLEX_ERR_START_TOO_CLOSE);
    // 24 * 60 = 1440 minutes, a full day.
    VorlexTimerRecording day = Timer(1, 60, 24 * 60, "All day");
    EXPECT_EQ(Api().setTimer(session_, &day), VORLEX_ERR_TOO_LONG);
    VorlexTimerRecording mode = Timer(1, 60, 30, "Mode");
    mode.recordingMode = 9;
    EXPECT_EQ(Api().setTimer(session_, &mode), VORLEX_ERR_INVALID_MODE);
    VorlexTimerRecording a = Timer(1, 60, 60, "A");
    ASSERT_EQ(Api().setTimer(session_, &a), 0);
    // A runs from minute 60 to 120 and B from 90 to 150, so they overlap for half an hour.
    VorlexTimerRecording b = Timer(2, 90, 60, "B");  // another transponder, one tuner
    EXPECT_EQ(Api().setTimer(session_, &b), VORLEX_ERR_CONFLICT);
    EXPECT_EQ(Raw("LSTT").lines.size(), 1u);
}

// Nothing listening on VDR's port is a refused connection, not a failed recording action: the
// library says so with its own code, and vorlexctl with its text.
TEST_F(VdrThroughVorlex, NothingListeningOnVdrsPortIsAConnectionRefused) {
    // Stopped after the session was opened, so it is each call below, and not open(), that meets
    // the closed port.
    vdr_->stop(false);
    VorlexChannel c{};
    c.version = VORLEX_VERSION_CHANNEL;
    int32_t cursor = 0;
    EXPECT_EQ(Api().firstChannel(session_, &cursor, &c), VORLEX_ERR_REFUSED);
    VorlexTimerRecording r = Timer(1, 0, 0, "");
    EXPECT_EQ(Api().firstTimer(session_, &cursor, &r), VORLEX_ERR_REFUSED);
    EXPECT_EQ(Api().firstRecorded(session_, &cursor, &r), VORLEX_ERR_REFUSED);
    uint64_t space = 0;
    EXPECT_EQ(Api().diskLeft(session_, &space), VORLEX_ERR_REFUSED);
    VorlexTimerRecording a = Timer(1, 60, 30, "A");
    EXPECT_EQ(Api().setTimer(session_, &a), VORLEX_ERR_REFUSED);
    EXPECT_EQ(VorlexResultStringId(VORLEX_ERR_REFUSED), 4052);

    const std::string program = velktest::binaryDir() + "/tools/vorlexctl/vorlexctl";
    // LC_ALL=C fixes the language of the message that is searched for, and 2>&1 is needed because
    // popen() reads only standard output.
    FILE* p = popen(("LC_ALL=C '" + program + "' channels 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    // Reads until the program closes its output. fread() can return less than a full buffer, so
    // only the n bytes read are appended.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    // pclose() returns a wait status, not the exit code itself; the macro takes the code out of
    // it.
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("Connection refused by the PVR. (830)"), std::string::npos) << out;
}

// A session remembers which timer stood behind each id it listed. When VDR has since given the id
// to another timer, the delete must be refused until a new listing has refreshed what the session
// knows.
TEST_F(VdrThroughVorlex, DeleteAfterVdrRenumberedItsTimersIsRefused) {
    VorlexTimerRecording a = Timer(1, 60, 30, "First");
    VorlexTimerRecording b = Timer(1, 100, 30, "Second");
    ASSERT_EQ(Api().setTimer(session_, &a), 0);
    ASSERT_EQ(Api().setTimer(session_, &b), 0);
    ASSERT_EQ(ListTimers().size(), 2u);  // the session now knows ids 1 and 2
    ASSERT_EQ(Raw("DELT 1").code, 250);
    // The restarted VDR reads its timers from this file. Waiting for both conditions makes sure
    // that the file holds the state after the DELT and was not caught empty.
    ASSERT_TRUE(velktest::waitFor([&] {
        return vdr_->timersConf().find("First") == std::string::npos &&
               vdr_->timersConf().find("Second") != std::string::npos;
    }));
    // The port was written to the settings in SetUp, so a VDR that came back on another one would
    // be out of the library's reach.
    uint16_t port = vdr_->port();
    std::string why;
    ASSERT_TRUE(vdr_->restart(&why)) << why;
    if (vdr_->port() != port) GTEST_SKIP() << "port taken during the restart";
    // "Second" is timer 1 now; the session's id 1 was "First".
    EXPECT_EQ(Api().deleteTimer(session_, 1), VORLEX_ERR_FAILED);
    // No timer has number 2 any more, but the session had listed one. The answer is therefore
    // VORLEX_ERR_FAILED and not the VORLEX_ERR_INVALID_ID that an unknown id such as 77 gets.
    EXPECT_EQ(Api().deleteTimer(session_, 2), VORLEX_ERR_FAILED);
    // Neither refused delete may have touched "Second".
    SvdrpReply raw = Raw("LSTT");
    ASSERT_EQ(raw.lines.size(), 1u);
    EXPECT_NE(raw.lines[0].find("Second"), std::string::npos);
    // This listing replaces the session's old picture: id 1 now means "Second", and the same
    // delete that was refused above goes through.
    auto timers = ListTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].id, 1u);
    EXPECT_EQ(Api().deleteTimer(session_, 1), 0);
}

// A session that listed before reads VDR's changed timers exactly as a new session does.
TEST_F(VdrThroughVorlex, ListingAfterVdrChangedItsTimersReadsAsAFreshSessionDoes) {
    // Each timer lasts 30 minutes and they start 40 apart, so they run from 60 to 90, 100 to 130,
    // 140 to 170 and 180 to 210. Without overlaps the single tuner causes no conflict between the
    // channels.
    for (const auto& [channel, from, title] :
         {std::tuple<uint16_t, int, const char*>{1, 60, "One"}, {2, 100, "Two"}, {1, 140, "Three"}, {2, 180, "Four"}}) {
        VorlexTimerRecording t = Timer(channel, from, 30, title);
        ASSERT_EQ(Api().setTimer(session_, &t), 0);
    }
    // Lists the timers through the test's session and through a newly opened one, and compares the
    // records byte by byte. A failed ASSERT leaves only the lambda, not the test.
    auto same = [&](const char* what) {
        const std::vector<VorlexTimerRecording> again = ListTimers();
        uint32_t other = 0;
        ASSERT_EQ(Api().open(&other), 0);
        // ListTimers always uses session_, so the new session is swapped in for one call. It is
        // swapped back before the next check, so that other names the new session when it is
        // closed and TearDown still closes the original.
        std::swap(other, session_);
        const std::vector<VorlexTimerRecording> want = ListTimers();
        std::swap(other, session_);
        EXPECT_EQ(Api().close(other), 0);
        ASSERT_EQ(want.size(), again.size()) << what;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(0, std::memcmp(&want[i], &again[i], sizeof want[i])) << what << ", timer " << i;
    };
    // Gives the session a first listing; without it the comparisons below would not show how it
    // handles changes to timers it already knows.
    ASSERT_EQ(ListTimers().size(), 4u);
    // Another client renames the second timer: same number, other line.
    SvdrpReply two = Raw("LSTT 2");
    ASSERT_EQ(two.lines.size(), 1u);
    // LSTT puts the timer's number and a blank in front of the fields. MODT takes the number
    // separately, so it is cut off here.
    std::string line = two.lines[0].substr(two.lines[0].find(' ') + 1);
    // The colons on both sides make the match cover a whole field, so the same letters elsewhere
    // in the line are left alone.
    line.replace(line.find(":Two:"), 5, ":Zwei:");
    ASSERT_EQ(Raw("MODT 2 " + line).code, 250);
    same("renamed");
    EXPECT_STREQ("Zwei", ListTimers().at(1).title);
    // And deletes the first: VDR numbers the others anew.
    ASSERT_EQ(Raw("DELT 1").code, 250);
    same("renumbered");
    // Starts 10 minutes after "Four" ends, so it fits in without a conflict.
    VorlexTimerRecording five = Timer(2, 220, 30, "Five");
    ASSERT_EQ(Api().setTimer(session_, &five), 0);
    same("one more");
}

}  // namespace
