#pragma once
// The account's rules without widgets: the access hash, the check of an account against the
// service, the messages of its result codes and the address of the registration page.
#include <string>

#include "sync/ServerRequest.h"

// Service number of the supported product.
inline constexpr const char* kVelkDeviceId = "17";
inline constexpr const char* kVelkProductName = "Ruvo KERU";
inline constexpr const char* kVelkRegistrationPath = "/velkforpc/registration.php";

// Base64 of MD5("Hovrant" + login + password): 24 characters.
std::string VelkAccessHash(const std::string& login, const std::string& password);
// The hash to store: the stored one while the password box still holds it unchanged.
std::string VelkHashForPasswordBox(const std::string& login, const std::string& passwordBox,
                                   const std::string& storedHash);

// Asks the service whether it knows the account ("checkaccount"). 0 when accepted; else the
// service's code (10 unknown account or wrong hash, 12 wrong product, 14 unknown web site,
// 13 malformed ...) or 1001, 1002, 1003, 1011. The proxy is used when both parts are given.
GuidexError VelkCheckAccount(const std::string& login, const std::string& access,
                             const std::string& target, const std::string& proxyHost,
                             const std::string& proxyPort);

// String id of the message for a result code of a sync run, the account check or the
// reachability test, as the sync page, the account page, the tray and the commands show it:
// no network at all (1005); on a network, the service's host name or the proxy's not found
// (1015, 1016), the service host or the proxy refusing or silent (1017, 1018), the service's
// certificate refused (1019), an HTTP error (1020), anything else on the way (1009, 1011);
// 2065 for a code it does not list.
int VelkResultMessageId(int code);
// That message (UTF-8) with the host it names: the service's host, or for the proxy's codes
// the proxy as "host:port". The second form takes the stored proxy ("useProxy" set).
std::string VelkResultMessageText(int code, const std::string& proxyHost, const std::string& proxyPort);
std::string VelkResultMessageText(int code);

// The registration page: control 1 forgotten account, 3 new account, 5 hardware settings.
std::string VelkRegistrationUrl(const std::string& login, const std::string& password, int control);

// What the account page's save writes, in its order: "LoggingEnabled" 1, "useProxy",
// "deviceID" "17", "proxyHost", "proxyPort", "login", "hash" (REG_BINARY). False, with the
// page's error line logged, when the key cannot be written.
bool VelkSaveAccountValues(const std::string& login, const std::string& hash, bool useProxy,
                           const std::string& proxyHost, const std::string& proxyPort);
