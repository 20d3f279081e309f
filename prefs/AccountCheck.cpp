#include "prefs/AccountCheck.h"

#include <cstring>

#include "platform/Strings.h"
#include "sync/CStringParser.h"
#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"
#include "sync/QRTUtil.h"
#include "sync/Settings.h"

std::string VelkAccessHash(const std::string& login, const std::string& password)
{
    const std::string text = "Hovrant" + login + password;
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(text.data()),
              static_cast<unsigned>(text.size()));
    unsigned char digest[16];
    MD5Final(digest, &context);
    char out[32];
    // The 16 digest bytes encode to 24 characters; the zeroed rest of the buffer ends the string.
    std::memset(out, 0, sizeof(out));
    b64enc(digest, sizeof(digest), out);
    return std::string(out);
}

std::string VelkHashForPasswordBox(const std::string& login, const std::string& passwordBox,
                                   const std::string& storedHash)
{
    // The box may hold the stored hash in place of a password. Hashing that again would give a
    // value that no longer fits the account.
    if (!storedHash.empty() && passwordBox == storedHash)
        return storedHash;
    return VelkAccessHash(login, passwordBox);
}

namespace {

constexpr int kIdServiceUnreachable = 63601;
constexpr int kIdHostNotFound = 64600;
constexpr int kIdProxyNotFound = 64601;
constexpr int kIdNoAnswer = 64602;
constexpr int kIdProxyNoAnswer = 64603;
constexpr int kIdCertificate = 64604;
constexpr int kIdServiceHttp = 64605;

// First line of a reply (without CR LF).
std::string FirstLine(const MemoryStruct* reply)
{
    if (!reply || !reply->memory)
        return {};
    const char* begin = reply->memory;
    const char* end = begin + reply->size;
    const char* p = begin;
    // Bounded by size, so the reply needs no terminator. A reply starting with a line break gives
    // an empty line.
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return std::string(begin, p);
}

}  // namespace

GuidexError VelkCheckAccount(const std::string& login, const std::string& access,
                             const std::string& target, const std::string& proxyHost,
                             const std::string& proxyPort)
{
    ManualCallParams params;
    params.callType = 0;
    // The three caller-supplied values are URL-encoded, since characters such as & or + would
    // otherwise change the query.
    params.url = GuidexServiceBaseAddress() + "checkaccount?doctype=csv&product=" + kVelkDeviceId +
                 "&target=" + URLEncode2(target) + "&account=" + URLEncode2(login) +
                 "&access=" + URLEncode2(access);
    params.useProxy = !proxyHost.empty() && !proxyPort.empty();
    if (params.useProxy) {
        params.proxyHost = proxyHost;
        params.proxyPort = proxyPort;
    }
    // A failed call returns its own code, before the reply is looked at.
    const GuidexError r = CallUrlManualProcess(&params);
    if (r != GuidexSuccess)
        return r;
    const std::string line = FirstLine(params.reply.get());
    if (line.empty())
        return GuidexErrQueryEmptyReply;
    CStringParser parser;
    // The line must have exactly three comma-separated fields, the first being the result code.
    // Another count, as from an HTML error page, is reported as a header error.
    if (parser.Parse(line, kCommaOptions) != 3)
        return GuidexErrQueryHeaderFields;
    return static_cast<GuidexError>(GuidexDecimalValue(parser.GetAt(0)));
}

int VelkResultMessageId(int code)
{
    switch (code) {
    case 10: return 2057;
    case 11: case 13: case 16: case 1001: case 1002: case 1003: return 2058;
    case 12: return 2059;
    case 14: return 2060;
    case 15: return 2061;
    case 1005: return 2067;
    case 1009: case 1011: return kIdServiceUnreachable;
    case GuidexErrHostNotFound: return kIdHostNotFound;
    case GuidexErrProxyNotFound: return kIdProxyNotFound;
    case GuidexErrNoAnswer: return kIdNoAnswer;
    case GuidexErrProxyNoAnswer: return kIdProxyNoAnswer;
    case GuidexErrCertificate: return kIdCertificate;
    case GuidexErrServiceHttp: return kIdServiceHttp;
    default: return 2065;
    }
}

namespace {
bool NamesTheProxy(int code) { return code == GuidexErrProxyNotFound || code == GuidexErrProxyNoAnswer; }
}  // namespace

std::string VelkResultMessageText(int code, const std::string& proxyHost, const std::string& proxyPort)
{
    const std::string host = NamesTheProxy(code) ? proxyHost + (proxyPort.empty() ? std::string() : ":" + proxyPort)
                                                 : GuidexServiceHost();
    // Host names are the system's 8-bit text, like every setting.
    return VelkLoadStringUtf8(VelkResultMessageId(code), {VelkLatin1ToUtf8(host)});
}

std::string VelkResultMessageText(int code)
{
    if (!NamesTheProxy(code) || !QRTGetUseProxyFromRegistry())
        return VelkResultMessageText(code, std::string(), std::string());
    return VelkResultMessageText(code, QRTGetProxyHostFromRegistry(), QRTGetProxyPortFromRegistry());
}

std::string VelkRegistrationUrl(const std::string& login, const std::string& password, int control)
{
    // Scheme and host come from the install settings, and string 2116 supplies the language value,
    // so that text must be fit for a URL.
    return QRTGetInstallSetting("serviceScheme") + "://" + QRTGetInstallSetting("contactHost") +
           kVelkRegistrationPath + "?account=" + URLEncode2(login) + "&password=" +
           URLEncode2(password) + "&velkProduct=" + kVelkDeviceId + "&control=" +
           std::to_string(control) + "&language=" + VelkLoadString(2116);
}

bool VelkSaveAccountValues(const std::string& login, const std::string& hash, bool useProxy,
                           const std::string& proxyHost, const std::string& proxyPort)
{
    QRTRegKey key;
    bool ok = key.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true);
    if (ok) {
        ok = key.setValue("LoggingEnabled", static_cast<uint32_t>(1));
        ok = key.setValue("useProxy", static_cast<uint32_t>(useProxy ? 1 : 0)) && ok;
        ok = key.setValue("deviceID", std::string(kVelkDeviceId)) && ok;
        ok = key.setValue("proxyHost", proxyHost) && ok;
        ok = key.setValue("proxyPort", proxyPort) && ok;
        ok = key.setValue("login", login) && ok;
        ok = key.setValue("hash", hash.data(), static_cast<uint32_t>(hash.size())) && ok;
    }
    if (!ok)
        GuidexLog(1, "PropAccount: Save failed could not open key!");
    return ok;
}
