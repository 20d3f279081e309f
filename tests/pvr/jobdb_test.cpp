// The record database "seJobDB.xml": entries, replacement, clean-up of old entries, rolls and
// the state of a job.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include <tinyxml.h>

#include "tests/pvr/PvrxTestSupport.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "sync/XmlStore.h"
#include "tray/pvr/PvrxJobDB.h"

using namespace pvrxtest;

namespace {

// Each test gets its own Installation whose clock starts at now and is moved by the test itself,
// so change dates, set times and the age of entries can be compared as exact values.
class JobDbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseCentralEuropeanTime(); }
    const time_t now = Local(2026, 1, 15, 12, 0);
    Installation inst{now};

    std::vector<std::string> Uids() {
        std::vector<std::string> uids;
        TiXmlDocument doc;
        if (!doc.LoadFile(PvrxRecordDbPath())) return uids;
        for (TiXmlElement* e = doc.FirstChildElement()->FirstChildElement(); e; e = e->NextSiblingElement())
            uids.push_back(e->Attribute("jobId") ? e->Attribute("jobId") : "?");
        return uids;
    }
    void WriteFile(const std::string& text) {
        std::ofstream(PvrxRecordDbPath(), std::ios::binary) << text;
    }
};

TEST_F(JobDbTest, EntryCarriesItsAttributesInOrder) {
    // The rolls of 300 and 600 are stored beside the times and not worked into them: starttime
    // stays 20:15 and endtime 21:00. The action is left to MakeJob's default, which the file shows
    // as rec.
    PvrxJob job = MakeJob("4711", Local(2026, 1, 15, 20, 15), Local(2026, 1, 15, 21, 0), 300, 600, 1, "Tatort");
    ASSERT_EQ(PvrxRecordDbAdd(job), 0);

    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(PvrxRecordDbPath()));
    TiXmlDeclaration* decl = doc.FirstChild()->ToDeclaration();
    ASSERT_NE(decl, nullptr);
    EXPECT_STREQ(decl->Version(), "1.0");
    EXPECT_STREQ(decl->Encoding(), "iso-8859-1");
    TiXmlElement* root = doc.FirstChildElement();
    EXPECT_STREQ(root->Value(), "velk_data");
    TiXmlElement* e = root->FirstChildElement();
    EXPECT_STREQ(e->Value(), "velk_data_element");
    std::vector<std::pair<std::string, std::string>> attrs;
    for (TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) attrs.emplace_back(a->Name(), a->Value());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"guidexChangeDate", "2026-01-15 12:00:00 +0100"},
        {"endtime", "2026-01-15 21:00:00 +0100"},
        {"starttime", "2026-01-15 20:15:00 +0100"},
        {"jobId", "4711"},
        {"jobAction", "rec"},
        {"title", "Tatort"},
        {"preRoll", "300"},
        {"postRoll", "600"},
        {"pvrConfirmed", "1"},  // added after the original eight
    };
    // "pvrSetTime" only on an entry whose timer was just set or deleted.
    EXPECT_EQ(attrs, expected);
}

// A timer just set waits for a later run's listing; entries of older files (without the
// attribute) count as confirmed; confirming changes that one attribute in place.
TEST_F(JobDbTest, ConfirmationIsKeptBesideTheOriginalAttributes) {
    const time_t s = Local(2026, 1, 15, 20, 0), e = Local(2026, 1, 15, 21, 0);
    WriteFile("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data>"
              "<velk_data_element guidexChangeDate=\"2026-01-14 12:00:00 +0100\" endtime=\"2026-01-15 21:00:00 "
              "+0100\" starttime=\"2026-01-15 20:00:00 +0100\" jobId=\"1\" jobAction=\"rec\" title=\"Old\" "
              "preRoll=\"0\" postRoll=\"0\" /></velk_data>");
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("2", s, e), false), 0);
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("3", s, e), false), 0);

    struct Case {
        const char* uid;
        bool inDb, confirmed;
    };
    // Job 1 has no pvrConfirmed and counts as confirmed, 2 and 3 were added with false, and 4 has
    // no entry, for which both flags are false. An unconfirmed answer is therefore no proof that
    // an entry exists.
    for (const Case& c : {Case{"1", true, true}, Case{"2", true, false}, Case{"3", true, false},
                          Case{"4", false, false}}) {
        const PvrxRecordDbFlags f = PvrxRecordDbState(MakeJob(c.uid, s, e));
        EXPECT_EQ(f.inDb, c.inDb) << c.uid;
        EXPECT_EQ(f.confirmed, c.confirmed) << c.uid;
    }

    ASSERT_EQ(PvrxRecordDbConfirm(MakeJob("2", s, e)), 0);
    EXPECT_TRUE(PvrxRecordDbState(MakeJob("2", s, e)).confirmed);
    EXPECT_FALSE(PvrxRecordDbState(MakeJob("3", s, e)).confirmed);
    EXPECT_EQ(Uids(), (std::vector<std::string>{"1", "2", "3"})) << "order kept";
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(PvrxRecordDbPath()));
    const TiXmlElement* old = doc.FirstChildElement()->FirstChildElement();
    EXPECT_EQ(old->Attribute(kPvrxConfirmedAttribute), nullptr) << "an old entry is left as it was";
    // After the original eight: "pvrConfirmed", then the time of the set.
    const TiXmlAttribute* a = old->NextSiblingElement()->FirstAttribute();
    // Eight steps from the first attribute lead to the ninth, the first one after the original
    // eight. The test on a ends the walk early if the entry is shorter.
    for (int i = 0; i < 8 && a; ++i) a = a->Next();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name(), kPvrxConfirmedAttribute);
    EXPECT_STREQ(a->Value(), "1");
    ASSERT_NE(a->Next(), nullptr);
    EXPECT_STREQ(a->Next()->Name(), kPvrxSetTimeAttribute);
    EXPECT_STREQ(a->Next()->Value(), "2026-01-15 12:00:00 +0100");
    EXPECT_EQ(a->Next()->Next(), nullptr);
}

// The rule that confirms an entry: a listing at least the delay after its set time; an entry
// without a set time (written before it existed) is never confirmed by a listing alone, it
// gets its first set time instead.
TEST_F(JobDbTest, ListingConfirmsOnlyLongEnoughAfterTheSet) {
    const time_t s = Local(2026, 1, 15, 20, 0), e = Local(2026, 1, 15, 21, 0);
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("2", s, e), false), 0);
    const PvrxRecordDbFlags f = PvrxRecordDbState(MakeJob("2", s, e));
    ASSERT_TRUE(f.hasSetTime);
    const CQRTTime set = CQRTTime(Local(2026, 1, 15, 12, 0));
    EXPECT_EQ(f.setTime, set);
    struct Case {
        long after, delay;
        bool confirms;
    };
    // The delay itself counts as long enough: with 60 seconds, 59 does not confirm and 60 does.
    // With a delay of 0 a listing at the very time of the set confirms.
    for (const Case& c : {Case{0, 60, false}, Case{2, 60, false}, Case{59, 60, false}, Case{60, 60, true},
                          Case{3600, 60, true}, Case{0, 0, true}, Case{1, 1, true}})
        EXPECT_EQ(PvrxListingConfirms(f, set + c.after, c.delay), c.confirms) << c.after << " s, delay " << c.delay;
    // The copy keeps setTime and loses just the flag, so it is hasSetTime that decides: even a
    // day, 86400 seconds, after the set the listing confirms nothing.
    PvrxRecordDbFlags old = f;
    old.hasSetTime = false;
    EXPECT_FALSE(PvrxListingConfirms(old, set + 86400, 60));

    WriteFile("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data>"
              "<velk_data_element endtime=\"2026-01-15 21:00:00 +0100\" jobId=\"7\" jobAction=\"rec\" "
              "pvrConfirmed=\"0\" /></velk_data>");
    PvrxRecordDbRun run;
    EXPECT_FALSE(run.State(MakeJob("7", s, e)).hasSetTime);
    // Stamping gives 12:00:05 and leaves the entry unconfirmed, so the delay runs from here and a
    // later listing still has to confirm the job. Flush reports whether the change reached the
    // file.
    ASSERT_EQ(run.StampSetTime(MakeJob("7", s, e), set + 5), 0);
    ASSERT_TRUE(run.Flush());
    const PvrxRecordDbFlags stamped = PvrxRecordDbState(MakeJob("7", s, e));
    EXPECT_TRUE(stamped.hasSetTime);
    EXPECT_EQ(stamped.setTime, set + 5);
    EXPECT_FALSE(stamped.confirmed);
}

// "pvrConfirmDelay" of the installation: seconds 0 to 3600, anything else the default.
TEST_F(JobDbTest, ConfirmDelayComesFromTheInstallation) {
    EXPECT_EQ(PvrxConfirmDelay(), kPvrxDefaultConfirmDelay);
    // Both ends of the range are accepted. A value outside is not drawn to the nearest end, so
    // 3601 gives 60 and not 3600, and a text with more than a number in it is refused whole, so 2s
    // is not read as 2.
    for (const auto& [text, seconds] : std::vector<std::pair<std::string, long>>{
             {"5", 5}, {"0", 0}, {"3600", 3600}, {"3601", 60}, {"-1", 60}, {"2s", 60}, {"", 60}}) {
        QRTRegKey install;
        install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
        install.setValue(kPvrxConfirmDelaySetting, text);
        install.close();
        // The setting is read anew here; a delay kept from the first call above would already fail
        // on the row with 5.
        EXPECT_EQ(PvrxConfirmDelay(), seconds) << text;
    }
}

TEST_F(JobDbTest, SummerTimesCarryTheirOwnZone) {
    // The clock stands in January, yet the July times must be written with +0200: the offset
    // belongs to the time written and not to the moment of writing.
    PvrxJob job = MakeJob("1", Local(2026, 7, 1, 20, 15), Local(2026, 7, 1, 21, 0));
    ASSERT_EQ(PvrxRecordDbAdd(job), 0);
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(PvrxRecordDbPath()));
    EXPECT_STREQ(doc.FirstChildElement()->FirstChildElement()->Attribute("endtime"), "2026-07-01 21:00:00 +0200");
}

TEST_F(JobDbTest, WritingAJobAgainLeavesOneEntryAtTheEnd) {
    const time_t s = Local(2026, 1, 15, 20, 0), e = Local(2026, 1, 15, 21, 0);
    for (const char* uid : {"1", "2", "3"}) ASSERT_EQ(PvrxRecordDbAdd(MakeJob(uid, s, e)), 0);
    // Same id, other action: the old entry is replaced, so 1 leaves the front and comes back
    // behind 3 with delete as its action.
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("1", s, e, 0, 0, 1, "News", "delete")), 0);
    EXPECT_EQ(Uids(), (std::vector<std::string>{"2", "3", "1"}));
    PvrxRecordDbFlags f = PvrxRecordDbState(MakeJob("1", s, e, 0, 0, 1, "News", "delete"));
    EXPECT_TRUE(f.inDb);
    EXPECT_TRUE(f.sameAction);
}

TEST_F(JobDbTest, EntriesEndedMoreThanADayAgoGoOnTheNextWrite) {
    // This job ended 25 hours ago and is outdated from the start. It is still written, because the
    // clean-up is for entries already in the file; the next Add takes it out.
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("old", now - 26 * 3600, now - 25 * 3600)), 0);
    EXPECT_EQ(Uids(), std::vector<std::string>{"old"}) << "a write does not drop its own entry";
    inst.TakeLog();
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("recent", now - 24 * 3600, now - 23 * 3600)), 0);
    EXPECT_EQ(Uids(), std::vector<std::string>{"recent"});
    EXPECT_EQ(inst.TakeLog(), std::vector<std::string>{"PVRX: Will remove outdated entry from record db..."});
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("new", now + 3600, now + 7200)), 0);
    EXPECT_EQ(Uids(), (std::vector<std::string>{"recent", "new"})) << "23 hours ago stays";
    EXPECT_TRUE(inst.TakeLog().empty());
}

TEST_F(JobDbTest, EntriesWithoutReadableEndStay) {
    WriteFile(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data>"
        "<velk_data_element jobId=\"a\" endtime=\"yesterday\" />"
        "<velk_data_element jobId=\"b\" />"
        "<!-- hand note -->"
        "<velk_data_element endtime=\"2000-01-01 00:00:00 +0100\" />"
        "</velk_data>");
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("c", now, now + 3600)), 0);
    // The entry from the year 2000 has no jobId and would show as ? if it were still there. Its
    // age counts without an id, while a and b have no readable end and so no known age.
    EXPECT_EQ(Uids(), (std::vector<std::string>{"a", "b", "c"}));
}

// An entry under a name the writer cannot write (a Latin-1 byte after the element name) used to
// make its job "already programmed" for the run, and the next save dropped it; a job whose
// timer the user then deleted was programmed again. Such an entry is no job's entry, and a
// repeated attribute has the one answer every reader gives: the first.
TEST_F(JobDbTest, WhatTheReaderTakesIsWhatTheWriterKeeps) {
    const time_t s = now + 3600, e = now + 7200;
    const std::string times = "endtime=\"2026-01-15 14:00:00 +0100\" starttime=\"2026-01-15 13:00:00 +0100\" ";
    WriteFile("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data>\n"
              "    <velk_data_element\xD7 " + times + "jobId=\"1\" jobAction=\"rec\" />\n"
              "    <velk_data_element " + times + "jobId=\"2\" jobAction=\"rec\" jobAction=\"delete\" />\n"
              "</velk_data>\n");
    inst.TakeLog();
    // The same questions are put twice, first to the text as given and then to what a save has
    // made of it; adding job 3 at the end of the first pass causes that save. Answers that
    // differed would mean that a job changes its state merely because another one was written.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as the file was" : "after a save");
        EXPECT_FALSE(PvrxRecordDbState(MakeJob("1", s, e)).inDb);
        const PvrxRecordDbFlags rec = PvrxRecordDbState(MakeJob("2", s, e));
        EXPECT_TRUE(rec.inDb);
        // rec is the first of the two jobAction values. The second, delete, must not match in the
        // next check, before the save or after it.
        EXPECT_TRUE(rec.sameAction);
        EXPECT_FALSE(PvrxRecordDbState(MakeJob("2", s, e, 0, 0, 1, "News", "delete")).sameAction);
        if (pass == 0) {
            bool named = false;
            for (const std::string& line : inst.TakeLog())
                named = named || (line.find("without a valid name") != std::string::npos &&
                                  line.find(PvrxRecordDbPath()) != std::string::npos);
            EXPECT_TRUE(named);
            ASSERT_EQ(PvrxRecordDbAdd(MakeJob("3", s, e)), 0);
        }
    }
    EXPECT_EQ(Uids(), (std::vector<std::string>{"2", "3"}));
}

TEST_F(JobDbTest, FileWithOnlyADeclarationGetsARoot) {
    WriteFile("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n");
    // The file has a declaration but no element to hold the entry, so Add has to create the root
    // without putting a second declaration in front.
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("1", now, now + 3600)), 0);
    EXPECT_EQ(Uids(), std::vector<std::string>{"1"});
    std::ifstream in(PvrxRecordDbPath());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("<?xml"), text.str().rfind("<?xml")) << "one declaration";
}

TEST_F(JobDbTest, DamagedFileIsStartedAnewAndKeptBeside) {
    const std::string damaged = "<velk_data><velk_data_element jobId=";
    WriteFile(damaged);
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("1", now, now + 3600)), 0);
    EXPECT_EQ(Uids(), std::vector<std::string>{"1"});
    // The suffix is the clock's date and time, 15 January 2026 at 12:00:00. The bytes must be the
    // ones found, so starting anew does not lose what the damaged file still held.
    std::ifstream kept(PvrxRecordDbPath() + ".damaged-20260115-120000", std::ios::binary);
    std::stringstream text;
    text << kept.rdbuf();
    EXPECT_EQ(text.str(), damaged);
}

TEST_F(JobDbTest, RollsAreReadBackOrLeftAlone) {
    WriteFile(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data>"
        "<velk_data_element jobId=\"1\" preRoll=\"300\" postRoll=\"\" />"
        "<velk_data_element jobId=\"2\" postRoll=\"120\" />"
        "</velk_data>");
    PvrxJob one = MakeJob("1", now, now + 3600, 60, 60);
    EXPECT_TRUE(PvrxRecordDbReadRolls(one));
    EXPECT_EQ(one.preRoll, 300);
    EXPECT_EQ(one.postRoll, 60) << "an empty postRoll changes nothing";
    PvrxJob two = MakeJob("2", now, now + 3600, 60, 60);
    EXPECT_TRUE(PvrxRecordDbReadRolls(two));
    EXPECT_EQ(two.preRoll, 60);
    EXPECT_EQ(two.postRoll, 120);
    PvrxJob three = MakeJob("3", now, now + 3600, 60, 60);
    // False says that there is no entry, not that a roll was missing: job 1 above has an empty
    // postRoll and still gives true.
    EXPECT_FALSE(PvrxRecordDbReadRolls(three));
    EXPECT_EQ(three.preRoll, 60);
}

TEST_F(JobDbTest, StateComparesTheActionExactly) {
    const time_t s = now + 3600, e = now + 7200;
    EXPECT_FALSE(PvrxRecordDbState(MakeJob("1", s, e)).inDb) << "no file yet";
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("1", s, e)), 0);
    const struct {
        const char* action;
        bool same;
    } cases[] = {{"rec", true}, {"delete", false}, {"Rec", false}, {"", false}};
    for (const auto& c : cases) {
        PvrxRecordDbFlags f = PvrxRecordDbState(MakeJob("1", s, e, 0, 0, 1, "News", c.action));
        EXPECT_TRUE(f.inDb) << c.action;
        EXPECT_EQ(f.sameAction, c.same) << c.action;
    }
    // 10 begins with the stored id 1, so this check fails if ids are compared by their start.
    EXPECT_FALSE(PvrxRecordDbState(MakeJob("10", s, e)).inDb);
}

TEST_F(JobDbTest, FailedSaveIsReportedAndKeepsTheOldFile) {
    ASSERT_EQ(PvrxRecordDbAdd(MakeJob("1", now, now + 3600)), 0);
    // The hook answers false just before the new file would be renamed over the old one. The save
    // then fails with 1008, and as the rename is what replaces the old file, job 1 is still in it.
    GuidexXmlSetBeforeRenameHook([](const std::string&) { return false; });
    EXPECT_EQ(PvrxRecordDbAdd(MakeJob("2", now, now + 3600)), 1008);
    // Taken out again, since the hook is not tied to the fixture and would make later saves in the
    // process fail too.
    GuidexXmlSetBeforeRenameHook(nullptr);
    EXPECT_EQ(Uids(), std::vector<std::string>{"1"});
}

TEST(JobDbNoFolder, WithoutDataFolderTheWriteFailsAndReadersFindNothing) {
    velktest::TempRoot root;
    {
        QRTRegKey key;
        // Opens the key or, when that fails, creates it. The comma expression drops the result of
        // create and hands isOpen to the assertion, so both ways end with a usable key.
        ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, kShellFoldersKey, true) ||
                    (key.create(HKEY_LOCAL_MACHINE, kShellFoldersKey), key.isOpen()));
        key.setValue("Common AppData", std::string());
    }
    PvrxJob job = MakeJob("1", 1000, 5000);
    EXPECT_EQ(PvrxRecordDbAdd(job), 1008);
    EXPECT_FALSE(PvrxRecordDbReadRolls(job));
    EXPECT_FALSE(PvrxRecordDbState(job).inDb);
}

// One run's database answers every question as a database read anew for each would, while
// entries come, go, age out and the file is rewritten by someone else.
TEST_F(JobDbTest, ChangesStillBeingWrittenAreSeenByEveryReaderAndKept) {
    const time_t s = Local(2026, 1, 15, 20, 0), e = Local(2026, 1, 15, 21, 0);
    std::vector<std::string> want;
    {
        // The run lives in its own block, so its destructor has finished before Uids reads the
        // file.
        PvrxRecordDbRun run;
        for (int i = 0; i < 40; ++i) {
            const std::string uid = "r" + std::to_string(i);
            ASSERT_EQ(run.Add(MakeJob(uid.c_str(), s, e)), 0);
            want.push_back(uid);
            // Right behind the change: the run itself and a reader of the file both see it.
            EXPECT_TRUE(run.State(MakeJob(uid.c_str(), s, e)).inDb) << uid;
            EXPECT_TRUE(PvrxRecordDbState(MakeJob(uid.c_str(), s, e)).inDb) << uid;
            // True for 3, 7 and so on up to 39, which puts ten entries of another writer among the
            // forty of the run, fifty in all. That writer has to build on the run's changes, and
            // the run's next Add on that entry; otherwise one of them would be missing at the end.
            if (i % 4 == 3) {
                // Another writer in the process (a run inside the channel dialog) while the
                // run's last change may still be being written.
                const std::string other = "o" + std::to_string(i);
                ASSERT_EQ(PvrxRecordDbAdd(MakeJob(other.c_str(), s, e)), 0);
                want.push_back(other);
                EXPECT_TRUE(run.State(MakeJob(other.c_str(), s, e)).inDb) << other;
            }
        }
    }
    EXPECT_EQ(Uids(), want) << "the end of the run waits for its last change";
}

// A run's changes are written behind it in few writes, each holding every change before it:
// the writer skips the versions it finds waiting and writes only the newest. Confirmations
// alone go into the run's one save at its end.
TEST_F(JobDbTest, ManyChangesOfARunAreWrittenInFewWritesAndConfirmationsInOne) {
    const time_t s = Local(2026, 1, 15, 20, 0), e = Local(2026, 1, 15, 21, 0);
    const int kJobs = 400;
    std::vector<std::string> want;
    long before = PvrxWriteBehind::WritesMade();
    {
        PvrxRecordDbRun run;
        for (int i = 0; i < kJobs; ++i) {
            want.push_back("j" + std::to_string(i));
            ASSERT_EQ(run.Add(MakeJob(want.back().c_str(), s, e), false), 0);
        }
    }
    const long addWrites = PvrxWriteBehind::WritesMade() - before;
    EXPECT_GE(addWrites, 1);
    // The first change at once, then each write waits for changes of twice its size.
    EXPECT_LE(addWrites, 8) << "one write per change would be " << kJobs;
    EXPECT_EQ(Uids(), want) << "the end of the run writes the last version";

    before = PvrxWriteBehind::WritesMade();
    {
        PvrxRecordDbRun run;
        // Four hundred confirmations cause no write while the run is open, but the run already
        // answers with them, as the check of j7 shows.
        for (const std::string& uid : want) ASSERT_EQ(run.Confirm(MakeJob(uid.c_str(), s, e)), 0);
        EXPECT_EQ(PvrxWriteBehind::WritesMade() - before, 0) << "bookkeeping waits for the end";
        EXPECT_TRUE(run.State(MakeJob("j7", s, e)).confirmed);
    }
    EXPECT_EQ(PvrxWriteBehind::WritesMade() - before, 1);
    for (const std::string& uid : want) ASSERT_TRUE(PvrxRecordDbState(MakeJob(uid.c_str(), s, e)).confirmed) << uid;

    // An unconfirmation is written soon, without waiting for the end: the job has no timer.
    before = PvrxWriteBehind::WritesMade();
    // This run has no block of its own and is still open at the checks, so the write counted below
    // is not the one of its end.
    PvrxRecordDbRun run;
    ASSERT_EQ(run.Unconfirm(MakeJob("j3", s, e)), 0);
    EXPECT_FALSE(PvrxRecordDbState(MakeJob("j3", s, e)).confirmed) << "a reader of the file sees it";
    EXPECT_EQ(PvrxWriteBehind::WritesMade() - before, 1);
}

TEST_F(JobDbTest, OneRunAnswersAsAFreshReadDoes) {
    // Two entries share the id e. The first is unconfirmed, with preRoll 5 and an end on 17
    // January; the second has preRoll 7 and no end. The first answers while both are there, but it
    // can age out and the second, having no end, cannot.
    const std::string outside =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<velk_data>"
        "<velk_data_element jobId=\"e\" preRoll=\"5\" pvrConfirmed=\"0\" endtime=\"2026-01-17 10:00:00 +0100\" />"
        "<velk_data_element jobId=\"e\" preRoll=\"7\" jobAction=\"rec\" />"
        "<velk_data_element jobId=\"x\" endtime=\"2026-01-10 10:00:00 +0100\" />"
        "</velk_data>";
    using Step = std::function<std::string(PvrxRecordDbRun&)>;
    // Each step is a function that takes a database, so one list can be played against a long run
    // and against fresh ones. endHours counts from the fixed now and not from the moved clock:
    // after later(26), c with its end at hour 1 is 25 hours past it.
    auto add = [&](const char* uid, int endHours, const char* action = "rec", bool confirmed = true) {
        return Step([=](PvrxRecordDbRun& db) {
            return std::to_string(db.Add(MakeJob(uid, now, now + endHours * 3600, 1, 2, 1, "T", action), confirmed));
        });
    };
    // Three digits for inDb, confirmed and sameAction; 110 stands for a confirmed entry with
    // another action.
    auto state = [&](const char* uid, const char* action = "rec") {
        return Step([=](PvrxRecordDbRun& db) {
            const PvrxRecordDbFlags f = db.State(MakeJob(uid, now, now + 3600, 0, 0, 1, "T", action));
            return std::to_string(f.inDb) + std::to_string(f.confirmed) + std::to_string(f.sameAction);
        });
    };
    auto rolls = [&](const char* uid) {
        return Step([=](PvrxRecordDbRun& db) {
            PvrxJob job = MakeJob(uid, now, now + 3600, 60, 60);
            const bool found = db.ReadRolls(job);
            return std::to_string(found) + " " + std::to_string(job.preRoll) + " " + std::to_string(job.postRoll);
        });
    };
    auto confirm = [&](const char* uid, bool yes) {
        return Step([=](PvrxRecordDbRun& db) {
            return std::to_string(yes ? db.Confirm(MakeJob(uid, now, now + 3600)) : db.Unconfirm(MakeJob(uid, now, now + 3600)));
        });
    };
    // The moves add up: 26, 1 and 100 hours put the clock 127 hours after now by the last steps.
    auto later = [&](int hours) {
        return Step([this, hours](PvrxRecordDbRun&) {
            inst.clock().Set(inst.clock().Now() + std::chrono::hours(hours));
            return std::string();
        });
    };
    // Replaces the file without telling the database, so a run that relied on what it holds in
    // memory would go on answering from the old entries.
    auto written = [&] {
        return Step([&](PvrxRecordDbRun&) {
            WriteFile(outside);
            return std::string();
        });
    };
    // The order matters, as each step works on what the ones before have left. c is confirmed once
    // before it is added, so the answer for an entry that is not there is compared as well.
    const std::vector<Step> steps = {
        add("a", 1), add("b", 2), add("a", 3, "delete"), state("a"), state("a", "delete"), state("b"),
        rolls("a"), confirm("b", false), state("b"), confirm("b", true), confirm("c", true),
        add("c", 1, "rec", false), state("c"),
        later(26), add("d", 30), state("a"), state("b"), rolls("b"),  // a and c aged out, b not yet
        later(1), add("b", 40), add("f", 40), state("b"),              // b's own entry replaced
        written(), state("e"), rolls("e"), confirm("e", true), state("e"), add("g", 50),
        later(100), state("e"), add("h", 200), state("g"), state("e"),
    };
    // Clock, file and log are put back first, since change dates, ages and log lines are part of
    // what is compared.
    auto play = [&](bool oneRun) {
        inst.clock().Set(now);
        std::remove(PvrxRecordDbPath().c_str());
        inst.TakeLog();
        std::vector<std::string> seen;
        PvrxRecordDbRun kept;
        for (const Step& step : steps) {
            // The fresh database is built for every step, after the change of the step before has
            // been flushed, and so starts without any memory of it; kept lives through all steps.
            PvrxRecordDbRun fresh;
            PvrxRecordDbRun& db = oneRun ? kept : fresh;
            std::string answer = step(db);
            // The file once the step's change is in place.
            answer += db.Flush() ? "" : " (not written)";
            // The step's answer, the log lines and the bytes of the file go into one text, so a
            // difference in any of them shows up at the step that caused it.
            std::ifstream in(PvrxRecordDbPath(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            for (const std::string& line : inst.TakeLog()) answer += "\n" + line;
            seen.push_back(answer + "\n" + text.str());
        }
        return seen;
    };
    const std::vector<std::string> want = play(false), got = play(true);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(want[i], got[i]) << "step " << i;
}

}  // namespace
