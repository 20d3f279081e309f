// `velkforPC --set-schedule` against the schedule page itself: the command writes what the
// page writes for the same choice, value for value, and the page shows the command's choice.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>

#include <map>
#include <sstream>

#include "prefs/CVELKPropSchedule.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/support/TempRoot.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/commands/SetScheduleCommand.h"

namespace {

// Every value of the schedule key and its two subkeys: "Custom\Mon" -> 0x7FFFC0.
std::map<std::string, uint32_t> scheduleValues() {
    std::map<std::string, uint32_t> values;
    for (const char* sub : {"", "Default", "Custom"}) {
        // A key that can't be opened adds no entries, so a subkey written by just one side shows
        // up as missing lines in the comparison.
        QRTRegKey key;
        const std::string path = std::string(kVelkScheduleKey) + (*sub ? std::string("\\") + sub : "");
        if (!key.open(HKEY_LOCAL_MACHINE, path)) continue;
        std::vector<std::string> names;
        key.enumerateValues(names);
        // Values of the schedule key itself get an empty prefix before the backslash, so
        // isAutoSync is stored as "\isAutoSync" and can't collide with a value of the same name in
        // a subkey.
        for (const std::string& n : names) values[std::string(sub) + "\\" + n] = key.queryDWORD(n, 0xFFFFFFFF);
    }
    return values;
}

// One "name=value" line per entry in the map's sorted order, so equal maps give equal strings and
// a failed comparison shows the differing lines. Numbers are decimal: 0x7FFFC0 prints as 8388544.
std::string text(const std::map<std::string, uint32_t>& values) {
    std::ostringstream out;
    for (const auto& [name, value] : values) out << name << "=" << value << "\n";
    return out.str();
}

template <class T>
T* child(QWidget* page, const char* name) {
    return page->findChild<T*>(QString::fromLatin1(name));
}

// Qt emits activated only for a user's own choice, not for setCurrentIndex, so it is emitted by
// hand to reach slots connected to it. The ASSERT leaves only this helper; the calling test runs
// on.
void choose(QWidget* page, const char* name, int index) {
    QComboBox* combo = child<QComboBox>(page, name);
    ASSERT_NE(combo, nullptr) << name;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// One choice told twice: args for the command, list indexes for the page. Both halves must mean
// the same, or the comparison fails for a reason of the test's own making.
struct PageChoice {
    const char* name;
    std::vector<std::string> args;
    bool custom;
    int interval, start, end;  // list indexes
};
void PrintTo(const PageChoice& c, std::ostream* os) { *os << c.name; }

class ScheduleCommandAndPage : public ::testing::TestWithParam<PageChoice> {
protected:
    // Qt needs an application object before the first widget is constructed.
    void SetUp() override { traytest::EnsureQtApp(); }
};

}  // namespace

TEST_P(ScheduleCommandAndPage, WriteTheSameValuesAndThePageShowsTheCommandsChoice) {
    const PageChoice& c = GetParam();
    std::map<std::string, uint32_t> byPage, byCommand;
    {
        // The braces end the page and its root before the command's root is made, so neither half
        // sees what the other wrote.
        velktest::TempRoot root;
        GuidexCheckRegistry();  // the keys start-up makes, as before the wizard
        CVELKPropSchedule page;
        page.EnsureRead();
        page.OnSetActive();
        QCheckBox* autoSync = child<QCheckBox>(&page, "checkAutoSync");
        ASSERT_NE(autoSync, nullptr);
        // click toggles, so the box has to start unchecked for this to switch the automatic sync
        // on.
        autoSync->click();
        if (c.custom) {
            choose(&page, "comboType", 1);
            for (const char* day : {"checkMon", "checkTue", "checkWed", "checkThu", "checkFri", "checkSat", "checkSun"})
                if (!child<QCheckBox>(&page, day)->isChecked()) child<QCheckBox>(&page, day)->click();
            // The command takes one interval and one range, so both groups of lists get the same
            // three indexes.
            for (const char* group : {"D", "W"}) {
                choose(&page, (std::string("comboStart") + group).c_str(), c.start);
                choose(&page, (std::string("comboEnd") + group).c_str(), c.end);
                choose(&page, (std::string("comboInterval") + group).c_str(), c.interval);
            }
        }
        ASSERT_TRUE(page.OnApply());
        byPage = scheduleValues();
    }
    velktest::TempRoot root;
    std::ostringstream out, err;
    ASSERT_EQ(RunSetScheduleCommand(c.args, out, err), 0) << err.str();
    byCommand = scheduleValues();
    EXPECT_EQ(text(byCommand), text(byPage));

    // A new page in the command's root reads what the command stored; nothing is clicked on it.
    CVELKPropSchedule page;
    page.EnsureRead();
    EXPECT_TRUE(child<QCheckBox>(&page, "checkAutoSync")->isChecked());
    EXPECT_EQ(page.SelectedType(), c.custom ? CVELKPropSchedule::CustomSchedule : CVELKPropSchedule::DefaultSchedule);
    for (const char* group : {"D", "W"}) {
        EXPECT_EQ(child<QComboBox>(&page, (std::string("comboInterval") + group).c_str())->currentIndex(), c.interval);
        EXPECT_EQ(child<QComboBox>(&page, (std::string("comboStart") + group).c_str())->currentIndex(), c.start);
        EXPECT_EQ(child<QComboBox>(&page, (std::string("comboEnd") + group).c_str())->currentIndex(), c.end);
    }
    for (const char* day : {"checkMon", "checkTue", "checkWed", "checkThu", "checkFri", "checkSat", "checkSun"})
        EXPECT_TRUE(child<QCheckBox>(&page, day)->isChecked()) << day;
}

// Interval indexes run from 0 for 1h to 3 for 4h, and an hour's index is the hour itself. So
// {"2h", "06:00", "22:00"} goes with 1, 6, 22, and "06:00" must count the same as "6".
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleCommandAndPage,
    ::testing::Values(PageChoice{"HourlySixToTwentyTwoIsTheDefault", {"1h", "6", "22"}, false, 0, 6, 22},
                      PageChoice{"EveryTwoHours", {"2h", "06:00", "22:00"}, true, 1, 6, 22},
                      PageChoice{"OneHourOnly", {"4h", "20", "20"}, true, 3, 20, 20},
                      PageChoice{"EveryThreeHoursAtNight", {"3h", "0", "23"}, true, 2, 0, 23}),
    [](const auto& info) { return std::string(info.param.name); });
