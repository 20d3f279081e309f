#pragma once
// Direct questions to the service whose answers the caller uses at once: reachability,
// the account's device, the served target systems and the latest client version. Each
// builds a ManualCallParams, performs it with CallUrlManualProcess and frees the reply on
// every path. Blocking; no shared state, so any thread may call them.
#include <cstdint>
#include <string>
#include <vector>

#include "sync/ServerRequest.h"

// GET of "/s.gif" at the root of the service's web host. The proxy is used only when both
// arguments are non-empty. 0, 1005 (no connection), or what failed on the network there is:
// 1015 the service's host name or 1016 the proxy's does not resolve, 1017 the service host or
// 1018 the proxy refused or did not answer, 1019 the service's certificate was refused, 1020 an
// HTTP error status; 1009 for any other failure.
GuidexError QRTCanDoVELKConnect(const std::string& proxyHost, const std::string& proxyPort);

// The device registered for the account (call type 16). Empty account, access and target
// come from "login", "hash" and "targetSystem" (then the service host); without both proxy
// arguments "useProxy" and its settings decide. 1 on success (first and second set when
// the data row has two fields), 0 on failure with `code` set (service code, 1001 to 1003,
// 1011).
int QRTGetUserDeviceFromServer(std::string& first, std::string& second, uint32_t& code,
                               const std::string& account, const std::string& access,
                               const std::string& target, const std::string& proxyHost,
                               const std::string& proxyPort);

// Names of the target systems the service serves (call type 1), appended to `targets`.
// 1 on success, 0 on failure with `code` set.
int QRTGetAvailableTargetsFromServer(std::vector<std::string>& targets, uint32_t& code);

// Target names from a comma-separated target reply kept at the target store's path.
// 0, or 1008 when the file cannot be opened (logged). An XML store yields no target.
GuidexError QRTGetAvailableTargetsFromFile(std::vector<std::string>& targets);

// Asks the service for the latest version. 1014 when a newer version exists (`latest` set),
// 0 when not (`latest` set), a refusal code (10, 11, 12, 14, 16, 17, 40), 1001, 1002,
// 1003 or 1011.
GuidexError QRTDoVersionCheckFromServer(std::string& latest, const std::string& product,
                                        const std::string& name, const std::string& version,
                                        const std::string& target);
