#pragma once
// Shared pieces of the tray program's tests: a Qt application on the offscreen platform, an
// event pump that waits on a condition with a bound, a front end that records what the
// program showed and answers as told, and a whole installation with the service simulator.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/FakeNet.h"
#include "tests/support/TempRoot.h"
#include "tools/velk-service-sim/ServiceSim.h"
#include "tray/AppUi.h"
#include "tray/VELKApp.h"
#include "tray/pvr/PvrxInterfaces.h"

namespace traytest {

// A QApplication (offscreen) for the whole test program.
void EnsureQtApp();
// Runs the event loop until the predicate holds or the bound passes; true when it held.
bool PumpUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds bound = std::chrono::seconds(20));
// Every delay of the program divided by 100 (restored by the test fixture's end).
void UseFastTiming(double factor = 0.01);

// A front end that records and answers.
class FakeUi : public IVelkAppUi {
public:
    std::vector<std::string> prompts;  // every message-box text
    std::vector<unsigned> promptKinds;  // the MB_* kind of each
    std::vector<std::string> promptTitles;  // the title of each ("" for an untitled one)
    int promptAnswer = 0;              // answer to every message box (0: none)
    int wizardResult = 0;
    int wizardRuns = 0;
    int preferencesRuns = 0;
    bool preferencesWithPvrPages = false;
    std::function<void()> duringPreferences;  // runs while the "sheet" is open
    int menuTracked = 0;
    uint32_t menuChoice = 0;
    int broughtToFront = 0;
    int quitLoops = 0;
    int aboutShown = 0;
    std::vector<uint32_t> trayIcons;  // icon of every add or modify
    std::function<void(uint32_t icon)> onTrayIcon;

    int MessageBox(const std::string& text, unsigned type) override;
    int TitledMessageBox(const std::string& title, const std::string& text, unsigned type) override;
    int RunWizard(const std::string& title) override;
    bool RunPreferences(const std::string& title, bool withPvrPages, uint32_t session,
                        const std::function<void()>& onShown) override;
    void NotifySyncPage() override {}
    void ShowAbout(bool, const std::string&) override { ++aboutShown; }
    std::string helpOpened;
    bool OpenHelp(const std::string& path) override {
        helpOpened = path;
        return true;
    }
    void BringToFront() override { ++broughtToFront; }
    void QuitLoop() override { ++quitLoops; }
    bool TrayAdd(uint32_t icon, const std::string&) override;
    bool TrayModify(uint32_t icon, const std::string&) override;
    void TrayDelete() override {}
    uint32_t TrackTrayMenu() override {
        ++menuTracked;
        return menuChoice;
    }
    IPvrxChannelAssigner* ChannelAssigner() override { return &assigner; }
    IPvrxDiskFullNotice* DiskFullNotice() override { return &notice; }

    bool Prompted(const std::string& text) const;
    // The kind of the first message box whose text holds `text` (~0u when none).
    unsigned PromptKind(const std::string& text) const;

    PvrxHeadlessChannelAssigner assigner;
    PvrxHeadlessDiskFullNotice notice;
};

// One installation below a temporary root with the service simulator on loopback.
class Installation {
public:
    // complete: account, target and device written (the settings are complete).
    explicit Installation(bool complete = true, bool pvr = false);
    ~Installation();

    velktest::TempRoot root;
    velktest::ScopedNetTable net{velktest::ScopedNetTable::Lan()};
    velksim::ServiceSim service;
    const std::string login = "anna";
    const std::string password = "geheim";

    void WriteAccount();
    // Automatic sync every day at these hours.
    void ScheduleDaily(const std::vector<int>& hours);
    std::string DataFolder() const;
    std::string LogText() const;
    int CountLogged(const std::string& text) const;
    bool Logged(const std::string& text) const { return CountLogged(text) > 0; }
    // The text was written as an error line.
    bool LoggedError(const std::string& text) const { return Logged(" ERROR:" + text) || Logged(" ERROR: " + text); }
};

// The account's values as the account page (or --set-account) saves them.
void WriteAccountValues(const std::string& login, const std::string& password, const std::string& target);

// Options of an application under test: no system watches, no inhibitor, no version check,
// no socket, administrator, timers on the process clock.
VelkAppOptions TestOptions(bool admin = true);

}  // namespace traytest
