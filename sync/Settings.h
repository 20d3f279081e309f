#pragma once
// Settings of the client: the service key's accessors, the start-up key check, the data
// folders and the installation settings. Every accessor opens its key anew and closes it
// before it returns (nothing is cached), so all of them may be called from any thread.
#include <cstdint>
#include <string>

// Key paths (below HKEY_LOCAL_MACHINE unless said otherwise).
inline constexpr const char* kVelkRootKey = "Software\\velkforPC";
inline constexpr const char* kVelkServiceKey = "Software\\velkforPC\\velkweb";
inline constexpr const char* kVelkScheduleKey = "Software\\velkforPC\\velkweb\\Schedule";
inline constexpr const char* kVelkPvrxKey = "Software\\velkforPC\\velkweb\\ruvo_ext";
inline constexpr const char* kVelkInstallKey = "Software\\velkforPC\\Install";
inline constexpr const char* kVelkAppPathsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\velkforPC.exe";
inline constexpr const char* kShellFoldersKey =  // in both hives
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr const char* kEnvironmentKey = "Environment";  // in both hives
inline constexpr const char* kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Buffer sizes of the readers; a longer value reads as missing (and is logged).
constexpr uint32_t kServiceValueBuffer = 1024;
constexpr uint32_t kFolderValueBuffer = 260;

// Service key values (string rule, 1024-byte buffer); empty when the key or value is missing.
std::string QRTGetStringFromRegistry(const std::string& name);
int QRTGetBoolFromRegistry(const std::string& name);  // queryDWORD(name, 0) != 0
std::string QRTGetLoginFromRegistry();                // "login"
std::string QRTGetHashFromRegistry();                 // "hash" (REG_BINARY or REG_SZ)
std::string QRTGetDeviceIDFromRegistry();             // "deviceID"
std::string QRTGetTargetSystemFromRegistry();         // "targetSystem"; empty when missing
std::string QRTGetProxyHostFromRegistry();            // "proxyHost"
std::string QRTGetProxyPortFromRegistry();            // "proxyPort"
int QRTGetUseProxyFromRegistry();                     // "useProxy" as 0 or 1
// "callType_<n>" with n = 1, 2 or 4 (a VELKCallType).
std::string QRTGetFilePathFromRegistryForCall(int callType);
// "doNotCheckUpdate"; opens the key for writing, so 0 for a caller who may not write it.
uint32_t QRTGetDoNotUpdateCheckFromRegistry();

// Makes sure the service and the schedule keys exist (open read-only, else create);
// 1 when both were opened or newly created, else 0. Does not log.
int GuidexCheckRegistry();

// Folders from the hives (260-byte buffer, string rule); empty when missing.
std::string QRTGetUserDataPath();     // HKCU Shell Folders "AppData"
std::string QRTGetAllUserDataPath();  // HKLM Shell Folders "Common AppData"
std::string QRTGetTempPath();         // HKLM "Environment" "TEMP", %VAR% expanded
// QRTGetAllUserDataPath() + "/velkforPC", or empty when that is missing.
std::string QRTGetDataFolder();
// folder + "/targets.xml" (1), "/channels.xml" (2), "/jobs.xml" (4); empty for other types.
std::string QRTGetDataPathForType(uint32_t type, const std::string& folder);
// Windows-style %NAME% expansion with the environment; unknown names stay as written.
// Empty result when the expansion would pass maxChars characters.
std::string QRTExpandEnvironmentStrings(const std::string& text, size_t maxChars = 260);

// Installation settings, REG_SZ values of kVelkInstallKey, each with a built-in default:
//   serviceHost   "www.velkweb.example"   host[:port] of the service's web host, default target
//   serviceScheme "http"                  "http" or "https"
//   contactHost   "www.velkweb.example"   registration pages
//   webSiteHost   "www.velkweb.example"   the service's web site shown to users
//   updateHost    "www.velkweb.example"   where newer versions are offered
//   pvrEngine     "sim"                   "sim" or "vdr"
//   vdrHost       "localhost"
//   vdrPort       "6419"
//   dialCommand   ""                      empty: no dial-up
//   hangupCommand ""
//   transferTimeLimit "300"               seconds one transfer may take in all
//   pvrConfirmDelay "60"                  seconds after a timer change from which on a listing
//                                         that shows it counts as saved by the PVR
// A missing or empty value (or an unreadable one) gives the default; for an unknown name "".
std::string QRTGetInstallSetting(const std::string& name);
std::string QRTGetInstallSettingDefault(const std::string& name);
