// The channel question as the user meets it, offscreen: the PVR channel whose name is most
// alike comes preselected, the dialog names the programme that raised it, and a whole run
// shows one dialog per service channel, a Cancel holding for the rest of the run.
#include "prefs/CVELKPreferences.h"  // first: it defines the dialog results

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/Strings.h"
#include "pvrapi/Vorlex.h"
#include "tests/pvr/PvrxWorld.h"
#include "tests/support/QtPageTest.h"
#include "tray/pvr/PvrxChannelDB.h"
#include "tray/pvr/ui/ChannelDialog.h"

using namespace pvrxtest;

namespace {

// The day after the clock time that the fixture gives its World, so the jobs built with it lie in
// the future.
time_t At(int hour, int minute) { return Local(2026, 3, 11, hour, minute); }

// Calls `answer` for every channel dialog that comes up, from inside its modal loop, until
// the object goes.
class DialogWatcher {
public:
    // The test thread is blocked inside the modal dialog, whose own event loop still delivers
    // timer events. That is how the answer gets in. The watcher has to exist before the dialog
    // starts, and the answer must close the dialog, or the blocked call would not return.
    explicit DialogWatcher(std::function<void(CVELKChannelAssignDlg&)> answer) : answer_(std::move(answer)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            // The cast gives null when there is no modal widget or when it is of another class, so
            // the poll just waits for the next tick.
            auto* dialog = dynamic_cast<CVELKChannelAssignDlg*>(QApplication::activeModalWidget());
            // Dialogs may follow each other at one address: each is marked once answered.
            if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool()) return;
            // Marked before the answer runs: should the answer start an event loop of its own, a
            // further tick would not answer the same dialog again.
            dialog->setProperty("answered", true);
            answer_(*dialog);
        });
        poll_.start(5);
    }

private:
    std::function<void(CVELKChannelAssignDlg&)> answer_;
    // Declared after answer_ and so destroyed before it. No tick can reach a callback that is
    // already gone.
    QTimer poll_;
};

class ChannelQuestionTest : public ::testing::Test {
protected:
    // Runs once before the tests of a suite. The hours expected in the dialog texts are local
    // times, so the zone must not depend on the machine.
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
    void SetUp() override {
        // Qt needs its application object before the first widget is created.
        velktest::QtApp();
        w.AddServiceChannel("1", "Das Erste");
        w.AddServiceChannel("2", "ZDF");
        // There is no PVR channel of a similar name for this one, while the first two each have an
        // "HD" counterpart. Tests add what else they need and then call Start themselves.
        w.AddServiceChannel("3", "ARD alpha", "de", "education");
        w.AddPvrChannel(1, "Das Erste HD");
        w.AddPvrChannel(2, "ZDF HD");
        w.AddPvrChannel(3, "KiKA");
        w.AddPvrChannel(4, "arte HD");
    }
    // Asks the channel database which PVR channel belongs to a service id. A failed lookup gives
    // an empty name, which lets a test compare "not assigned" like any other result.
    std::string assignedName(const char* id) {
        VELKChannel service;
        std::memset(&service, 0, sizeof service);
        // At most size - 1 bytes are copied into a zeroed record, so the last byte stays zero and
        // ends the string even if the id is too long.
        std::strncpy(service.id, id, sizeof service.id - 1);
        VorlexChannel out;
        std::memset(&out, 0, sizeof out);
        out.version = VORLEX_VERSION_CHANNEL;
        if (PvrxChannelDbFindLocalChannel(w.state.session, out, service) != 0) return "";
        return out.name;
    }

    World w{Local(2026, 3, 10, 12, 0)};
    std::atomic<bool> dialogOpen{false};
};

struct PreselectCase {
    const char* service;
    const char* preselected;  // empty: nothing alike enough
};
// googletest finds this by its name and prints the service name for a parameter. Without it the
// raw bytes of the struct would be shown.
void PrintTo(const PreselectCase& c, std::ostream* os) { *os << c.service; }

class Preselection : public ChannelQuestionTest, public ::testing::WithParamInterface<PreselectCase> {};

TEST_P(Preselection, OffersTheMostAlikeChannelWhenAlikeEnough) {
    const PreselectCase& c = GetParam();
    w.Start();
    VELKChannel service;
    std::memset(&service, 0, sizeof service);
    std::strncpy(service.sname, c.service, sizeof service.sname - 1);
    // The fixture uses the ids 1 to 3, so 9 has no assignment yet and whatever is found for it
    // afterwards comes from this dialog.
    std::strncpy(service.id, "9", sizeof service.id - 1);
    std::strncpy(service.country, "de", sizeof service.country - 1);
    std::strncpy(service.category, "public", sizeof service.category - 1);

    CVELKChannelAssignDlg dialog(nullptr, w.state.session, &dialogOpen);
    dialog.SetServiceChannel(service);
    QString current;
    bool okEnabled = false;
    DialogWatcher watcher([&](CVELKChannelAssignDlg& d) {
        // Both values are noted before a button is pressed, as they describe the dialog in its
        // untouched state.
        current = d.findChild<QComboBox*>("channelList1022")->currentText();
        auto* ok = d.findChild<QPushButton*>("ok");
        okEnabled = ok->isEnabled();
        // A click on a disabled button does nothing and the modal loop would go on, so the case
        // without a suggestion leaves through reject.
        if (okEnabled)
            ok->click();
        else
            d.reject();
    });
    const int result = dialog.DoModal();
    EXPECT_EQ(current.toStdString(), c.preselected);
    EXPECT_EQ(okEnabled, *c.preselected != '\0');
    EXPECT_EQ(result, *c.preselected ? IDOK : IDCANCEL);
    // Covers both outcomes. For "Arte" OK stores "arte HD"; for "3sat" the dialog was cancelled,
    // the lookup fails and gives "", which equals the empty expectation.
    EXPECT_EQ(assignedName("9"), c.preselected) << "OK assigns the preselected channel";
}

// "Arte" and "arte HD" also differ in case, so the comparison must not depend on it. "3sat" and
// "Phoenix" resemble none of the four PVR channels.
INSTANTIATE_TEST_SUITE_P(Names, Preselection,
                         ::testing::Values(PreselectCase{"Das Erste", "Das Erste HD"},
                                           PreselectCase{"ZDF", "ZDF HD"}, PreselectCase{"Arte", "arte HD"},
                                           PreselectCase{"3sat", ""}, PreselectCase{"Phoenix", ""}),
                         [](const auto& info) {
                             // googletest allows letters, digits and underscores in the name of a
                             // test, so "Das Erste" becomes "Das_Erste".
                             std::string n = info.param.service;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

// Four jobs alternate between two service channels. Jobs 11 and 12 raise a dialog each; 13 and 14
// meet the earlier Cancel and raise none, yet they still count as unassigned. ZDF is asked about
// although "ZDF HD" exists: a similar name is a suggestion and is not assigned without the user.
TEST_F(ChannelQuestionTest, OneDialogPerChannelNamingTheProgrammeCancelHoldsForTheRun) {
    w.AddJob("11", "3", At(20, 15), At(21, 0), "alpha-Centauri");
    w.AddJob("12", "2", At(21, 0), At(22, 0), "heute-journal");
    w.AddJob("13", "3", At(22, 0), At(23, 0), "Planet Schule");
    w.AddJob("14", "2", At(23, 0), At(23, 30), "Lanz");
    w.Start();
    // The context keeps a plain pointer to this local object, so it has to live until the run is
    // over.
    VelkGuiChannelAssigner assigner(&w.state.channelDialogOpen);
    w.context.channelAssigner = &assigner;

    std::vector<std::string> shown;  // service channel and programme of every dialog
    DialogWatcher watcher([&](CVELKChannelAssignDlg& d) {
        shown.push_back(d.findChild<QLabel*>("serviceChannel1023")->text().toStdString() + " | " +
                        d.findChild<QLabel*>("job")->text().toStdString());
        d.findChild<QPushButton*>("cancel")->click();
    });
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"ARD alpha | For the recording of alpha-Centauri on 03/11/2026 at 8:15 PM",
                                               "ZDF | For the recording of heute-journal on 03/11/2026 at 9:00 PM"}));
    // One log entry per job, not per dialog. The text is compared as the program spells it.
    EXPECT_EQ(w.inst.CountLogged("was not asigned to a KERU Zone Channel!"), 4);
    EXPECT_EQ(w.context.summary.unassigned, 4);
    EXPECT_FALSE(w.state.channelDialogOpen);
}

struct QuestionTextCase {
    const char* lang;
    const char* first;   // the question for "L\xf6wenzahn" at 20:15
    const char* second;  // for "Tatort: Z\xfcrich" at 21:45
};
void PrintTo(const QuestionTextCase& c, std::ostream* os) { *os << c.lang; }

class QuestionText : public ChannelQuestionTest, public ::testing::WithParamInterface<QuestionTextCase> {
protected:
    // The language applies to the whole process. TearDown also runs after a failed assertion, so
    // later tests get English back in either case.
    void TearDown() override { VelkSetLanguage("en"); }
};

// Titles and channel names arrive from the service as ISO-8859-1 and stay so in the stores;
// the dialog shows them, and the programme's date and time, as the user's language writes them.
TEST_P(QuestionText, NamesTheProgrammeWithItsAccentsAndTheLanguagesDateAndTime) {
    const QuestionTextCase& c = GetParam();
    w.AddServiceChannel("7", "BR S\u00fcd");
    w.AddServiceChannel("8", "T\u00e9l\u00e9 Z\u00fcri");
    w.AddPvrChannel(7, "BR Fernsehen S\u00fcd HD");
    w.AddJob("21", "7", At(20, 15), At(20, 45), "L\u00f6wenzahn");
    w.AddJob("22", "8", At(21, 45), At(23, 15), "Tatort: Z\u00fcrich");
    w.Start();
    // Has to be set before the run, because the dialogs raised in it take their wording and their
    // date format from it.
    VelkSetLanguage(c.lang);
    VelkGuiChannelAssigner assigner(&w.state.channelDialogOpen);
    w.context.channelAssigner = &assigner;

    std::vector<std::string> shown;
    bool listed = false;
    DialogWatcher watcher([&](CVELKChannelAssignDlg& d) {
        shown.push_back(d.findChild<QLabel*>("serviceChannel1023")->text().toStdString() + " | " +
                        d.findChild<QLabel*>("job")->text().toStdString());
        // Once found, the entry counts for the rest of the run, whichever dialog showed it.
        // findText gives -1 for a text that is not in the list.
        listed = listed || d.findChild<QComboBox*>("channelList1022")->findText(QString::fromUtf8("BR Fernsehen S\u00fcd HD")) >= 0;
        d.findChild<QPushButton*>("cancel")->click();
    });
    ASSERT_EQ(w.SyncAndProcess(), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{std::string("BR S\u00fcd | ") + c.first,
                                               std::string("T\u00e9l\u00e9 Z\u00fcri | ") + c.second}));
    EXPECT_TRUE(listed) << "the PVR's channel with its accent is offered";
}

// The date 11 March 2026 shows a wrong order of day and month: English writes 03/11/2026, German
// 11.03.2026, French and Italian 11/03/2026. The evening hours tell 8:15 PM from 20:15.
INSTANTIATE_TEST_SUITE_P(
    Languages, QuestionText,
    ::testing::Values(
        QuestionTextCase{"en", "For the recording of L\u00f6wenzahn on 03/11/2026 at 8:15 PM",
                         "For the recording of Tatort: Z\u00fcrich on 03/11/2026 at 9:45 PM"},
        QuestionTextCase{"de", "F\u00fcr die Aufnahme von L\u00f6wenzahn am 11.03.2026 um 20:15",
                         "F\u00fcr die Aufnahme von Tatort: Z\u00fcrich am 11.03.2026 um 21:45"},
        QuestionTextCase{"fr", "Pour l'enregistrement de L\u00f6wenzahn le 11/03/2026 \u00e0 20:15",
                         "Pour l'enregistrement de Tatort: Z\u00fcrich le 11/03/2026 \u00e0 21:45"},
        QuestionTextCase{"it", "Per la registrazione di L\u00f6wenzahn del 11/03/2026 alle 20:15",
                         "Per la registrazione di Tatort: Z\u00fcrich del 11/03/2026 alle 21:45"}),
    [](const auto& info) { return std::string(info.param.lang); });

}  // namespace
