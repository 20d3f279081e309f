// The schedule page against a temporary installation: what it reads, what it writes (the
// settings it shows again and the hour masks the scheduler uses), its list rules and its
// question when automatic sync is off.
#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

#include "prefs/CVELKPropSchedule.h"
#include "tests/prefs/PrefsTestEnv.h"

namespace {

using prefstest::Installation;

// Drives the schedule page through its own controls and compares the registry values it leaves
// behind. A typical test stores starting values under the schedule key, opens a page on them,
// works its lists and check boxes by object name, applies, then reads the key again or opens a
// second page. Starting values must be stored before the page is opened, because the page takes
// them over when it reads. The fixture owns the installation and records the questions asked and
// the messages sent, so a test can also assert that nothing was asked or posted.
const std::string kSchedule = kVelkScheduleKey;
// Day details exist twice, under Custom and under Default. Saving the default type must leave the
// Custom set alone, so that the user's own days survive it.
const std::string kCustom = kSchedule + "\\Custom";
const std::string kDefault = kSchedule + "\\Default";
// Value names of the hour masks, Monday first. The position is also the bit number in weekDays:
// Monday is 1, Wednesday 4, Saturday 32 and Sunday 64.
const char* const kDays[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

class SchedulePage : public ::testing::Test {
protected:
    // The installation is a fixture member, so it is built before SetUp runs. A fatal failure here
    // makes the framework skip the test body.
    void SetUp() override { ASSERT_TRUE(inst.started); }

    // Takes the page through the calls it needs before it can be used: first the read, which fills
    // the controls from the registry, then the activation. The caller owns the page, so it is gone
    // before the fixture's members are.
    std::unique_ptr<CVELKPropSchedule> Open()
    {
        auto page = std::make_unique<CVELKPropSchedule>();
        page->EnsureRead();
        page->OnSetActive();
        return page;
    }
    // The failed lookup is reported by name before the caller gets the null pointer. An ASSERT is
    // not possible here, because it needs a function that returns void.
    template <class T> static T* Child(QWidget* page, const char* name)
    {
        T* w = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // As the user picks an item.
    static void Choose(QWidget* page, const char* name, int index)
    {
        QComboBox* combo = Child<QComboBox>(page, name);
        // Setting the index from code does not emit activated, which Qt reserves for a choice by
        // the user. It is therefore emitted by hand, after the index is set, so that the page's
        // handler sees the new item.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    static void SetCheck(QWidget* page, const char* name, bool on)
    {
        // A click toggles the box, so it is sent only when the state differs. Qt ignores a click
        // on a disabled box, so the day boxes need the custom type to be chosen first.
        QCheckBox* box = Child<QCheckBox>(page, name);
        if (box->isChecked() != on)
            box->click();
    }
    static void SetDword(const std::string& key, const char* name, uint32_t value)
    {
        velktest::SetMachineDword(key.c_str(), name, value);
    }

    Installation inst;
    prefstest::Prompts prompts;
    prefstest::MessageLog messages;
};

TEST_F(SchedulePage, DefaultScheduleWritesHourlySixToTwentyTwoForEveryDay)
{
    auto page = Open();
    EXPECT_EQ(page->SelectedType(), CVELKPropSchedule::DefaultSchedule);
    // A new installation has automatic sync off, and applying in that state would raise the
    // question. Turning it on first keeps the list of prompts empty.
    SetCheck(page.get(), "checkAutoSync", true);
    EXPECT_TRUE(page->OnApply());

    EXPECT_EQ(Installation::Dword(kSchedule, "isAutoSync"), 1u);
    EXPECT_EQ(Installation::Dword(kSchedule, "isCustomSchedule"), 0u);
    EXPECT_EQ(Installation::Dword(kSchedule, "is5MinSync"), 0u);
    EXPECT_EQ(Installation::Dword(kSchedule, "isAutoDial"), 0u);
    // 127 is the sum of the seven day bits, 1 + 2 + 4 + 8 + 16 + 32 + 64.
    EXPECT_EQ(Installation::Dword(kDefault, "weekDays"), 127u);
    // Bit n of a mask stands for the run at hour n. Bits 6 to 22 with both ends included are 17
    // bits: 0x800000 - 0x40 = 0x7FFFC0.
    for (const char* day : kDays)
        EXPECT_EQ(Installation::Dword(kDefault, day), 0x7FFFC0u) << day;
    for (const char* name : {"startD", "startW"}) EXPECT_EQ(Installation::Dword(kDefault, name), 6u);
    for (const char* name : {"endD", "endW"}) EXPECT_EQ(Installation::Dword(kDefault, name), 22u);
    for (const char* name : {"intervalD", "intervalW"}) EXPECT_EQ(Installation::Dword(kDefault, name), 0u);
    // This number is what the tests expect when a value was not written, so it shows that the
    // default type left the custom key alone.
    EXPECT_EQ(Installation::Dword(kCustom, "weekDays"), 0xDEADBEEFu) << "custom key written";
    EXPECT_EQ(messages.count(WM_RESTART_SCHEDULER), 1);
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(SchedulePage, CustomScheduleRoundTrip)
{
    SetDword(kSchedule, "isAutoSync", 1);
    {
        auto page = Open();
        Choose(page.get(), "comboType", 1);
        ASSERT_EQ(page->SelectedType(), CVELKPropSchedule::CustomSchedule);
        // Monday and Wednesday every 2 hours from 8:00 to 20:00; Saturday hourly 10:00-12:00.
        for (const char* day : {"checkTue", "checkThu", "checkFri", "checkSun"})
            SetCheck(page.get(), day, false);
        for (const char* day : {"checkMon", "checkWed", "checkSat"})
            SetCheck(page.get(), day, true);
        // The interval is chosen last because the page limits it to the span between start and
        // end. From 8 to 20 there are 12 hours, so every 2 hours fits.
        Choose(page.get(), "comboStartD", 8);
        Choose(page.get(), "comboEndD", 20);
        Choose(page.get(), "comboIntervalD", 1);
        Choose(page.get(), "comboStartW", 10);
        Choose(page.get(), "comboEndW", 12);
        Choose(page.get(), "comboIntervalW", 0);
        // The page is destroyed at the end of this block, so the second page can know the settings
        // only from the registry.
        EXPECT_TRUE(page->OnApply());
    }
    const uint32_t workdays = 0x155500u;  // 8, 10, ... 20
    // Start and end hour both count, so 10:00 to 12:00 gives three runs, and the mask is 0x1C00.
    const uint32_t saturday = (1u << 10) | (1u << 11) | (1u << 12);
    // A day that is not checked gets a mask of 0, even though its group has hours chosen for other
    // days.
    const uint32_t expect[7] = {workdays, 0, workdays, 0, 0, saturday, 0};
    EXPECT_EQ(Installation::Dword(kSchedule, "isCustomSchedule"), 1u);
    EXPECT_EQ(Installation::Dword(kCustom, "weekDays"), 1u | 4u | 32u);
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(Installation::Dword(kCustom, kDays[d]), expect[d]) << kDays[d];
    struct Index { const char* name; uint32_t value; };
    // These values are list positions and not hours: intervalD 1 is the second item, every 2
    // hours. For the hour lists both are the same, as item 0 is midnight.
    for (const Index& i : {Index{"startD", 8}, Index{"endD", 20}, Index{"intervalD", 1},
                           Index{"startW", 10}, Index{"endW", 12}, Index{"intervalW", 0}})
        EXPECT_EQ(Installation::Dword(kCustom, i.name), i.value) << i.name;

    // Read back as the user left it.
    auto again = Open();
    EXPECT_EQ(again->SelectedType(), CVELKPropSchedule::CustomSchedule);
    EXPECT_TRUE(Child<QCheckBox>(again.get(), "checkMon")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(again.get(), "checkTue")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(again.get(), "checkSat")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(again.get(), "checkSun")->isChecked());
    EXPECT_EQ(Child<QComboBox>(again.get(), "comboStartD")->currentIndex(), 8);
    EXPECT_EQ(Child<QComboBox>(again.get(), "comboIntervalD")->currentIndex(), 1);
    EXPECT_EQ(Child<QComboBox>(again.get(), "comboEndW")->currentIndex(), 12);
    EXPECT_TRUE(Child<QComboBox>(again.get(), "comboStartD")->isEnabled());
}

TEST_F(SchedulePage, ListsKeepEndAfterStartAndIntervalWithinTheSpan)
{
    SetDword(kSchedule, "isAutoSync", 1);
    auto page = Open();
    Choose(page.get(), "comboType", 1);
    Choose(page.get(), "comboStartD", 6);
    Choose(page.get(), "comboEndD", 8);
    // The span from 6 to 8 is only 2 hours, so item 2 does not fit and the page falls back to item
    // 1, the longest interval that does.
    Choose(page.get(), "comboIntervalD", 2);  // every 3 hours
    EXPECT_EQ(Child<QComboBox>(page.get(), "comboIntervalD")->currentIndex(), 1) << "every 2 hours";

    // Weekend days come from the stored set (Monday to Friday when none is stored).
    EXPECT_FALSE(Child<QCheckBox>(page.get(), "checkSat")->isChecked());
    SetCheck(page.get(), "checkSat", true);
    Choose(page.get(), "comboStartW", 20);
    // An end before the start is raised to the start: with start 20, choosing 18 leaves 20. The
    // rule also works from the other side, as moving the start to 21 takes the end along.
    Choose(page.get(), "comboEndW", 18);
    EXPECT_EQ(Child<QComboBox>(page.get(), "comboEndW")->currentIndex(), 20);
    Choose(page.get(), "comboStartW", 21);
    EXPECT_EQ(Child<QComboBox>(page.get(), "comboEndW")->currentIndex(), 21);
    EXPECT_TRUE(page->OnApply());
    // Equal start and end leave a single run, so only bit 21 is set.
    EXPECT_EQ(Installation::Dword(kCustom, "Sat"), 1u << 21);
}

TEST_F(SchedulePage, WeekendWithoutDaysWritesZeroAndDisablesItsLists)
{
    SetDword(kSchedule, "isAutoSync", 1);
    auto page = Open();
    Choose(page.get(), "comboType", 1);
    SetCheck(page.get(), "checkSat", false);
    SetCheck(page.get(), "checkSun", false);
    // The weekend lists depend on Saturday and Sunday only. The workday lists stay enabled because
    // Monday to Friday are still checked.
    for (const char* list : {"comboIntervalW", "comboStartW", "comboEndW"})
        EXPECT_FALSE(Child<QComboBox>(page.get(), list)->isEnabled()) << list;
    EXPECT_TRUE(Child<QComboBox>(page.get(), "comboStartD")->isEnabled());
    EXPECT_TRUE(page->OnApply());
    // The zero is really written. A value left out would read as 0xDEADBEEF and fail here.
    EXPECT_EQ(Installation::Dword(kCustom, "Sat"), 0u);
    EXPECT_EQ(Installation::Dword(kCustom, "Sun"), 0u);
    EXPECT_NE(Installation::Dword(kCustom, "Mon"), 0u);
}

TEST_F(SchedulePage, FiveMinuteScheduleOnlyWhereTheInstallationAllowsIt)
{
    struct Case { bool allowed; int typeItems; int shownType; uint32_t written; };
    // Both cases store is5MinSync as 1. Without the permission the third type is not offered, the
    // page shows the default type, and applying it resets the stored value to 0.
    for (const Case& c : {Case{false, 2, CVELKPropSchedule::DefaultSchedule, 0},
                          Case{true, 3, CVELKPropSchedule::FiveMinuteSchedule, 1}}) {
        SCOPED_TRACE(c.allowed ? "allowed" : "not allowed");
        // Without its own installation the second case would find the day masks the first one
        // wrote under Default, and the check for unwritten details would fail.
        Installation own;  // a fresh installation per case
        SetDword(kSchedule, "isAutoSync", 1);
        SetDword(kSchedule, "is5MinSync", 1);
        if (c.allowed)
            SetDword(kSchedule, "enable5MinSync", 1);
        auto page = Open();
        EXPECT_EQ(page->FiveMinuteAllowed(), c.allowed);
        EXPECT_EQ(Child<QComboBox>(page.get(), "comboType")->count(), c.typeItems);
        EXPECT_EQ(page->SelectedType(), c.shownType);
        EXPECT_TRUE(Child<QCheckBox>(page.get(), "checkSun")->isChecked());
        EXPECT_TRUE(page->OnApply());
        EXPECT_EQ(Installation::Dword(kSchedule, "is5MinSync"), c.written);
        // The 5-minute schedule writes no day details.
        EXPECT_EQ(Installation::Dword(kDefault, "Mon") == 0xDEADBEEFu, c.allowed);
    }
}

TEST_F(SchedulePage, AutomaticSyncOffAsksAndCancelWritesNothing)
{
    struct Case { QMessageBox::StandardButton answer; int saved; bool written; };
    // Cancel has to come first. It writes nothing, so the second case still starts with automatic
    // sync unset and a message count of 0.
    for (const Case& c : {Case{QMessageBox::Cancel, 0, false}, Case{QMessageBox::Ok, 1, true}}) {
        SCOPED_TRACE(c.written ? "ok" : "cancel");
        // The recorder lives as long as the fixture, so the question from the previous case has to
        // be removed before this one is counted.
        prompts.asked.clear();
        prompts.answers[2068] = c.answer;
        auto page = Open();
        EXPECT_FALSE(Child<QCheckBox>(page.get(), "checkAutoSync")->isChecked());
        EXPECT_EQ(page->Save(), c.saved);
        EXPECT_EQ(prompts.ids(), std::vector<int>{2068});
        EXPECT_EQ(Installation::HasValue(kVelkScheduleKey, "isAutoSync"), c.written);
        EXPECT_EQ(messages.count(WM_RESTART_SCHEDULER), c.written ? 1 : 0);
    }
}

TEST_F(SchedulePage, StoredIndexesOutOfRangeReadAsFirstItem)
{
    SetDword(kSchedule, "isAutoSync", 1);
    // The stored indexes are those of the custom set, so the page must come up in the custom type
    // to show them.
    SetDword(kSchedule, "isCustomSchedule", 1);
    struct Value { const char* name; uint32_t stored; int shown; const char* list; };
    // Intervals run from 0 to 5 and hours from 0 to 23, with values on both sides of each limit.
    // The weekend end of 7 lies before its start of 23 and is still shown, so reading does not
    // apply the rule that raises the end.
    const Value values[] = {
        {"intervalD", 6, 0, "comboIntervalD"}, {"intervalW", 5, 5, "comboIntervalW"},
        {"startD", 24, 0, "comboStartD"},      {"startW", 23, 23, "comboStartW"},
        {"endD", 99, 0, "comboEndD"},          {"endW", 7, 7, "comboEndW"},
    };
    for (const Value& v : values) SetDword(kCustom, v.name, v.stored);
    SetDword(kCustom, "weekDays", 127);
    auto page = Open();
    for (const Value& v : values)
        EXPECT_EQ(Child<QComboBox>(page.get(), v.list)->currentIndex(), v.shown) << v.name;
}

// The hours of the lists are times of day, written as the user's language writes them.
TEST_F(SchedulePage, HoursReadAsTheLanguageWritesTimes)
{
    struct Case { const char* lang; const char* midnight; const char* morning; const char* evening; };
    const Case cases[] = {
        {"en", "12:00 AM", "6:00 AM", "10:00 PM"},
        {"de", "00:00", "06:00", "22:00"},
        {"fr", "00:00", "06:00", "22:00"},
        {"it", "00:00", "06:00", "22:00"},
    };
    for (const Case& c : cases) {
        // The language is set before the page is built, so that its lists are filled with texts in
        // that language.
        VelkSetLanguage(c.lang);
        auto page = Open();
        for (const char* list : {"comboStartD", "comboEndW"}) {
            QComboBox* combo = Child<QComboBox>(page.get(), list);
            ASSERT_EQ(combo->count(), 24) << list;
            EXPECT_EQ(combo->itemText(0).toStdString(), c.midnight) << c.lang;
            EXPECT_EQ(combo->itemText(6).toStdString(), c.morning) << c.lang;
            EXPECT_EQ(combo->itemText(22).toStdString(), c.evening) << c.lang;
            // The item data holds the hour as a number, so it stays 22 whether the text says 10:00
            // PM or 22:00.
            EXPECT_EQ(combo->itemData(22).toInt(), 22) << c.lang;
        }
    }
    VelkSetLanguage("en");
}

TEST_F(SchedulePage, DefaultTypeRemembersTheCustomDaysForTheNextSwitch)
{
    SetDword(kSchedule, "isAutoSync", 1);
    // The custom days are stored while isCustomSchedule is not, so the page opens in the default
    // type but still has to load them.
    SetDword(kCustom, "weekDays", 1u | 64u);  // Monday and Sunday
    auto page = Open();
    EXPECT_EQ(page->SelectedType(), CVELKPropSchedule::DefaultSchedule);
    EXPECT_FALSE(Child<QCheckBox>(page.get(), "checkMon")->isEnabled());
    Choose(page.get(), "comboType", 1);
    EXPECT_TRUE(Child<QCheckBox>(page.get(), "checkMon")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(page.get(), "checkTue")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(page.get(), "checkSun")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(page.get(), "checkMon")->isEnabled());
    Choose(page.get(), "comboType", 0);
    // The default type shows every day as checked and locked. Tuesday, which is not in the custom
    // set, shows that the display has changed back.
    EXPECT_TRUE(Child<QCheckBox>(page.get(), "checkTue")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(page.get(), "checkTue")->isEnabled());
}

TEST_F(SchedulePage, MissingKeyShowsTheDefaultsDisabled)
{
    ASSERT_EQ(VelkRegDeleteTree(HKEY_LOCAL_MACHINE, kVelkScheduleKey), ERROR_SUCCESS);
    // Read is called directly because its result matters here: 0 for a missing key.
    auto page = std::make_unique<CVELKPropSchedule>();
    EXPECT_EQ(page->Read(), 0);
    EXPECT_TRUE(inst.log->has("PropSchedule: Path not found switching to default settings!"));
    // The missing key is logged as information, not as an error, since the page can go on with its
    // defaults.
    EXPECT_FALSE(inst.log->hasError("PropSchedule: Path not found switching to default settings!"));
    EXPECT_EQ(page->SelectedType(), CVELKPropSchedule::DefaultSchedule);
    EXPECT_FALSE(Child<QComboBox>(page.get(), "comboType")->isEnabled());
    EXPECT_FALSE(Child<QComboBox>(page.get(), "comboStartD")->isEnabled());
}

TEST_F(SchedulePage, UnwritableKeyIsLoggedAndReported)
{
    SetDword(kSchedule, "isAutoSync", 1);
    auto page = Open();
    // Write access is taken away only after the page has read its values, so the failure comes
    // from saving. It is given back straight after Save, because the switch is not tied to this
    // page.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(page->Save(), 0);
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);
    EXPECT_TRUE(inst.log->hasError("PropSchedule: Save failed no key available!"));
    // The scheduler must not be told to restart when nothing new was stored.
    EXPECT_EQ(messages.count(WM_RESTART_SCHEDULER), 0);
}

}  // namespace
