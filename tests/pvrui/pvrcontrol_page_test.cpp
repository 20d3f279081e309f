// The PVR control page: the four lists with their stored indexes and values.
#include <QComboBox>

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>

#include "platform/Strings.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/pvr/PvrxTestSupport.h"
#include "tests/support/QtPageTest.h"
#include "tray/pvr/PvrxSettings.h"
#include "tray/pvr/ui/CVELKPropPVRControl.h"

namespace {

using Values = std::map<std::string, uint32_t>;

// Collects only the values that exist, so a test can tell a missing value from a stored 0. An
// absent key gives an empty map.
Values storedValues() {
    Values out;
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey)) return out;
    for (const char* name : {kPvrxPriorityIdx, kPvrxPrioIsRemote, kPvrxTimingPreIdx, kPvrxTimingPre,
                             kPvrxTimingPostIdx, kPvrxTimingPost, kPvrxQualityIdx, kPvrxQuality}) {
        // The highest 32-bit number is passed as the default and so marks a missing value. A value
        // stored as exactly that number would be left out too, but the indexes, seconds and modes
        // used here are far smaller.
        const uint32_t v = key.queryDWORD(name, 0xFFFFFFFFu);
        if (v != 0xFFFFFFFFu) out[name] = v;
    }
    return out;
}

// Writes the four list indexes only, not the values that belong to them, such as the seconds for a
// pre-roll. A test can then see from those values whether the page has written anything.
void storeIndexes(uint32_t priority, uint32_t pre, uint32_t post, uint32_t quality) {
    QRTRegKey key;
    key.create(HKEY_LOCAL_MACHINE, kVelkPvrxKey);
    key.setValue(kPvrxPriorityIdx, priority);
    key.setValue(kPvrxTimingPreIdx, pre);
    key.setValue(kPvrxTimingPostIdx, post);
    key.setValue(kPvrxQualityIdx, quality);
}

// The four selected texts, compared as the user sees them, so a wrong index and a wrong text both
// show up as a difference.
struct Shown {
    std::string priority, pre, post, quality;
    bool operator==(const Shown& o) const {
        return priority == o.priority && pre == o.pre && post == o.post && quality == o.quality;
    }
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.priority << " / " << s.pre << " / " << s.post << " / " << s.quality;
}

Shown shown(const CVELKPropPVRControl& page) {
    return {page.PriorityList()->currentText().toStdString(), page.PreRollList()->currentText().toStdString(),
            page.PostRollList()->currentText().toStdString(), page.QualityList()->currentText().toStdString()};
}

// Each test gets a new installation in which the PVR control key does not exist yet; tests that
// need it create it themselves.
class PvrControlPageTest : public ::testing::Test {
protected:
    PvrControlPageTest() : inst(std::time(nullptr)) {
        velktest::QtApp();
        VelkSetLanguage("en");
    }
    pvrxtest::Installation inst;
};

TEST_F(PvrControlPageTest, ListsHoldTheTextsInListOrder) {
    CVELKPropPVRControl page;
    // Ten entries make 9 the highest valid index, which the out-of-range cases further down rely
    // on.
    ASSERT_EQ(page.PreRollList()->count(), 10);
    EXPECT_EQ(page.PreRollList()->itemText(2).toStdString(), "3 minutes");
    // The entry's text counts minutes while its data holds seconds: 3 minutes is 180.
    EXPECT_EQ(page.PreRollList()->itemData(2).toUInt(), 180u);
    EXPECT_EQ(page.PostRollList()->itemText(9).toStdString(), "120 minutes");
    EXPECT_EQ(page.PriorityList()->itemText(0).toStdString(), "Web recording wins");
    // The quality in words, its code beside; the stored value is the recording mode.
    EXPECT_EQ(page.QualityList()->itemText(0).toStdString(), "Standard quality (SP)");
    // List position and recording mode run in opposite directions: position 0 (SP) carries mode 2
    // and position 1 (HQ) carries mode 1. Mixing up index and value would therefore store the
    // other quality.
    EXPECT_EQ(page.QualityList()->itemData(0).toUInt(), 2u);
    EXPECT_EQ(page.QualityList()->itemText(1).toStdString(), "High quality (HQ)");
    EXPECT_EQ(page.QualityList()->itemData(1).toUInt(), 1u);
}

// Every language shows the quality as words with the code beside it; the codes stay the texts
// --set-quality takes.
TEST_F(PvrControlPageTest, QualityIsShownInWordsInEveryLanguage) {
    struct Case {
        const char* lang;
        const char* sp;
        const char* hq;
    };
    const Case cases[] = {{"en", "Standard quality (SP)", "High quality (HQ)"},
                          {"de", "Standardqualität (SP)", "Hohe Qualität (HQ)"},
                          {"fr", "Qualité standard (SP)", "Haute qualité (HQ)"},
                          {"it", "Qualità standard (SP)", "Alta qualità (HQ)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // Set before the page is built, so that its lists are filled with the texts of this
        // language.
        VelkSetLanguage(c.lang);
        CVELKPropPVRControl page;
        ASSERT_EQ(page.QualityList()->count(), 2);
        EXPECT_EQ(page.QualityList()->itemText(0), QString::fromUtf8(c.sp));
        EXPECT_EQ(page.QualityList()->itemText(1), QString::fromUtf8(c.hq));
        // The plain codes are looked up while the other language is still active, to show that
        // they stay "SP" and "HQ" where the list shows translated words.
        EXPECT_EQ(VelkLoadStringUtf8(kPvrxQualityList[0].stringId), "SP");
        EXPECT_EQ(VelkLoadStringUtf8(kPvrxQualityList[1].stringId), "HQ");
    }
    VelkSetLanguage("en");
}

TEST_F(PvrControlPageTest, ShowsStoredIndexesAndIgnoresOnesOutOfRange) {
    struct Case {
        const char* what;
        bool key;
        uint32_t priority, pre, post, quality;
        Shown expected;
    };
    // Priority, pre, post and quality are list indexes. Without a key the page shows its initial
    // choices, indexes 1, 0, 1 and 1. A stored 0 is a real choice: the fresh key gives "0 minutes"
    // after the recording, where a missing one gives "1 minute". In the last row 2, 12, 10 and 5
    // each lie past the end of their list, so every list falls back to its initial choice.
    const Case cases[] = {
        {"no key: the initial choices", false, 0, 0, 0, 0,
         {"Local recording wins", "0 minutes", "1 minute", "High quality (HQ)"}},
        {"a fresh key", true, 1, 0, 0, 0, {"Local recording wins", "0 minutes", "0 minutes", "Standard quality (SP)"}},
        {"stored choices", true, 0, 3, 9, 1, {"Web recording wins", "5 minutes", "120 minutes", "High quality (HQ)"}},
        {"out of range", true, 2, 12, 10, 5, {"Local recording wins", "0 minutes", "1 minute", "High quality (HQ)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous row stored. The row without a key depends on it, and the
        // others start from an empty key.
        VelkRegDeleteTree(HKEY_LOCAL_MACHINE, kVelkPvrxKey);
        if (c.key) storeIndexes(c.priority, c.pre, c.post, c.quality);
        CVELKPropPVRControl page;
        page.EnsureRead();
        EXPECT_EQ(shown(page), c.expected);
    }
}

TEST_F(PvrControlPageTest, MissingKeyIsLoggedOnRead) {
    CVELKPropPVRControl page;
    // Nothing has created the key in this test, so the read finds none. That is logged, but the
    // page stays usable with its initial choices.
    page.EnsureRead();
    EXPECT_TRUE(inst.Logged("PropChannel: Reading failed no key found!"));
}

TEST_F(PvrControlPageTest, SavingWithoutKeyCreatesItThenWritesTheShownValues) {
    CVELKPropPVRControl page;
    page.EnsureRead();
    page.PreRollList()->setCurrentIndex(4);
    // QComboBox sends activated only when the user picks an entry, not for setCurrentIndex, so the
    // signal is raised by hand to have the page take note of the change.
    emit page.PreRollList()->activated(4);
    ASSERT_TRUE(page.OnApply());
    // One changed list makes the page write all four, each as an index with its value. Pre-roll
    // index 4 is 10 minutes, stored as 600 seconds; the untouched post-roll keeps index 1, stored
    // as 60. Priority index 1 means the local recording wins, so the remote flag is 0.
    const Values expected{{kPvrxPriorityIdx, 1}, {kPvrxPrioIsRemote, 0}, {kPvrxTimingPreIdx, 4},
                          {kPvrxTimingPre, 600}, {kPvrxTimingPostIdx, 1}, {kPvrxTimingPost, 60},
                          {kPvrxQualityIdx, 1}, {kPvrxQuality, 1}};
    EXPECT_EQ(storedValues(), expected);

    // A new page shows what was saved.
    CVELKPropPVRControl again;
    again.EnsureRead();
    EXPECT_EQ(shown(again), (Shown{"Local recording wins", "10 minutes", "1 minute", "High quality (HQ)"}));
}

TEST_F(PvrControlPageTest, WebRecordingWinsWritesIndexZeroAndRemotePriority) {
    // Here the key exists before the page reads it, unlike in the test above, so saving has to
    // change existing settings.
    PvrxCreateDefaultSettings();
    CVELKPropPVRControl page;
    page.EnsureRead();
    page.PriorityList()->setCurrentIndex(0);
    emit page.PriorityList()->activated(0);
    ASSERT_TRUE(page.OnApply());
    const Values v = storedValues();
    EXPECT_EQ(v.at(kPvrxPriorityIdx), 0u);
    // Index and flag are opposites: entry 0, "Web recording wins", sets the remote flag to 1. The
    // next line checks that PvrxIsRemotePriority reports the same.
    EXPECT_EQ(v.at(kPvrxPrioIsRemote), 1u);
    EXPECT_EQ(PvrxIsRemotePriority(), 1u);
}

TEST_F(PvrControlPageTest, OkWithoutTouchingAListWritesNothing) {
    CVELKPropPVRControl page;
    page.EnsureRead();
    ASSERT_TRUE(page.OnApply());
    QRTRegKey key;
    // open does not create a key, so its failure shows that neither reading nor applying has made
    // one.
    EXPECT_FALSE(key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey));

    // A stored key keeps its values as they were.
    storeIndexes(0, 12, 3, 0);
    CVELKPropPVRControl second;
    second.EnsureRead();
    ASSERT_TRUE(second.OnApply());
    // The page cannot show index 12 and falls back to an initial choice, yet applying it untouched
    // must not replace the stored number. The missing seconds value below confirms that nothing
    // was written.
    EXPECT_EQ(storedValues().at(kPvrxTimingPreIdx), 12u);
    EXPECT_EQ(storedValues().count(kPvrxTimingPre), 0u);
}

TEST_F(PvrControlPageTest, ListChangeMarksThePageModified) {
    CVELKPropPVRControl page;
    page.EnsureRead();
    // Reading sets the lists too, but that must not mark the page as modified; only the pick below
    // does.
    EXPECT_FALSE(page.IsModified());
    page.QualityList()->setCurrentIndex(0);
    emit page.QualityList()->activated(0);
    EXPECT_TRUE(page.IsModified());
    ASSERT_TRUE(page.OnApply());
    // The entry at index 0 is SP, whose recording mode is 2, so the mode is stored here and not
    // the list position.
    EXPECT_EQ(storedValues().at(kPvrxQuality), 2u);
}

}  // namespace
