// Service requests: addresses, query encoding, the reply buffer, the header check of every
// reply kind (from local reply files and from the simulated service), transfer failures,
// time limits, the reply size cap and the proxy.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/MessageSink.h"
#include "platform/Process.h"
#include "sync/ServerRequest.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/support/TinyProxy.h"
#include "tests/support/TlsPeer.h"
#include "tools/velk-service-sim/ServiceSim.h"

namespace {

using velktest::LogCapture;
using velktest::ScopedNetTable;
using velktest::TempRoot;

// Twelve names, so a full row needs twelve fields. The row in JobsReply ends in "T,T,0,,," because
// format, nature and description are empty but still have to be present; one comma less would make
// it a row of another width.
const char* const kJobColumns =
    "uid,action,channelid,channel,starttime,endtime,titel,title,priority,format,nature,description";

// Asks for existence alone, not for content or read rights. Tests use it as the sign that a
// refused reply wrote no store, which holds only if nothing was at that path before.
bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A file that cannot be opened reads as an empty string and fails no test by itself. Binary mode
// hands over CR LF and NUL bytes unchanged, which the comparisons of whole stores need.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream closes on return, so a CallFile right after it finds the
// complete text.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

int ClosedPort() { return velktest::ClosedLoopbackPort(); }

// ---- query encoding and addresses ------------------------------------------------------

TEST(UrlEncoding, EncodesEveryByteClassAlikeInBothForms) {
    // Letters and digits pass, the six whitespace characters become "+", and each other byte
    // becomes "%" with two upper-case hex digits, even "-_.~", which many encoders leave alone. So
    // "M\xFCnchen 1" gives "M%FCnchen+1": bytes are encoded one by one, with no character set
    // involved.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"abcXYZ0189", "abcXYZ0189"},
        {"a b", "a+b"},
        {"\t\n\v\f\r ", "++++++"},
        {"/", "%2F"},
        {"\xFC", "%FC"},
        {"\x01\x7F\x80\xFF", "%01%7F%80%FF"},
        {"a+b/c=", "a%2Bb%2Fc%3D"},
        {"-_.~", "%2D%5F%2E%7E"},
        {"M\xFCnchen 1", "M%FCnchen+1"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URLEncode2(c.in), c.out) << "input: " << c.in;
        EXPECT_EQ(URLEncode1(c.in), c.out) << "input: " << c.in;
    }
}

// The address also shows which values a call type takes. The target systems call carries no
// account and no serial, the latest version call sends name and version but no access value, and
// the user device call leaves out product and serial. Blanks and signs are encoded on the way:
// "anna b" becomes "anna+b" and "ab+/cd==" becomes "ab%2B%2Fcd%3D%3D".
TEST(RequestAddress, EveryCallTypeHasItsAddressWithEncodedValues) {
    const std::string base = "http://h/wa/";
    const std::string access = "ab+/cd==";
    struct Case {
        VELKCallType type;
        std::string url;
    } cases[] = {
        {VELKCallTargetSystems, "http://h/wa/gettargetsystems?doctype=csv&product=17"},
        {VELKCallChannelGuide,
         "http://h/wa/channelguide?doctype=csv&product=17&target=tv%2Eexample&account=anna+b"
         "&access=ab%2B%2Fcd%3D%3D&serial=42"},
        {VELKCallJobs,
         "http://h/wa/getjobs?doctype=csv&product=17&initiator=0&target=tv%2Eexample"
         "&account=anna+b&access=ab%2B%2Fcd%3D%3D&serial=42"},
        {VELKCallLatestVersion,
         "http://h/wa/?product=17&target=tv%2Eexample&name=Keru&version=1%2E0%2E0%2E662&doctype=csv"},
        {VELKCallUserDevice,
         "http://h/wa/getUserDevice?doctype=csv&target=tv%2Eexample&account=anna+b&access=ab%2B%2Fcd%3D%3D"},
    };
    for (const auto& c : cases) {
        ManualCallParams p;
        // A reply is put in beforehand so that the null check at the end proves something:
        // preparing a record drops the reply of an earlier call.
        p.reply = std::make_unique<MemoryStruct>();
        ASSERT_TRUE(PrepareManualCall(&p, c.type, "42", base, "17", "0", "tv.example", "anna b",
                                      access, true, "proxy", "3128", "Keru", "1.0.0.662"));
        EXPECT_EQ(p.url, c.url) << "type " << c.type;
        EXPECT_EQ(p.callType, static_cast<int>(c.type));
        // The serial is passed as text and goes into the address in that form, while the record
        // keeps it as a number.
        EXPECT_EQ(p.serial, 42u);
        EXPECT_TRUE(p.useProxy);
        EXPECT_EQ(p.proxyHost, "proxy");
        EXPECT_EQ(p.proxyPort, "3128");
        EXPECT_EQ(p.reply, nullptr);
    }
}

// Both values reach the address byte for byte, so the blank in "1 2" stays a blank instead of
// turning into "1+2". A caller has to pass text that is already fit for a query.
TEST(RequestAddress, SerialAndInitiatorGoInUnencoded) {
    EXPECT_EQ(GuidexBuildRequestUrl(VELKCallJobs, "b/", "1 2", "p", "x y", "t", "a", "c", "", ""),
              "b/getjobs?doctype=csv&product=p&initiator=x y&target=t&account=a&access=c&serial=1 2");
}

TEST(RequestAddress, UnknownCallTypeIsRefusedAndLeavesTheRecord) {
    // The accepted types are 1, 2, 4, 5 and 16. The refused ones include sums of these, such as 3
    // = 1 + 2 and 17 = 1 + 16, so the types are single values and cannot be combined like flags.
    for (int type : {0, 3, 6, 8, 17}) {
        ManualCallParams p;
        p.url = "untouched";
        EXPECT_FALSE(PrepareManualCall(&p, static_cast<VELKCallType>(type), "0", "b", "", "", "",
                                       "", "", false, "", "", "", ""))
            << type;
        EXPECT_EQ(p.url, "untouched");
    }
    // A null record is refused with false as well, even though the call type is a valid one.
    EXPECT_FALSE(PrepareManualCall(nullptr, VELKCallJobs, "0", "b", "", "", "", "", "", false, "",
                                   "", "", ""));
}

TEST(ServiceAddress, BuiltFromTheInstallationSettings) {
    TempRoot root;
    // Checked before any setting is written here: the scheme is then http and the host is the
    // default of the serviceHost setting. The host setting may also carry a port, as the next
    // values show.
    EXPECT_EQ(GuidexServiceBaseAddress(),
              "http://" + QRTGetInstallSettingDefault("serviceHost") + "/cgi-bin/WebObjects/Guidex.woa/wa/");
    ASSERT_TRUE(velktest::SetInstallSetting("serviceHost", "guide.example:8443"));
    ASSERT_TRUE(velktest::SetInstallSetting("serviceScheme", "https"));
    EXPECT_EQ(GuidexServiceHost(), "guide.example:8443");
    EXPECT_EQ(GuidexServiceRootAddress(), "https://guide.example:8443/");
    EXPECT_EQ(GuidexServiceBaseAddress(), "https://guide.example:8443/cgi-bin/WebObjects/Guidex.woa/wa/");
    // Only the web schemes reach libcurl.
    ASSERT_TRUE(velktest::SetInstallSetting("serviceScheme", "file"));
    // An unusable scheme is replaced by http and not reported. Host and port from the settings
    // stay in use.
    EXPECT_EQ(GuidexServiceRootAddress(), "http://guide.example:8443/");
}

TEST(ErrorText, EveryCodeHasAMeaning) {
    EXPECT_STREQ(GuidexErrorText(1004), "settings missing or incomplete");
    EXPECT_EQ(GuidexErrorDescription(1004), "1004 (settings missing or incomplete)");
    // This loop asks only for a text that is neither null nor empty, so that callers can print it
    // without a check. It does not prove that a code is known: 1007 is in the list and reads
    // "unknown error". The loop after it does prove that, for 1015 to 1020.
    for (int code : {0, 10, 11, 12, 13, 14, 15, 16, 17, 40, 1001, 1002, 1003, 1004, 1005, 1006,
                     1008, 1009, 1010, 1011, 1012, 1014, 2001, 2002, 2003, 999, 1007, -1, 5000}) {
        ASSERT_NE(GuidexErrorText(code), nullptr);
        EXPECT_STRNE(GuidexErrorText(code), "") << code;
    }
    // What a reachability test found is said in its own words.
    for (int code : {1015, 1016, 1017, 1018, 1019, 1020})
        EXPECT_STRNE(GuidexErrorText(code), "unknown error") << code;
    EXPECT_STREQ(GuidexErrorText(1017), "service host refused the connection or did not answer");
    EXPECT_STREQ(GuidexErrorText(17), "refused by the service");
    EXPECT_STREQ(GuidexErrorText(1007), "unknown error");
}

// Reading stops at the first character that is not a digit, so "42abc" gives 42, while a leading
// blank or sign gives 0. Too large a number stays at the 32-bit maximum instead of wrapping:
// "99999999999" reads as 0xFFFFFFFF, the same as "4294967295". Null gives 0, so a result of 0 does
// not tell a real zero from unusable text.
TEST(ReplyFields, DecimalValueTakesLeadingDigitsOnly) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {{"0", 0},         {"42", 42},          {"42abc", 42}, {"abc", 0},
                 {"", 0},          {" 7", 0},           {"-1", 0},     {"+5", 0},
                 {"4294967295", 0xFFFFFFFFu}, {"99999999999", 0xFFFFFFFFu}, {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GuidexDecimalValue(c.text), c.value) << (c.text ? c.text : "null");
}

// ---- reply buffer ----------------------------------------------------------------------

TEST(ReplyBuffer, AppendKeepsTheTerminatorAndCleanupEmpties) {
    // The size counts data bytes without the terminator: 3 + 0 + 100000 = 100003, and memory[size]
    // is the closing zero. Appending nothing is a success. Moving takes the block away from the
    // source and leaves it null, so the block has one owner; cleaning up sets pointer and size
    // back and accepts null.
    MemoryStruct m;
    EXPECT_EQ(m.memory, nullptr);
    ASSERT_TRUE(AppendToMemoryStruct(&m, "abc", 3));
    ASSERT_TRUE(AppendToMemoryStruct(&m, "", 0));
    std::string big(100000, 'x');
    ASSERT_TRUE(AppendToMemoryStruct(&m, big.data(), big.size()));
    EXPECT_EQ(m.size, 100003u);
    EXPECT_EQ(m.memory[m.size], 0);
    EXPECT_EQ(std::string(m.memory, 3), "abc");
    MemoryStruct moved(std::move(m));
    EXPECT_EQ(m.memory, nullptr);
    EXPECT_EQ(moved.size, 100003u);
    CleanupMemChunk(&moved);
    EXPECT_EQ(moved.memory, nullptr);
    EXPECT_EQ(moved.size, 0u);
    CleanupMemChunk(nullptr);
}

// The cap is checked before anything is copied, and a piece is taken whole or not at all. With a
// cap of 10, 8 + 3 = 11 is refused and the 8 bytes stay, then 8 + 2 = 10 fits exactly. A refusal
// does not spoil the buffer for a smaller piece.
TEST(ReplyBuffer, RefusesToPassTheCapAndKeepsWhatItHas) {
    // The limits are shared by the whole process, so the old ones are put back at the end. The
    // checks in between are EXPECT and not ASSERT, because a fatal one would leave the test early
    // and keep the cap of 10 for the tests that follow.
    GuidexTransferLimits saved = GuidexGetTransferLimits();
    GuidexTransferLimits limits = saved;
    limits.maxReplyBytes = 10;
    GuidexSetTransferLimits(limits);
    MemoryStruct m;
    EXPECT_TRUE(AppendToMemoryStruct(&m, "12345678", 8));
    EXPECT_FALSE(AppendToMemoryStruct(&m, "abc", 3));
    EXPECT_EQ(m.size, 8u);
    EXPECT_STREQ(m.memory, "12345678");
    EXPECT_TRUE(AppendToMemoryStruct(&m, "ab", 2));
    EXPECT_FALSE(AppendToMemoryStruct(nullptr, "a", 1));
    GuidexSetTransferLimits(saved);
}

// ---- the reply table, from local reply files -------------------------------------------

struct ReplyCase {
    const char* name;
    uint32_t callType;
    // The serial the caller already holds. It is weighed against the serial in the header of the
    // reply.
    uint32_t serial;
    std::string body;
    // The returned code does not tell whether a store was written: several rows return 0 with
    // stored false. That is why both are given.
    GuidexError result;
    const char* line;  // expected log message
    bool error;        // ... as an error line
    bool stored;       // the store file was written
    bool reset;        // the statistics were reset to 0 / 0
};

// The header for target systems has three fields: code, serial 3 and row count 2. It has no "csv"
// field, so the count is the third field here and the fourth in the other two replies.
std::string TargetsReply(int code) {
    return std::to_string(code) + ",3,2\r\ntarget,country\r\ntv.example,de\r\nradio.example,at\r\n";
}
// Four header fields: code, serial, "csv" and the count 1 for the single data row. The code can be
// a refusal while the rows are still there, which shows that the code decides and not the presence
// of data.
std::string ChannelsReply(int code, int serial) {
    return std::to_string(code) + "," + std::to_string(serial) +
           ",csv,1\r\nid,sname,isocode,country,category\r\n1,ARD,de,de,tv\r\n";
}
// The row count is fixed at 1 and matches the one row. Each line ends in CR LF, as the reply
// format needs.
std::string JobsReply(int code, int serial) {
    return std::to_string(code) + "," + std::to_string(serial) + ",csv,1\r\n" + kJobColumns +
           "\r\n1001,rec,1,ARD,2030-01-02 20:15:00 +0100,2030-01-02 21:45:00 +0100,T,T,0,,,\r\n";
}

class ReplyTable : public ::testing::Test {
protected:
    // The log capture is built from this root, so root has to be declared first: members are set
    // up in order of declaration and taken down in reverse.
    TempRoot root;
    LogCapture log{root};
};

TEST_F(ReplyTable, EveryRowActsLogsAndReturnsAsGiven) {
    // The kinds treat serials differently. A channel guide with code 0 has to be newer than the
    // one held: 5 against 4 is stored, 5 against 5 is not. A job list is also stored at the same
    // serial, and refused only when older, 5 against 6. Code 2 stores the list even with 9 held
    // and 5 sent. A job reply with a good header that stores nothing also resets the statistics;
    // one with a bad header leaves them alone.
    const ReplyCase cases[] = {
        {"targets new", 1, 0, TargetsReply(0), 0, "sync target systems successful -> new data written", false, true, false},
        {"targets none", 1, 0, TargetsReply(1), 0, "sync target systems successful -> no new data", false, false, false},
        {"targets refused", 1, 0, TargetsReply(11), 11, "sync target systems failed -> error code 11", true, false, false},
        {"guide newer", 2, 4, ChannelsReply(0, 5), 0, "sync channelguide successful -> new data written", false, true, false},
        {"guide same serial", 2, 5, ChannelsReply(0, 5), 0, "sync channelguide failed -> error code 0", true, false, false},
        {"guide older", 2, 6, ChannelsReply(0, 5), 0, "sync channelguide failed -> error code 0", true, false, false},
        {"guide none", 2, 5, ChannelsReply(1, 5), 0, "sync channelguide successful -> no new data", false, false, false},
        {"guide refused", 2, 0, ChannelsReply(10, 0), 10, "sync channelguide failed -> error code 10", true, false, false},
        {"jobs newer", 4, 4, JobsReply(0, 5), 0, "sync joblist successful -> new data written", false, true, false},
        {"jobs same serial", 4, 5, JobsReply(0, 5), 0, "sync joblist successful -> new data written", false, true, false},
        {"jobs older", 4, 6, JobsReply(0, 5), 0, "sync joblist failed -> error code 0", true, false, true},
        {"jobs none", 4, 5, JobsReply(1, 5), 0, "sync joblist successful -> no new data\n", false, false, true},
        {"jobs too many", 4, 9, JobsReply(2, 5), 0, "sync joblist successful -> data written but too many jobs", false, true, false},
        {"jobs refused", 4, 0, JobsReply(12, 0), 12, "sync joblist failed -> error code 12", true, false, true},
        {"jobs service code 40", 4, 0, JobsReply(40, 0), 40, "sync joblist failed -> error code 40", true, false, true},
        {"version type", 5, 0, TargetsReply(0), 1010, "Got invalid job type!", true, false, false},
        {"device type", 16, 0, TargetsReply(0), 1010, "Got invalid job type!", true, false, false},
        {"empty", 4, 0, "", 2001, "Got NO data header from server!", true, false, false},
        {"blank first line", 4, 0, "\r\n0,5,csv,1\r\n", 2001, "Got NO data header from server!", true, false, false},
        {"one field", 4, 0, "0\r\n", 2002, "Got INVALID data header from server!", true, false, false},
        {"one quoted field", 2, 0, "\"0,5\"\r\n", 2002, "Got INVALID data header from server!", true, false, false},
        // A header that is not decimal is not the service's: its code would read as 0.
        {"non-digit code", 1, 0, "x,3,0\r\n", 2002, "Got INVALID data header from server!", true, false, false},
        {"non-digit serial", 4, 0, "0,x3,csv,0\r\n", 2002, "Got INVALID data header from server!", true, false, false},
        {"code with a blank", 2, 0, "0 ,3,csv,0\r\n", 2002, "Got INVALID data header from server!", true, false, false},
        {"serial beyond 32 bits", 4, 0, "0,4294967296,csv,0\r\n", 2002, "Got INVALID data header from server!", true, false, false},
        {"refusal with a bad count", 4, 0, "12,0,csv,?\r\n", 2002, "Got INVALID data header from server!", true, false, false},
        {"four fields without csv", 2, 0, "0,5,xml,1\r\n", 2002, "Got INVALID data header from server!", true, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a reply and a store of its own, so a store written by an earlier row
        // cannot pass for one of this row.
        const std::string reply = root.file("reply" + std::to_string(n) + ".txt");
        const std::string store = root.file("store" + std::to_string(n) + ".xml");
        ++n;
        WriteFile(reply, c.body);
        CallUrlParams p;
        p.callType = c.callType;
        p.serial = c.serial;
        p.filePath = store;
        // All rows write to one log and several share a message, so counts are taken before the
        // call and compared afterwards. The message has to appear exactly once more.
        const int before = log.count("Sync did receive: 0 record(s), 0 delete(s).");
        const int linesBefore = log.count(c.line);
        EXPECT_EQ(CallFile(&p, reply), c.result);
        EXPECT_EQ(log.count(c.line), linesBefore + 1) << log.text();
        if (c.error) {
            EXPECT_TRUE(log.hasError(c.line));
        }
        EXPECT_EQ(FileExists(store), c.stored);
        EXPECT_EQ(log.count("Sync did receive: 0 record(s), 0 delete(s).") > before, c.reset);
        // The busy mark has to be down after each outcome, refusals included.
        EXPECT_FALSE(p.busy);
    }
}

// The serial 77 travels from the header line into the store and can be read back from there, which
// is what a later request compares with. One row gives one record in the statistics.
TEST_F(ReplyTable, StoredJobsReachTheStoreAndTheStatistics) {
    const std::string reply = root.file("jobs.txt");
    WriteFile(reply, JobsReply(0, 77));
    CallUrlParams p;
    p.callType = VELKCallJobs;
    p.filePath = root.file("jobs.xml");
    ASSERT_EQ(CallFile(&p, reply), 0);
    EXPECT_EQ(QRTGetDWORDVersionFromXMLFile(p.filePath.c_str()), 77u);
    EXPECT_NE(ReadAll(p.filePath).find("uid=\"1001\""), std::string::npos);
    EXPECT_TRUE(log.has("Sync did receive: 1 record(s), 0 delete(s)."));
}

TEST_F(ReplyTable, LineFeedOnlyReplyIsOneHeaderLine) {
    // Without CR LF the whole reply is the header line: its row count runs on into the
    // column names ("1\nuid"), which is no decimal number, so the header is refused.
    const std::string reply = root.file("lf.txt");
    WriteFile(reply, "0,5,csv,1\nuid,action\n1001,rec\n");
    CallUrlParams p;
    p.callType = VELKCallJobs;
    p.filePath = root.file("jobs.xml");
    // An old store is laid down first, so the test shows that a refused reply leaves existing
    // content alone, which a missing file could not show.
    WriteFile(p.filePath, "old store");
    EXPECT_EQ(CallFile(&p, reply), GuidexErrBadHeader);
    EXPECT_TRUE(log.hasError("Got INVALID data header from server!"));
    EXPECT_FALSE(log.has("sync joblist successful"));
    EXPECT_EQ(ReadAll(p.filePath), "old store");
}

TEST_F(ReplyTable, AFailedStoreIsAFailureNotASuccess) {
    const std::string reply = root.file("jobs.txt");
    WriteFile(reply, JobsReply(0, 5));
    CallUrlParams p;
    p.callType = VELKCallJobs;
    // The header and the row are good and only the folder is missing, so the failure comes from
    // writing the store. It has to reach both the result and the log, with no success line written
    // earlier.
    p.filePath = root.file("no-such-folder/jobs.xml");
    const GuidexError r = CallFile(&p, reply);
    EXPECT_EQ(r, GuidexErrFile);
    EXPECT_TRUE(log.hasError("sync joblist failed -> error code 1008"));
    EXPECT_FALSE(log.has("sync joblist successful"));
}

// An empty path and a null record are each refused with the same message, hence the count of 2.
// ProcessReply tells its two arguments apart: a null reply counts as no header, while a null
// record is an invalid parameter even when the buffer is empty too, so the record is checked
// before the content of the reply.
TEST_F(ReplyTable, InvalidCallFileArguments) {
    CallUrlParams p;
    p.callType = VELKCallJobs;
    EXPECT_EQ(CallFile(&p, ""), GuidexErrInvalidParams);
    EXPECT_EQ(CallFile(nullptr, root.file("x")), GuidexErrInvalidParams);
    EXPECT_EQ(log.count("CallFile: Got invalid Params!"), 2);
    EXPECT_TRUE(log.hasError("CallFile: Got invalid Params!"));
    // An unreadable file reads as an empty reply.
    EXPECT_EQ(CallFile(&p, root.file("missing.txt")), GuidexErrNoHeader);
    EXPECT_TRUE(log.hasError("Got NO data header from server!"));
    EXPECT_EQ(ProcessReply(nullptr, &p), GuidexErrNoHeader);
    MemoryStruct empty;
    EXPECT_EQ(ProcessReply(&empty, nullptr), GuidexErrInvalidParams);
}

// ---- against the simulated service -----------------------------------------------------

velksim::Scenario TestScenario() {
    // Later tests depend on these numbers: serials 3, 7 and 9 for targets, channels and jobs, two
    // channels and three jobs. A change here has to be carried into their expected serials, counts
    // and texts.
    velksim::Scenario s;
    s.targets = {{"tv.example", "de"}, {"radio.example", "at"}};
    s.targetsSerial = 3;
    velksim::Account& a = s.addAccount("anna", "secret");
    a.channelSerial = 7;
    a.jobsSerial = 9;
    a.channels = {{"1", "ARD", "de", "de", "tv"}, {"2", "ZDF", "de", "de", "tv"}};
    // Gives uids 1001 to 1003 on channels 1, 2 and 1. They start one, two and three days after the
    // scenario's own time and last an hour each, so they lie ahead whatever that time is.
    for (int i = 0; i < 3; ++i) {
        velksim::Job j;
        j.uid = std::to_string(1001 + i);
        j.channelId = i % 2 ? "2" : "1";
        j.start = s.now + 86400 * (i + 1);
        j.end = j.start + 3600;
        j.title = "Programme " + std::to_string(i);
        a.jobs.push_back(j);
    }
    return s;
}

class ServiceRequests : public ::testing::Test {
protected:
    void SetUp() override {
        // libcurl takes a proxy from the environment if one is set there, and requests meant for
        // the simulated service would then go elsewhere.
        velktest::ClearProxyEnvironment();
        ASSERT_TRUE(sim.start());
        // The service has to be running before its host and port are asked for. From here on
        // GuidexServiceBaseAddress leads to the simulated service.
        ASSERT_TRUE(velktest::SetInstallSetting("serviceHost", sim.hostPort()));
        saved = GuidexGetTransferLimits();
    }
    // Runs after a failed ASSERT in a test body too, so the tests below may change the limits
    // without putting them back themselves.
    void TearDown() override { GuidexSetTransferLimits(saved); }

    CallUrlParams Request(uint32_t type, uint32_t serial = 0, const std::string& password = "secret",
                          const std::string& product = "17") {
        CallUrlParams p;
        p.callType = type;
        p.serial = serial;
        // The store name depends on the type alone. Two requests of one type in a test therefore
        // share a store, which the test for cut replies uses to check that the old content
        // survives.
        p.filePath = root.file(type == 1 ? "targets.xml" : type == 2 ? "channels.xml" : "jobs.xml");
        // The access value is the hash of account and password, so another password yields a
        // well-formed request that the service refuses.
        p.url = GuidexBuildRequestUrl(type, GuidexServiceBaseAddress(), std::to_string(serial),
                                      product, "0", "tv.example", "anna",
                                      velksim::accessHash("anna", password), "", "");
        return p;
    }

    TempRoot root;
    LogCapture log{root};
    // Requests need a net table with a connection. With the offline table CallUrl returns before
    // it contacts the service.
    ScopedNetTable net{ScopedNetTable::Lan()};
    velksim::ServiceSim sim{TestScenario()};
    GuidexTransferLimits saved;
};

TEST_F(ServiceRequests, EachListIsFetchedAndStored) {
    for (uint32_t type : {1u, 2u, 4u}) {
        CallUrlParams p = Request(type);
        EXPECT_EQ(CallUrl(&p), 0) << type;
        EXPECT_FALSE(p.busy);
        EXPECT_TRUE(FileExists(p.filePath)) << type;
    }
    EXPECT_TRUE(log.has("sync target systems successful -> new data written"));
    EXPECT_TRUE(log.has("sync channelguide successful -> new data written"));
    EXPECT_TRUE(log.has("sync joblist successful -> new data written"));
    // The serials 9 and 7 come from the scenario and must be found in the stores unchanged.
    EXPECT_EQ(QRTGetDWORDVersionFromXMLFile(root.file("jobs.xml").c_str()), 9u);
    EXPECT_EQ(QRTGetDWORDVersionFromXMLFile(root.file("channels.xml").c_str()), 7u);
    EXPECT_EQ(sim.requestCount("getjobs"), 1u);
    auto requests = sim.requestLog();
    // Has to be fatal, since taking the last element of an empty list is undefined. The last
    // request is the job list, because type 4 closes the loop, and its access value must arrive
    // equal to the hash that was encoded into the address.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().param("access"), velksim::accessHash("anna", "secret"));
}

// With the current serial the service itself answers that there is nothing new. This is a success
// without a store, unlike the table row where a channel guide with code 0 repeats the held serial
// and is logged as failed.
TEST_F(ServiceRequests, CurrentSerialGivesNoNewData) {
    CallUrlParams jobs = Request(4, 9);
    EXPECT_EQ(CallUrl(&jobs), 0);
    EXPECT_TRUE(log.has("sync joblist successful -> no new data"));
    EXPECT_TRUE(log.has("Sync did receive: 0 record(s), 0 delete(s)."));
    CallUrlParams guide = Request(2, 7);
    EXPECT_EQ(CallUrl(&guide), 0);
    EXPECT_TRUE(log.has("sync channelguide successful -> no new data"));
    EXPECT_FALSE(FileExists(jobs.filePath));
    EXPECT_FALSE(FileExists(guide.filePath));
}

TEST_F(ServiceRequests, ServiceRefusalsPassTheirCodeThrough) {
    // Each refusal arises in its own way: a wrong password gives 10, an unknown product gives 12,
    // and 11 is forced through the faults. In each case CallUrl returns the service's number as it
    // is and logs it under the name of the list.
    CallUrlParams badHash = Request(4, 0, "wrong");
    EXPECT_EQ(CallUrl(&badHash), 10);
    EXPECT_TRUE(log.hasError("sync joblist failed -> error code 10"));
    CallUrlParams badProduct = Request(2, 0, "secret", "99");
    EXPECT_EQ(CallUrl(&badProduct), 12);
    EXPECT_TRUE(log.hasError("sync channelguide failed -> error code 12"));
    velksim::Faults f;
    f.resultCode = 11;
    sim.setFaults(f);
    CallUrlParams targets = Request(1);
    EXPECT_EQ(CallUrl(&targets), 11);
    EXPECT_TRUE(log.hasError("sync target systems failed -> error code 11"));
    EXPECT_FALSE(FileExists(badHash.filePath));
    EXPECT_FALSE(FileExists(badProduct.filePath));
    EXPECT_FALSE(FileExists(targets.filePath));
}

// Three jobs against a limit of 2: the service sends two and says so with code 2. The list is
// stored and the call returns 0, so the log line is what tells a shortened list from a full one.
TEST_F(ServiceRequests, JobLimitStoresWithCodeTwo) {
    sim.edit([](velksim::Scenario& s) { s.account("anna")->jobLimit = 2; });
    CallUrlParams p = Request(4);
    EXPECT_EQ(CallUrl(&p), 0);
    EXPECT_TRUE(log.has("sync joblist successful -> data written but too many jobs"));
    EXPECT_TRUE(log.has("Sync did receive: 2 record(s), 0 delete(s)."));
}

TEST_F(ServiceRequests, OneFieldHeaderGives2002) {
    velksim::Faults f;
    f.oneFieldHeader = true;
    sim.setFaults(f);
    CallUrlParams p = Request(4);
    EXPECT_EQ(CallUrl(&p), GuidexErrBadHeader);
    EXPECT_TRUE(log.hasError("Got INVALID data header from server!"));
    EXPECT_FALSE(FileExists(p.filePath));
}

TEST_F(ServiceRequests, HttpStatusOtherThan200Gives1003AndTwoLines) {
    // The check is for exactly 200. A 204 belongs to the success class and is still refused, and a
    // 302 ends the call like an error status.
    for (int status : {404, 500, 302, 204}) {
        SCOPED_TRACE(status);
        velksim::Faults f;
        f.httpStatus = status;
        sim.setFaults(f);
        const int before = log.lines();
        CallUrlParams p = Request(4);
        EXPECT_EQ(CallUrl(&p), GuidexErrHttpStatus);
        // Exactly two lines: one for the status and one for the failed answer.
        EXPECT_EQ(log.lines(), before + 2);
        EXPECT_FALSE(p.busy);
        EXPECT_FALSE(FileExists(p.filePath));
    }
    EXPECT_TRUE(log.hasError("CallURL: Could error from requested server! Did expect 200!"));
    EXPECT_TRUE(log.hasError("CallURL: Got invalid answer!"));
}

TEST_F(ServiceRequests, EmptyBodyIsLoggedButSucceeds) {
    velksim::Faults f;
    // Cuts up to 1048576 bytes, more than the reply has, so a status of 200 arrives with nothing
    // behind it. The call returns 0 although an error is logged and nothing is stored. An empty
    // reply read through CallFile gives the missing header error instead.
    f.cutBody = 1u << 20;
    sim.setFaults(f);
    CallUrlParams p = Request(4);
    EXPECT_EQ(CallUrl(&p), 0);
    EXPECT_TRUE(log.hasError("CallURL: Got invalid answer!"));
    EXPECT_FALSE(FileExists(p.filePath));
}

TEST_F(ServiceRequests, LineFeedOnlyReplyFromTheService) {
    velksim::Faults f;
    f.lfOnly = true;
    sim.setFaults(f);
    CallUrlParams p = Request(4);
    EXPECT_EQ(CallUrl(&p), GuidexErrBadHeader);
    EXPECT_FALSE(FileExists(p.filePath));
}

// Four different causes give the same code: a connection dropped in the middle, a port nobody
// listens on, a name that does not resolve, and a scheme that is not allowed. Each logs the same
// two lines, hence the two counts of 4 at the end.
TEST_F(ServiceRequests, TransferFailuresGive1011) {
    velksim::Faults f;
    f.dropMidReply = true;
    sim.setFaults(f);
    CallUrlParams dropped = Request(4);
    EXPECT_EQ(CallUrl(&dropped), GuidexErrTransfer);
    EXPECT_FALSE(FileExists(dropped.filePath));

    CallUrlParams refused = Request(4);
    refused.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/cgi-bin/WebObjects/Guidex.woa/wa/getjobs";
    EXPECT_EQ(CallUrl(&refused), GuidexErrTransfer);

    CallUrlParams unresolvable = Request(4);
    // Names under ".invalid" are reserved and do not resolve, so the test does not depend on the
    // network it runs in.
    unresolvable.url = "http://no-such-host.invalid/x";
    EXPECT_EQ(CallUrl(&unresolvable), GuidexErrTransfer);

    CallUrlParams otherScheme = Request(4);
    otherScheme.url = "file://" + root.file("x");
    // The file holds a complete, good reply. If the file scheme were let through, the call would
    // succeed, so the failure shows that the scheme itself is refused.
    WriteFile(root.file("x"), JobsReply(0, 5));
    EXPECT_EQ(CallUrl(&otherScheme), GuidexErrTransfer);

    EXPECT_EQ(log.count("CallURL: Could not connect!"), 4);
    EXPECT_EQ(log.count("CallURL: Got invalid answer!"), 4);
}

TEST_F(ServiceRequests, ASilentServiceIsGivenUp) {
    GuidexTransferLimits limits = saved;
    // The limit of one second has to stay well below the delay of 2500 ms, otherwise the reply
    // would arrive in time and the call would succeed.
    limits.lowSpeedTimeSec = 1;
    limits.lowSpeedBytesPerSec = 1;
    GuidexSetTransferLimits(limits);
    velksim::Faults f;
    f.delayMs = 2500;
    f.times = 1;
    sim.setFaults(f);
    CallUrlParams p = Request(4);
    EXPECT_EQ(CallUrl(&p), GuidexErrTransfer);
    EXPECT_TRUE(log.hasError("CallURL: Could not connect!"));
    EXPECT_FALSE(FileExists(p.filePath));
}

TEST_F(ServiceRequests, AStallInTheMiddleIsGivenUp) {
    // libcurl averages the speed over its last few seconds, so the early burst would hide a
    // short stall from a limit of 1 byte/s; a high limit shows it within the second.
    GuidexTransferLimits limits = saved;
    limits.lowSpeedTimeSec = 1;
    limits.lowSpeedBytesPerSec = 1000000;
    GuidexSetTransferLimits(limits);
    velksim::Faults f;
    f.stallMs = 2500;
    f.times = 1;
    sim.setFaults(f);
    CallUrlParams p = Request(4);
    EXPECT_EQ(CallUrl(&p), GuidexErrTransfer);
    EXPECT_FALSE(FileExists(p.filePath));
}

TEST_F(ServiceRequests, ConnectTimeOutBoundsTheSetUp) {
    // A listening socket whose backlog is full: the SYN is never answered.
    GuidexTransferLimits limits = saved;
    limits.connectTimeoutMs = 300;
    GuidexSetTransferLimits(limits);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays 0, so the system picks a free one. getsockname then writes it back into the
    // same structure, which both the address and the filling connections use.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x";
    // Fill the backlog with connections that are never accepted.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a connection attempt after the queue is full would otherwise hold
        // up the test itself. Four are more than a backlog of 0 takes in.
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    CallUrlParams p = Request(4);
    p.url = url;
    EXPECT_EQ(CallUrl(&p), GuidexErrTransfer);
    // Closed only after the call: the queue must still be full while CallUrl tries to connect, so
    // that the limit of 300 ms is what ends it.
    for (int c : fillers) ::close(c);
    ::close(fd);
}

TEST_F(ServiceRequests, AReplyAboveTheCapEndsTheTransferCleanly) {
    GuidexTransferLimits limits = saved;
    // The cap is 65536 bytes and the padding 1048576, sixteen times as much, so the cap is passed
    // while data is still coming in. The log names the size first and also has the usual line for
    // a failed transfer.
    limits.maxReplyBytes = 64 * 1024;
    GuidexSetTransferLimits(limits);
    velksim::Faults f;
    f.padBytes = 1024 * 1024;
    sim.setFaults(f);
    CallUrlParams p = Request(4);
    EXPECT_EQ(CallUrl(&p), GuidexErrTransfer);
    EXPECT_TRUE(log.hasError("CallURL: Reply too large, transfer stopped!"));
    EXPECT_TRUE(log.hasError("CallURL: Could not connect!"));
    EXPECT_FALSE(FileExists(p.filePath));
    EXPECT_FALSE(p.busy);

    // A manual call ends the same way and hands over no reply, not even the part that had arrived
    // under the cap.
    ManualCallParams m;
    m.url = p.url;
    EXPECT_EQ(CallUrlManualProcess(&m), GuidexErrTransfer);
    EXPECT_EQ(m.reply, nullptr);

    // Below the cap the same reply goes through.
    sim.clearFaults();
    CallUrlParams ok = Request(4);
    EXPECT_EQ(CallUrl(&ok), 0);
}

// ---- replies damaged on their way -----------------------------------------------------

int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

TEST_F(ServiceRequests, ANulByteInAFieldKeepsEveryRowOfTheReply) {
    // The NULs sit in the first data row: the reply once ended there, and the rest was lost.
    sim.edit([](velksim::Scenario& s) {
        velksim::Account& a = s.accounts[0];
        // The explicit length of 4 keeps the NUL and the D behind it; without it the text would
        // end at "AR". The expected name is "ARD", since the NUL is taken out and the rest closes
        // up.
        a.channels[0].sname = std::string("AR\0D", 4);
        // Length 11 is "Pro", the NUL and "gramme " with its blank. With the uid added, the second
        // job has to be stored as "Programme 1002".
        for (auto& j : a.jobs) j.title = std::string("Pro\0gramme ", 11) + j.uid;
    });
    struct Case {
        uint32_t type;
        const char* entry;
        int rows;
        const char* text;
    } cases[] = {{2, "<epg_data_entry", 2, "sname=\"ARD\""}, {4, "<epg_data_entry", 3, "<title>Programme 1002</title>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const int before = log.count("NUL byte(s)");
        CallUrlParams p = Request(c.type);
        EXPECT_EQ(CallUrl(&p), 0);
        const std::string store = ReadAll(p.filePath);
        EXPECT_EQ(CountOf(store, c.entry), c.rows) << store;
        EXPECT_NE(store.find(c.text), std::string::npos) << store;
        EXPECT_EQ(store.find('\0'), std::string::npos);
        // One line for each reply, however many NULs it has: the job list carries three of them.
        EXPECT_EQ(log.count("NUL byte(s)"), before + 1);
    }
    EXPECT_TRUE(log.has("Sync did receive: 3 record(s), 0 delete(s)."));
}

TEST_F(ServiceRequests, ACutReplyIsAFailedTransferAndKeepsTheOldStore) {
    CallUrlParams first = Request(4);
    ASSERT_EQ(CallUrl(&first), 0);
    const std::string before = ReadAll(first.filePath);
    ASSERT_EQ(QRTGetDWORDVersionFromXMLFile(first.filePath.c_str()), 9u);
    // Raises the jobs serial from 9 to 10. Without this the requests below, which hold 9, would be
    // told that nothing is new and no rows would be sent that could be cut.
    sim.bumpJobsSerial("anna");

    // The first two faults shorten the announced length along with the body, so the transfer looks
    // complete; in the third the end of the connection is the only end there is. The count in the
    // header line is what shows the loss. Cutting 2 bytes takes just the last CR LF, and a row
    // without its line end does not count as arrived.
    struct Case {
        const char* name;
        std::function<void(velksim::Faults&)> fault;
    } cases[] = {
        {"shorter length, last line without CR LF", [](velksim::Faults& f) { f.cutBody = 2; }},
        {"shorter length, rows missing", [](velksim::Faults& f) { f.cutBody = 150; }},
        {"closed early without length", [](velksim::Faults& f) { f.closeEarly = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velksim::Faults f;
        c.fault(f);
        // The fault applies to one job list request and is then used up, so each round tests its
        // own fault and the last request gets the whole reply.
        f.onlyAction = "getjobs";
        f.times = 1;
        sim.setFaults(f);
        const int lines = log.count("announced rows arrived: nothing stored!");
        CallUrlParams p = Request(4, 9);
        EXPECT_EQ(CallUrl(&p), GuidexErrTransfer);
        EXPECT_EQ(ReadAll(p.filePath), before);
        EXPECT_EQ(QRTGetDWORDVersionFromXMLFile(p.filePath.c_str()), 9u);
        EXPECT_EQ(log.count("announced rows arrived: nothing stored!"), lines + 1) << log.text();
        EXPECT_TRUE(log.hasError("sync joblist failed -> error code 1011"));
    }
    // The whole reply afterwards is stored under the new serial.
    CallUrlParams whole = Request(4, 9);
    EXPECT_EQ(CallUrl(&whole), 0);
    EXPECT_EQ(QRTGetDWORDVersionFromXMLFile(whole.filePath.c_str()), 10u);
}

TEST_F(ReplyTable, RowCountOfTheHeaderDecidesWhetherAReplyIsWhole) {
    const std::string rows = std::string(kJobColumns) +
                             "\r\n1,rec,1,A,2030-01-02 20:15:00 +0100,2030-01-02 21:45:00 +0100,T,T,0,,,"
                             "\r\n2,rec,1,A,2030-01-02 20:15:00 +0100,2030-01-02 21:45:00 +0100,T,T,0,,,\r\n";
    // Two rows are sent. A count of 2 fits, 1 makes the rows bad, and 3 means that part of the
    // transfer is missing. A header without a count cannot be compared and is accepted. Without
    // the last two bytes the second row is unterminated, so 1 of 2 arrived. The row "3,rec" is too
    // short for the columns but still counts, giving 3 of 3.
    struct Case {
        const char* name;
        std::string body;
        GuidexError result;
    } cases[] = {
        {"as announced", "0,5,csv,2\r\n" + rows, 0},
        {"more than announced", "0,5,csv,1\r\n" + rows, GuidexErrBadRows},
        {"fewer than announced", "0,5,csv,3\r\n" + rows, GuidexErrTransfer},
        {"no count in the header", "0,5\r\n" + rows, 0},
        {"count not a number", "0,5,csv,x3\r\n" + rows, GuidexErrBadHeader},
        {"last row unterminated", "0,5,csv,2\r\n" + rows.substr(0, rows.size() - 2), GuidexErrTransfer},
        {"a short row counts as arrived", "0,5,csv,3\r\n" + rows + "3,rec\r\n", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = root.file("cut" + std::to_string(n) + ".txt");
        WriteFile(reply, c.body);
        CallUrlParams p;
        p.callType = VELKCallJobs;
        p.filePath = root.file("cut" + std::to_string(n) + ".xml");
        ++n;
        EXPECT_EQ(CallFile(&p, reply), c.result);
        // The store must exist exactly when the result is 0, so a reply that fails leaves no
        // partial store behind.
        EXPECT_EQ(FileExists(p.filePath), c.result == 0);
    }
    // Targets announce their count as the third field.
    const std::string targets = root.file("targets.txt");
    // The header announces 3 rows and 2 follow. For target systems too this is a cut transfer.
    WriteFile(targets, "0,3,3\r\ntarget,country\r\ntv.example,de\r\nradio.example,at\r\n");
    CallUrlParams t;
    t.callType = VELKCallTargetSystems;
    t.filePath = root.file("targets.xml");
    EXPECT_EQ(CallFile(&t, targets), GuidexErrTransfer);
    EXPECT_FALSE(FileExists(t.filePath));
}

// Bytes that are no reply at all: the same every run.
std::string RandomBytes(size_t n, unsigned seed) {
    // The C++ standard fixes the sequence of this generator for a given seed, so a failing case
    // can be repeated on another machine.
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

// Data after the header line that is not rows of the reply's format is refused, and the store
// it was meant for keeps its entries and its serial.
TEST_F(ReplyTable, DataNotInTheReplysFormatIsRefusedAndStoresNothing) {
    const std::string row1 = "1,rec,1,A,2030-01-02 20:15:00 +0100,2030-01-02 21:45:00 +0100,T,T,0,,,\r\n";
    const std::string row2 = "2,rec,1,A,2030-01-02 20:15:00 +0100,2030-01-02 21:45:00 +0100,T,T,0,,,\r\n";
    const std::string columns = std::string(kJobColumns) + "\r\n";
    // The cases go through the checks in order: first the header line, then the column names, then
    // the rows. A start like "0,12,csv" does not help if the header field runs on into other
    // bytes. The random rows get a CR LF at their end, so at least one line is terminated. Too
    // many rows are a format error, too few a failed transfer.
    struct Case {
        const char* name;
        std::string body;
        GuidexError result;
        const char* line;  // start of the error line
    } cases[] = {
        {"random bytes", RandomBytes(1 << 20, 1), GuidexErrBadHeader, "Got INVALID data header from server!"},
        {"random bytes that start like a header", "0,12,csv" + RandomBytes(1 << 20, 2), GuidexErrBadHeader,
         "Got INVALID data header from server!"},
        {"header, then random bytes", "0,12,csv,20\r\n" + RandomBytes(1 << 20, 3), GuidexErrBadRows,
         "CallURL: Reply rows not in the format of its header line (a column name is not a name)"},
        {"header without a count, then random bytes", "0,12\r\n" + RandomBytes(1 << 20, 4), GuidexErrBadRows,
         "CallURL: Reply rows not in the format of its header line (a column name is not a name)"},
        {"columns, then random bytes", "0,12\r\n" + columns + RandomBytes(1 << 20, 5) + "\r\n", GuidexErrBadRows,
         "CallURL: Reply rows not in the format of its header line (none of "},
        {"no uid column", "0,12,csv,1\r\ntitle,action\r\nT,rec\r\n", GuidexErrBadRows, "CallURL: Reply rows not in the format of its header line (no column \"uid\")"},
        {"column name with a blank", "0,12,csv,1\r\nuid,start time\r\n1,x\r\n", GuidexErrBadRows,
         "CallURL: Reply rows not in the format of its header line (a column name is not a name)"},
        {"more rows than announced", "0,12,csv,1\r\n" + columns + row1 + row2, GuidexErrBadRows,
         "CallURL: Reply rows not in the format of its header line (2 of 1 announced rows arrived)"},
        {"rows missing", "0,12,csv,3\r\n" + columns + row1 + row2, GuidexErrTransfer,
         "CallURL: Reply cut short, 2 of 3 announced rows arrived: nothing stored!"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallUrlParams p;
        p.callType = VELKCallJobs;
        p.filePath = root.file("jobs" + std::to_string(n) + ".xml");
        const std::string reply = root.file("bad" + std::to_string(n) + ".txt");
        ++n;
        // A good reply with serial 7 fills the store first. The same reply path then gets the bad
        // body, and the store has to be the same byte for byte afterwards.
        WriteFile(reply, JobsReply(0, 7));
        ASSERT_EQ(CallFile(&p, reply), 0);
        const std::string before = ReadAll(p.filePath);
        WriteFile(reply, c.body);
        const int lines = log.count(c.line);
        EXPECT_EQ(CallFile(&p, reply), c.result);
        EXPECT_EQ(log.count(c.line), lines + 1) << log.text();
        EXPECT_TRUE(log.hasError(c.line));
        EXPECT_EQ(ReadAll(p.filePath), before);
        EXPECT_EQ(QRTGetVersionFromXMLFile(p.filePath.c_str()), "7");
    }
}

// What the checks leave alone: empty replies, a row of another width among good ones, an
// unnamed column, and the key columns of the other stores.
TEST_F(ReplyTable, RepliesOfTheFormatAreStoredAsBefore) {
    const std::string row = "1,rec,1,A,2030-01-02 20:15:00 +0100,2030-01-02 21:45:00 +0100,T,T,0,,,\r\n";
    // Job replies are merged into the store, which already holds uid 1001 from a first reply. A
    // header alone therefore leaves 1 entry and still moves the serial from 7 to 12. The good row
    // with uid 1 makes it 2 entries, while "3,rec" is accepted but not stored. The channel guide
    // and the target systems start without a store and end with the one row they sent.
    struct Case {
        const char* name;
        uint32_t type;
        std::string body;
        int entries;
        const char* serial;
    } cases[] = {
        {"header alone", 4, "0,12,csv,0\r\n", 1, "12"},
        {"header and column names", 4, "0,12,csv,0\r\n" + std::string(kJobColumns) + "\r\n", 1, "12"},
        {"a row of another width among good ones", 4,
         "0,12,csv,2\r\n" + std::string(kJobColumns) + "\r\n" + row + "3,rec\r\n", 2, "12"},
        {"an unnamed column", 4, "0,12,csv,1\r\nuid,titel,\r\n5,A,x\r\n", 2, "12"},
        {"channel guide", 2, "0,12,csv,1\r\nid,sname\r\n1,ARD\r\n", 1, "12"},
        {"target systems", 1, "0,12,1\r\ntarget,country\r\ntv.example,de\r\n", 1, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallUrlParams p;
        p.callType = c.type;
        p.filePath = root.file("good" + std::to_string(n) + ".xml");
        const std::string reply = root.file("good" + std::to_string(n) + ".txt");
        ++n;
        // Only the job cases get an earlier store; the entry counts in the table include the one
        // job it brings.
        if (c.type == VELKCallJobs) {
            WriteFile(reply, JobsReply(0, 7));
            ASSERT_EQ(CallFile(&p, reply), 0);
        }
        WriteFile(reply, c.body);
        EXPECT_EQ(CallFile(&p, reply), 0) << log.text();
        EXPECT_EQ(CountOf(ReadAll(p.filePath), "<epg_data_entry"), c.entries);
        EXPECT_EQ(QRTGetVersionFromXMLFile(p.filePath.c_str()), c.serial);
    }
}

TEST_F(ServiceRequests, ATransferStopsAtItsTotalTimeLimit) {
    // One byte every 200 ms passes every speed limit; only the total limit ends it.
    ASSERT_TRUE(velktest::SetInstallSetting("transferTimeLimit", "1"));
    velksim::Faults f;
    f.trickleMs = 200;
    sim.setFaults(f);
    CallUrlParams p = Request(4);
    EXPECT_EQ(CallUrl(&p), GuidexErrTransfer);
    EXPECT_TRUE(log.hasError("CallURL: Transfer stopped at its time limit of 1 seconds (transferTimeLimit)!"))
        << log.text();
    // The time limit has its own message. The general line about the connection must not appear,
    // since it would point to the wrong cause.
    EXPECT_FALSE(log.has("CallURL: Could not connect!"));
    EXPECT_FALSE(FileExists(p.filePath));

    ManualCallParams m;
    // The manual call is held to the same total limit and gives up what had arrived by then.
    m.url = p.url;
    EXPECT_EQ(CallUrlManualProcess(&m), GuidexErrTransfer);
    EXPECT_EQ(m.reply, nullptr);

    // A value that is no number of seconds falls back to the built-in limit.
    sim.clearFaults();
    ASSERT_TRUE(velktest::SetInstallSetting("transferTimeLimit", "soon"));
    CallUrlParams ok = Request(4);
    EXPECT_EQ(CallUrl(&ok), 0);
    ASSERT_TRUE(velktest::SetInstallSetting("transferTimeLimit", ""));
    EXPECT_EQ(QRTGetInstallSetting("transferTimeLimit"), "300");
}

TEST_F(ServiceRequests, NoConnectionReturns1005WithoutTouchingAnything) {
    ScopedNetTable offline(ScopedNetTable::Offline());
    CallUrlParams p = Request(4);
    EXPECT_EQ(CallUrl(&p), GuidexErrNoConnection);
    // The connection is checked before the record, so even a null record gives the connection
    // error here. With a connection it is refused as an invalid parameter, as the next test shows.
    // Nothing is sent or logged.
    EXPECT_EQ(CallUrl(nullptr), GuidexErrNoConnection);
    EXPECT_EQ(sim.requestCount(), 0u);
    EXPECT_EQ(log.lines(), 0);
    EXPECT_FALSE(p.busy);
}

TEST_F(ServiceRequests, NullRecordIsRefused) {
    EXPECT_EQ(CallUrl(nullptr), GuidexErrInvalidParams);
    EXPECT_TRUE(log.hasError("CallURL: Got invalid Params!"));
    EXPECT_EQ(CallUrlManualProcess(nullptr), GuidexErrInvalidParams);
}

TEST_F(ServiceRequests, ChannelAndJobCallsNotifyTheMainWindow) {
    std::vector<std::pair<uint32_t, intptr_t>> got;
    // The message carries the call type in its last value, which lets the window tell the lists
    // apart.
    auto loop = std::make_shared<AppMessageLoop>([&](uint32_t msg, uintptr_t, intptr_t l) {
        got.emplace_back(msg, l);
        return intptr_t(0);
    });
    SetAppMessageSink(loop);
    // Three calls ask for a message but only types 2 and 4 send one; the target systems call stays
    // silent.
    for (uint32_t type : {1u, 2u, 4u}) {
        CallUrlParams p = Request(type);
        p.notify = 1;
        p.notifyMessage = 0x402;
        p.notifyWindow = 1;
        EXPECT_EQ(CallUrl(&p), 0);
    }
    CallUrlParams silent = Request(4);
    silent.notifyMessage = 0x402;
    silent.notifyWindow = 1;  // notify not set
    EXPECT_EQ(CallUrl(&silent), 0);
    // Messages wait in the loop until they are processed, so this comes before the results are
    // read. The sink is then removed, because its handler refers to a local list that ends with
    // the test.
    loop->processPending();
    SetAppMessageSink(nullptr);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::pair<uint32_t, intptr_t>(0x402, 2)));
    EXPECT_EQ(got[1], (std::pair<uint32_t, intptr_t>(0x402, 4)));
}

TEST_F(ServiceRequests, ProxySettingSendsTheAbsoluteAddressToTheProxy) {
    // The proxy passes what it gets to the simulated service, so the call can succeed although the
    // host in the address does not exist.
    velktest::TinyProxy proxy(sim.port());
    ASSERT_TRUE(proxy.start());
    CallUrlParams p = Request(4);
    // A host only the proxy can reach: a direct request could not even resolve it.
    p.url = "http://velkweb.invalid/cgi-bin/WebObjects/Guidex.woa/wa/getjobs?doctype=csv&product=17"
            "&initiator=0&target=tv%2Eexample&account=anna&access=" +
            URLEncode2(velksim::accessHash("anna", "secret")) + "&serial=0";
    p.useProxy = true;
    p.proxyHost = "127.0.0.1";
    p.proxyPort = std::to_string(proxy.port());
    EXPECT_EQ(CallUrl(&p), 0);
    auto lines = proxy.requestLines();
    ASSERT_EQ(lines.size(), 1u);
    // The text has to stand at position 0: the proxy gets the full address with scheme and host,
    // not just the path. The count after it shows that the request also reached the service.
    EXPECT_EQ(lines[0].rfind("GET http://velkweb.invalid/cgi-bin/WebObjects/Guidex.woa/wa/getjobs?", 0), 0u)
        << lines[0];
    EXPECT_EQ(sim.requestCount("getjobs"), 1u);

    // Without useProxy the proxy fields are not used.
    CallUrlParams direct = Request(4);
    direct.proxyHost = "127.0.0.1";
    direct.proxyPort = std::to_string(proxy.port());
    EXPECT_EQ(CallUrl(&direct), 0);
    // The count is still 1, so the second call went straight to the service.
    EXPECT_EQ(proxy.requestLines().size(), 1u);
}

TEST_F(ServiceRequests, ManualCallHandsTheReplyOver) {
    ManualCallParams m;
    // Target, account and access may stay empty, since the address of this call type does not
    // contain them.
    ASSERT_TRUE(PrepareManualCall(&m, VELKCallTargetSystems, "0", GuidexServiceBaseAddress(), "17",
                                  "0", "", "", "", false, "", "", "", ""));
    EXPECT_EQ(CallUrlManualProcess(&m), 0);
    ASSERT_NE(m.reply, nullptr);
    EXPECT_EQ(std::string(m.reply->memory, m.reply->size),
              "0,3,2\r\ntarget,country\r\ntv.example,de\r\nradio.example,at\r\n");

    velksim::Faults f;
    f.cutBody = 1u << 20;
    sim.setFaults(f);
    ManualCallParams empty;
    empty.url = m.url;
    EXPECT_EQ(CallUrlManualProcess(&empty), 0);
    // An empty body is a success without a reply, so a caller has to check the pointer even after
    // a result of 0.
    EXPECT_EQ(empty.reply, nullptr);

    // The faults start afresh so that only the status of 404 is at work and not the cut body as
    // well.
    f = velksim::Faults();
    f.httpStatus = 404;
    sim.setFaults(f);
    ManualCallParams missing;
    missing.url = m.url;
    EXPECT_EQ(CallUrlManualProcess(&missing), GuidexErrHttpStatus);
    EXPECT_EQ(missing.reply, nullptr);

    ManualCallParams refused;
    refused.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    EXPECT_EQ(CallUrlManualProcess(&refused), GuidexErrTransfer);
    // Direct queries log nothing themselves.
    EXPECT_EQ(log.lines(), 0);
}

TEST_F(ServiceRequests, HttpsToAPlainServerFails) {
    CallUrlParams p = Request(4);
    // The simulated service speaks plain HTTP, so the TLS handshake fails before a request is
    // sent. There is no fallback to an unencrypted request.
    p.url = "https://" + sim.hostPort() + "/cgi-bin/WebObjects/Guidex.woa/wa/getjobs";
    EXPECT_EQ(CallUrl(&p), GuidexErrTransfer);
    EXPECT_FALSE(FileExists(p.filePath));
}

TEST_F(ServiceRequests, HttpsChecksCertificateAndHostName) {
    if (!velktest::TlsPeer::Available()) GTEST_SKIP() << "no openssl program for a TLS peer";
    velktest::TlsPeer peer(root);
    ASSERT_TRUE(peer.Started());
    const int port = peer.Port();
    const std::string cert = peer.CertFile();

    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    ManualCallParams untrusted;
    // No bundle is set yet, and the certificate of the peer is not known to the system. These
    // refusals have to come before the bundle is changed below.
    untrusted.url = url;
    EXPECT_EQ(CallUrlManualProcess(&untrusted), GuidexErrTransfer);

    // A sync request names the certificate problem instead of a failed connection.
    CallUrlParams refused = Request(4);
    refused.url = url;
    EXPECT_EQ(CallUrl(&refused), GuidexErrTransfer);
    EXPECT_TRUE(log.hasError("CallURL: Certificate of the server refused: ")) << log.text();
    EXPECT_TRUE(log.has("certificate"));
    EXPECT_FALSE(log.has("CallURL: Could not connect!"));

    GuidexTransferLimits limits = saved;
    // The peer's own certificate serves as the trusted bundle. Address and server are the same as
    // before, so this setting alone turns the failure into a success.
    limits.caBundle = cert;
    GuidexSetTransferLimits(limits);
    ManualCallParams trusted;
    trusted.url = url;
    EXPECT_EQ(CallUrlManualProcess(&trusted), 0);
    EXPECT_NE(trusted.reply, nullptr);

    // The certificate names 127.0.0.1 only.
    ManualCallParams otherName;
    // The same server and the same trusted certificate, reached under another name. The only thing
    // left to fail is the comparison of the host name, which shows that it is made in addition to
    // the trust check.
    otherName.url = "https://localhost:" + std::to_string(port) + "/";
    EXPECT_EQ(CallUrlManualProcess(&otherName), GuidexErrTransfer);
}

}  // namespace
