// Direct queries: reachability, user device, target systems and the version check.
#include <cstdlib>

#include "sync/CParseOptions.h"
#include "sync/CStringParser.h"
#include "sync/Connectivity.h"
#include "sync/FileHelpers.h"
#include "sync/GuidexLogger.h"
#include "sync/Queries.h"
#include "sync/Settings.h"

namespace {

// Line reader over a reply that may be missing.
class ReplyLines {
public:
    // The pointer and the size test the same condition, so a null pointer goes with size 0.
    // CallUrlManualProcess leaves the reply null when the body is empty, and the callers see that
    // case as an empty first line.
    explicit ReplyLines(const MemoryStruct* reply)
        : file_(reply && reply->memory ? reply->memory : nullptr,
                reply && reply->memory ? reply->size : 0) {}
    std::string next() { return ReadLine(file_); }

private:
    CMemFile file_;
};

std::string TargetOrDefault(const std::string& target) {
    return target.empty() ? GuidexServiceHost() : target;
}

// Only reached after CallUrlManualProcess has failed, because that is when it sets the fault. None
// and Other share the default, so a fault value without its own case still gives an error code and
// never success.
GuidexError ReachabilityCode(GuidexTransferFault fault) {
    switch (fault) {
    case GuidexTransferFault::HostNotFound: return GuidexErrHostNotFound;
    case GuidexTransferFault::ProxyNotFound: return GuidexErrProxyNotFound;
    case GuidexTransferFault::NoAnswer: return GuidexErrNoAnswer;
    case GuidexTransferFault::ProxyNoAnswer: return GuidexErrProxyNoAnswer;
    case GuidexTransferFault::Certificate: return GuidexErrCertificate;
    case GuidexTransferFault::HttpStatus: return GuidexErrServiceHttp;
    default: return GuidexErrNotReachable;
    }
}

}  // namespace

GuidexError QRTCanDoVELKConnect(const std::string& proxyHost, const std::string& proxyPort) {
    // Tested first so that a machine without a network gives 1005. Otherwise the failed name
    // look-up would be blamed on the service host or the proxy.
    if (QRTHasInternetConnect() == 0) return GuidexErrNoConnection;
    ManualCallParams params;
    // The record is filled by hand because this GET has no call type, and PrepareManualCall
    // refuses a type it does not know.
    params.url = GuidexServiceRootAddress() + "s.gif";
    params.useProxy = !proxyHost.empty() && !proxyPort.empty();
    if (params.useProxy) {
        params.proxyHost = proxyHost;
        params.proxyPort = proxyPort;
    }
    if (CallUrlManualProcess(&params) != GuidexSuccess) return ReachabilityCode(params.fault);
    // The content is not examined: that the transfer succeeded is the whole answer.
    params.reply.reset();
    return GuidexSuccess;
}

int QRTGetUserDeviceFromServer(std::string& first, std::string& second, uint32_t& code,
                               const std::string& account, const std::string& access,
                               const std::string& target, const std::string& proxyHost,
                               const std::string& proxyPort) {
    // Account and access fall back separately, so a caller who passes only an account gets it
    // combined with the stored hash.
    const std::string acc = account.empty() ? QRTGetLoginFromRegistry() : account;
    const std::string hash = access.empty() ? QRTGetHashFromRegistry() : access;
    // Three steps: the argument, then the stored target system, then the service host when both
    // are empty.
    const std::string tgt = TargetOrDefault(target.empty() ? QRTGetTargetSystemFromRegistry() : target);
    bool useProxy = false;
    std::string host, port;
    // A host without a port, or the reverse, counts as no proxy argument. The stored settings then
    // decide, and nothing of the incomplete pair is used.
    if (!proxyHost.empty() && !proxyPort.empty()) {
        useProxy = true;
        host = proxyHost;
        port = proxyPort;
    } else if (QRTGetUseProxyFromRegistry()) {
        useProxy = true;
        host = QRTGetProxyHostFromRegistry();
        port = QRTGetProxyPortFromRegistry();
    }

    ManualCallParams params;
    // The address for this call type uses only target, account and access, so product, name and
    // version stay empty and both "0" values do not reach the service.
    if (!PrepareManualCall(&params, VELKCallUserDevice, "0", GuidexServiceBaseAddress(), "", "0",
                           tgt, acc, hash, useProxy, host, port, "", "")) {
        code = GuidexErrHttpStatus;
        return 0;
    }
    GuidexError r = CallUrlManualProcess(&params);
    // Holds the transfer result for now; after a successful transfer the result code from the
    // header line replaces it.
    code = static_cast<uint32_t>(r);
    if (r != GuidexSuccess) return 0;

    ReplyLines lines(params.reply.get());
    std::string line = lines.next();
    if (line.empty()) {
        code = GuidexErrQueryEmptyReply;
        return 0;
    }
    CStringParser parser;
    if (parser.Parse(line, kCommaOptions) != 3) {
        code = GuidexErrQueryHeaderFields;
        return 0;
    }
    code = GuidexDecimalValue(parser.GetAt(0));
    // Exactly one data row must be announced. The return value, not code, tells success: a header
    // "0,7,0" returns 0 with code 0.
    if (GuidexDecimalValue(parser.GetAt(2)) != 1) return 0;
    if (code == 10 || code == 11 || code == 12 || code == 40) return 0;

    lines.next();  // column names
    line = lines.next();
    // Parsing the row reuses the parser, so everything needed from the header has to be read
    // before this point. A row with another field count leaves first and second as the caller
    // passed them.
    if (parser.Parse(line, kCommaOptions) == 2) {
        first = parser.GetAt(0);
        second = parser.GetAt(1);
    }
    return 1;
}

int QRTGetAvailableTargetsFromServer(std::vector<std::string>& targets, uint32_t& code) {
    const std::string login = QRTGetLoginFromRegistry();
    const std::string hash = QRTGetHashFromRegistry();
    const std::string product = QRTGetDeviceIDFromRegistry();
    const std::string target = TargetOrDefault(QRTGetTargetSystemFromRegistry());
    const bool useProxy = QRTGetUseProxyFromRegistry() == 1;
    const std::string host = useProxy ? QRTGetProxyHostFromRegistry() : std::string();
    const std::string port = useProxy ? QRTGetProxyPortFromRegistry() : std::string();

    ManualCallParams params;
    // Only the product, here the stored device ID, ends up in the address of this call type.
    // Target, login and hash are passed to fill the parameter list.
    if (!PrepareManualCall(&params, VELKCallTargetSystems, "0", GuidexServiceBaseAddress(),
                           product, "0", target, login, hash, useProxy, host, port, "", "")) {
        code = GuidexErrHttpStatus;
        return 0;
    }
    GuidexError r = CallUrlManualProcess(&params);
    code = static_cast<uint32_t>(r);
    if (r != GuidexSuccess) return 0;

    // Stays 0 until a three-field header has been read, so the empty-reply and wrong-header
    // branches only need to set code.
    int result = 0;
    ReplyLines lines(params.reply.get());
    std::string line = lines.next();
    CStringParser parser;
    if (line.empty()) {
        code = GuidexErrQueryEmptyReply;
    } else if (parser.Parse(line, kCommaOptions) == 3) {
        code = GuidexDecimalValue(parser.GetAt(0));
        result = 1;
    } else {
        code = GuidexErrQueryHeaderFields;
    }
    // Refusals return before the rows are read and leave targets unchanged.
    if (code == 10 || code == 11 || code == 12) return 0;

    lines.next();  // column names
    // An empty line ends the list; the row count in the header is not consulted. Rows without
    // exactly two fields are skipped, and only the first field is kept.
    for (line = lines.next(); !line.empty(); line = lines.next()) {
        if (parser.Parse(line, kCommaOptions) == 2) targets.push_back(parser.GetAt(0));
    }
    return result;
}

GuidexError QRTGetAvailableTargetsFromFile(std::vector<std::string>& targets) {
    const std::string folder = QRTGetDataFolder();
    // An unknown data folder gives an empty path, which the next test turns into the same 1008 as
    // a file that cannot be opened.
    const std::string path = folder.empty() ? std::string() : QRTGetDataPathForType(VELKCallTargetSystems, folder);
    CFile file;
    if (path.empty() || !QRTOpenFileForReading(path.c_str(), file)) {
        GuidexLog(GUIDEX_LOG_ERROR, "Could not open file at path: %s", path.c_str());
        return GuidexErrFile;
    }
    CStringParser parser;
    std::string line = QRTReadLineFromFile(file);
    // A first line without three fields is no error: the function still returns 0 and adds
    // nothing.
    if (parser.Parse(line, kCommaOptions) == 3) {
        uint32_t count = GuidexDecimalValue(parser.GetAt(2));
        if (count != 0) {
            QRTReadLineFromFile(file);  // column names
            for (uint32_t i = 0; i < count; ++i) {
                line = QRTReadLineFromFile(file);
                // The count is only an upper bound. With 5 announced and 2 rows present, the loop
                // stops after the second row instead of adding empty names.
                if (line.empty()) break;
                if (parser.Parse(line, kCommaOptions) >= 1) targets.push_back(parser.GetAt(0));
            }
        }
    }
    // No path returns between opening and this line, so the file is closed whatever it contained.
    // Keep that when adding checks above.
    QRTCloseFile(file);
    return GuidexSuccess;
}

GuidexError QRTDoVersionCheckFromServer(std::string& latest, const std::string& product,
                                        const std::string& name, const std::string& version,
                                        const std::string& target) {
    const bool useProxy = QRTGetUseProxyFromRegistry() == 1;
    const std::string host = useProxy ? QRTGetProxyHostFromRegistry() : std::string();
    const std::string port = useProxy ? QRTGetProxyPortFromRegistry() : std::string();

    ManualCallParams params;
    // The action name is part of the base because the address for this call type continues
    // directly with "?product=". The target goes in as given, without the fallback to the settings
    // that the other queries use.
    if (!PrepareManualCall(&params, VELKCallLatestVersion, "0",
                           GuidexServiceBaseAddress() + "getLatestVersion", product, "0", target,
                           "", "", useProxy, host, port, name, version)) {
        return GuidexErrHttpStatus;
    }
    if (CallUrlManualProcess(&params) != GuidexSuccess) return GuidexErrTransfer;

    ReplyLines lines(params.reply.get());
    std::string line = lines.next();
    if (line.empty()) return GuidexErrQueryEmptyReply;
    QRTStringArray fields = QRTStringSeparatedBy(line, ',');
    // This header carries four fields, not three, and the check also guards the indexes 2 and 3
    // used below. Further fields are ignored.
    if (fields.size() < 4) return GuidexErrQueryHeaderFields;
    uint32_t code = GuidexDecimalValue(fields[0].c_str());
    switch (code) {
    // These refusals are returned unchanged and leave latest untouched. Other codes go on to the
    // version fields.
    case 10: case 11: case 12: case 14: case 16: case 17: case 40:
        return static_cast<GuidexError>(code);
    default:
        break;
    }
    latest = fields[2];
    // The service does the comparison; the client only reads its flag. For example "0,0,2.5,1"
    // sets latest to "2.5" and returns 1014, while "0,0,2.5,0" sets the same text and returns 0.
    return fields[3] == "1" ? GuidexErrNewerVersion : GuidexSuccess;
}
