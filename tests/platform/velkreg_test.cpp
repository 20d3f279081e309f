// Runs the built velkreg program against a temporary installation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/support/TempRoot.h"

namespace {

// The code stays -1 if the pipes could not be made or the child did not exit normally, so it
// cannot be mistaken for an exit status, which is 0 to 255.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

std::string velkregPath() { return velktest::binaryDir() + "/tools/velkreg/velkreg"; }

// Reads to end of file and then closes the descriptor, which the caller must not use again. End of
// file comes once no process holds the write end, so the parent has to close its own copy before
// calling this.
std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
}

// Runs velkreg with the arguments (no shell); stdin is the given text.
Result velkreg(const std::vector<std::string>& args, const std::string& input = "",
               const char* lang = "C.UTF-8") {
    Result r;
    int out[2], err[2], in[2];
    // Without pipes nothing is started, and the caller sees the code -1.
    if (::pipe(out) || ::pipe(err) || ::pipe(in)) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The duplicates on 0, 1 and 2 are enough for the child. If it kept its copy of in[1], its
        // own standard input would never reach end of file and a prompt without an answer would
        // wait forever.
        for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) ::close(fd);
        ::setenv("LC_ALL", lang, 1);
        std::vector<std::string> all{velkregPath()};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers borrow the strings in the vector above, which must not change from here
        // until execv.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        // execv needs the closing null pointer. It returns only on failure; the child then leaves
        // with 127 through _exit, which skips the exit handlers and buffered output copied from
        // the test process.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    // Output is small: reading one pipe after the other cannot block the child.
    r.out = drain(out[0]);
    r.err = drain(err[0]);
    // The wait comes after both pipes are drained, so the child is not left blocked on output
    // nobody reads. It also collects the child, leaving no zombie behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Returns the raw text of the machine hive, so a test can compare it before and after a command or
// look for the stored form of a value.
std::string hive() {
    std::string s;
    VelkReadWholeFile(VelkMachineHiveFile(), &s);
    return s;
}

// Given with the short root name; query prints the same key under HKEY_LOCAL_MACHINE.
const std::string kKey = "HKLM\\Software\\velkforPC\\velkweb";

class VelkregTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a program that was not
        // built gives one clear message instead of many failed commands.
        ASSERT_EQ(::access(velkregPath().c_str(), X_OK), 0) << "build the velkreg target first: " << velkregPath();
    }
    velktest::TempRoot root;
};

}  // namespace

TEST_F(VelkregTool, EveryTypeRoundTripsThroughAddAndQuery) {
    // The third field is the form query prints, which may differ from what was typed: 123 is 7 *
    // 16 + 11 and shows as 0x7b, and binary data comes back in upper-case hex digits.
    struct Case {
        const char* type;
        const char* datum;
        const char* shown;
    } cases[] = {
        {"REG_SZ", "anna", "anna"},
        {"REG_SZ", "", ""},
        {"REG_SZ", "M\xC3\xBCnchen \"quoted\" \\ back", "M\xC3\xBCnchen \"quoted\" \\ back"},
        {"REG_EXPAND_SZ", "%TMPDIR%/velk", "%TMPDIR%/velk"},
        {"REG_DWORD", "123", "0x7b"},
        {"REG_DWORD", "0xFFFFFFFF", "0xffffffff"},
        {"REG_DWORD", "0", "0x0"},
        {"REG_BINARY", "0001FFab", "0001FFAB"},
        {"REG_BINARY", "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.datum);
        // A fresh name per case, v0, v1 and so on, keeps an earlier value from satisfying a later
        // check. The second pass adds a "b" to it.
        const std::string name = "v" + std::to_string(n++);
        Result add = velkreg({"add", kKey, "/v", name, "/t", c.type, "/d", c.datum, "/f"});
        ASSERT_EQ(add.code, 0) << add.err;
        EXPECT_NE(add.out.find("The operation completed successfully."), std::string::npos);
        Result q = velkreg({"query", kKey, "/v", name});
        ASSERT_EQ(q.code, 0) << q.err;
        // The closing newline pins the end of the datum. For an empty one the line must end right
        // after the four spaces that follow the type.
        EXPECT_NE(q.out.find("    " + name + "    " + c.type + "    " + c.shown + "\n"), std::string::npos) << q.out;
        // What query shows goes back in as the same value.
        Result again = velkreg({"add", kKey, "/v", name + "b", "/t", c.type, "/d", c.shown, "/f"});
        ASSERT_EQ(again.code, 0) << again.err;
        Result q2 = velkreg({"query", kKey, "/v", name + "b"});
        EXPECT_NE(q2.out.find(std::string(c.type) + "    " + c.shown + "\n"), std::string::npos) << q2.out;
    }
}

TEST_F(VelkregTool, QueryListsValuesSubKeysAndRecurses) {
    ASSERT_EQ(velkreg({"add", kKey, "/v", "login", "/d", "anna", "/f"}).code, 0);
    ASSERT_EQ(velkreg({"add", kKey + "\\Schedule", "/v", "isAutoSync", "/t", "REG_DWORD", "/d", "1", "/f"}).code, 0);
    Result q = velkreg({"query", kKey});
    EXPECT_EQ(q.code, 0);
    EXPECT_NE(q.out.find("HKEY_LOCAL_MACHINE\\Software\\velkforPC\\velkweb\n    login    REG_SZ    anna\n"), std::string::npos) << q.out;
    // The leading newline proves that the subkey has a line of its own and is not just part of a
    // longer path.
    EXPECT_NE(q.out.find("\nHKEY_LOCAL_MACHINE\\Software\\velkforPC\\velkweb\\Schedule\n"), std::string::npos) << q.out;
    EXPECT_EQ(q.out.find("isAutoSync"), std::string::npos) << "no recursion without /s";
    Result s = velkreg({"query", "HKLM\\Software\\velkforPC", "/s"});
    // The search starts one level above the key, so /s has to descend two levels to reach
    // isAutoSync.
    EXPECT_NE(s.out.find("isAutoSync    REG_DWORD    0x1"), std::string::npos) << s.out;
    Result missing = velkreg({"query", kKey, "/v", "nothing"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("ERROR: The system was unable to find the specified registry key or value."), std::string::npos);
    EXPECT_EQ(velkreg({"query", "HKLM\\Software\\Nothing"}).code, 1);
}

TEST_F(VelkregTool, MalformedInputChangesNothing) {
    ASSERT_EQ(velkreg({"add", kKey, "/v", "login", "/d", "anna", "/f"}).code, 0);
    const std::string before = hive();
    // The cases cover bad roots and paths, bad data, incomplete options and unknown commands.
    // 4294967296 is 2^32, one more than a REG_DWORD holds, and "abc" has an odd number of hex
    // digits, so it does not fill whole bytes.
    const std::vector<std::vector<std::string>> bad = {
        {"add", "HKXX\\Software", "/v", "a", "/d", "b", "/f"},
        {"add", "Software\\velkforPC", "/v", "a", "/d", "b", "/f"},
        {"add", "HKLM\\Software\\\\x", "/v", "a", "/d", "b", "/f"},
        {"add", kKey, "/v", "a", "/t", "REG_MULTI_SZ", "/d", "b", "/f"},
        {"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "12x", "/f"},
        {"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
        {"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "-1", "/f"},
        {"add", kKey, "/v", "a", "/t", "REG_BINARY", "/d", "abc", "/f"},
        {"add", kKey, "/v", "a", "/t", "REG_BINARY", "/d", "zz", "/f"},
        {"add", kKey, "/v", "a", "/d", "\xE2\x82\xAC", "/f"},  // not ISO-8859-1
        {"add", kKey, "/v"},
        {"add", kKey, "/t", "REG_SZ"},
        {"add", kKey, "/bogus"},
        {"delete", kKey, "/v", "nothing", "/f"},
        {"frobnicate", kKey},
        {"query"},
    };
    for (const auto& args : bad) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        SCOPED_TRACE(line);
        Result r = velkreg(args);
        EXPECT_EQ(r.code, 1);
        // rfind with position 0 can match only at the very start, so this is a test for the
        // prefix.
        EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
        // Comparing the whole hive also catches a key created before the data was rejected.
        EXPECT_EQ(hive(), before);
    }
}

TEST_F(VelkregTool, OverwriteAndDeleteAskUnlessForced) {
    ASSERT_EQ(velkreg({"add", kKey, "/v", "login", "/d", "anna"}).code, 0) << "new value: nothing to ask";
    // Without /f an existing value leads to a question answered on standard input. A "no" ends
    // with code 1 and leaves "anna" in place, which the next query confirms.
    Result no = velkreg({"add", kKey, "/v", "login", "/d", "bert"}, "no\n");
    EXPECT_EQ(no.code, 1);
    EXPECT_NE(no.out.find("Value login exists, overwrite (Yes/No)?"), std::string::npos) << no.out;
    EXPECT_NE(velkreg({"query", kKey, "/v", "login"}).out.find("anna"), std::string::npos);
    EXPECT_EQ(velkreg({"add", kKey, "/v", "login", "/d", "bert"}, "yes\n").code, 0);
    EXPECT_NE(velkreg({"query", kKey, "/v", "login"}).out.find("bert"), std::string::npos);

    EXPECT_EQ(velkreg({"delete", kKey, "/v", "login"}, "\n").code, 1) << "no answer keeps it";
    // The value was added as "login", so this also shows that names match regardless of case.
    EXPECT_EQ(velkreg({"delete", kKey, "/v", "LOGIN", "/f"}).code, 0);
    EXPECT_EQ(velkreg({"query", kKey, "/v", "login"}).code, 1);
    // /ve addresses the unnamed value of a key, which query lists as (Default).
    ASSERT_EQ(velkreg({"add", kKey + "\\Schedule", "/ve", "/d", "x", "/f"}).code, 0);
    EXPECT_NE(velkreg({"query", kKey + "\\Schedule", "/ve"}).out.find("(Default)    REG_SZ    x"), std::string::npos);
    // Deleting the parent takes the keys below it along, so the query for velkweb must fail next.
    EXPECT_EQ(velkreg({"delete", "HKLM\\Software\\velkforPC", "/f"}).code, 0);
    EXPECT_EQ(velkreg({"query", kKey}).code, 1);
    EXPECT_EQ(velkreg({"delete", "HKLM", "/f"}).code, 1) << "a root is never deleted";
}

TEST_F(VelkregTool, Latin1TextShowsAsIsOutsideUtf8Terminals) {
    ASSERT_EQ(velkreg({"add", kKey, "/v", "city", "/d", "M\xC3\xBCnchen", "/f"}).code, 0);
    // The hive holds the character as the four plain characters \xfc, not as a raw byte.
    EXPECT_NE(hive().find("\"city\"=\"M\\xfcnchen\""), std::string::npos) << "stored as ISO-8859-1";
    // Under the plain C locale the same value comes out as the single byte FC.
    Result c = velkreg({"query", kKey, "/v", "city"}, "", "C");
    EXPECT_NE(c.out.find("M\xFCnchen"), std::string::npos);
}

TEST_F(VelkregTool, MessagesFollowTheLanguage) {
    struct Case {
        const char* locale;
        // The French text is split after \xA9 because the following "e" is a hex digit and would
        // be read as part of the escape. Spanish has no texts of its own and expects the English
        // message.
        const char* error;
    } cases[] = {
        {"de_DE.UTF-8", "FEHLER: Ung\xC3\xBCltige Daten f\xC3\xBCr REG_DWORD: \"zz\" ist keine Zahl."},
        {"fr_FR.UTF-8", "ERREUR : Donn\xC3\xA9""es non valides pour REG_DWORD : \"zz\" n'est pas un nombre."},
        {"it_IT.UTF-8", "ERRORE: Dati non validi per REG_DWORD: \"zz\" non \xC3\xA8 un numero."},
        {"es_ES.UTF-8", "ERROR: Invalid data for REG_DWORD: \"zz\" is not a number."},
    };
    for (const Case& c : cases) {
        Result r = velkreg({"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "zz"}, "", c.locale);
        EXPECT_EQ(r.code, 1);
        // Compares all of standard error, so an extra line in another language would fail too.
        EXPECT_EQ(r.err, std::string(c.error) + "\n") << c.locale;
    }
    // The answer to a question is in the language too.
    ASSERT_EQ(velkreg({"add", kKey, "/v", "a", "/d", "1"}).code, 0);
    // No /f here: the delete succeeds because "ja" counts as yes under a German locale.
    EXPECT_EQ(velkreg({"delete", kKey, "/v", "a"}, "ja\n", "de_DE.UTF-8").code, 0);
}
