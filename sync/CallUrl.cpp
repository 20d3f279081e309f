// Transfers through libcurl's easy interface and the check of the reply's header line.
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/MessageSink.h"
#include "sync/CParseOptions.h"
#include "sync/CStringParser.h"
#include "sync/Connectivity.h"
#include "sync/FileHelpers.h"
#include "sync/GuidexLogger.h"
#include "sync/ServerRequest.h"
#include "sync/Settings.h"
#include "sync/StoreConvert.h"
#include "sync/StoreReaders.h"

namespace velkreq {
// Both users read false as "not stored": AppendCallback turns it into a stopped transfer, CallFile
// into GuidexErrInvalidParams. The cap is the caller's choice at each call.
bool AppendCapped(MemoryStruct* chunk, const char* data, size_t n, size_t cap);
}

namespace {

// What the write and header callbacks append to.
struct ReplySink {
    // Not owned: it points at the MemoryStruct that the caller of Transfer passed in, so what has
    // arrived outlives the sink.
    MemoryStruct* buffer = nullptr;
    size_t cap = 0;
    bool refused = false;  // memory or the size cap ran out: the transfer was stopped
};

// Serves body and header alike; only the sink behind `user` differs. Once a sink has refused a
// block it takes no further one, so a buffer never continues after a gap.
size_t AppendCallback(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<ReplySink*>(user);
    size_t n = size * count;
    if (sink->refused) return 0;
    if (!velkreq::AppendCapped(sink->buffer, data, n, sink->cap)) {
        // Returning less than n makes libcurl stop with a write error.
        sink->refused = true;
        return 0;
    }
    return n;
}

struct TransferOutcome {
    bool performed = false;   // curl_easy_perform succeeded
    bool statusRead = false;
    long status = 0;
    bool refused = false;     // reply could not be buffered
    bool overTime = false;    // stopped at the total time limit
    long timeLimitSec = 0;
    bool certificate = false; // the peer's certificate was refused
    GuidexTransferFault fault = GuidexTransferFault::None;
    std::string curlText;     // libcurl's own words on the failure
};

// Seconds one transfer may take in all ("transferTimeLimit"): a peer that sends a byte now
// and then passes every speed limit and would hold the sync (and its lock) for days.
long TotalTimeLimitSec() {
    // The setting counts only as a whole number from 1 to 86400. "600" gives 600, while an empty
    // text, "600s", "0" and "86401" fall back to the default. A number too large for long comes
    // back from strtol as LONG_MAX and fails the upper bound too.
    const std::string text = QRTGetInstallSetting("transferTimeLimit");
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || v <= 0 || v > 86400)
        v = std::strtol(QRTGetInstallSettingDefault("transferTimeLimit").c_str(), nullptr, 10);
    return v;
}

// Uses the steady clock, so setting the system time during a transfer neither shortens nor extends
// the limit. `passed` records that DeadlineCallback itself ended the transfer.
struct Deadline {
    std::chrono::steady_clock::time_point at;
    bool passed = false;
};

// libcurl calls this again and again while a transfer runs, also when no data arrives. The four
// byte counts are ignored because only the elapsed time matters here.
int DeadlineCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* d = static_cast<Deadline*>(user);
    if (std::chrono::steady_clock::now() < d->at) return 0;
    d->passed = true;
    return 1;  // aborts the transfer
}

// Picks out the failures where the server was reached but its certificate was not accepted, so
// that CallUrl can log them apart from connection failures. Other TLS errors, such as a failed
// handshake, give false.
bool CertificateProblem(CURLcode rc) {
    switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

// Through a proxy libcurl connects to the proxy alone: a connection refused, or none made
// in time, is the proxy's; once connected, silence is the service's (or the way to it).
GuidexTransferFault FaultOf(CURLcode rc, bool timedOut, bool useProxy, bool connected) {
    if (CertificateProblem(rc)) return GuidexTransferFault::Certificate;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return GuidexTransferFault::HostNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY: return GuidexTransferFault::ProxyNotFound;
    case CURLE_COULDNT_CONNECT:
        return useProxy ? GuidexTransferFault::ProxyNoAnswer : GuidexTransferFault::NoAnswer;
    default: break;
    }
    if (timedOut)
        return useProxy && !connected ? GuidexTransferFault::ProxyNoAnswer : GuidexTransferFault::NoAnswer;
    return GuidexTransferFault::Other;
}

// Must run before the first curl_easy_init. call_once makes threads that arrive together wait
// until the one initialisation is complete, and later calls pass straight through.
void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TransferOutcome Transfer(const std::string& url, bool useProxy, const std::string& proxyHost,
                         const std::string& proxyPort, MemoryStruct& body, MemoryStruct& header) {
    TransferOutcome out;
    GlobalInitOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        out.fault = GuidexTransferFault::Other;
        return out;
    }

    const GuidexTransferLimits limits = GuidexGetTransferLimits();
    ReplySink bodySink{&body, limits.maxReplyBytes, false};
    ReplySink headerSink{&header, limits.maxReplyBytes, false};
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bodySink);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headerSink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    if (useProxy) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxyHost.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, strtol(proxyPort.c_str(), nullptr, 10));
    }
    // A transfer without limits could hang the client for good: bound the connection
    // set-up and give up on a peer that stops sending.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSec);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeSec);
    // Time-outs without signals: requests may run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.caBundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, limits.caBundle.c_str());
    out.timeLimitSec = TotalTimeLimitSec();
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(out.timeLimitSec)};
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, DeadlineCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &deadline);
    // The backstop in case the progress calls stall along with the transfer.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, out.timeLimitSec + 5);

    CURLcode rc = curl_easy_perform(curl);
    out.refused = bodySink.refused || headerSink.refused;
    out.overTime = rc != CURLE_OK && (deadline.passed || rc == CURLE_OPERATION_TIMEDOUT) &&
                   std::chrono::steady_clock::now() >= deadline.at;
    out.certificate = CertificateProblem(rc);
    if (rc != CURLE_OK) {
        out.curlText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        curl_off_t connectUs = 0;
        const bool connected =
            curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectUs) == CURLE_OK && connectUs > 0;
        const bool timedOut = rc == CURLE_OPERATION_TIMEDOUT || deadline.passed;
        out.fault = out.refused ? GuidexTransferFault::Other : FaultOf(rc, timedOut, useProxy, connected);
    }
    if (rc == CURLE_OK) {
        out.performed = true;
        long status = 0;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
            out.statusRead = true;
            out.status = status;
        }
    }
    curl_easy_cleanup(curl);
    return out;
}

// A body that starts with a zero byte counts as empty too, whatever its size.
bool BodyEmpty(const MemoryStruct& body) {
    return body.size == 0 || !body.memory || body.memory[0] == 0;
}

}  // namespace

// The connection is tested before the parameters, so a null pointer without a connection gives
// GuidexErrNoConnection. Both early returns leave `busy` alone and post no message.
GuidexError CallUrl(CallUrlParams* params) {
    if (!IsInternetConnected()) return GuidexErrNoConnection;
    if (!params) {
        GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Got invalid Params!");
        return GuidexErrInvalidParams;
    }
    params->busy = true;
    MemoryStruct body;
    MemoryStruct header;
    GuidexError result = GuidexSuccess;

    TransferOutcome t = Transfer(params->url, params->useProxy, params->proxyHost,
                                 params->proxyPort, body, header);
    // A refusal also makes libcurl fail the transfer, so `performed` is false and the result
    // becomes GuidexErrTransfer below.
    if (t.refused) GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Reply too large, transfer stopped!");
    if (!t.performed) {
        if (t.overTime)
            GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Transfer stopped at its time limit of %ld seconds (transferTimeLimit)!",
                      t.timeLimitSec);
        else if (t.certificate)
            GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Certificate of the server refused: %s", t.curlText.c_str());
        else
            GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Could not connect!");
        GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Got invalid answer!");
        result = GuidexErrTransfer;
    } else if (!t.statusRead) {
        GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Could error from requested server!");
        GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Got invalid answer!");
        result = GuidexErrHttpStatus;
    } else if (t.status != 200) {
        // Redirects end here too: libcurl does not follow them unless asked, so a 301 is reported
        // as a status error.
        GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Could error from requested server! Did expect 200!");
        GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Got invalid answer!");
        result = GuidexErrHttpStatus;
    } else if (BodyEmpty(body)) {
        GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Got invalid answer!");
    } else {
        result = ProcessReply(&body, params);
    }

    // Cleared before the message is posted, so that a receiver looking at `busy` finds the call
    // finished.
    params->busy = false;
    CleanupMemChunk(&body);
    CleanupMemChunk(&header);

    // Posted after failures as well as successes, and it carries the call type, not the result.
    // Target system calls never post it.
    if ((params->callType == VELKCallChannelGuide || params->callType == VELKCallJobs) &&
        params->notify && params->notifyMessage && params->notifyWindow) {
        PostAppMessage(params->notifyMessage, 0, static_cast<intptr_t>(params->callType));
    }
    return result;
}

GuidexError CallUrlManualProcess(ManualCallParams* params) {
    if (!params) return GuidexErrInvalidParams;
    params->fault = GuidexTransferFault::None;
    auto body = std::make_unique<MemoryStruct>();
    MemoryStruct header;
    TransferOutcome t = Transfer(params->url, params->useProxy, params->proxyHost,
                                 params->proxyPort, *body, header);
    if (!t.performed) {
        params->fault = t.fault;
        return GuidexErrTransfer;
    }
    if (!t.statusRead || t.status != 200) {
        // A proxy says 502 or 504 when the service behind it refused or did not answer.
        const bool gateway = params->useProxy && t.statusRead && (t.status == 502 || t.status == 504);
        params->fault = gateway ? GuidexTransferFault::NoAnswer : GuidexTransferFault::HttpStatus;
        return GuidexErrHttpStatus;
    }
    if (!BodyEmpty(*body)) params->reply = std::move(body);
    return GuidexSuccess;
}

// Feeds a local file through the same ProcessReply as a download, so the file needs the same
// header line, and its serial is compared in the same way. `busy` and the notification are not
// touched.
GuidexError CallFile(CallUrlParams* params, const std::string& path) {
    if (!params || path.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "CallFile: Got invalid Params!");
        return GuidexErrInvalidParams;
    }
    std::string content = QRTContentOfFileAtPath(path.c_str());
    MemoryStruct reply;
    // A local file is not bounded by the transfer cap; it is the user's own choice.
    if (!content.empty() &&
        !velkreq::AppendCapped(&reply, content.data(), content.size(), 0xFFFFFFF0u)) {
        GuidexLog(GUIDEX_LOG_ERROR, "CallFile: Reply too large!");
        return GuidexErrInvalidParams;
    }
    GuidexError result = ProcessReply(&reply, params);
    CleanupMemChunk(&reply);
    return result;
}

namespace {

// Writes the store; on failure logs the "failed" line with the store's code and returns it.
GuidexError StoreReply(const MemoryStruct* reply, const CallUrlParams* params, const char* what) {
    // A reply cut on its way, or data of another format (a broken peer, a page of some proxy),
    // would be stored under the new serial, and later requests would never ask for the rest:
    // it is a failure, and the store stays as it was.
    std::string why;
    int r = QRTWriteCheckedXMLFileFromGuidexData(params->filePath.c_str(), reply->memory, reply->size,
                                                 params->callType, &why);
    if (r == 1) return GuidexSuccess;
    if (r == GuidexErrTransfer)
        GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Reply cut short, %s: nothing stored!", why.c_str());
    else if (r == GuidexErrBadRows)
        GuidexLog(GUIDEX_LOG_ERROR, "CallURL: Reply rows not in the format of its header line (%s): nothing stored!",
                  why.c_str());
    GuidexError code = (r == 0) ? GuidexErrInvalidParams : r;
    GuidexLog(GUIDEX_LOG_ERROR, "sync %s failed -> error code %u", what, static_cast<unsigned>(code));
    return code;
}

// The service's header line: result code and serial decimal, and the row count where the
// header gives one. Anything else is not the service speaking, and its "code" means nothing.
bool HeaderOfTheFormat(const CStringParser& parser) {
    if (!GuidexIsDecimalField(parser.GetAt(0)) || !GuidexIsDecimalField(parser.GetAt(1))) return false;
    return GuidexHeaderRowCount(parser.ToArray()) != GuidexHeaderCount::Bad;
}

// Called in the job list cases that never reach StoreReply.
void ResetStatistics() { GuidexXmlWriteStat(0, 0); }

}  // namespace

GuidexError ProcessReply(MemoryStruct* reply, CallUrlParams* params) {
    if (!params) {
        GuidexLog(GUIDEX_LOG_ERROR, "Got invalid job type!");
        return GuidexErrInvalidParams;
    }
    CMemFile file(reply ? reply->memory : nullptr, reply && reply->memory ? reply->size : 0);
    std::string line = ReadLine(file);
    if (line.empty()) {
        GuidexLog(GUIDEX_LOG_ERROR, "Got NO data header from server!");
        return GuidexErrNoHeader;
    }
    CStringParser parser;
    if (parser.Parse(line, kCommaOptions) < 2 || !HeaderOfTheFormat(parser)) {
        GuidexLog(GUIDEX_LOG_ERROR, "Got INVALID data header from server!");
        return GuidexErrBadHeader;
    }
    const unsigned code = GuidexDecimalValue(parser.GetAt(0));
    const uint32_t value = GuidexDecimalValue(parser.GetAt(1));

    switch (params->callType) {
    case VELKCallTargetSystems:
        if (code == 0) {
            GuidexError r = StoreReply(reply, params, "target systems");
            if (r) return r;
            GuidexLog(GUIDEX_LOG_INFO, "sync target systems successful -> new data written");
            return GuidexSuccess;
        }
        if (code == 1) {
            GuidexLog(GUIDEX_LOG_INFO, "sync target systems successful -> no new data");
            return GuidexSuccess;
        }
        GuidexLog(GUIDEX_LOG_ERROR, "sync target systems failed -> error code %u", code);
        return static_cast<GuidexError>(code);

    case VELKCallChannelGuide:
        if (code == 0 && value > params->serial) {
            GuidexError r = StoreReply(reply, params, "channelguide");
            if (r) return r;
            GuidexLog(GUIDEX_LOG_INFO, "sync channelguide successful -> new data written");
            return GuidexSuccess;
        }
        if (code == 0) {
            GuidexLog(GUIDEX_LOG_ERROR, "sync channelguide failed -> error code %u", 0u);
            return GuidexSuccess;
        }
        if (code == 1) {
            GuidexLog(GUIDEX_LOG_INFO, "sync channelguide successful -> no new data");
            return GuidexSuccess;
        }
        GuidexLog(GUIDEX_LOG_ERROR, "sync channelguide failed -> error code %u", code);
        return static_cast<GuidexError>(code);

    case VELKCallJobs:
        if (code == 0 && value >= params->serial) {
            GuidexError r = StoreReply(reply, params, "joblist");
            if (r) return r;
            GuidexLog(GUIDEX_LOG_INFO, "sync joblist successful -> new data written");
            return GuidexSuccess;
        }
        if (code == 0) {
            ResetStatistics();
            GuidexLog(GUIDEX_LOG_ERROR, "sync joblist failed -> error code %u", 0u);
            return GuidexSuccess;
        }
        if (code == 1) {
            ResetStatistics();
            GuidexLog(GUIDEX_LOG_INFO, "sync joblist successful -> no new data\n");
            return GuidexSuccess;
        }
        if (code == 2) {
            GuidexError r = StoreReply(reply, params, "joblist");
            if (r) return r;
            GuidexLog(GUIDEX_LOG_INFO, "sync joblist successful -> data written but too many jobs");
            return GuidexSuccess;
        }
        ResetStatistics();
        GuidexLog(GUIDEX_LOG_ERROR, "sync joblist failed -> error code %u", code);
        return static_cast<GuidexError>(code);

    default:
        GuidexLog(GUIDEX_LOG_ERROR, "Got invalid job type!");
        return GuidexErrInvalidParams;
    }
}
