/*
 * Sets up what a preferences test runs against and records what the code under test asks or posts.
 * Installation prepares the Qt application and the environment, starts the simulator and then
 * writes its address into the install settings, so that requests go there. Prompts and MessageLog
 * put themselves behind process-wide hooks when built and clear them when destroyed, so they have
 * to live as long as the code they watch, and a second one of a kind would replace the first.
 */
#pragma once
// A whole installation for the preferences tests: temporary root, the service simulator on
// loopback with one account, a fake LAN, the source tree's texts and help, a captured log
// and answers for every modal question.
#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/MessageSink.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Strings.h"
#include "prefs/PromptSeam.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/support/FakeNet.h"
#include "tests/support/RequestTestEnv.h"
#include "tests/support/TempRoot.h"
#include "tools/velk-service-sim/ServiceSim.h"

namespace prefstest {

// Qt allows one application object per process, so an existing one is reused. QApplication keeps
// references to argc and argv, which is why they are static; the object is never deleted.
inline QApplication* App()
{
    static int argc = 1;
    static char name[] = "prefs_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance()
                                   ? static_cast<QApplication*>(QApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

inline constexpr const char* kLogin = "anna";
inline constexpr const char* kPassword = "geheim";

// Every question the pages ask, with the answers the test chose (default: the first button
// of Ok, Yes).
class Prompts {
public:
    Prompts()
    {
        // The hooks capture this, so the object must stay where it was built until its destructor
        // clears them.
        VelkSetPromptHook([this](const VelkPromptRequest& r) {
            asked.push_back(r);
            // A chosen answer is returned even if the request does not offer that button. Without
            // one, Ok goes before Yes, and a question with neither gets NoButton.
            if (auto it = answers.find(r.textId); it != answers.end())
                return it->second;
            if (r.buttons & QMessageBox::Ok)
                return QMessageBox::Ok;
            if (r.buttons & QMessageBox::Yes)
                return QMessageBox::Yes;
            return QMessageBox::NoButton;
        });
        VelkSetDialogHook([this](QDialog& d) {
            dialogs.push_back(d.objectName().toStdString());
            // Without a dialogAnswer the dialog counts as rejected, since 0 is QDialog::Rejected.
            return dialogAnswer ? dialogAnswer(d) : 0;
        });
    }
    ~Prompts()
    {
        VelkSetPromptHook(nullptr);
        VelkSetDialogHook(nullptr);
    }
    // Text ids in the order asked, repeats included.
    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (const auto& r : asked) out.push_back(r.textId);
        return out;
    }
    bool askedFor(int id) const
    {
        for (const auto& r : asked) if (r.textId == id) return true;
        return false;
    }

    std::vector<VelkPromptRequest> asked;
    // Keyed by text id; an entry stays in force for repeated questions.
    std::map<int, QMessageBox::StandardButton> answers;
    std::vector<std::string> dialogs;
    std::function<int(QDialog&)> dialogAnswer;
};

// Messages posted to the main loop (WM_RESTART_SCHEDULER ...), collected on this thread.
class MessageLog {
public:
    MessageLog()
        : loop_(std::make_shared<AppMessageLoop>([this](uint32_t msg, uintptr_t, intptr_t) {
              messages.push_back(msg);
              return intptr_t(0);
          }))
    {
        SetAppMessageSink(loop_);
        loop_->processPending();  // this thread is the loop thread
    }
    ~MessageLog() { SetAppMessageSink(nullptr); }
    // Handles what is still queued before counting, so call it on the thread that built the log.
    // The count runs from construction, not from the previous call.
    int count(uint32_t msg)
    {
        loop_->processPending();
        int n = 0;
        for (uint32_t m : messages) n += (m == msg);
        return n;
    }
    std::vector<uint32_t> messages;

private:
    std::shared_ptr<AppMessageLoop> loop_;
};

inline velksim::Scenario DefaultScenario()
{
    velksim::Scenario s;
    s.addAccount(kLogin, kPassword);
    s.targets = {{"www.velkweb.example", "de"}, {"www.velkweb.example.ch", "ch"}};
    return s;
}

class Installation {
public:
    explicit Installation(velksim::Scenario scenario = DefaultScenario())
        : net_(velktest::ScopedNetTable::Lan()), sim(std::move(scenario))
    {
        App();
        velktest::ClearProxyEnvironment();
        ::setenv("VELK_RES_DIR", (velktest::sourceDir() + "/res").c_str(), 1);
        VelkSetLanguage("en");
        log = std::make_unique<velktest::LogCapture>(root);
        GuidexCheckRegistry();
        // A constructor cannot use a fatal gtest assertion, so the result is kept in started for
        // the test to check.
        started = sim.start();
        velktest::SetInstallSetting("serviceHost", sim.hostPort());
        velktest::SetInstallSetting("serviceScheme", "http");
        velktest::SetInstallSetting("contactHost", sim.hostPort());
        velktest::SetInstallSetting("webSiteHost", "");
        velktest::SetMachineString(kVelkAppPathsKey, "Path", velktest::sourceDir() + "/res");
        VelkMakeDirs(QRTGetDataFolder());
    }
    ~Installation()
    {
        // A test may leave the simulated write protection on; lifting it here lets later tests
        // write again.
        VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);
        sim.stop();
    }

    // A stored account as a finished wizard leaves it.
    void StoreAccount(const std::string& login = kLogin, const std::string& password = kPassword)
    {
        QRTRegKey key;
        key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey);
        key.setValue("login", login);
        const std::string hash = velksim::accessHash(login, password);
        // Stores the hash of login and password, not the password itself, by pointer and size.
        key.setValue("hash", hash.data(), static_cast<uint32_t>(hash.size()));
        key.setValue("deviceID", std::string("17"));
        key.setValue("useProxy", static_cast<uint32_t>(0));
    }

    static std::string String(const char* keyPath, const std::string& name)
    {
        QRTRegKey key;
        // The marker tells a missing key apart from an empty text.
        if (!key.open(HKEY_LOCAL_MACHINE, keyPath)) return "<no key>";
        return key.queryString(name);
    }
    // Zero stands for a missing key or value; HasValue relies on this.
    static uint32_t Type(const char* keyPath, const std::string& name)
    {
        QRTRegKey key;
        if (!key.open(HKEY_LOCAL_MACHINE, keyPath)) return 0;
        uint32_t type = 0;
        char buffer[1024];
        key.queryValue(name, &type, buffer, sizeof(buffer));
        return type;
    }
    static bool HasValue(const char* keyPath, const std::string& name)
    {
        // Goes by the type, so a value holding an empty text still counts as present.
        return Type(keyPath, name) != 0;
    }
    // The unusual default keeps a missing value from passing as a stored 0 or 1.
    static uint32_t Dword(const std::string& keyPath, const std::string& name, uint32_t fallback = 0xDEADBEEF)
    {
        QRTRegKey key;
        if (!key.open(HKEY_LOCAL_MACHINE, keyPath)) return fallback;
        return key.queryValue(name, fallback);
    }

    // Declared first and so destroyed last, after the log capture and the simulator.
    velktest::TempRoot root;
    std::unique_ptr<velktest::LogCapture> log;

private:
    // Declared before sim, so the fake network is in place before the simulator is built and until
    // it is gone.
    velktest::ScopedNetTable net_;

public:
    velksim::ServiceSim sim;
    bool started = false;
};

}  // namespace prefstest
