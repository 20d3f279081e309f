#pragma once
// Requests to the TV-guide service: call types, result codes, the request records, the
// reply buffer and the transfer through libcurl's easy interface.
//
// Threads: every call creates and cleans up its own easy handle and buffers, so calls on
// different records may run on different threads. A record is used by one thread at a
// time. The transfer limits are process-wide and may be changed from any thread; a
// transfer reads them once when it starts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Result code of the sync library. 0 is success; values below 1000 are the service's own
// result codes from a reply header, passed through; the named values are the library's.
using GuidexError = int;

enum GuidexErrorCode : int {
    GuidexSuccess = 0,
    GuidexErrQueryHeaderFields = 1001,  // direct query: header line with the wrong field count
    GuidexErrQueryEmptyReply = 1002,    // direct query: empty reply or empty first line
    GuidexErrHttpStatus = 1003,         // HTTP status unreadable or not 200; query not built
    GuidexErrSettings = 1004,           // settings missing or incomplete
    GuidexErrNoConnection = 1005,       // no Internet connection
    GuidexErrDataFolder = 1006,         // data folder unknown
    GuidexErrFile = 1008,               // data file could not be opened or loaded
    GuidexErrNotReachable = 1009,       // service host failed the reachability test
    GuidexErrInvalidParams = 1010,      // invalid parameters or unknown call type
    GuidexErrTransfer = 1011,           // no connection, name look-up, transfer or time-out
    GuidexErrNoRoot = 1012,             // XML store without root element
    GuidexErrNewerVersion = 1014,       // a newer client version is available
    // What failed in a reachability test that found a network (1009 for anything else).
    GuidexErrHostNotFound = 1015,       // the service's host name does not resolve
    GuidexErrProxyNotFound = 1016,      // the proxy's host name does not resolve
    GuidexErrNoAnswer = 1017,           // the service host refused the connection or did not answer
    GuidexErrProxyNoAnswer = 1018,      // the proxy refused the connection or did not answer
    GuidexErrCertificate = 1019,        // the service's certificate was refused
    GuidexErrServiceHttp = 1020,        // the service answered with an HTTP error status
    GuidexErrNoHeader = 2001,           // reply without header line
    GuidexErrBadHeader = 2002,          // reply header with fewer than two fields, or not decimal
    GuidexErrBadRows = 2003,            // reply rows not in the format its header line announces
};

// English meaning of a result code for logs and the command line, e.g. 1004 gives
// "settings missing or incomplete". Never null.
const char* GuidexErrorText(GuidexError code);
// "1004 (settings missing or incomplete)".
std::string GuidexErrorDescription(GuidexError code);

// Kind of server call. 1, 2 and 4 are also the bits of the sync run's call mask and the
// numbers in the "callType_%d" setting names.
enum VELKCallType : uint32_t {
    VELKCallTargetSystems = 1,
    VELKCallChannelGuide = 2,
    VELKCallJobs = 4,
    VELKCallLatestVersion = 5,
    VELKCallUserDevice = 16,
};

// Growable reply buffer. `memory` is malloc'ed, always followed by one zero byte, and null
// while empty; `size` counts the bytes without the terminator. The destructor frees it,
// so a MemoryStruct can be kept by value or in a unique_ptr.
struct MemoryStruct {
    char* memory = nullptr;
    unsigned size = 0;
    size_t capacity = 0;  // bytes allocated at `memory` (grown geometrically)

    MemoryStruct() = default;
    ~MemoryStruct();
    MemoryStruct(MemoryStruct&& other) noexcept;
    MemoryStruct& operator=(MemoryStruct&& other) noexcept;
    MemoryStruct(const MemoryStruct&) = delete;
    MemoryStruct& operator=(const MemoryStruct&) = delete;
};

// Frees `memory`, sets it to null and `size` to 0; the structure stays with its owner.
void CleanupMemChunk(MemoryStruct* chunk);
// Appends n bytes (keeps the terminator). False when memory cannot be grown or the
// transfer limit's reply cap would be passed; the buffer is then left as it was.
bool AppendToMemoryStruct(MemoryStruct* chunk, const char* data, size_t n);

// One prepared request of the sync run.
struct CallUrlParams {
    uint32_t callType = 0;      // VELKCallType 1, 2 or 4
    uint32_t serial = 0;        // serial of the local copy; the reply is compared with it
    std::string filePath;       // store that receives the converted reply
    std::string url;            // complete request address
    bool useProxy = false;
    std::string proxyHost;
    std::string proxyPort;      // decimal text
    bool busy = false;          // true while CallUrl works on the record
    uint32_t notify = 0;        // non-zero: after type 2 or 4, post notifyMessage
    uint32_t notifyMessage = 0;
    // Receiver of the notification. Any non-zero value posts through the main-loop
    // message sink (platform/MessageSink.h); there is one main window per process.
    uintptr_t notifyWindow = 0;
};

// What made a transfer fail, as far as libcurl tells it.
enum class GuidexTransferFault {
    None,
    HostNotFound,    // the service's name did not resolve
    ProxyNotFound,   // the proxy's name did not resolve
    NoAnswer,        // the service host refused or did not answer in time (a proxy's 502, 504)
    ProxyNoAnswer,   // the proxy refused or was never reached in time
    Certificate,     // the peer's certificate was refused
    HttpStatus,      // an answer other than 200, or none readable
    Other,           // anything else (reply too large, broken TLS, connection dropped ...)
};

// One direct query whose reply the caller reads itself.
struct ManualCallParams {
    int callType = 0;
    uint32_t serial = 0;
    std::string url;
    bool useProxy = false;
    std::string proxyHost;
    std::string proxyPort;
    // Null until a non-empty reply arrives; then the caller's (reset() frees it).
    std::unique_ptr<MemoryStruct> reply;
    // Set by CallUrlManualProcess when it does not return 0: what failed.
    GuidexTransferFault fault = GuidexTransferFault::None;
};

// Limits of every transfer. The defaults suit the real service; tests shrink them.
struct GuidexTransferLimits {
    long connectTimeoutMs = 30000;   // connection set-up (name look-up included)
    long lowSpeedBytesPerSec = 1;    // abort when the transfer stays below this ...
    long lowSpeedTimeSec = 60;       // ... for this many seconds (waiting for the reply too)
    size_t maxReplyBytes = 64u * 1024u * 1024u;  // cap of a reply body (and of its headers)
    // PEM file of the certificate authorities trusted for https; empty: the system's store.
    // Certificates and host names are always checked.
    std::string caBundle;
};
void GuidexSetTransferLimits(const GuidexTransferLimits& limits);
GuidexTransferLimits GuidexGetTransferLimits();

// The service's web host (host[:port]) from the "serviceHost" installation setting; also
// the default "target" of the requests.
std::string GuidexServiceHost();
// scheme + "://" + host + "/", with "serviceScheme" ("http" or "https").
std::string GuidexServiceRootAddress();
// The service base address: root + "cgi-bin/WebObjects/Guidex.woa/wa/".
std::string GuidexServiceBaseAddress();

// Performs the request of one record and processes its reply: 0, a service code, 1003,
// 1005 (no connection; record untouched), 1010 (null), 1011, 2001, 2002, 2003.
GuidexError CallUrl(CallUrlParams* params);
// Processes the content of a local file as if it were the reply to `params`.
GuidexError CallFile(CallUrlParams* params, const std::string& path);
// Performs a direct query and hands a non-empty reply over in params->reply.
// 0, 1003, 1010 (null) or 1011; logs nothing. On 1003 and 1011, params->fault says what failed.
GuidexError CallUrlManualProcess(ManualCallParams* params);
// Checks the reply's header line and stores the data by call type. A header whose result
// code, serial or row count is not decimal is refused with 2002; data that is not rows of the
// reply's format with 2003, rows missing from the announced count with 1011. A refused reply
// stores nothing.
GuidexError ProcessReply(MemoryStruct* reply, CallUrlParams* params);

// Fills the record (callType, serial from the decimal `serial`, url, proxy fields, reply
// null). False for a call type other than 1, 2, 4, 5 and 16. For call type 5, `base` is
// the base address + "getLatestVersion".
bool PrepareManualCall(ManualCallParams* params, VELKCallType type, const std::string& serial,
                       const std::string& base, const std::string& product,
                       const std::string& initiator, const std::string& target,
                       const std::string& account, const std::string& access, bool useProxy,
                       const std::string& proxyHost, const std::string& proxyPort,
                       const std::string& name, const std::string& version);
// The request address of a call type as the service expects it (empty for an unknown
// type). `serial` and `initiator` are inserted unencoded.
std::string GuidexBuildRequestUrl(uint32_t type, const std::string& base,
                                  const std::string& serial, const std::string& product,
                                  const std::string& initiator, const std::string& target,
                                  const std::string& account, const std::string& access,
                                  const std::string& name, const std::string& version);

// Decimal value of a reply field: the leading digits (none: 0), no sign or blanks taken,
// saturating at 0xFFFFFFFF.
uint32_t GuidexDecimalValue(const char* text);
// True for a decimal number as the header line carries it: 1 to 10 digits and nothing else,
// at most 4294967295.
bool GuidexIsDecimalField(const char* text);

// Query encoding: ASCII letters and digits stay, white space becomes '+', every other
// byte "%XX" in upper-case hex. Both give the same result.
std::string URLEncode1(const std::string& text);
std::string URLEncode2(const std::string& text);
