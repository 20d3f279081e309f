// Request records, reply buffer, addresses and the query encoding of the service requests.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "sync/ServerRequest.h"
#include "sync/Settings.h"

// Returns string literals, so the pointer stays valid and the caller must not free it. GuidexError
// is a plain int, which lets service codes and the named library codes share one switch.
const char* GuidexErrorText(GuidexError code) {
    switch (code) {
    case GuidexSuccess: return "success";
    case 10: return "invalid account";
    case 11: return "request failed, please try again later";
    case 12: return "invalid product";
    case 13: return "request failed, please try again later";
    case 14: return "invalid website";
    case 15: return "invalid device";
    case 16: return "request failed, please try again later";
    case GuidexErrQueryHeaderFields: return "reply header with the wrong number of fields";
    case GuidexErrQueryEmptyReply: return "empty reply";
    case GuidexErrHttpStatus: return "server error or request not built";
    case GuidexErrSettings: return "settings missing or incomplete";
    case GuidexErrNoConnection: return "no Internet connection";
    case GuidexErrDataFolder: return "data folder unknown";
    case GuidexErrFile: return "data file could not be opened or loaded";
    case GuidexErrNotReachable: return "service not reachable";
    case GuidexErrInvalidParams: return "invalid parameters";
    case GuidexErrTransfer: return "transfer failed (no connection, name look-up, time-out or transfer error)";
    case GuidexErrNoRoot: return "data store without root element";
    case GuidexErrNewerVersion: return "a newer version is available";
    case GuidexErrHostNotFound: return "service host name not found";
    case GuidexErrProxyNotFound: return "proxy host name not found";
    case GuidexErrNoAnswer: return "service host refused the connection or did not answer";
    case GuidexErrProxyNoAnswer: return "proxy refused the connection or did not answer";
    case GuidexErrCertificate: return "certificate of the service refused";
    case GuidexErrServiceHttp: return "service answered with an HTTP error";
    case GuidexErrNoHeader: return "reply without header line";
    case GuidexErrBadHeader: return "invalid reply header line";
    case GuidexErrBadRows: return "reply rows not in the format of its header line";
    default: break;
    }
    // Catches service codes without a text of their own: 40 gives "refused by the service". Zero
    // never gets here, and an unnamed code from 1000 up, or a negative one, is "unknown error".
    if (code > 0 && code < 1000) return "refused by the service";
    return "unknown error";
}

std::string GuidexErrorDescription(GuidexError code) {
    return std::to_string(code) + " (" + GuidexErrorText(code) + ")";
}

// ---- reply buffer ----------------------------------------------------------------------

MemoryStruct::~MemoryStruct() { CleanupMemChunk(this); }

// Takes over the buffer and empties the source. Otherwise both destructors would free the same
// memory.
MemoryStruct::MemoryStruct(MemoryStruct&& other) noexcept
    : memory(other.memory), size(other.size), capacity(other.capacity) {
    other.memory = nullptr;
    other.size = 0;
    other.capacity = 0;
}

MemoryStruct& MemoryStruct::operator=(MemoryStruct&& other) noexcept {
    // Without this test a self-move would free the very buffer it is about to take over.
    if (this != &other) {
        CleanupMemChunk(this);
        memory = other.memory;
        size = other.size;
        capacity = other.capacity;
        other.memory = nullptr;
        other.size = 0;
        other.capacity = 0;
    }
    return *this;
}

// Also the destructor's work. Resetting the fields makes a second call harmless, since free does
// nothing with null, and lets the structure be filled again.
void CleanupMemChunk(MemoryStruct* chunk) {
    if (!chunk) return;
    free(chunk->memory);
    chunk->memory = nullptr;
    chunk->size = 0;
    chunk->capacity = 0;
}

namespace velkreq {
// Appends below `cap` bytes; on refusal the buffer stays as it was, so a transfer that
// is stopped never leaves a half-grown or lost buffer behind.
bool AppendCapped(MemoryStruct* chunk, const char* data, size_t n, size_t cap) {
    if (!chunk) return false;
    size_t have = chunk->size;
    // Written as a subtraction so that have + n cannot overflow; testing n > cap first keeps cap -
    // n from wrapping. With cap 100, have 90 and n 20, 90 > 80 refuses.
    if (n > cap || have > cap - n) return false;
    // One byte more than the data, for the terminating zero.
    size_t need = have + n + 1;
    if (need > chunk->capacity) {
        // Geometric growth: replies of many megabytes arrive in 16 KB chunks.
        size_t grown = std::max<size_t>(need, std::min<size_t>(cap + 1, chunk->capacity * 2));
        // Avoids tiny first allocations. Example: capacity 256, 200 bytes held and 100 arriving
        // need 301, so doubling gives 512. The floor may exceed a small cap, but the check above
        // still limits the data.
        grown = std::max<size_t>(grown, 256);
        // The result goes into its own pointer because a failed realloc leaves the old block
        // allocated; assigning it directly would lose that block. With null memory realloc acts as
        // malloc.
        void* p = realloc(chunk->memory, grown);
        if (!p) {
            // The generous size may fail where the exact one still fits, so try that before giving
            // up.
            p = realloc(chunk->memory, need);
            if (!p) return false;
            grown = need;
        }
        chunk->memory = static_cast<char*>(p);
        chunk->capacity = grown;
    }
    // Skipped for n = 0, when data may be null, which memcpy does not allow.
    if (n) memcpy(chunk->memory + have, data, n);
    // The narrowing loses nothing as long as cap fits in unsigned, which GuidexSetTransferLimits
    // ensures for the configured cap.
    chunk->size = static_cast<unsigned>(have + n);
    chunk->memory[chunk->size] = 0;
    return true;
}
}  // namespace velkreq

// Reads the limits again on each call, taking the lock and copying the structure. AppendCapped
// takes the cap as an argument for callers that already have it.
bool AppendToMemoryStruct(MemoryStruct* chunk, const char* data, size_t n) {
    return velkreq::AppendCapped(chunk, data, n, GuidexGetTransferLimits().maxReplyBytes);
}

// ---- transfer limits -------------------------------------------------------------------

namespace {
// Guards gLimits as a whole. It contains a std::string, which must not be copied while another
// thread assigns it.
std::mutex gLimitsMutex;
GuidexTransferLimits gLimits;
}  // namespace

void GuidexSetTransferLimits(const GuidexTransferLimits& limits) {
    std::lock_guard<std::mutex> lock(gLimitsMutex);
    // Replaces every limit, including those the caller left at their defaults. To change a single
    // one, get the current limits, modify the copy and set it.
    gLimits = limits;
    // The buffer counts in unsigned; keep the cap below that.
    gLimits.maxReplyBytes = std::min<size_t>(gLimits.maxReplyBytes, 0xFFFFFFF0u);
}

GuidexTransferLimits GuidexGetTransferLimits() {
    std::lock_guard<std::mutex> lock(gLimitsMutex);
    // The copy is made before the lock is released, so a caller sees one consistent set even if
    // another thread changes the limits right after.
    return gLimits;
}

// ---- addresses -------------------------------------------------------------------------

std::string GuidexServiceHost() {
    std::string host = QRTGetInstallSetting("serviceHost");
    while (!host.empty() && host.back() == '/') host.pop_back();
    // A setting made only of slashes is empty by now and also gets the default. Stripping the
    // slashes lets GuidexServiceRootAddress add exactly one: "host//" becomes "host/".
    if (host.empty()) host = QRTGetInstallSettingDefault("serviceHost");
    return host;
}

std::string GuidexServiceRootAddress() {
    std::string scheme = QRTGetInstallSetting("serviceScheme");
    // Lets "HTTPS" in the setting match below. The lambda takes unsigned char because tolower is
    // undefined for negative char values.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the two web schemes: anything else would let a setting reach other protocols.
    if (scheme != "http" && scheme != "https") scheme = QRTGetInstallSettingDefault("serviceScheme");
    // Last resort when the default is unusable too, so the address always starts with one of the
    // two schemes.
    if (scheme != "http" && scheme != "https") scheme = "http";
    return scheme + "://" + GuidexServiceHost() + "/";
}

std::string GuidexServiceBaseAddress() {
    return GuidexServiceRootAddress() + "cgi-bin/WebObjects/Guidex.woa/wa/";
}

uint32_t GuidexDecimalValue(const char* text) {
    uint64_t value = 0;
    // Null and text without leading digits give 0, so "-5" is 0 and "12abc" is 12. Use
    // GuidexIsDecimalField where such input must be told apart from a real number.
    for (const char* c = text; c && *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        // Checked after each digit, so value never exceeds 32 bits before the next multiplication
        // and the 64-bit arithmetic cannot overflow, however long the text.
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

bool GuidexIsDecimalField(const char* text) {
    if (!text || !*text) return false;
    uint64_t value = 0;
    size_t digits = 0;
    for (const char* c = text; *c; ++c) {
        // Ten digits fit easily in 64 bits, so the range test can wait until the end: "4294967296"
        // passes the loop and fails there. Leading zeros count as digits, so eleven zeros are
        // refused.
        if (*c < '0' || *c > '9' || ++digits > 10) return false;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
    }
    return value <= 0xFFFFFFFFull;
}

// ---- query encoding --------------------------------------------------------------------

namespace {
// Spelled out instead of using isalnum, whose answer depends on the C locale and could let other
// bytes through unencoded.
bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsWhite(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
const char kHex[] = "0123456789ABCDEF";

void EncodeInto(const std::string& text, std::string& out) {
    // Works byte by byte, so a UTF-8 "ü" becomes "%C3%BC". The unsigned type matters: a negative
    // char would make the shift below index outside kHex.
    for (unsigned char c : text) {
        if (IsAsciiAlnum(c)) {
            out += static_cast<char>(c);
        } else if (IsWhite(c)) {
            // A real plus sign takes the branch below and becomes "%2B", so the two stay
            // distinguishable.
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}
}  // namespace

// Counts the escapes first to reserve the exact length, as each one adds two bytes: "a b&" has 4
// bytes and one escape, giving the 6 bytes of "a+b%26".
std::string URLEncode1(const std::string& text) {
    size_t escapes = 0;
    for (unsigned char c : text)
        if (!IsAsciiAlnum(c) && !IsWhite(c)) ++escapes;
    std::string out;
    out.reserve(text.size() + 2 * escapes);
    EncodeInto(text, out);
    return out;
}

std::string URLEncode2(const std::string& text) {
    std::string out;
    // Reserves the worst case, every byte escaped, instead of counting first. This costs memory
    // but saves a pass.
    out.reserve(text.size() * 3);
    EncodeInto(text, out);
    return out;
}

// The action name is appended directly to base, so base must end with a slash, as
// GuidexServiceBaseAddress provides. Serial and initiator are not encoded, so callers must pass
// text that may stand in a query as it is.
std::string GuidexBuildRequestUrl(uint32_t type, const std::string& base,
                                  const std::string& serial, const std::string& product,
                                  const std::string& initiator, const std::string& target,
                                  const std::string& account, const std::string& access,
                                  const std::string& name, const std::string& version) {
    auto enc = URLEncode2;
    switch (type) {
    case VELKCallTargetSystems:
        return base + "gettargetsystems?doctype=csv" + "&product=" + enc(product);
    case VELKCallChannelGuide:
        return base + "channelguide?doctype=csv" + "&product=" + enc(product) + "&target=" +
               enc(target) + "&account=" + enc(account) + "&access=" + enc(access) +
               "&serial=" + serial;
    case VELKCallJobs:
        return base + "getjobs?doctype=csv" + "&product=" + enc(product) +
               "&initiator=" + initiator + "&target=" + enc(target) + "&account=" +
               enc(account) + "&access=" + enc(access) + "&serial=" + serial;
    case VELKCallLatestVersion:
        // Here base already ends with the action name, so the query starts at once.
        return base + "?product=" + enc(product) + "&target=" + enc(target) + "&name=" +
               enc(name) + "&version=" + enc(version) + "&doctype=csv";
    case VELKCallUserDevice:
        return base + "getUserDevice?doctype=csv" + "&target=" + enc(target) + "&account=" +
               enc(account) + "&access=" + enc(access);
    default:
        return std::string();
    }
}

bool PrepareManualCall(ManualCallParams* params, VELKCallType type, const std::string& serial,
                       const std::string& base, const std::string& product,
                       const std::string& initiator, const std::string& target,
                       const std::string& account, const std::string& access, bool useProxy,
                       const std::string& proxyHost, const std::string& proxyPort,
                       const std::string& name, const std::string& version) {
    if (!params) return false;
    // Checked before anything is written, so a refused type leaves the record unchanged. A new
    // call type needs a case both here and in GuidexBuildRequestUrl, which would otherwise return
    // an empty address.
    switch (type) {
    case VELKCallTargetSystems:
    case VELKCallChannelGuide:
    case VELKCallJobs:
    case VELKCallLatestVersion:
    case VELKCallUserDevice:
        break;
    default:
        return false;
    }
    params->callType = static_cast<int>(type);
    // The record keeps the numeric value, while the address receives the text as passed.
    params->serial = GuidexDecimalValue(serial.c_str());
    params->url = GuidexBuildRequestUrl(type, base, serial, product, initiator, target, account,
                                        access, name, version);
    params->useProxy = useProxy;
    params->proxyHost = proxyHost;
    params->proxyPort = proxyPort;
    // Drops the reply of an earlier use, so a reused record cannot present old data as the new
    // answer.
    params->reply.reset();
    return true;
}
