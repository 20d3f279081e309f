// Finding the helper's "Timer Recording" window and pressing its OK button, on a desktop of
// our own: Xvfb, a private session bus (the accessibility bus is started from it on demand)
// and a Qt dialog in this process.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include <unistd.h>

#include "platform/Process.h"
#include "platform/X11Windows.h"
#include "sync/TvpiExport.h"
#include "tests/support/TempRoot.h"

namespace {

// The name is pasted into a shell command, so pass plain program names only. Both a successful
// exit and some printed output are required.
bool onPath(const char* program) {
    std::string out;
    return velk::RunProcess({"/bin/sh", "-c", std::string("command -v ") + program},
                            std::chrono::seconds(5), nullptr, &out) &&
           !out.empty();
}

// The first line a capturing child prints, waited for with a bound.
std::string firstLine(velk::ChildProcess& child) {
    // Stays empty when the child ends, or the wait runs out, before a whole line has arrived.
    // Callers take an empty result as a failed start.
    std::string line;
    velktest::waitFor([&] {
        child.Wait(std::chrono::milliseconds(20));
        auto nl = child.Output().find('\n');
        if (nl == std::string::npos) return !child.IsRunning();
        line = child.Output().substr(0, nl);
        return true;
    });
    return line;
}

// One desktop shared by the whole suite. The servers come first, then the environment, then
// QApplication, which reads that environment when it is built. ready_ is set last, so each early
// return in the set-up makes SetUp skip the tests instead of failing them.
class TvpiDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!onPath("Xvfb") || !onPath("dbus-daemon")) return;
        xvfb_ = new velk::ChildProcess;
        // With -displayfd 1 Xvfb picks a free display itself and prints its number on standard
        // output once it is ready. A printed 5 becomes DISPLAY ":5".
        if (!xvfb_->StartCapturing({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                    "800x600x24"}))
            return;
        std::string number = firstLine(*xvfb_);
        bus_ = new velk::ChildProcess;
        // The bus stays in the foreground so that the process killed at the end is the bus itself,
        // and it prints its address on standard output for firstLine.
        if (number.empty() ||
            !bus_->StartCapturing({"dbus-daemon", "--session", "--nofork", "--print-address=1"}))
            return;
        std::string address = firstLine(*bus_);
        if (address.empty()) return;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Static because QApplication keeps referring to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "tvpi_desktop_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        ready_ = true;
    }
    static void TearDownTestSuite() {
        // The application goes first, while the X server and the bus it is connected to are still
        // running.
        delete app_;
        app_ = nullptr;
        for (velk::ChildProcess* p : {bus_, xvfb_}) {
            // Either pointer may be null when the set-up returned early.
            if (p && p->IsRunning()) {
                p->Kill();
                p->Wait(std::chrono::seconds(5));
            }
            delete p;
        }
        bus_ = xvfb_ = nullptr;
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "no Xvfb or dbus-daemon here";
    }

    // A dialog like the helper's: a title and an OK button that accepts it.
    std::unique_ptr<QDialog> helperWindow(const QString& title) {
        auto dialog = std::make_unique<QDialog>();
        dialog->setWindowTitle(title);
        auto* layout = new QVBoxLayout(dialog.get());
        auto* ok = new QPushButton("OK", dialog.get());
        // Cancel sits before OK and is connected to nothing, so pressing merely the first button
        // would not accept the dialog.
        layout->addWidget(new QPushButton("Cancel", dialog.get()));
        layout->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, dialog.get(), &QDialog::accept);
        dialog->show();
        return dialog;
    }

    // The dialogs belong to this thread, so they are drawn and answer requests only while events
    // are processed here. Returns false when the bound passes first.
    static bool pump(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        return velktest::waitFor(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return done();
            },
            bound);
    }

    static inline velk::ChildProcess* xvfb_ = nullptr;
    static inline velk::ChildProcess* bus_ = nullptr;
    static inline QApplication* app_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(TvpiDesktop, TopLevelWindowIsFoundByItsTitleOnly) {
    auto helper = helperWindow("Timer Recording");
    // The wanted title is a prefix of this one, and "Timer" below is a prefix of the wanted one;
    // together they rule out partial matches in both directions.
    auto other = helperWindow("Timer Recording (old)");
    velk::X11Desktop desktop;
    ASSERT_TRUE(desktop.Open());
    std::vector<unsigned long> found;
    // Showing a window takes a while to reach the X server, so the search is repeated until it
    // finds something.
    ASSERT_TRUE(pump([&] { return !(found = desktop.FindTopLevelWindows("Timer Recording")).empty(); },
                     std::chrono::seconds(10)));
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(desktop.NetWmName(found[0]), "Timer Recording");
    EXPECT_EQ(desktop.WindowPid(found[0]), static_cast<uint32_t>(::getpid()));
    EXPECT_TRUE(desktop.FindTopLevelWindows("Timer").empty());
}

TEST_F(TvpiDesktop, OkOfTheHelperWindowIsPressedThroughAccessibility) {
    if (::access("/usr/share/dbus-1/services/org.a11y.Bus.service", F_OK) != 0)
        GTEST_SKIP() << "no accessibility bus service installed";
    // Has an OK button of its own, so pressing OK in the wrong window would show up in
    // decoyAccepted.
    auto decoy = helperWindow("Other Window");
    auto helper = helperWindow("Timer Recording");
    bool decoyAccepted = false;
    QObject::connect(decoy.get(), &QDialog::accepted, [&] { decoyAccepted = true; });
    // The accessibility bridge registers in the background; each try is a whole run.
    std::atomic<bool> running{false};
    std::atomic<bool> anyTrue{false};
    std::unique_ptr<std::thread> worker;
    int runs = 0;
    // Runs on a second thread because this one has to keep answering for its own dialogs
    // meanwhile. The flag is set before the thread starts, or the loop below could take the new
    // run for a finished one.
    auto startRun = [&] {
        ++runs;
        running = true;
        worker = std::make_unique<std::thread>([&] {
            if (AutomateTVPIHelperProgram()) anyTrue = true;
            running = false;
        });
    };
    startRun();
    bool pressed = pump(
        [&] {
            // Success is read from the dialog itself, since the function's return value does not
            // tell.
            if (helper->result() == QDialog::Accepted) return true;
            if (!running) {
                // The old thread must be joined before it is replaced: assigning over a joinable
                // std::thread ends the program.
                worker->join();
                startRun();
            }
            return false;
        },
        std::chrono::seconds(30));
    // The last run may still be waiting for answers from this thread, so events are pumped until
    // it ends; joining at once could stall both.
    pump([&] { return !running.load(); }, std::chrono::seconds(10));
    worker->join();
    RecordProperty("runs", runs);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(decoyAccepted);
    EXPECT_FALSE(anyTrue);  // always false, as callers expect
}

TEST_F(TvpiDesktop, WithoutTheHelperWindowGivesUp) {
    auto other = helperWindow("Something Else");
    std::atomic<bool> running{true};
    // Starts as true so that the final check proves the function returned false. It is a plain
    // bool because it is read only after the join.
    bool result = true;
    std::thread worker([&] {
        result = AutomateTVPIHelperProgram();
        running = false;
    });
    EXPECT_TRUE(pump([&] { return !running.load(); }, std::chrono::seconds(30)));
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_NE(other->result(), QDialog::Accepted);
}

}  // namespace
