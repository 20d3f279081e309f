/*
 * Checks an account with the service and turns the outcome into a message id. The password enters
 * only through VelkAccountHash, whose result VelkCheckAccount sends with the login. A non-zero
 * code from there goes to VelkAccountCheckMessage.
 */
#include "tray/AccountCheck.h"

#include <cstring>

#include "sync/Base64.h"
#include "sync/MD5.h"
#include "sync/Queries.h"

std::string VelkAccountHash(const std::string& login, const std::string& password) {
    const std::string text = "Hovrant" + login + password;
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
    unsigned char digest[16];
    MD5Final(digest, &context);
    // 16 digest bytes encode to 24 Base64 characters, and the zero fill leaves a terminator after
    // them for the string constructor.
    char buffer[32];
    std::memset(buffer, 0, sizeof buffer);
    b64enc(digest, sizeof digest, buffer);
    return std::string(buffer);
}

// Tests reachability first and returns that error without calling the service. After the call, the
// first non-zero error is returned as it is, and a reply that is missing, empty or unreadable
// gives 2001.
GuidexError VelkCheckAccount(const std::string& login, const std::string& hash, const std::string& proxyHost,
                             const std::string& proxyPort, const std::string& target) {
    const GuidexError reach = QRTCanDoVELKConnect("", "");
    if (reach != 0) return reach;
    ManualCallParams params;
    // The hash is Base64 and may hold +, / and =, so it must be URL-encoded like the other values.
    params.url = GuidexServiceBaseAddress() + "checkaccount?doctype=csv&product=17&target=" + URLEncode2(target) +
                 "&account=" + URLEncode2(login) + "&access=" + URLEncode2(hash);
    params.useProxy = !proxyHost.empty() && !proxyPort.empty();
    if (params.useProxy) {
        params.proxyHost = proxyHost;
        params.proxyPort = proxyPort;
    }
    const GuidexError r = CallUrlManualProcess(&params);
    if (r != 0) return r;
    if (!params.reply || params.reply->size == 0) return 2001;
    // The header line's first field is the result code.
    const std::string body(params.reply->memory, params.reply->size);
    // A reply starting "1001,text" gives "1001". With no comma or line break, the whole body is
    // the field.
    const size_t end = body.find_first_of(",\r\n");
    const std::string first = body.substr(0, end);
    // Digits only, so an HTML error page gives 2001 and is not read as a number.
    if (first.empty() || first.find_first_not_of("0123456789") != std::string::npos) return 2001;
    return static_cast<GuidexError>(GuidexDecimalValue(first.c_str()));
}

// Meant for failures only: 0 would also get the default message, as 2001 does.
int VelkAccountCheckMessage(GuidexError code) {
    switch (code) {
        case 1005:
        case 1009:
        case 1011:
            return 2067;
        case 10:
            return 2057;
        case 11:
        case 13:
        case 16:
        case 1001:
        case 1002:
        case 1003:
            return 2058;
        case 12:
            return 2059;
        case 14:
            return 2060;
        case 15:
            return 2061;
        default:
            return 2065;
    }
}
