// The TVPI file of a job, refused uids, and the helper program started on the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sync/Settings.h"
#include "sync/TvpiExport.h"
#include "tests/support/TempRoot.h"

namespace {

// Checks the text built for a TVPI file, the writing of that file under a job's uid, and the start
// of a helper program with the file's path. The text tests call the builder directly, while the
// file and helper tests run in a fixture that first makes sure the temporary folder lies below a
// root of their own. One sample job and one expected text serve several tests, so a change to
// either has to be matched in the other. The helper tests hand a stub an output path as its first
// word and read back the remaining words from there.
std::string readAll(const std::string& path) {
    // A file that cannot be opened adds nothing to the stream, so the result is an empty string;
    // the test of refused uids uses this to show that no file exists.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

velkJob sampleJob(const std::string& uid) {
    velkJob job;
    job.uid = uid;
    job.title = "Tatort: Der Fall";
    job.persons = "A. Meier, B. Huber";
    job.description = "Ein Krimi.";
    // Values below ten show both number forms of the text: the hour and minute are padded to
    // 09:05, while month and date stay 3 and 7.
    job.start = QRTDate(2030, 3, 7, 9, 5, 0);
    job.end = QRTDate(2030, 3, 7, 10, 45, 0);
    return job;
}

const char* const kSampleText =
    "Content-type: application/x-tv-program-info\r\n"
    "version: 2\r\n"
    "channel: 12\r\n"
    "station: Das Erste\r\n"
    "year: 2030\r\n"
    "month: 3\r\n"
    "date: 7\r\n"
    "start: 09:05\r\n"
    "end: 10:45\r\n"
    "program-title: Tatort: Der Fall\r\n"
    "program-subtitle: \r\n"
    "performer: A. Meier, B. Huber\r\n"
    "\r\n"
    "\r\n"
    "Ein Krimi.\r\n";

class TvpiFile : public ::testing::Test {
protected:
    velktest::TempRoot root;
    std::string temp;
    void SetUp() override {
        temp = QRTGetTempPath();
        // A fatal failure in SetUp keeps the test body from running, so no test writes to a
        // temporary folder outside its root.
        ASSERT_EQ(temp, root.file("tmp"));
    }
};

TEST(TvpiText, IsByteForByteTheProgrammeInformation) {
    EXPECT_EQ(QRTBuildTvpiText(sampleJob("J1"), 12, "Das Erste"), kSampleText);
}

TEST(TvpiText, EmptyDescriptionEndsWithThreeEmptyLines) {
    velkJob job = sampleJob("J1");
    job.description.clear();
    job.persons.clear();
    std::string text = QRTBuildTvpiText(job, 0, "");
    // Four line ends in a row: the one of the empty performer line, the two fixed empty lines and
    // the one that follows the empty description.
    const std::string tail = "performer: \r\n\r\n\r\n\r\n";
    // Has to hold before the subtraction below, which would wrap around for a text shorter than
    // the tail.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("channel: 0\r\nstation: \r\n"), std::string::npos);
}

TEST_F(TvpiFile, WrittenUnderTheUidInTheTemporaryFolder) {
    velkJob job = sampleJob("J1-77");
    ASSERT_TRUE(WriteJobTVPIFile(&job, 12, "Das Erste"));
    EXPECT_EQ(readAll(temp + "/J1-77.tvpi"), kSampleText);
    // A second export of the same job replaces the file.
    job.title = "Neu";
    ASSERT_TRUE(WriteJobTVPIFile(&job, 3, "ZDF"));
    EXPECT_NE(readAll(temp + "/J1-77.tvpi").find("program-title: Neu\r\n"), std::string::npos);
}

TEST_F(TvpiFile, LinkUnderTheNameIsReplacedAndItsTargetLeftAlone) {
    const std::string target = root.file("precious.txt");
    std::ofstream(target) << "keep";
    // The link sits exactly where the export will write; opening that path in the ordinary way
    // would follow it and overwrite the target.
    ASSERT_EQ(::symlink(target.c_str(), (temp + "/J2.tvpi").c_str()), 0);
    velkJob job = sampleJob("J2");
    ASSERT_TRUE(WriteJobTVPIFile(&job, 12, "Das Erste"));
    EXPECT_EQ(readAll(target), "keep");
    struct stat st;
    // lstat looks at the entry itself. stat would follow a link left in place and report the
    // regular file behind it.
    ASSERT_EQ(::lstat((temp + "/J2.tvpi").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readAll(temp + "/J2.tvpi"), kSampleText);
}

TEST_F(TvpiFile, FailsWhenTheFileCannotBeMade) {
    velkJob job = sampleJob("J3");
    ASSERT_EQ(::mkdir((temp + "/J3.tvpi").c_str(), 0700), 0);  // a folder in the way
    EXPECT_EQ(QRTWriteJobTVPIFile(&job, 1, "x"), QRTTvpiResult::OpenFailed);
    EXPECT_FALSE(WriteJobTVPIFile(nullptr, 1, "x"));
}

TEST_F(TvpiFile, UidsThatAreNoPlainFileNameAreRefused) {
    // The uid with a zero byte is built with its length of 3, because the literal alone would end
    // at that byte and test plain "a" instead.
    const std::string cases[] = {
        "", ".hidden", ".", "..", "../escape", "a/b", "/abs", "a\\b", "x..y", "a\nb",
        std::string("a\0b", 3), "tab\there", "del\x7f",
    };
    for (const std::string& uid : cases) {
        velkJob job = sampleJob(uid);
        EXPECT_FALSE(QRTIsSafeTvpiUid(uid)) << uid;
        EXPECT_EQ(QRTWriteJobTVPIFile(&job, 1, "x"), QRTTvpiResult::RefusedUid) << uid;
        // The program is well formed here, so the refusal has to come from the uid.
        EXPECT_EQ(QRTExecuteTVPIHelperProgram("/bin/true", uid), QRTTvpiResult::RefusedUid) << uid;
    }
    // Nothing was written anywhere in the installation.
    EXPECT_TRUE(readAll(root.file("escape.tvpi")).empty());
    // Dots and blanks inside a name are fine; the refused list above has the leading dot and the
    // double dot.
    for (const char* ok : {"J1", "123456", "a.b", "Z_9-x", "uid with blank"})
        EXPECT_TRUE(QRTIsSafeTvpiUid(ok)) << ok;
}

class TvpiHelper : public TvpiFile {
protected:
    std::string stub = velktest::sourceDir() + "/tests/support/tvpi-helper-stub";
    // The words the stub received after the output path.
    std::vector<std::string> received(const std::string& out) {
        std::vector<std::string> lines;
        // The helper is a process of its own and may write after the call has returned. If nothing
        // appears, the empty list makes the caller's comparison fail.
        if (!velktest::waitFor([&] { return ::access(out.c_str(), F_OK) == 0; })) return lines;
        std::istringstream in(readAll(out));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

TEST_F(TvpiHelper, ReceivesTheFilePathAsItsLastArgument) {
    const std::string out = root.file("args.txt");
    ASSERT_EQ(QRTExecuteTVPIHelperProgram(stub + " " + out, "J9"), QRTTvpiResult::Done);
    EXPECT_EQ(received(out), (std::vector<std::string>{temp + "/J9.tvpi"}));
}

TEST_F(TvpiHelper, ProgramSettingIsSplitIntoWordsWithoutExpansion) {
    // A file name full of characters a shell would act on: a blank, a variable, a semicolon,
    // backticks and a star.
    const std::string out = root.file("out $HOME;`id` *.txt");
    // Covers single quotes, double quotes and bare words. Only the quotes are taken away; the
    // tilde and the star must arrive as they stand.
    const std::string program = "'" + stub + "' \"" + out + "\" '$(touch " + root.file("owned") + ")' ~ *";
    ASSERT_TRUE(ExecuteTVPIHelperProgram(program, "J10"));
    EXPECT_EQ(received(out), (std::vector<std::string>{"$(touch " + root.file("owned") + ")", "~", "*",
                                                       temp + "/J10.tvpi"}));
    // Had the command substitution been run, touch would have created this file.
    EXPECT_NE(::access(root.file("owned").c_str(), F_OK), 0);
}

TEST_F(TvpiHelper, BadOrMissingProgramIsReported) {
    // An empty, blank or unterminated setting yields no command at all and is BadProgram; a
    // readable command whose program does not exist is StartFailed, whether given by path or by
    // bare name.
    struct Case {
        std::string program;
        QRTTvpiResult expected;
    } cases[] = {
        {"", QRTTvpiResult::BadProgram},
        {"   ", QRTTvpiResult::BadProgram},
        {"'" + stub + " unterminated", QRTTvpiResult::BadProgram},
        {root.file("no-such-helper"), QRTTvpiResult::StartFailed},
        {"no-such-helper-on-the-path-xyz", QRTTvpiResult::StartFailed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRTExecuteTVPIHelperProgram(c.program, "J11"), c.expected) << c.program;
}

TEST(TvpiAutomation, WithoutADisplayGivesUpAtOnce) {
    const char* old = std::getenv("DISPLAY");
    // Copied before the variable is removed, since the text behind getenv's pointer need not
    // survive that; afterwards the pointer serves only as the sign that the variable was set.
    std::string saved = old ? old : "";
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(AutomateTVPIHelperProgram());
    if (old) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
