/*
 * Lets tray code run in a test process without a screen, a user or a real service. Installation
 * starts the simulator first, because its address then goes into the settings and into the
 * account's target. FakeUi answers from fields the test presets and keeps what it was shown in
 * lists, which the test searches by text afterwards. PumpUntil keeps Qt events flowing while a
 * test waits for such a result.
 */
#include "tests/tray/TrayTestSupport.h"

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/sim/SimControl.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/support/RequestTestEnv.h"
#include "tray/TrayTiming.h"
#include "tray/WakeTimer.h"

namespace traytest {

void EnsureQtApp() {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv for its whole life, so they must not be
    // locals that end with this call.
    static int argc = 1;
    static char name[] = "tray_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    // Otherwise closing the last window in one test would make Qt quit the application that later
    // tests share.
    QApplication::setQuitOnLastWindowClosed(false);
    (void)app;
}

// Events are handled before the first check, so the predicate is asked at least once even with a
// bound of zero. The bound is looked at only between rounds, so a slow handler can overrun it.
bool PumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void UseFastTiming(double factor) { VelkSetTiming(VelkScaledTiming(factor)); }

int FakeUi::MessageBox(const std::string& text, unsigned type) { return TitledMessageBox("", text, type); }

// The three lists grow together, so one index means the same box in each; PromptKind relies on
// this.
int FakeUi::TitledMessageBox(const std::string& title, const std::string& text, unsigned type) {
    prompts.push_back(text);
    promptKinds.push_back(type);
    promptTitles.push_back(title);
    return promptAnswer;
}

int FakeUi::RunWizard(const std::string&) {
    ++wizardRuns;
    return wizardResult;
}

bool FakeUi::RunPreferences(const std::string&, bool withPvrPages, uint32_t, const std::function<void()>& onShown) {
    ++preferencesRuns;
    preferencesWithPvrPages = withPvrPages;
    // Both callbacks run inside this call, first the notice that the sheet is up, then the test's
    // own actions while it counts as open.
    if (onShown) onShown();
    if (duringPreferences) duringPreferences();
    return true;
}

bool FakeUi::TrayAdd(uint32_t icon, const std::string&) {
    trayIcons.push_back(icon);
    if (onTrayIcon) onTrayIcon(icon);
    return true;
}

bool FakeUi::TrayModify(uint32_t icon, const std::string&) {
    trayIcons.push_back(icon);
    if (onTrayIcon) onTrayIcon(icon);
    return true;
}

bool FakeUi::Prompted(const std::string& text) const {
    for (const auto& p : prompts)
        if (p.find(text) != std::string::npos) return true;
    return false;
}

unsigned FakeUi::PromptKind(const std::string& text) const {
    for (size_t i = 0; i < prompts.size(); ++i)
        if (prompts[i].find(text) != std::string::npos) return promptKinds[i];
    // MB_OK is 0, so 0 could not mean that no box matched.
    return ~0u;
}

Installation::Installation(bool complete, bool pvr) {
    velktest::ClearProxyEnvironment();
    velksim::Scenario scenario;
    velksim::Account& account = scenario.addAccount(login, password);
    account.device.id = "17";
    account.device.name = "Test box";
    service.setScenario(scenario);
    service.start();
    velktest::SetInstallSetting("serviceHost", service.hostPort());
    velktest::SetInstallSetting("serviceScheme", "http");
    velktest::SetInstallSetting("webSiteHost", service.hostPort());
    velktest::SetInstallSetting("updateHost", service.hostPort());
    velktest::SetInstallSetting("pvrEngine", "sim");
    // The recorder's set-up flag: off unless the test wants the PVR extension.
    velktest::SetMachineDword("SOFTWARE\\Ruvo Corporation\\KERU Entertainment\\1.0\\System",
                              "TunerSettingsFinished", pvr ? 1 : 0);
    if (pvr) engine::sim::SimReset(true);
    if (complete) WriteAccount();
}

Installation::~Installation() { service.stop(); }

void WriteAccountValues(const std::string& login, const std::string& password, const std::string& target) {
    QRTRegKey key;
    key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
    key.setValue("login", login);
    key.setValue("hash", velksim::accessHash(login, password));
    // The same id that Installation gives the simulator's device.
    key.setValue("deviceID", std::string("17"));
    key.setValue("targetSystem", target);
    key.setValue("LoggingEnabled", uint32_t{1});
    key.setValue("isFirstRun", uint32_t{0});
}

void Installation::WriteAccount() {
    WriteAccountValues(login, password, service.hostPort());
    QRTRegKey schedule;
    schedule.create(HKEY_LOCAL_MACHINE, kVelkScheduleKey);
}

// Bit h of the mask stands for hour h: {6, 20} gives 0x40 | 0x100000 = 0x100040, stored alike for
// the seven days. Hours must lie in 0 to 23. An empty list still turns automatic sync on, with no
// hour set.
void Installation::ScheduleDaily(const std::vector<int>& hours) {
    uint32_t mask = 0;
    for (int h : hours) mask |= 1u << h;
    QRTRegKey schedule;
    schedule.create(HKEY_LOCAL_MACHINE, kVelkScheduleKey);
    schedule.setValue("isAutoSync", uint32_t{1});
    schedule.setValue("isCustomSchedule", uint32_t{0});
    QRTRegKey days;
    days.create(HKEY_LOCAL_MACHINE, std::string(kVelkScheduleKey) + "\\Default");
    for (const char* d : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) days.setValue(d, mask);
}

std::string Installation::DataFolder() const { return root.file("var/lib/velkforPC"); }

// A log that does not exist yet reads as an empty text.
std::string Installation::LogText() const {
    std::ifstream in(DataFolder() + "/velkforPC.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int Installation::CountLogged(const std::string& text) const {
    const std::string log = LogText();
    int n = 0;
    // Matches do not overlap, since the search goes on behind each one. The text must not be
    // empty, or the position would never advance.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
    return n;
}

VelkAppOptions TestOptions(bool admin) {
    VelkAppOptions o;
    o.isAdmin = [admin] { return admin ? 1 : 0; };
    o.wakeTimers = VelkCreateClockWakeTimer;
    o.watchSystem = false;
    o.inhibitSleep = false;
    o.versionCheckAtStart = false;
    o.listenForPreferences = false;
    o.listenForOrders = false;
    o.watchSchedule = false;
    return o;
}

}  // namespace traytest
