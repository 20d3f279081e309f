#pragma once
// The account check of the account page, for `--set-account`: the reachability test, then
// the service's validation of login and password hash; and the hash and the save as that
// page makes them.
#include <string>

#include "sync/ServerRequest.h"

// Base64(MD5("Hovrant" + login + password)), the 24-character access hash.
std::string VelkAccountHash(const std::string& login, const std::string& password);
// 0 when the service accepts the account; 1005/1009 when it cannot be reached; else the
// service's code or a GuidexError. The proxy is used when both proxy values are non-empty.
GuidexError VelkCheckAccount(const std::string& login, const std::string& hash, const std::string& proxyHost,
                             const std::string& proxyPort, const std::string& target);
// String id of the account page's message for a failed check (2067 for no connection).
int VelkAccountCheckMessage(GuidexError code);
