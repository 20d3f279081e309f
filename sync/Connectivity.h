#pragma once
// Connectivity and dial-up. A connection is a default route over an interface that is up
// (platform/Net.h); a ppp, wwan or modem interface, or a configured "dialCommand", makes a
// modem connection possible. Dialling and hanging up run the "dialCommand" and
// "hangupCommand" installation settings, split into words and started without a shell.
//
// The callers' dial-up pattern: when QRTHasInternetConnect() and QRTHasInternetConnectLan()
// are both 0 and QRTHasInternetConnectModem() is non-zero, call AutoDialUp(); when that
// succeeded, AutoDialDown() after the exchange with the service.
//
// Threads: any thread. The only state is the optional test source below, guarded by a mutex.
#include <functional>
#include <string>
#include <vector>

#include "platform/Net.h"

constexpr int INTERNET_CONNECTION_MODEM = 1;
constexpr int INTERNET_CONNECTION_LAN = 2;

// Non-zero when the machine has a connection.
int QRTHasInternetConnect();
// INTERNET_CONNECTION_LAN (2) when connected over a LAN interface, else 0.
int QRTHasInternetConnectLan();
// INTERNET_CONNECTION_MODEM (1) when a modem connection exists or can be dialled, else 0.
int QRTHasInternetConnectModem();
// Runs "dialCommand" and waits for it (bounded); 1 when it exited with 0. No command: 0.
int AutoDialUp();
// Runs "hangupCommand" the same way; 1 on success, 0 otherwise or without a command.
int AutoDialDown();
// The connection test of every service request. When the interface table can be read,
// whether it shows a connection; otherwise, with "EnableAutodial" set under
// "Software\Microsoft\Windows\CurrentVersion\Internet Settings", whether the machine's
// host name resolves to an IPv4 address outside 0.x and 127.x; otherwise true.
bool IsInternetConnected();

// Test seams. A snapshot source replaces the rtnetlink read (false: the table cannot be
// read); a resolver replaces the host-name look-up (returns dotted IPv4 addresses). Null
// restores the real one.
using QRTNetSnapshotSource = std::function<bool(velk::NetSnapshot* out)>;
void QRTSetNetSnapshotSource(QRTNetSnapshotSource source);
using QRTHostResolver = std::function<std::vector<std::string>(const std::string& hostName)>;
void QRTSetHostResolver(QRTHostResolver resolver);
// The state the functions above see (for diagnostics and tests).
velk::NetConnectedState QRTGetConnectedState(bool* tableRead = nullptr);
