#include "sync/Settings.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sync/GuidexLogger.h"
#include "sync/QRTRegKey.h"

namespace {

// Reads one value by the string rule; a value too long for the buffer is treated as missing.
std::string readString(HKEY root, const char* key, const std::string& name, uint32_t bufferSize) {
    QRTRegKey k;
    if (!k.open(root, key, false)) return std::string();
    bool tooLong = false;
    std::string v = k.queryString(name, bufferSize, &tooLong);
    if (tooLong)
        GuidexLog(GUIDEX_LOG_ERROR, "Settings: value %s of %s is longer than %u bytes, ignored",
                  name.c_str(), key, bufferSize);
    return v;
}

std::string service(const std::string& name) {
    return readString(HKEY_LOCAL_MACHINE, kVelkServiceKey, name, kServiceValueBuffer);
}

struct InstallDefault {
    const char* name;
    const char* value;
};

const InstallDefault kInstallDefaults[] = {
    {"serviceHost", "www.velkweb.example"}, {"serviceScheme", "http"},
    {"contactHost", "www.velkweb.example"}, {"webSiteHost", "www.velkweb.example"},
    {"updateHost", "www.velkweb.example"},  {"pvrEngine", "sim"},
    {"vdrHost", "localhost"},               {"vdrPort", "6419"},
    {"dialCommand", ""},                    {"hangupCommand", ""},
    {"transferTimeLimit", "300"},           {"pvrConfirmDelay", "60"},
};

const InstallDefault* installDefault(const std::string& name) {
    for (const InstallDefault& d : kInstallDefaults)
        if (strcasecmp(d.name, name.c_str()) == 0) return &d;
    return nullptr;
}

// Open read-only, and when that fails create; ok when opened or newly created.
bool ensureKey(const char* path) {
    QRTRegKey k;
    if (k.open(HKEY_LOCAL_MACHINE, path, false)) return true;
    return k.create(HKEY_LOCAL_MACHINE, path);
}

}  // namespace

std::string QRTGetStringFromRegistry(const std::string& name) { return service(name); }

// Any non-zero number becomes 1, which lets callers compare the result with 1. A key that cannot
// be opened reads as 0.
int QRTGetBoolFromRegistry(const std::string& name) {
    QRTRegKey k;
    if (!k.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, false)) return 0;
    return k.queryDWORD(name, 0) != 0 ? 1 : 0;
}

std::string QRTGetLoginFromRegistry() { return service("login"); }
std::string QRTGetHashFromRegistry() { return service("hash"); }
std::string QRTGetDeviceIDFromRegistry() { return service("deviceID"); }
std::string QRTGetTargetSystemFromRegistry() { return service("targetSystem"); }
std::string QRTGetProxyHostFromRegistry() { return service("proxyHost"); }
std::string QRTGetProxyPortFromRegistry() { return service("proxyPort"); }
int QRTGetUseProxyFromRegistry() { return QRTGetBoolFromRegistry("useProxy"); }

std::string QRTGetFilePathFromRegistryForCall(int callType) {
    return service("callType_" + std::to_string(callType));
}

uint32_t QRTGetDoNotUpdateCheckFromRegistry() {
    QRTRegKey k;
    if (!k.open(HKEY_LOCAL_MACHINE, kVelkServiceKey, true)) return 0;
    return k.queryDWORD("doNotCheckUpdate", 0);
}

int GuidexCheckRegistry() {
    if (!ensureKey(kVelkServiceKey)) return 0;
    if (!ensureKey(kVelkScheduleKey)) return 0;
    return 1;
}

std::string QRTGetUserDataPath() {
    return readString(HKEY_CURRENT_USER, kShellFoldersKey, "AppData", kFolderValueBuffer);
}

std::string QRTGetAllUserDataPath() {
    return readString(HKEY_LOCAL_MACHINE, kShellFoldersKey, "Common AppData", kFolderValueBuffer);
}

std::string QRTGetTempPath() {
    std::string t = readString(HKEY_LOCAL_MACHINE, kEnvironmentKey, "TEMP", kFolderValueBuffer);
    if (t.find('%') != std::string::npos) t = QRTExpandEnvironmentStrings(t, kFolderValueBuffer);
    return t;
}

std::string QRTGetDataFolder() {
    std::string root = QRTGetAllUserDataPath();
    // An unknown root stays empty instead of turning into "/velkforPC", so callers can detect it.
    return root.empty() ? std::string() : root + "/velkforPC";
}

// `folder` is not checked: an empty one gives "/targets.xml", so callers test it first. Call types
// 5 and 16 have no store and give an empty path.
std::string QRTGetDataPathForType(uint32_t type, const std::string& folder) {
    switch (type) {
        case 1: return folder + "/targets.xml";
        case 2: return folder + "/channels.xml";
        case 4: return folder + "/jobs.xml";
        default: return std::string();
    }
}

// Takes '%' pairs from left to right. With HOME set to "/h", "%HOME%/x" gives "/h/x"; a '%'
// without a partner is copied together with the rest of the text.
std::string QRTExpandEnvironmentStrings(const std::string& text, size_t maxChars) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t p = text.find('%', i);
        // Without the npos test, p + 1 would wrap to 0 and the search could find a '%' that was
        // already handled.
        size_t q = p == std::string::npos ? std::string::npos : text.find('%', p + 1);
        if (q == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, p - i);
        std::string name = text.substr(p + 1, q - p - 1);
        const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
        if (v) {
            // The inserted value is not scanned again, so a '%' inside it stays as it is.
            out += v;
            i = q + 1;
        } else {
            // Unknown names stay as written.
            out += '%' + name + '%';
            i = q + 1;
        }
    }
    // A result over the limit is dropped whole, since a shortened path would name a different
    // place.
    return out.size() > maxChars ? std::string() : out;
}

std::string QRTGetInstallSettingDefault(const std::string& name) {
    const InstallDefault* d = installDefault(name);
    return d ? d->value : "";
}

std::string QRTGetInstallSetting(const std::string& name) {
    const InstallDefault* d = installDefault(name);
    if (!d) return std::string();
    std::string v = readString(HKEY_LOCAL_MACHINE, kVelkInstallKey, d->name, kServiceValueBuffer);
    // An empty stored value counts as missing, so a non-empty default cannot be switched off by
    // storing an empty string.
    return v.empty() ? d->value : v;
}
