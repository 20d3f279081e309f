/*
 * Keeps the table of installation settings and reads single values from the machine hive, checked
 * against their table entry. A read looks the name up, fetches the stored value and passes its
 * text through check, which also normalizes it. An absent or empty value gives the default
 * silently, while an unfit one also yields a sentence for the user, worded from the same entry.
 * Nothing read is cached, so a changed value shows at the next read.
 */
#include "platform/InstallSettings.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/Registry.h"

namespace {

// An empty outcome means the default was used, and the sentence then names it; a caller that does
// something else passes its own wording.
std::string problemText(const VelkInstallSettingInfo& info, const std::string& found, const std::string& outcome) {
    return std::string("Installation setting \"") + info.name + "\" is " + found + ", but takes " +
           VelkInstallSettingAccepted(info) + "; " +
           (outcome.empty() ? "the default \"" + std::string(info.defaultValue) + "\" is used" : outcome) + ".";
}

// Nine digits at most keeps std::stol below from throwing, since 999999999 fits even a 32-bit
// long. Signs and blanks are refused too.
bool digitsOnly(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The value checked by its kind; false when it does not pass.
bool check(const VelkInstallSettingInfo& info, std::string* value) {
    // The value is rewritten in place and may be altered even when the check fails, so callers
    // hand in a copy.
    switch (info.kind) {
        case VelkInstallKind::Text: return true;
        case VelkInstallKind::Host: {
            while (!value->empty() && value->back() == '/') value->pop_back();
            if (value->empty()) return false;
            for (unsigned char c : *value)
                if (c <= ' ' || c >= 0x7F || c == '/' || c == '\\' || c == '"' || c == '@' || c == '?' || c == '#')
                    return false;
            return true;
        }
        case VelkInstallKind::Number: {
            if (!digitsOnly(*value)) return false;
            // Going through a number drops leading zeros: "0080" comes back as "80".
            const long n = std::stol(*value);
            if (n < info.min || n > info.max) return false;
            *value = std::to_string(n);
            return true;
        }
        case VelkInstallKind::Choice:
            // Case is ignored, but the table's spelling is returned: "HTTPS" gives "https", so
            // callers can compare exactly.
            for (const char* c : info.choices)
                if (strcasecmp(c, value->c_str()) == 0) {
                    *value = c;
                    return true;
                }
            return false;
    }
    return false;
}

const char* typeName(uint32_t type) {
    switch (type) {
        case REG_DWORD: return "REG_DWORD";
        case REG_BINARY: return "REG_BINARY";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        default: return "of another type";
    }
}

}  // namespace

const std::vector<VelkInstallSettingInfo>& VelkInstallSettings() {
    using K = VelkInstallKind;
    // Built once and never changed, so pointers to entries stay valid. Defaults are returned
    // without going through check and must therefore be valid as written. The two numbers are the
    // range and count only for Number.
    static const std::vector<VelkInstallSettingInfo> table = {
        {"serviceHost", K::Host, "www.velkweb.example", 0, 0, {}, "host[:port] of the service's web host; also the default web site (target)"},
        {"serviceScheme", K::Choice, "http", 0, 0, {"http", "https"}, "scheme of every request to the service"},
        {"contactHost", K::Host, "www.velkweb.example", 0, 0, {}, "host of the registration pages"},
        {"webSiteHost", K::Host, "www.velkweb.example", 0, 0, {}, "the service's web site the tray menu opens when no web site is chosen, and the version check's host"},
        {"updateHost", K::Host, "www.velkweb.example", 0, 0, {}, "where a newer version is offered"},
        {"pvrEngine", K::Choice, "sim", 0, 0, {"sim", "vdr"}, "the recorder: the built-in simulated one or a VDR"},
        {"vdrHost", K::Text, "localhost", 0, 0, {}, "the VDR's host (SVDRP)"},
        {"vdrPort", K::Number, "6419", 1, 65535, {}, "the VDR's SVDRP port"},
        {"dialCommand", K::Text, "", 0, 0, {}, "command that dials a connection (no shell), e.g. nmcli connection up ID; empty: no dial-up"},
        {"hangupCommand", K::Text, "", 0, 0, {}, "command that hangs up again"},
        {"transferTimeLimit", K::Number, "300", 1, 86400, {}, "seconds one transfer to the service may take in all"},
        {"pvrConfirmDelay", K::Number, "60", 0, 3600, {}, "seconds after a timer change from which on a listing that shows it counts as saved by the PVR"},
        {"runHookCommand", K::Text, "", 0, 0, {}, "program and arguments (no shell) started after a run that programmed, deleted or failed something, the run as JSON on its standard input; empty: none"},
        {"runHookTimeLimit", K::Number, "60", 1, 3600, {}, "seconds the run hook may take before it is stopped"},
    };
    return table;
}

const VelkInstallSettingInfo* VelkFindInstallSetting(const std::string& name) {
    for (const VelkInstallSettingInfo& i : VelkInstallSettings())
        if (strcasecmp(i.name, name.c_str()) == 0) return &i;
    return nullptr;
}

std::string VelkInstallSettingAccepted(const VelkInstallSettingInfo& info) {
    switch (info.kind) {
        case VelkInstallKind::Text: return "text (REG_SZ)";
        case VelkInstallKind::Host: return "a host name or address, with :port where useful (REG_SZ)";
        case VelkInstallKind::Number:
            return "a number from " + std::to_string(info.min) + " to " + std::to_string(info.max) + " (REG_SZ or REG_DWORD)";
        case VelkInstallKind::Choice: {
            std::string s;
            // The last choice is joined with " or ", earlier ones with commas: "a", "b" or "c".
            for (size_t i = 0; i < info.choices.size(); ++i)
                s += std::string(i == 0 ? "" : i + 1 == info.choices.size() ? " or " : ", ") + "\"" + info.choices[i] + "\"";
            return s + " (REG_SZ)";
        }
    }
    return std::string();
}

std::string VelkReadInstallSetting(const std::string& name, std::string* problem) {
    std::string ignored;
    std::string& why = problem ? *problem : ignored;
    // Cleared first, so an empty text afterwards means there was nothing to report.
    why.clear();
    const VelkInstallSettingInfo* info = VelkFindInstallSetting(name);
    // An unknown name gives an empty string and no problem text, just like a setting whose default
    // is empty.
    if (!info) return std::string();
    HKEY key = nullptr;
    if (VelkRegOpenKey(HKEY_LOCAL_MACHINE, kVelkInstallSettingsKey, KEY_READ, &key) != ERROR_SUCCESS)
        return info->defaultValue;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    const bool found = VelkRegGetValue(key, info->name, &type, &data) == ERROR_SUCCESS;
    // Closed before the result is looked at, so none of the returns below leaks the key.
    VelkRegCloseKey(key);
    if (!found) return info->defaultValue;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::string value(data.begin(), data.end());
        while (!value.empty() && value.back() == '\0') value.pop_back();
        // Storing an empty text therefore cannot blank out a default such as "localhost".
        if (value.empty()) return info->defaultValue;
        std::string checked = value;
        if (check(*info, &checked)) return checked;
        // No other recorder stands in for the one that was named.
        const bool engine = std::strcmp(info->name, "pvrEngine") == 0;
        why = problemText(*info, "\"" + value + "\"", engine ? "no recorder is started" : "");
        // For the recorder the unfit name itself goes back, so the caller must be ready for a
        // value outside the choices.
        return engine ? value : info->defaultValue;
    }
    if (type == REG_DWORD && data.size() == 4 && info->kind == VelkInstallKind::Number) {
        uint32_t n = 0;
        std::memcpy(&n, data.data(), 4);
        std::string checked = std::to_string(n);
        // 4294967295 has ten digits and is refused by the length limit before any conversion.
        if (check(*info, &checked)) return checked;
        why = problemText(*info, "REG_DWORD " + std::to_string(n), "");
        return info->defaultValue;
    }
    // Left over are other types, a REG_DWORD of the wrong size, or one given for a setting that is
    // not a number.
    why = problemText(*info, std::string("a value ") + typeName(type), "");
    return info->defaultValue;
}
