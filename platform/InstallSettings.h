#pragma once
// The installation settings (REG_SZ values of HKLM\Software\velkforPC\Install), read by their
// type in this one place for every reader (sync library, engines, tools). A missing or empty
// value gives the default. A number written as REG_DWORD where text is read is taken as that
// number. Any other wrong type or value gives the default and a problem text (the setting's
// name, what was found, what is accepted, the default) for the caller's log; the sync
// library's reader logs each once (sync/Settings.h).
#include <functional>
#include <string>
#include <vector>

enum class VelkInstallKind { Text, Host, Number, Choice };

struct VelkInstallSettingInfo {
    const char* name;
    VelkInstallKind kind;
    const char* defaultValue;
    long min, max;                     // Number
    std::vector<const char*> choices;  // Choice (compared without case, taken in lower case)
    const char* meaning;
};

inline constexpr const char* kVelkInstallSettingsKey = "Software\\velkforPC\\Install";

// Every installation setting, in the README's order.
const std::vector<VelkInstallSettingInfo>& VelkInstallSettings();
// The entry of a name (without case), or null.
const VelkInstallSettingInfo* VelkFindInstallSetting(const std::string& name);
// The setting's value by its type; "" for an unknown name. *problem (when given) receives the
// text about a refused value, else is cleared. An unknown "pvrEngine" is returned as written
// (the engine factory refuses it), with its problem text.
std::string VelkReadInstallSetting(const std::string& name, std::string* problem = nullptr);
// What is accepted, for the problem text and the README ("a number from 1 to 65535", ...).
std::string VelkInstallSettingAccepted(const VelkInstallSettingInfo& info);
