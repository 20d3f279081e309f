// The PVR page: the simulated recorder or a VDR written to the installation settings, its Test
// against a real VDR, a port where nothing listens, one that never greets, and refused input.
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "engine/sim/SimControl.h"
#include "platform/Strings.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/pvr/PvrxTestSupport.h"
#include "tests/support/QtPageTest.h"
#include "tests/support/VdrServer.h"
#include "tray/pvr/ui/CVELKPropPVRChoice.h"

namespace {

// The three values as written, "" for a missing one.
struct Stored {
    std::string engine, host, port;
    bool operator==(const Stored& o) const { return engine == o.engine && host == o.host && port == o.port; }
};

// Lets GoogleTest print the three values by name when a comparison fails. It sits in the same
// namespace as Stored, so the lookup by argument type finds it.
std::ostream& operator<<(std::ostream& os, const Stored& s) {
    return os << "pvrEngine=\"" << s.engine << "\" vdrHost=\"" << s.host << "\" vdrPort=\"" << s.port << "\"";
}

// Reads the key directly instead of asking the page, so a test sees what was really written. If
// the key cannot be opened, all three strings stay empty, which is why the tests compare with
// Stored{} to say that nothing was saved.
Stored stored() {
    Stored s;
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkInstallKey)) return s;
    s.engine = key.queryString("pvrEngine");
    s.host = key.queryString("vdrHost");
    s.port = key.queryString("vdrPort");
    return s;
}

// Puts a choice in place before a page is built, so that the page's own read finds it. All three
// values are written, even when a test cares about only one.
void store(const Stored& s) {
    QRTRegKey key;
    key.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    key.setValue("pvrEngine", s.engine);
    key.setValue("vdrHost", s.host);
    key.setValue("vdrPort", s.port);
}

// Runs the event loop until the predicate holds (bounded); true when it held.
bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    // The steady clock keeps the bound right when the system time is changed during a run. The
    // predicate is checked before the deadline, so a condition that already holds returns true
    // without handling a single event.
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Handles pending events for at most 10 ms, because a predicate may wait for something
        // that only the event loop delivers, such as a timer. With nothing pending the call
        // returns at once, so the short sleep below keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What a person does: picks the VDR and types its address.
void chooseVdr(CVELKPropPVRChoice& page, const std::string& host, const std::string& port) {
    // The VDR has to be picked first, as a user would have to, because the address fields are
    // disabled while the simulated recorder is chosen.
    page.VdrButton()->click();
    for (auto [edit, text] : {std::pair{page.HostEdit(), host}, std::pair{page.PortEdit(), port}}) {
        edit->clear();
        edit->setText(QString::fromStdString(text));
        // QLineEdit sends textEdited only for typing by the user, not for setText, so the signal
        // is raised by hand to make the change count as the user's.
        emit edit->textEdited(edit->text());
    }
}

// Presses Test, lets events run until the page is no longer testing, and returns the text of the
// result label. The wait is checked with EXPECT, since ASSERT cannot be used in a function that
// returns a value; after a timeout the caller therefore still gets whatever the label shows by
// then.
std::string testAndWait(CVELKPropPVRChoice& page) {
    page.TestButton()->click();
    EXPECT_TRUE(pumpUntil([&] { return !page.Testing(); }));
    return page.ResultLabel()->text().toStdString();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest builds a new fixture for each test, so each one starts with its own installation, a
// reset simulated recorder and an empty list of prompts. English is set because the expected texts
// are written in English.
class PvrChoicePageTest : public ::testing::Test {
protected:
    PvrChoicePageTest() : inst(std::time(nullptr)) {
        velktest::QtApp();
        VelkSetLanguage("en");
        engine::sim::SimReset(true);
    }
    // A page shown once, as the sheet shows it.
    void show(CVELKPropPVRChoice& page) {
        // The stored choice is read before the page becomes active; a test that wants other stored
        // values must call store() before show().
        page.EnsureRead();
        page.OnSetActive();
    }
    pvrxtest::Installation inst;
    velktest::PromptAnswers prompts;
};

TEST_F(PvrChoicePageTest, ShowsTheStoredChoiceWithTheAddressOnlyForAVdr) {
    {
        // With nothing stored, the page falls back to the simulated recorder but already fills in
        // localhost and 6419, greyed out. The block destroys this page before new values are
        // stored, and the second page then reads them afresh.
        CVELKPropPVRChoice page;
        show(page);
        EXPECT_TRUE(page.SimButton()->isChecked());
        EXPECT_EQ(page.HostEdit()->text().toStdString(), "localhost");
        EXPECT_EQ(page.PortEdit()->text().toStdString(), "6419");
        EXPECT_FALSE(page.HostEdit()->isEnabled());
        EXPECT_FALSE(page.PortEdit()->isEnabled());
    }
    store({"vdr", "vdr.example", "2001"});
    CVELKPropPVRChoice page;
    show(page);
    EXPECT_TRUE(page.VdrButton()->isChecked());
    EXPECT_EQ(page.HostEdit()->text().toStdString(), "vdr.example");
    EXPECT_EQ(page.PortEdit()->text().toStdString(), "2001");
    EXPECT_TRUE(page.HostEdit()->isEnabled());
    EXPECT_TRUE(page.PortEdit()->isEnabled());
    // Filling the fields from the settings must not count as an edit, otherwise merely opening the
    // page would leave something to apply.
    EXPECT_FALSE(page.IsModified());
}

TEST_F(PvrChoicePageTest, TestListsTheChannelsOfARealVdrAsSetPvrDoesAndApplySavesIt) {
    std::string why;
    // Without a usable VDR on the machine the test is skipped with the reason, so it does not fail
    // for something the page has no part in.
    if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
    velktest::VdrServer vdr;
    ASSERT_TRUE(vdr.start(&why)) << why << "\n" << vdr.logTail();
    const std::string port = std::to_string(vdr.port());

    CVELKPropPVRChoice page;
    show(page);
    chooseVdr(page, "127.0.0.1", port);
    EXPECT_TRUE(page.IsModified());
    // VDR's TV channels, not its radio and data channels (4 and 6).
    EXPECT_EQ(testAndWait(page), "The PVR lists 4 TV channel(s): 1 Alpha TV, 2 Beta TV, 3 Gamma HD, 5 Epsilon S\xc3\xbc" "d");
    // A Test writes nothing.
    EXPECT_EQ(stored().engine, "");

    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(stored(), (Stored{"vdr", "127.0.0.1", port}));
    EXPECT_FALSE(page.IsModified());
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(inst.Logged("PropPVR: PVR set to vdr 127.0.0.1:" + port + "."));
    // The same values are read once more through QRTGetInstallSetting, to show that this way of
    // reading sees the new choice as well.
    EXPECT_EQ(QRTGetInstallSetting("pvrEngine"), "vdr");
    EXPECT_EQ(QRTGetInstallSetting("vdrPort"), port);
}

TEST_F(PvrChoicePageTest, ApplyWithoutATestAsksTheVdrFirst) {
    std::string why;
    if (!velktest::VdrServer::available(&why)) GTEST_SKIP() << why;
    velktest::VdrServer vdr;
    ASSERT_TRUE(vdr.start(&why)) << why << "\n" << vdr.logTail();
    const std::string port = std::to_string(vdr.port());

    CVELKPropPVRChoice page;
    show(page);
    chooseVdr(page, "localhost", port);
    // No Test has run for this address, so OnApply has to ask the VDR itself. It returns only once
    // the answer is in, which is why the label can be checked below without running the event
    // loop.
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(stored(), (Stored{"vdr", "localhost", port}));
    EXPECT_TRUE(has(page.ResultLabel()->text().toStdString(), "The PVR lists 4 TV channel(s): 1 Alpha TV"));
}

TEST_F(PvrChoicePageTest, APortWhereNothingListensSaysConnectionRefusedAndSavesNothing) {
    // A loopback port that is free at this moment makes the connection fail at once with a
    // refusal, where an unreachable host could take until a timeout.
    const std::string port = std::to_string(velktest::freeLoopbackPort());
    CVELKPropPVRChoice page;
    show(page);
    chooseVdr(page, "127.0.0.1", port);
    const std::string result = testAndWait(page);
    EXPECT_TRUE(has(result, "No VDR answers at 127.0.0.1:" + port + " (")) << result;
    EXPECT_TRUE(has(result, "Connection refused")) << result;

    // Apply is turned down with one prompt that names the cause. Nothing is stored and the page
    // stays modified, so the user can correct the address and apply again.
    EXPECT_FALSE(page.OnApply());
    ASSERT_EQ(prompts.asked, (std::vector<int>{63415}));
    EXPECT_TRUE(has(prompts.texts[0], "Connection refused")) << prompts.texts[0];
    EXPECT_EQ(stored(), Stored{});
    EXPECT_TRUE(page.IsModified());
}

TEST_F(PvrChoicePageTest, SwitchingBackToTheSimulatedRecorderKeepsTheVdrAddress) {
    store({"vdr", "vdr.example", "2001"});
    CVELKPropPVRChoice page;
    show(page);
    page.SimButton()->click();
    EXPECT_FALSE(page.HostEdit()->isEnabled());
    // The simulated recorder is asked like a VDR: its channels are listed.
    EXPECT_TRUE(has(testAndWait(page), "The PVR lists 6 TV channel(s): 1 Das Erste"));
    ASSERT_TRUE(page.OnApply());
    // Only the engine changes, from "vdr" to "sim". Host and port stay stored although their
    // fields are disabled, so a later switch back finds the old address.
    EXPECT_EQ(stored(), (Stored{"sim", "vdr.example", "2001"}));
    EXPECT_TRUE(inst.Logged("PropPVR: PVR set to sim."));
}

TEST_F(PvrChoicePageTest, UnchangedOrChangedBackWritesNothing) {
    store({"vdr", "vdr.example", "2001"});
    {
        CVELKPropPVRChoice page;
        show(page);
        // The first page is applied untouched. The second one below is switched to the simulated
        // recorder and back, which shows that what counts is the difference from the stored
        // choice, not whether a button was pressed.
        ASSERT_TRUE(page.OnApply());
    }
    CVELKPropPVRChoice page;
    show(page);
    page.SimButton()->click();
    page.VdrButton()->click();
    // No VDR answers at vdr.example, yet nothing needs to be asked: nothing changed.
    ASSERT_TRUE(page.OnApply());
    EXPECT_TRUE(prompts.asked.empty());
    // The text stops before the engine name, so it would match the log line of either choice, "set
    // to sim." as well as "set to vdr ...".
    EXPECT_FALSE(inst.Logged("PropPVR: PVR set to"));
    EXPECT_EQ(stored(), (Stored{"vdr", "vdr.example", "2001"}));
}

TEST_F(PvrChoicePageTest, RefusesAnAddressThatCannotBeOne) {
    struct Case {
        const char* host;
        const char* port;
        int textId;
        const char* says;
    };
    // The rows sit at the edges of what is accepted. A host of blanks gets the same message as an
    // empty one, not the one for a malformed name. Ports 0 and 65536 lie one step outside 1 to
    // 65535, and a leading dash is refused in the host and in the port.
    const Case cases[] = {
        {"", "6419", 64468, "Enter the host name or address of the VDR."},
        {"   ", "6419", 64468, "Enter the host name or address of the VDR."},
        {"box;reboot", "6419", 63412, "\"box;reboot\" is not a host name or address."},
        {"-oProxyCommand", "6419", 63412, "\"-oProxyCommand\" is not a host name or address."},
        {"localhost", "", 64469, "Enter the VDR's SVDRP port, a number from 1 to 65535"},
        {"localhost", "0", 63413, "\"0\" is not a port number from 1 to 65535."},
        {"localhost", "65536", 63413, "\"65536\" is not a port number from 1 to 65535."},
        {"localhost", "svdrp", 63413, "\"svdrp\" is not a port number from 1 to 65535."},
        {"localhost", "-1", 63413, "\"-1\" is not a port number from 1 to 65535."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("host \"") + c.host + "\" port \"" + c.port + "\"");
        // The prompts are gathered in the fixture across all rows, so they are emptied here;
        // otherwise the check for exactly one prompt would fail from the second row on.
        prompts.asked.clear();
        prompts.texts.clear();
        CVELKPropPVRChoice page;
        show(page);
        chooseVdr(page, c.host, c.port);
        // Refused input never gets as far as asking a recorder, so Testing() is already false when
        // Test() returns and no event loop is needed. Test only fills the label, while OnApply
        // below gives the same message as a prompt, hence one prompt for both calls.
        page.Test();
        EXPECT_FALSE(page.Testing());
        EXPECT_TRUE(has(page.ResultLabel()->text().toStdString(), c.says)) << page.ResultLabel()->text().toStdString();
        EXPECT_FALSE(page.OnApply());
        ASSERT_EQ(prompts.texts.size(), 1u);
        EXPECT_TRUE(has(prompts.texts[0], c.says)) << prompts.texts[0];
        EXPECT_EQ(stored(), Stored{});
    }
    EXPECT_EQ(VelkLoadStringUtf8(64468), "Enter the host name or address of the VDR.");
}

// A host that takes the connection and never greets: the Test waits on its own thread while
// the page goes on painting and handling events, and holds OK, Apply and Cancel meanwhile.
TEST_F(PvrChoicePageTest, ATestThatWaitsLeavesTheWindowWorkingAndHoldsTheSheet) {
    // Non-blocking, so that accept returns -1 at once while no client is there and the wait below
    // can go on handling events between tries. Close-on-exec keeps a child process from inheriting
    // the socket and holding the port open after it is closed here.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, so the system picks a free one; getsockname below reads back
    // which it was.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string port = std::to_string(ntohs(addr.sin_port));

    CVELKPropPVRChoice page;
    show(page);
    chooseVdr(page, "127.0.0.1", port);
    page.TestButton()->click();
    // Checked before any event is handled: the click alone has to put the page into its testing
    // state and change the label.
    EXPECT_TRUE(page.Testing());
    EXPECT_EQ(page.ResultLabel()->text().toStdString(), "Asking the PVR ...");
    int accepted = -1;
    // Keeps the accepted descriptor for closing later. Once it is 0 or more, the Test is known to
    // be connected and waiting for a greeting that never comes.
    ASSERT_TRUE(pumpUntil([&] { return (accepted = ::accept(listener, nullptr, nullptr)) >= 0; }));
    bool timerRan = false;
    // This timer can fire only if the event loop is running, so it proves that the waiting Test
    // does not block the window's thread.
    QTimer::singleShot(10, [&] { timerRan = true; });
    ASSERT_TRUE(pumpUntil([&] { return timerRan; }));
    EXPECT_TRUE(page.Testing());
    EXPECT_TRUE(page.IsBusy());
    EXPECT_FALSE(page.TestButton()->isEnabled());
    // OK and Apply, Cancel, and leaving the page are each refused while the Test runs, so the page
    // is not left with an answer still outstanding.
    EXPECT_FALSE(page.OnApply());
    EXPECT_FALSE(page.OnQueryCancel());
    EXPECT_FALSE(page.OnKillActive());

    // The host goes away (the client's retry finds the port closed): the Test ends at once
    // with what went wrong.
    ::close(listener);
    ::close(accepted);
    // The bound is 5 seconds instead of the usual 30, because the end has to come from the closed
    // connection and not from a long timeout running out.
    ASSERT_TRUE(pumpUntil([&] { return !page.Testing(); }, std::chrono::seconds(5)));
    const std::string result = page.ResultLabel()->text().toStdString();
    EXPECT_TRUE(has(result, "No VDR answers at 127.0.0.1:" + port + " (")) << result;
    EXPECT_TRUE(page.TestButton()->isEnabled());
    EXPECT_FALSE(page.IsBusy());
    EXPECT_EQ(stored(), Stored{});
}

}  // namespace
