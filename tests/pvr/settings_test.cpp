// Settings of the PVR extension: defaults of a new key, reading a job's rolls and quality,
// the priority, and the three lists the control page shows.
#include <gtest/gtest.h>

#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/support/TempRoot.h"
#include "tray/pvr/PvrxRules.h"
#include "tray/pvr/PvrxSettings.h"

namespace {

// Runs the settings code on a registry key that each test, or each turn of a loop, sets up afresh
// under its own TempRoot, made before the key is first touched. WriteValues lays down the starting
// values, the code under test creates or reads the key, and ReadValue looks at the result
// directly. Its fallback 0xdeadbeef marks a missing key and a missing value alike. The last test
// needs no key and checks only the fixed lists.
uint32_t ReadValue(const char* name, uint32_t fallback = 0xdeadbeef) {
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkPvrxKey)) return fallback;
    return key.queryDWORD(name, fallback);
}

// Values not named here stay missing, which is how a test gets an incomplete key. A failed ASSERT
// leaves only this helper, not the calling test.
void WriteValues(std::initializer_list<std::pair<const char*, uint32_t>> values) {
    QRTRegKey key;
    key.create(HKEY_LOCAL_MACHINE, kVelkPvrxKey);
    ASSERT_TRUE(key.isOpen());
    for (const auto& v : values) key.setValue(v.first, v.second);
}

TEST(PvrxSettings, NewKeyGetsTheDefaults) {
    velktest::TempRoot root;
    // Done before the hook is set, so that a write caused by the first access is not counted.
    ReadValue(kPvrxTimingPre);  // the hive seeded
    int hiveWrites = 0;
    VelkRegSetBeforeRenameHook([&](const std::string&) { ++hiveWrites; });
    ASSERT_TRUE(PvrxCreateDefaultSettings());
    VelkRegSetBeforeRenameHook({});
    EXPECT_EQ(hiveWrites, 1) << "the key and its defaults in one write";
    EXPECT_EQ(ReadValue(kPvrxTimingPre), 0u);
    EXPECT_EQ(ReadValue(kPvrxTimingPost), 0u);
    EXPECT_EQ(ReadValue(kPvrxQuality), 2u);
    EXPECT_EQ(ReadValue(kPvrxPriorityIdx), 1u);
    EXPECT_EQ(ReadValue(kPvrxPrioIsRemote), 0u);
    EXPECT_EQ(ReadValue(kPvrxTimingPreIdx), 0u);
    EXPECT_EQ(ReadValue(kPvrxTimingPostIdx), 0u);
    EXPECT_EQ(ReadValue(kPvrxQualityIdx), 0u);
    EXPECT_EQ(ReadValue(kPvrxIsVELKCheck), 0xdeadbeefu) << "not created";

    // A fresh key reads as: local recordings win, no rolls, SP.
    PvrxJob job;
    EXPECT_TRUE(PvrxLoadJobSettings(job));
    EXPECT_EQ(job.preRoll, 0);
    EXPECT_EQ(job.postRoll, 0);
    EXPECT_EQ(job.recordingMode, 2);
    EXPECT_EQ(PvrxIsRemotePriority(), 0u);
    // The stored index is a position in the list and has to agree with the stored value: priority
    // index 1 holds value 0, quality index 0 holds value 2.
    EXPECT_EQ(kPvrxPriorityList[ReadValue(kPvrxPriorityIdx)].stringId, 115);  // "Local recording wins"
    EXPECT_EQ(kPvrxQualityList[ReadValue(kPvrxQualityIdx)].stringId, 119);    // "SP"
}

TEST(PvrxSettings, ExistingKeyIsNeverCompleted) {
    velktest::TempRoot root;
    WriteValues({{kPvrxTimingPre, 300}});
    // Success is also the answer when the key exists already and nothing is added.
    ASSERT_TRUE(PvrxCreateDefaultSettings());
    EXPECT_EQ(ReadValue(kPvrxQuality), 0xdeadbeefu);
    PvrxJob job;
    EXPECT_TRUE(PvrxLoadJobSettings(job));
    EXPECT_EQ(job.preRoll, 300);
    EXPECT_EQ(job.recordingMode, 2) << "a missing quality is used as SP";
}

TEST(PvrxSettings, JobSettingsFromTheValues) {
    // A quality of 0 ends as mode 2, just as a missing one does. Of 0x10001 only the low 16 bits
    // count, which gives mode 1.
    const struct {
        uint32_t quality;
        uint16_t mode;
    } cases[] = {{0, 2}, {1, 1}, {2, 2}, {3, 3}, {0x10001, 1}};
    for (const auto& c : cases) {
        velktest::TempRoot root;
        // Index 12 lies past the ten timings, where 600 is at index 4, so a load that went by the
        // index could not arrive at 600.
        WriteValues({{kPvrxTimingPre, 600}, {kPvrxTimingPost, 900}, {kPvrxQuality, c.quality},
                     {kPvrxTimingPreIdx, 12}});
        PvrxJob job;
        EXPECT_TRUE(PvrxLoadJobSettings(job));
        EXPECT_EQ(job.recordingMode, c.mode) << "quality " << c.quality;
        EXPECT_EQ(job.preRoll, 600) << "the value counts, whatever the index says";
        EXPECT_EQ(job.postRoll, 900);
    }
}

TEST(PvrxSettings, MissingKeyReadsAsNoRollsModeTwoLocalWins) {
    velktest::TempRoot root;
    PvrxJob job;
    // Values unlike the defaults, to show that the load overwrites them even when it returns
    // false.
    job.preRoll = 5;
    job.postRoll = 6;
    job.recordingMode = 1;
    EXPECT_FALSE(PvrxLoadJobSettings(job));
    EXPECT_EQ(job.preRoll, 0);
    EXPECT_EQ(job.postRoll, 0);
    EXPECT_EQ(job.recordingMode, 2);
    EXPECT_EQ(PvrxIsRemotePriority(), 0u);
}

TEST(PvrxSettings, PriorityIsTheStoredValue) {
    velktest::TempRoot root;
    WriteValues({{kPvrxPrioIsRemote, 1}, {kPvrxPriorityIdx, 0}});
    EXPECT_EQ(PvrxIsRemotePriority(), 1u);
}

TEST(PvrxSettings, ListsHoldStringIdsAndValuesInPageOrder) {
    EXPECT_EQ(kPvrxPriorityList[0].stringId, 114);
    EXPECT_EQ(kPvrxPriorityList[0].value, 1u);
    EXPECT_EQ(kPvrxPriorityList[1].value, 0u);
    const uint32_t seconds[] = {0, 60, 180, 300, 600, 900, 1800, 3600, 5400, 7200};
    const int ids[] = {121, 122, 117, 116, 123, 124, 125, 126, 127, 128};
    // An entry's position is what the index values store, so moving one changes what a saved index
    // means. The string ids do not rise with the seconds: 180 has 117 and 300 has 116.
    for (size_t i = 0; i < kPvrxTimingList.size(); ++i) {
        EXPECT_EQ(kPvrxTimingList[i].value, seconds[i]) << i;
        EXPECT_EQ(kPvrxTimingList[i].stringId, ids[i]) << i;
    }
    EXPECT_EQ(kPvrxQualityList[0].value, 2u);
    EXPECT_EQ(kPvrxQualityList[1].value, 1u);
    EXPECT_EQ(kPvrxQualityList[1].stringId, 118);
}

}  // namespace
