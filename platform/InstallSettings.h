#pragma once
// The installation settings (REG_SZ values of HKLM\Software\velkforPC\Install), read by their
// type in this one place for every reader (sync library, engines, tools). A missing or empty
// value gives the default. A number written as REG_DWORD where text is read is taken as that
// number. Any other wrong type or value gives the default and is reported once per process
// (the setting's name, what was found, what is accepted, the default).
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
// The setting's value by its type; "" for an unknown name.
std::string VelkReadInstallSetting(const std::string& name);
// What is accepted, for the report and the README ("a number from 1 to 65535", ...).
std::string VelkInstallSettingAccepted(const VelkInstallSettingInfo& info);

// Reports a refused value once (for readers with checks of their own, such as the engine
// factory's list of engines); `outcome` says what happens instead.
void VelkReportInstallSetting(const VelkInstallSettingInfo& info, const std::string& found, const std::string& outcome);

// Where the reports go (default: standard error). The log module installs its own.
void VelkSetInstallSettingReporter(std::function<void(const std::string& message)> reporter);
