// The channel management page against the simulated recorder and the service simulator:
// filling, the one-channel-once rule, personal channels, saving into the channel database,
// the cancel veto through WM_QUERY_UNSAVED, the channel-guide update and a user without
// write access.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/sim/SimState.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "prefs/CVELKPreferences.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/pvr/PvrxWorld.h"
#include "tests/support/FakeNet.h"
#include "tests/support/QtPageTest.h"
#include "tray/pvr/PvrxSettings.h"
#include "tray/pvr/ui/CVELKPropChannel.h"
#include "tray/pvr/ui/CVELKPropPVRControl.h"

namespace {

// A file that does not exist reads as an empty string. Searches in it find nothing, and a
// comparison of before and after also holds when there was no file at either time.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Keeps the order of the list, so comparing the result checks the sorting too.
QStringList items(const QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
    return out;
}

// The table returns null for a cell that was never filled. The null string given back then
// compares equal to "", so tests need not tell an unset cell from an empty one.
QString cell(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Lets a test see whether a save touched the settings at all: the key is absent until a page has
// written it.
bool keyExists(const char* path) {
    QRTRegKey key;
    return key.open(HKEY_LOCAL_MACHINE, path);
}

class ChannelPageTest : public ::testing::Test {
protected:
    // The world is a member and is built before this body runs. The widgets come later, in the
    // tests, when the Qt application exists. English is set here because the tests compare English
    // texts, and an earlier test may have left another language.
    ChannelPageTest() : world(std::time(nullptr)) {
        velktest::QtApp();
        VelkSetLanguage("en");
    }

    void SetUp() override {
        world.AddServiceChannel("1", "ARD", "de", "public");
        world.AddServiceChannel("2", "ZDF", "de", "public");
        world.AddServiceChannel("3", "ORF1", "at", "public");
        // The one Swiss channel is marked "unused", so Switzerland must vanish from the country
        // list when personal channels alone are shown.
        world.AddServiceChannel("4", "SRF info", "ch", "unused");
        world.AddPvrChannel(1, "Das Erste");
        world.AddPvrChannel(2, "ZDF HD");
        world.AddPvrChannel(3, "ORF eins");
        world.Start();
        // Brings the service channels into the local store that the page reads. A channel added
        // after this needs another Sync or an update from the page. If this assertion fails,
        // googletest skips the test body.
        ASSERT_EQ(world.Sync(), 0);
    }

    // Builds the page without a sheet around it, so the reading has to be started by hand. Each
    // call gives a new page that knows just what is stored, which is how tests check what was
    // saved.
    std::unique_ptr<CVELKPropChannel> openPage() {
        auto page = std::make_unique<CVELKPropChannel>(world.state.session);
        page->EnsureRead();
        return page;
    }

    // Chooses the country, then the service channel, for a row, as the user does.
    static void assign(CVELKPropChannel& page, int row, const QString& country, const QString& channel) {
        // The order matters: the row decides what is shown, and the country decides which service
        // channels the second list offers.
        page.SelectRow(row);
        page.ChooseCountry(page.CountryList()->findText(country));
        const int index = page.ServiceChannelList()->findText(channel);
        // Index 0 is the "--" entry and -1 means not found, so a real channel has an index above
        // 0. A failure here leaves this helper but not the calling test, which runs on.
        ASSERT_GT(index, 0) << channel.toStdString() << " not offered";
        page.ChooseServiceChannel(index);
    }

    std::string dbPath() const { return world.inst.dataFolder() + "/seChannelDB.xml"; }

    pvrxtest::World world;
};

TEST_F(ChannelPageTest, ListsEveryPvrChannelOnceWithItsStoredAssignment) {
    world.Assign("2", 2);
    // A second engine channel with number 2: the first one listed wins.
    ASSERT_TRUE(engine::sim::UpdateSimState([](engine::sim::SimState& s) {
        engine::sim::SimChannel c;
        c.id = 200001;
        c.name = "ZDF copy";
        s.channels.push_back(c);
        return true;
    }));
    auto page = openPage();
    QTableWidget* table = page->ChannelTable();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(cell(table, 0, 0), "Das Erste");
    EXPECT_EQ(cell(table, 0, 1), "");
    EXPECT_EQ(cell(table, 1, 0), "ZDF HD");
    EXPECT_EQ(cell(table, 1, 1), "ZDF");
    EXPECT_EQ(cell(table, 2, 0), "ORF eins");
    EXPECT_EQ(page->Items().size(), 3u);
    // Column headings without the colon the texts carry as labels.
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "KERU Zone Channels");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "velk Channels");

    // The first row is selected: its (empty) assignment shows as "--".
    EXPECT_EQ(page->ServiceChannelList()->currentText(), "--");
    // Row 1 shows its country and channel.
    page->SelectRow(1);
    EXPECT_EQ(page->CountryList()->currentText(), "de");
    EXPECT_EQ(page->ServiceChannelList()->currentText(), "--")
        << "a row's own assignment is not offered again";
}

// Names come from the recorder and the channel guide as ISO-8859-1: the page shows their
// accents, and what it saves reads back the same.
TEST_F(ChannelPageTest, AccentedNamesShowAndComeBackAfterSaving) {
    world.AddServiceChannel("7", "BR S\u00fcd", "de", "public");
    world.AddServiceChannel("8", "T\u00e9l\u00e9 Z\u00fcri", "ch", "public");
    world.AddPvrChannel(4, "BR Fernsehen S\u00fcd HD");
    // The sync in SetUp ran before these channels were added, so a second one is needed to bring
    // them into the store.
    ASSERT_EQ(world.Sync(), 0);
    {
        auto page = openPage();
        ASSERT_EQ(page->ChannelTable()->rowCount(), 4);
        EXPECT_EQ(cell(page->ChannelTable(), 3, 0), QString::fromUtf8("BR Fernsehen S\u00fcd HD"));
        page->SelectRow(3);
        // Looks at the Swiss list first, without choosing from it. The call to assign then changes
        // the country to "de" and picks the channel that is saved.
        page->ChooseCountry(page->CountryList()->findText("ch"));
        EXPECT_TRUE(items(page->ServiceChannelList()).contains(QString::fromUtf8("T\u00e9l\u00e9 Z\u00fcri")));
        assign(*page, 3, "de", QString::fromUtf8("BR S\u00fcd"));
        EXPECT_EQ(cell(page->ChannelTable(), 3, 1), QString::fromUtf8("BR S\u00fcd"));
        ASSERT_TRUE(page->OnApply());
    }
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, \xfcd would be read as a single number. The byte FC alone is the Latin-1 form of
    // the letter; UTF-8 would need two bytes.
    EXPECT_NE(fileText(dbPath()).find("BR S\xfc" "d"), std::string::npos) << "stored as Latin-1";
    // The page that saved is gone by now, so this name can only come from the stored files.
    auto page = openPage();
    EXPECT_EQ(cell(page->ChannelTable(), 3, 1), QString::fromUtf8("BR S\u00fcd"));
}

// Each drop-down list has a label that names it (and focuses it on its shortcut); the
// column headings carry no label colon, in no language.
TEST_F(ChannelPageTest, ListsAreLabelledAndHeadingsHaveNoColonInEveryLanguage) {
    struct Case {
        const char* lang;
        const char* country;
        const char* channel;
        const char* localHeading;
        const char* serviceHeading;
    };
    const Case cases[] = {
        {"en", "Country:", "Channel:", "KERU Zone Channels", "velk Channels"},
        {"de", "Land:", "Sender:", "KERU-Zone-Sender", "velk-Sender"},
        {"fr", "Pays :", "Chaîne :", "Chaînes KERU Zone", "Chaînes velk"},
        {"it", "Paese:", "Canale:", "Canali KERU Zone", "Canali velk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // Comes before the page is created, and each language gets a new page, so its texts are
        // built in that language.
        VelkSetLanguage(c.lang);
        auto page = openPage();
        const std::pair<QComboBox*, const char*> lists[] = {{page->CountryList(), c.country},
                                                            {page->ServiceChannelList(), c.channel}};
        for (const auto& [list, text] : lists) {
            QLabel* label = nullptr;
            // The buddy is the widget that gets the focus on the label's shortcut. Searching by it
            // proves the connection and not just that a label with the right text exists.
            for (QLabel* l : page->findChildren<QLabel*>())
                if (l->buddy() == list) label = l;
            // Stops the test before a missing label is dereferenced below.
            ASSERT_NE(label, nullptr) << list->objectName().toStdString();
            EXPECT_EQ(label->text(), QString::fromUtf8(text));
        }
        QTableWidget* table = page->ChannelTable();
        EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QString::fromUtf8(c.localHeading));
        EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QString::fromUtf8(c.serviceHeading));
        // The heading above the lists keeps its colon: it labels them.
        EXPECT_TRUE(page->findChild<QLabel*>("labelServiceChannels")->text().endsWith(QLatin1Char(':')));
    }
    // For suites that run later. When an assertion above ends the test early this line is skipped,
    // but the fixture sets English again for its own tests.
    VelkSetLanguage("en");
}

TEST_F(ChannelPageTest, ServiceChannelIsOfferedForOneLocalChannelOnly) {
    auto page = openPage();
    assign(*page, 0, "de", "ARD");
    EXPECT_EQ(cell(page->ChannelTable(), 0, 1), "ARD");
    EXPECT_TRUE(page->AssignmentsChanged());

    page->SelectRow(1);
    page->ChooseCountry(page->CountryList()->findText("de"));
    // ARD belongs to row 0 now, even though nothing has been saved: the page's own unsaved state
    // decides what is offered.
    EXPECT_EQ(items(page->ServiceChannelList()), (QStringList{"--", "ZDF"}));

    // Freeing ARD again makes it available to the other rows.
    page->SelectRow(0);
    // Index 0 is "--", which removes the assignment. The row then has no country either, so the
    // country list goes back to "--" as well.
    page->ChooseServiceChannel(0);
    EXPECT_EQ(cell(page->ChannelTable(), 0, 1), "");
    EXPECT_EQ(page->CountryList()->currentText(), "--");
    page->SelectRow(1);
    page->ChooseCountry(page->CountryList()->findText("de"));
    EXPECT_EQ(items(page->ServiceChannelList()), (QStringList{"--", "ARD", "ZDF"}));
}

// The box filters the list of countries and is a setting of its own: it makes the page count as
// changed but not the assignments. The call marks the page as changed even with false, the state
// that a page without a stored setting starts in.
TEST_F(ChannelPageTest, CountryListFollowsShowOnlyPersonal) {
    struct Case {
        bool personal;
        QStringList countries;
    };
    const Case cases[] = {
        {false, {"--", "at", "ch", "de"}},
        {true, {"--", "at", "de"}},  // "ch" has only unused channels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.personal);
        auto page = openPage();
        page->SetShowOnlyPersonal(c.personal);
        EXPECT_EQ(items(page->CountryList()), c.countries);
        EXPECT_TRUE(page->Changed());
        EXPECT_FALSE(page->AssignmentsChanged());
    }
}

TEST_F(ChannelPageTest, SavedAssignmentsComeBackInANewPage) {
    {
        auto page = openPage();
        assign(*page, 0, "de", "ARD");
        assign(*page, 2, "at", "ORF1");
        ASSERT_TRUE(page->OnApply());
        // A successful save clears the changed state.
        EXPECT_FALSE(page->Changed());
    }
    const std::string db = fileText(dbPath());
    // The database names service channels by id: 1 is ARD and 3 is ORF1.
    EXPECT_NE(db.find("channelId=\"1\""), std::string::npos) << db;
    EXPECT_NE(db.find("channelId=\"3\""), std::string::npos) << db;
    // Saving writes the settings key too, although the check box was not touched.
    EXPECT_TRUE(keyExists(kVelkPvrxKey));

    auto page = openPage();
    EXPECT_EQ(cell(page->ChannelTable(), 0, 1), "ARD");
    EXPECT_EQ(cell(page->ChannelTable(), 1, 1), "");
    EXPECT_EQ(cell(page->ChannelTable(), 2, 1), "ORF1");

    // Clearing one and saving removes its entry only.
    page->SelectRow(0);
    page->ChooseServiceChannel(0);
    ASSERT_TRUE(page->OnApply());
    // Only ARD was cleared, so id 1 must be gone while id 3, which this page read and did not
    // change, survives the rewriting of the file.
    const std::string after = fileText(dbPath());
    EXPECT_EQ(after.find("channelId=\"1\""), std::string::npos) << after;
    EXPECT_NE(after.find("channelId=\"3\""), std::string::npos) << after;
}

// Assignments that cannot be written stay on the page, and the sheet stays open.
TEST_F(ChannelPageTest, AssignmentsThatCannotBeSavedAreKept) {
    // A directory in the place of the file makes writing fail for any user, root included, which
    // removing permissions would not. mkdir succeeds only if nothing has created the database
    // before.
    ASSERT_EQ(::mkdir(dbPath().c_str(), 0755), 0);  // the database cannot be a file now
    // Has to be in place before OnApply, which raises a message that would otherwise wait for a
    // user.
    velktest::PromptAnswers prompts;
    auto page = openPage();
    assign(*page, 0, "de", "ARD");
    EXPECT_FALSE(page->OnApply());
    EXPECT_EQ(prompts.asked, (std::vector<int>{2065}));
    // Both changed states stay set, so the assignments still count as unsaved after the failure.
    EXPECT_TRUE(page->Changed());
    EXPECT_TRUE(page->AssignmentsChanged());
    EXPECT_EQ(cell(page->ChannelTable(), 0, 1), "ARD");
    EXPECT_TRUE(world.inst.Logged("PropChannel: Saving the channel assignments failed"));
}

TEST_F(ChannelPageTest, CheckBoxAloneWritesTheSettingButNotTheChannelDatabase) {
    // Gives the database some content, so that the comparison below is not between two missing
    // files.
    world.Assign("1", 1);
    const std::string before = fileText(dbPath());
    auto page = openPage();
    page->SetShowOnlyPersonal(true);
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(fileText(dbPath()), before);
    QRTRegKey key;
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey));
    // The 7 is the fallback for a missing value. Getting 1 therefore shows that the value was
    // really written.
    EXPECT_EQ(key.queryDWORD(kPvrxIsVELKCheck, 7), 1u);

    auto again = openPage();
    EXPECT_TRUE(again->ShowOnlyPersonal());
    EXPECT_TRUE(again->PersonalCheck()->isChecked());
}

TEST_F(ChannelPageTest, OkWithoutChangesWritesNothing) {
    world.Assign("1", 1);
    const std::string before = fileText(dbPath());
    auto page = openPage();
    // Moving to another row fills the lists anew, which must not count as a change made by the
    // user.
    page->SelectRow(2);
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(fileText(dbPath()), before);
    // The assignment made through the world wrote the database but not this key, so the key would
    // have to come from the page.
    EXPECT_FALSE(keyExists(kVelkPvrxKey));
}

// Cancel pressed on another tab while the channel page holds unsaved assignments: the sheet
// asks the page (WM_QUERY_UNSAVED), the page asks the user, Cancel keeps the sheet open.
TEST_F(ChannelPageTest, UnsavedAssignmentsVetoCancelFromAnotherTab) {
    struct Case {
        QMessageBox::StandardButton answer;
        bool sheetCloses;
    };
    for (const Case& c : {Case{QMessageBox::Cancel, false}, Case{QMessageBox::Ok, true}}) {
        SCOPED_TRACE(c.sheetCloses);
        velktest::PromptAnswers prompts;
        prompts.answers = {c.answer};
        // The sheet holds plain pointers to both pages. They are declared before it and so outlive
        // it, also when an assertion leaves the loop early.
        CVELKPropChannel channelPage(world.state.session);
        CVELKPropPVRControl controlPage;
        std::unique_ptr<CVELKPreferences> sheet(GetVELKPreferences("velkforPC Preferences"));
        sheet->SetExtensionLibEnabled({&channelPage, &controlPage});
        // The two pages handed over follow the sheet's own four, which puts the channel page at
        // index 4.
        ASSERT_EQ(sheet->PageCount(), 6);
        sheet->SetActivePage(4);
        ASSERT_EQ(sheet->ActivePage(), &channelPage);
        assign(channelPage, 1, "de", "ZDF");
        // Leaves the channel page, so the Cancel below starts on a page that has nothing unsaved
        // itself.
        sheet->SetActivePage(0);
        ASSERT_EQ(sheet->ActiveIndex(), 0);

        sheet->PressCancel();
        // One question in all, although both added pages belong to the sheet: the control page has
        // no reason to ask.
        ASSERT_EQ(prompts.asked, (std::vector<int>{152}));
        EXPECT_EQ(prompts.texts[0], "Leave without saving?\nChannel assignements will be lost!");
        // Compares two truth values, so the same line checks that the sheet closes after OK and
        // stays open after Cancel.
        EXPECT_EQ(sheet->Dialog()->result() == IDCANCEL, c.sheetCloses);
        sheet.reset();
    }
    // Nothing was saved either way.
    EXPECT_EQ(fileText(dbPath()).find("channelId=\"2\""), std::string::npos);
}

TEST_F(ChannelPageTest, QueryUnsavedAnswersZeroWithoutChangesAndAsksOnTheActivePage) {
    velktest::PromptAnswers prompts;
    auto page = openPage();
    // Zero means that the page does not object to closing. Without changes it must answer so
    // without asking the user.
    EXPECT_EQ(page->OnAppMessage(WM_QUERY_UNSAVED, 0, 0), 0);
    EXPECT_TRUE(prompts.asked.empty());

    // Cancel on the page itself with changes: the same question.
    assign(*page, 0, "de", "ARD");
    prompts.answers = {QMessageBox::Cancel};
    EXPECT_FALSE(page->OnQueryCancel());
    // The refused Cancel left the assignment unsaved, so the page asks a second time. This time OK
    // lets it go.
    prompts.answers = {QMessageBox::Ok};
    EXPECT_TRUE(page->OnQueryCancel());
    EXPECT_EQ(prompts.asked, (std::vector<int>{152, 152}));
}

TEST_F(ChannelPageTest, UpdateFetchesTheGuideAndKeepsUnsavedAssignments) {
    auto page = openPage();
    assign(*page, 0, "de", "ARD");
    world.AddServiceChannel("5", "3sat", "de", "public");
    // No Sync follows here: the new channel is known to the service alone, and the page's own
    // update has to fetch it.
    world.service.bumpChannelSerial(world.login);

    ASSERT_EQ(page->UpdateFromService(), 0);
    EXPECT_EQ(cell(page->ChannelTable(), 0, 1), "ARD");
    page->SelectRow(1);
    page->ChooseCountry(page->CountryList()->findText("de"));
    // 3sat has arrived, and ARD is missing because row 0 still holds it. The unsaved assignment
    // therefore survives in what the page offers and not just in the table.
    EXPECT_EQ(items(page->ServiceChannelList()), (QStringList{"--", "3sat", "ZDF"}));
    EXPECT_TRUE(page->UpdateButton()->isEnabled());
}

TEST_F(ChannelPageTest, FailedUpdateLeavesTheListsAsTheyWere) {
    auto page = openPage();
    const QStringList countries = items(page->CountryList());
    velksim::Faults faults;
    // The service answers with a server error, so the update fails although the connection works.
    faults.httpStatus = 500;
    world.service.setFaults(faults);
    world.inst.TakeLog();

    EXPECT_NE(page->UpdateFromService(), 0);
    EXPECT_EQ(items(page->CountryList()), countries);
    EXPECT_EQ(page->ChannelTable()->rowCount(), 3);
    EXPECT_TRUE(world.inst.Logged("ERROR:GuidexXml: Sync failed!") || world.inst.Logged("GuidexXml: Sync failed!"));
    // The button must come back after a failure too, or the user could not try again.
    EXPECT_TRUE(page->UpdateButton()->isEnabled());
}

// Without a connection the page dials one; a failed update still hangs up and gives the
// page back to the user.
TEST_F(ChannelPageTest, FailedUpdateOverADialUpHangsUpAndEnablesThePageAgain) {
    auto page = openPage();
    const std::string dialled = world.inst.root().file("dialled");
    const std::string hungUp = world.inst.root().file("hungup");
    QRTRegKey install;
    ASSERT_TRUE(install.open(HKEY_LOCAL_MACHINE, kVelkInstallKey, true));
    // touch creates a marker file, so the file's existence later proves that the command ran. It
    // makes no connection, which is why the update still fails after dialling. The page was open
    // before these values were set, so the update has to read them itself.
    install.setValue("dialCommand", "/usr/bin/touch " + dialled);
    install.setValue("hangupCommand", "/usr/bin/touch " + hungUp);
    install.close();
    // In force until the test ends. It comes after the page has been opened, so the connection is
    // missing for the update and not for the first filling.
    velktest::ScopedNetTable offline(velktest::ScopedNetTable::Offline());

    EXPECT_NE(page->UpdateFromService(), 0);
    EXPECT_EQ(std::ifstream(dialled).good(), true);
    EXPECT_EQ(std::ifstream(hungUp).good(), true);
    EXPECT_FALSE(page->IsBusy());
    // Every control that the page may disable while busy is checked by itself, so one that is
    // forgotten shows up by name.
    for (QWidget* control : std::initializer_list<QWidget*>{page->UpdateButton(), page->PersonalCheck(),
                                                            page->CountryList(), page->ServiceChannelList(),
                                                            page->ChannelTable()})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(world.inst.Logged("GuidexXml: Sync failed!"));
    // With nothing changed, the page again answers the sheet's question at once, so the failed
    // update does not block closing.
    EXPECT_EQ(page->OnAppMessage(WM_QUERY_UNSAVED, 0, 0), 0);
}

TEST_F(ChannelPageTest, MissingChannelStoreLeavesOnlyTheEmptyChoice) {
    // The sync in SetUp wrote this file, and a result of 0 confirms that it was there to be
    // removed. Without it no service channel is known, so both lists fall back to "--".
    ASSERT_EQ(std::remove((world.inst.dataFolder() + "/channels.xml").c_str()), 0);
    auto page = openPage();
    EXPECT_EQ(items(page->CountryList()), (QStringList{"--"}));
    EXPECT_EQ(items(page->ServiceChannelList()), (QStringList{"--"}));
}

TEST_F(ChannelPageTest, MissingSettingsKeyIsLoggedAndTheBoxStaysClear) {
    world.inst.TakeLog();
    // Nothing in SetUp creates the settings key, so the page meets a plain new installation. The
    // missing key is logged and does not stop the page from opening.
    auto page = openPage();
    EXPECT_FALSE(page->PersonalCheck()->isChecked());
    EXPECT_TRUE(world.inst.Logged("PropChannel: Reading failed no key found!"));
}

// A user who may not write the machine hive sees every input of both PVR pages disabled.
TEST_F(ChannelPageTest, EveryInputDisabledWithoutWriteAccess) {
    // The simulated restriction lasts just while both pages read their data, since that is when
    // they decide about their inputs. It ends before the checks, and the inputs have to stay
    // disabled nevertheless.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    auto channelPage = openPage();
    CVELKPropPVRControl controlPage;
    controlPage.EnsureRead();
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);

    const std::pair<QWidget*, const char*> pages[] = {
        {channelPage.get(), "tableChannels"}, {channelPage.get(), "comboCountry"},
        {channelPage.get(), "comboServiceChannel"}, {channelPage.get(), "checkPersonal"},
        {channelPage.get(), "buttonUpdateChannels"}, {&controlPage, "comboPriority"},
        {&controlPage, "comboPreRoll"}, {&controlPage, "comboPostRoll"}, {&controlPage, "comboQuality"},
    };
    for (const auto& [page, name] : pages) {
        QWidget* control = page->findChild<QWidget*>(QLatin1String(name));
        // A control that was renamed or removed fails here by name, where a null pointer would
        // otherwise be used in the next check.
        ASSERT_NE(control, nullptr) << name;
        EXPECT_FALSE(control->isEnabled()) << name;
    }
}

}  // namespace
