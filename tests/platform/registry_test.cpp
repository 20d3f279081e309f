/*
 * Exercises the registry emulation on two levels: the text format of a hive, by parsing and
 * serialising strings in memory, and the handle calls, which load and save hive files below a
 * temporary root. The handle tests make that root before their first registry call, so paths and
 * files belong to the test. Small helpers open, use and close a key in one step and turn failures
 * into values an assertion can compare. Later tests fork children that write, lose their rights or
 * die, and the parent judges them by exit status and by the hive left on disk.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "tests/support/TempRoot.h"

namespace {

const char* kKey = "Software\\velkforPC\\velkweb";

// The result of the read is dropped; callers judge by the text alone, so a hive that could not be
// read shows up as a failed comparison.
std::string readFile(const std::string& path) {
    std::string s;
    VelkReadWholeFile(path, &s);
    return s;
}

// Makes the folder first, so a test can put a hive in place before the registry has created
// anything under the root.
void writeFile(const std::string& path, const std::string& text) {
    VelkMakeDirs(VelkDirName(path));
    std::ofstream(path, std::ios::binary) << text;
}

// Opens, writes and closes in one go, creating the key if it is missing. Since no handle stays
// open, forked children and threads can call it without sharing one.
bool setText(HKEY root, const std::string& key, const std::string& name, const std::string& text) {
    HKEY k = nullptr;
    if (VelkRegCreateKey(root, key, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return false;
    // The size counts the terminating zero, as string data is stored with it: "anna" goes in as 5
    // bytes. getText relies on this when it cuts the last byte off.
    RegStatus s = VelkRegSetValue(k, name, REG_SZ, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    VelkRegCloseKey(k);
    return s == ERROR_SUCCESS;
}

// Failures come back as marker texts, so one EXPECT_EQ can tell a missing key from a missing
// value. No test stores these markers as real data.
std::string getText(HKEY root, const std::string& key, const std::string& name) {
    HKEY k = nullptr;
    if (VelkRegOpenKey(root, key, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    uint32_t type = 0;
    std::vector<uint8_t> d;
    RegStatus s = VelkRegGetValue(k, name, &type, &d);
    VelkRegCloseKey(k);
    if (s != ERROR_SUCCESS) return "<no value>";
    // Drops the stored terminator, so {'h','i',0} gives "hi". Data of no bytes has nothing to
    // drop, and stepping back from its end would be out of range.
    return std::string(d.begin(), d.end() - (d.empty() ? 0 : 1));
}

// Collects what the registry reports about bad hive lines.
struct Problems {
    std::vector<std::string> lines;
    Problems() {
        // The reporter keeps a pointer to this object, so the object has to exist before the hive
        // is first read and must stay in place while the reporter is set.
        VelkRegSetProblemReporter([this](const std::string& m) { lines.push_back(m); });
    }
    // An empty reporter takes the callback out; otherwise the next bad line would be pushed into a
    // vector that is gone.
    ~Problems() { VelkRegSetProblemReporter({}); }
};

}  // namespace

// Round trip through text with data chosen to strain the quoting: names with a blank, a bracket
// and a quote, text with a backslash, a line feed and a byte above 0x7F, and data that does not
// fit its type.
TEST(RegistryHiveFormat, EveryTypeSurvivesSerialiseAndParse) {
    velkreg::Hive h;
    // The reference points into the hive and serves below as the expected side of the comparison,
    // so nothing is listed twice.
    velkreg::Key& k = h.make("Software\\A b\\C]\"d", 42);
    k.values.push_back({"text", REG_SZ, {'a', '"', '\\', '\n', 0xE9, 0}});
    k.values.push_back({"", REG_SZ, {'d', 0}});
    k.values.push_back({"exp", REG_EXPAND_SZ, {'%', 'X', '%', 0}});
    k.values.push_back({"bin", REG_BINARY, {0, 1, 0xff}});
    k.values.push_back({"empty", REG_BINARY, {}});
    // Little-endian bytes of 0x8000007b; the set top bit would show up a conversion that goes
    // through a signed number.
    k.values.push_back({"dw", REG_DWORD, {0x7b, 0, 0, 0x80}});
    // Text without its zero must come back as the same two bytes. A writer that used the plain
    // quoted form here would let the parser add a terminator, and the data would grow to three.
    k.values.push_back({"unterminated", REG_SZ, {'x', 'y'}});
    // Two bytes cannot be written as a dword of four, so the text form has to keep both the type
    // and the odd length.
    k.values.push_back({"odd dword", REG_DWORD, {1, 2}});
    std::vector<std::string> problems;
    velkreg::Hive back = velkreg::parse(velkreg::serialise(h), [&](int, const std::string& w) { problems.push_back(w); });
    EXPECT_TRUE(problems.empty());
    // Looked up in other letter case than it was made with, so the lookup is tested along with the
    // escaping.
    const velkreg::Key* b = back.find("software\\a B\\c]\"D");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->modified, 42);
    // A fatal check, since the loop below indexes both lists with the same counter.
    ASSERT_EQ(b->values.size(), k.values.size());
    for (size_t i = 0; i < k.values.size(); ++i) {
        SCOPED_TRACE(k.values[i].name);
        EXPECT_EQ(b->values[i].name, k.values[i].name);
        EXPECT_EQ(b->values[i].type, k.values[i].type);
        EXPECT_EQ(b->values[i].data, k.values[i].data);
    }
    EXPECT_NE(back.find("Software"), nullptr) << "parents exist";
}

// The doubled backslashes are those of the hive text itself: after C++ has read the literal, the
// header says [Software\\X], which means the key X below Software.
TEST(RegistryHiveFormat, EditorInputIsAccepted) {
    // What an admin may type: UTF-8 text, short dwords, continued hex lists, comments.
    const std::string text =
        "; settings\n"
        "[Software\\\\X]\r\n"
        "\"name\"=\"M\xC3\xBCnchen\"\n"
        "\"n\"=dword:7b\n"
        "\"h\"=hex:01,02,\\\n"
        "  03\n"
        "\"e\"=str(2):\"%TMP%\"\n";
    std::vector<std::string> problems;
    velkreg::Hive h = velkreg::parse(text, [&](int, const std::string& w) { problems.push_back(w); });
    EXPECT_TRUE(problems.empty());
    const velkreg::Key* k = h.find("software\\x");
    ASSERT_NE(k, nullptr);
    // The two UTF-8 bytes C3 BC in the text become the single byte FC in the value, and the
    // terminator is added though the text does not show it.
    EXPECT_EQ(velkreg::findValue(*k, "NAME")->data, (std::vector<uint8_t>{'M', 0xFC, 'n', 'c', 'h', 'e', 'n', 0}));
    // The short form dword:7b is filled up to 0x0000007b and stored low byte first.
    EXPECT_EQ(velkreg::findValue(*k, "n")->data, (std::vector<uint8_t>{0x7b, 0, 0, 0}));
    // The backslash after "02," joins the next line, whose leading blanks are skipped.
    EXPECT_EQ(velkreg::findValue(*k, "h")->data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(velkreg::findValue(*k, "e")->type, REG_EXPAND_SZ);
}

// The parser goes on after a bad line. The numbers in the margin of the text are the ones expected
// in the reports.
TEST(RegistryHiveFormat, BadLinesAreReportedWithTheirNumberAndKept) {
    const std::string text =
        "[Software\\\\X]\n"          // 1
        "\"good\"=\"1\"\n"           // 2
        "\"typo\"=dwrod:5\n"         // 3
        "\"h\"=hex:1,zz\n"           // 4
        "garbage\n"                  // 5
        "[Broken\\\\\\\\Key]\n"      // 6: empty name inside
        "\"lost\"=\"x\"\n"           // 7
        "[Software\\\\Y]\n"          // 8
        "\"after\"=dword:00000002\n";  // 9
    std::vector<int> lines;
    velkreg::Hive h = velkreg::parse(text, [&](int line, const std::string&) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<int>{3, 4, 5, 6}));
    ASSERT_NE(h.find("Software\\X"), nullptr);
    EXPECT_NE(velkreg::findValue(*h.find("Software\\X"), "good"), nullptr);
    // The mistyped value must be absent, not stored with a guessed type or as zero.
    EXPECT_EQ(velkreg::findValue(*h.find("Software\\X"), "typo"), nullptr);
    ASSERT_NE(h.find("Software\\Y"), nullptr);
    // The next good header ends the skipping, so a broken key costs its own values and no more.
    EXPECT_NE(velkreg::findValue(*h.find("Software\\Y"), "after"), nullptr);
    // Rewritten, the typo stays visible as a comment for the admin to mend.
    EXPECT_NE(velkreg::serialise(h).find("dwrod:5"), std::string::npos);
}

// A line ending in a backslash may join the next one just when it really is a hex value. Searching
// the line for "=hex" is not enough, since comments, value names and text data can hold that as
// well.
TEST(RegistryHiveFormat, OnlyAHexValueContinuesOntoTheNextLine) {
    // Each text ends in a key [Software\\B] holding "b"; what comes before must not swallow it.
    struct Case {
        const char* what;
        // Put between the header of A and the header of B. If it wrongly joined the next line, B's
        // header would vanish and "b" would end up in A.
        const char* before;
        int problems;
    };
    const Case cases[] = {
        {"comment naming =hex ending in '\\'", "; \"x\"=hex:01,\\\n", 0},
        {"hash comment naming =hex ending in '\\'", "# see =hex(2): \\\n", 0},
        {"text value with =hex in its name, ending in '\\'", "\"a=hex\"=\"C:\\\\\"\n", 0},
        {"text value holding =hex, ending in '\\'", "\"a\"=\"=hex:\\\\\"\n", 0},
        {"broken hex list ending in '\\' above a key", "\"h\"=hex:01,\\\n", 1},
        {"broken hex list ending in '\\' above a comment", "\"h\"=hex:01,\\\n; note\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key B follows directly after the tested line, so even a single line joined by
        // mistake is noticed.
        const std::string text = std::string("[Software\\\\A]\n") + c.before + "[Software\\\\B]\n\"b\"=dword:00000002\n";
        int problems = 0;
        velkreg::Hive h = velkreg::parse(text, [&](int, const std::string&) { ++problems; });
        // The broken lists count as one problem: after "01," nothing that continues the list
        // follows, and the line below has to be read as a line of its own.
        EXPECT_EQ(problems, c.problems);
        ASSERT_NE(h.find("Software\\B"), nullptr) << "the key header was swallowed";
        EXPECT_NE(velkreg::findValue(*h.find("Software\\B"), "b"), nullptr);
        EXPECT_EQ(velkreg::findValue(*h.find("Software\\A"), "b"), nullptr) << "b landed in the key above";
    }
    // The text values above keep their trailing backslash.
    velkreg::Hive h = velkreg::parse("[K]\n\"a=hex\"=\"C:\\\\\"\n\"n\"=\"1\"\n", {});
    EXPECT_EQ(velkreg::findValue(*h.find("K"), "a=hex")->data, (std::vector<uint8_t>{'C', ':', '\\', 0}));
    EXPECT_NE(velkreg::findValue(*h.find("K"), "n"), nullptr);
    // A real continuation, also of a typed hex list and the default value, still joins.
    h = velkreg::parse("[K]\n@=hex(2):41,\\\n 42,00\n\"x\" = hex:01, \\\r\n  02\n", {});
    // The default value is the one with the empty name. Its bytes 41, 42 and 00 come from two
    // lines and make the text "AB".
    EXPECT_EQ(velkreg::findValue(*h.find("K"), "")->data, (std::vector<uint8_t>{'A', 'B', 0}));
    // Blanks around the equals sign and before the backslash, and a CR before the line feed, do
    // not stop the two halves from joining.
    EXPECT_EQ(velkreg::findValue(*h.find("K"), "x")->data, (std::vector<uint8_t>{1, 2}));
}

// A CR left over inside a line could be kept in a comment and split or change differently at the
// next read. Comparing the second write with the first shows whether the text has settled.
TEST(RegistryHiveFormat, StrayCarriageReturnsSurviveARewrite) {
    // Each text is read, written, read and written again: the second write must equal the
    // first, and what the text holds as a key or value must be there.
    struct Case {
        const char* what;
        std::string text;
        const char* value;  // name of a value in [K] that must be read, or nullptr
    };
    const Case cases[] = {
        {"nothing but two CRs", "\r\r", nullptr},
        {"a CR line inside a key", "[K] 1\n\r\r\n\"v\"=\"1\"\n", "v"},
        {"comment ending in CR CR LF", "[K] 1\n; note\r\r\n\"v\"=\"1\"\n", "v"},
        {"value line ending in CR CR LF", "[K] 1\r\r\n\"v\"=dword:00000001\r\r\n", "v"},
        {"bad line ending in a bare CR at the end", "[K] 1\n\"v\"=\"1\"\ngarbage\r\r", "v"},
        {"CR inside a comment", "; a\rb\r\n[K] 1\n\"v\"=\"1\"\n", "v"},
        {"continued hex list ending in CR CR LF", "[K] 1\n\"v\"=hex:01,\\\r\r\n 02\n", "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No reporter here, as some of the texts hold bad lines by design. What counts is that the
        // rewritten text is read without complaint.
        const velkreg::Hive first = velkreg::parse(c.text, {});
        const std::string written = velkreg::serialise(first);
        int problems = 0;
        const velkreg::Hive second = velkreg::parse(written, [&](int, const std::string&) { ++problems; });
        // Reading and writing once more must change nothing; otherwise the hive would drift a
        // little with each save.
        EXPECT_EQ(velkreg::serialise(second), written);
        // Even the "garbage" line gives none the second time, because the first write turned it
        // into a comment.
        EXPECT_EQ(problems, 0) << written;
        if (c.value) {
            ASSERT_NE(second.find("K"), nullptr);
            EXPECT_NE(velkreg::findValue(*second.find("K"), c.value), nullptr) << written;
        }
    }
}

// The first access in an empty root creates the hives with their default folders. The expected
// paths are built from the root, which also proves that the lookups stay inside it.
TEST(Registry, FreshHiveIsSeededWithTheFolders) {
    velktest::TempRoot root;
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                      "Common AppData"),
              root.path() + "/var/lib");
    EXPECT_EQ(getText(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                      "AppData"),
              root.path() + "/home/.config");
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, "Environment", "TEMP"), root.path() + "/tmp");
    EXPECT_EQ(getText(HKEY_CURRENT_USER, "Environment", "TEMP"), root.path() + "/tmp");
    // Written at first use, so velkreg and admins see them too.
    EXPECT_NE(readFile(VelkMachineHiveFile()).find("Common AppData"), std::string::npos);
}

// The machine hive may be read by its group but not by others; the user hive gives nothing to
// group or others. The key holds the account hash, hence the strict modes.
TEST(Registry, MachineHiveIsNotReadableByOthers) {
    velktest::TempRoot root;
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, kKey, "hash", "secret"));
    ASSERT_TRUE(setText(HKEY_CURRENT_USER, "Software\\x", "v", "1"));
    struct stat st;
    ASSERT_EQ(::stat(VelkMachineHiveFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(VelkUserHiveFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // A mode an admin chose stays across saves.
    ::chmod(VelkMachineHiveFile().c_str(), 0600);
    // A save writes a temporary file and renames it over the hive, so the mode has to be carried
    // over to the new file or 0600 would fall back to the default 0640.
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, kKey, "hash", "other"));
    ASSERT_EQ(::stat(VelkMachineHiveFile().c_str(), &st), 0);
    // All nine permission bits are compared, so a widened as well as a narrowed mode fails.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Registry, NamesCompareWithoutCase) {
    velktest::TempRoot root;
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, "Software\\VelkForPC\\VelkWeb", "Login", "anna"));
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, "SOFTWARE\\velkforpc\\velkweb", "LOGIN"), "anna");
    // The second spelling must find the key and value made with the first. Comparing by exact
    // bytes would leave "Login" and "login" side by side with different data.
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, "software\\velkforpc\\velkweb", "login", "bert"));
    HKEY k = nullptr;
    ASSERT_EQ(VelkRegOpenKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ, &k), ERROR_SUCCESS);
    std::vector<std::string> values;
    VelkRegListValues(k, &values);
    EXPECT_EQ(values, (std::vector<std::string>{"Login"})) << "one value, first spelling kept";
    VelkRegCloseKey(k);
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "login"), "bert");
}

// A key made with its values costs one write of the hive; a key that is there already keeps
// what it holds, and bad values are refused before anything is written.
TEST(Registry, KeyMadeWithItsValuesInOneWrite) {
    velktest::TempRoot root;
    // Creates the hive and the parent key before counting starts, so the write at first use does
    // not add to the number.
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, "Software\\velkforPC", "seed", "x"));
    int writes = 0;
    // The hook runs before a new hive file is renamed into place, so its calls count the saves. It
    // holds a reference to a local variable and is taken out at the end of the test.
    VelkRegSetBeforeRenameHook([&](const std::string&) { ++writes; });
    const uint8_t five[4] = {5, 0, 0, 0};
    // The pointer pair is a range: it gives a vector of the four bytes 5, 0, 0, 0, the number 5 as
    // a dword.
    const std::vector<VelkRegValue> values = {{"a", REG_DWORD, {five, five + 4}}, {"b", REG_SZ, {'h', 'i', 0}}};
    HKEY k = nullptr;
    bool created = false;
    // Two missing levels and two values are created here, yet the counter below must stand at one.
    // Creating the key first and setting values after would cost several writes.
    ASSERT_EQ(VelkRegCreateKeyWithValues(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\new\\deep", values,
                                         KEY_ALL_ACCESS, &k, &created),
              ERROR_SUCCESS);
    VelkRegCloseKey(k);
    EXPECT_TRUE(created);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\new\\deep", "b"), "hi");

    // This call saves too and so runs the hook; the counter is set back after it, not before.
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\new\\deep", "b", "mine"));
    writes = 0;
    ASSERT_EQ(VelkRegCreateKeyWithValues(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\new\\deep", values,
                                         KEY_ALL_ACCESS, &k, &created),
              ERROR_SUCCESS);
    VelkRegCloseKey(k);
    // The variable still held true from the first call, so this also proves that the flag is
    // written when the key was there already.
    EXPECT_FALSE(created);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\new\\deep", "b"), "mine");

    // Two bytes for a dword, which needs four. The check must come before the key is made, or an
    // empty key would be left behind.
    const std::vector<VelkRegValue> bad = {{"a", REG_DWORD, {1, 2}}};
    EXPECT_EQ(VelkRegCreateKeyWithValues(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\other", bad, KEY_ALL_ACCESS,
                                         &k, &created),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\other", "a"), "<no key>");
    VelkRegSetBeforeRenameHook({});
}

// Walks through the result codes a caller has to tell apart, first on a missing key, then on a
// live one and at last on handles whose key has been deleted.
TEST(Registry, ResultCodes) {
    velktest::TempRoot root;
    HKEY k = nullptr;
    EXPECT_EQ(VelkRegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Missing", KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, nullptr);
    // Two separators in a row leave an empty name between them. That is a malformed path, not a
    // key that happens to be missing, and gets its own code.
    EXPECT_EQ(VelkRegOpenKey(HKEY_LOCAL_MACHINE, "Software\\\\Empty", KEY_READ, &k), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VelkRegOpenKey(reinterpret_cast<HKEY>(uintptr_t{0x12345}), "x", KEY_READ, &k), ERROR_INVALID_HANDLE);

    bool created = false;
    ASSERT_EQ(VelkRegCreateKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &k, &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    // A dword must be exactly four bytes, so two are refused. The next line does the same for a
    // type the registry does not take.
    EXPECT_EQ(VelkRegSetValue(k, "d", REG_DWORD, "ab", 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VelkRegSetValue(k, "t", 7, "ab", 2), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(VelkRegSetValue(k, "b", REG_BINARY, "abcdef", 6), ERROR_SUCCESS);
    char buf[4];
    uint32_t size = sizeof buf, type = 0;
    EXPECT_EQ(VelkRegQueryValue(k, "b", &type, buf, &size), ERROR_MORE_DATA);
    // The 4-byte buffer is too small for the 6 bytes stored. The size needed is handed back, so a
    // caller can enlarge the buffer and ask again.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(VelkRegQueryValue(k, "none", &type, buf, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(VelkRegDeleteValue(k, "none"), ERROR_FILE_NOT_FOUND);
    VelkRegCloseKey(k);

    // A second handle to the same key, kept open along with the read-only one to see what happens
    // to both when the key goes away.
    HKEY again = nullptr;
    ASSERT_EQ(VelkRegCreateKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &again, &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    HKEY ro = nullptr;
    ASSERT_EQ(VelkRegOpenKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ, &ro), ERROR_SUCCESS);
    // The right is tied to the handle: the same user may write through the other one.
    EXPECT_EQ(VelkRegSetValue(ro, "x", REG_SZ, "", 1), ERROR_ACCESS_DENIED) << "read-only handle";
    // Deletes the parent, so the key below it goes as well while two handles still refer to it.
    EXPECT_EQ(VelkRegDeleteTree(HKEY_LOCAL_MACHINE, "Software\\velkforPC"), ERROR_SUCCESS);
    // The handles stay known and report a deleted key, which differs from an invalid handle.
    // Without a buffer the call would otherwise ask about the value alone.
    EXPECT_EQ(VelkRegQueryValue(ro, "b", &type, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(VelkRegSetValue(again, "x", REG_SZ, "", 1), ERROR_KEY_DELETED);
    VelkRegCloseKey(ro);
    VelkRegCloseKey(again);
    // A handle on a deleted key can still be closed once; after that its number is unknown.
    EXPECT_EQ(VelkRegCloseKey(again), ERROR_INVALID_HANDLE);
}

TEST(Registry, EnumerationAndInfo) {
    velktest::TempRoot root;
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, "Software\\E\\beta", "v", "1"));
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, "Software\\E\\Alpha", "v", "1"));
    // A grandchild of E, there to show that listing and counting stop at the direct children.
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, "Software\\E\\Alpha\\deep", "v", "1"));
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, "Software\\E", "longer name", "12345"));
    HKEY k = nullptr;
    ASSERT_EQ(VelkRegOpenKey(HKEY_LOCAL_MACHINE, "Software\\E", KEY_READ, &k), ERROR_SUCCESS);
    std::vector<std::string> subs;
    ASSERT_EQ(VelkRegListSubKeys(k, &subs), ERROR_SUCCESS);
    // "beta" was made first, so the list follows the names and not the order of creation.
    EXPECT_EQ(subs, (std::vector<std::string>{"Alpha", "beta"}));
    char name[5];
    uint32_t len = sizeof name;
    EXPECT_EQ(VelkRegEnumKey(k, 0, name, &len), ERROR_MORE_DATA) << "Alpha needs 6 bytes";
    // When the buffer is too small, the length handed back counts the terminator: 5 letters and 1
    // make 6.
    EXPECT_EQ(len, 6u);
    len = sizeof name;
    EXPECT_EQ(VelkRegEnumKey(k, 1, name, &len), ERROR_SUCCESS);
    // On success the length leaves the terminator out. "beta" with its zero fills the 5 bytes
    // exactly, and 4 comes back.
    EXPECT_EQ(std::string(name, len), "beta");
    len = sizeof name;
    EXPECT_EQ(VelkRegEnumKey(k, 2, name, &len), ERROR_NO_MORE_ITEMS);
    VelkRegKeyInfo info;
    ASSERT_EQ(VelkRegQueryInfoKey(k, &info), ERROR_SUCCESS);
    EXPECT_EQ(info.subKeys, 2u);
    // Name lengths are counted without a terminator: 5 for "Alpha", and 11 for "longer name"
    // below.
    EXPECT_EQ(info.maxSubKeyLen, 5u);
    EXPECT_EQ(info.values, 1u);
    EXPECT_EQ(info.maxValueNameLen, 11u);
    // Data lengths are counted as stored, so "12345" gives 6 with its zero.
    EXPECT_EQ(info.maxValueLen, 6u);
    VelkRegCloseKey(k);
}

TEST(Registry, MistypedLineIsSkippedAndTheRestStays) {
    velktest::TempRoot root;
    // Put there before the first registry call, so this text is what gets loaded in place of a
    // seeded hive.
    writeFile(VelkMachineHiveFile(),
              "[Software\\\\velkforPC\\\\velkweb] 0\n"
              "\"login\"=\"anna\"\n"
              "\"useProxy\"=dword:0000000G1\n"
              "\"proxyHost\"=\"proxy\"\n");
    // Set before the first lookup, because the bad line is reported while the hive is being read.
    Problems problems;
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "login"), "anna");
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "proxyHost"), "proxy");
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "useProxy"), "<no value>");
    // Three lookups have run by now, yet the line was reported once and not per lookup.
    ASSERT_EQ(problems.lines.size(), 1u);
    // The report names the file and the line, here the third line of the text, so an admin can go
    // straight to it.
    EXPECT_NE(problems.lines[0].find("system.reg:3:"), std::string::npos) << problems.lines[0];
    // A save keeps everything, the bad line as a comment.
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, kKey, "deviceID", "17"));
    const std::string text = readFile(VelkMachineHiveFile());
    EXPECT_NE(text.find("\"login\"=\"anna\""), std::string::npos);
    EXPECT_NE(text.find("dword:0000000G1"), std::string::npos);
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "deviceID"), "17");
}

// Uses the simulated switch, so the refusals can be tested when the suite runs as root, whom file
// modes do not stop.
TEST(Registry, ReadOnlyUserCannotWrite) {
    velktest::TempRoot root;
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, kKey, "login", "anna"));
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    HKEY k = nullptr;
    EXPECT_FALSE(RegistryCanWriteMachineHive());
    // Refused when the key is opened for writing, so a caller learns of it before it tries to set
    // a value.
    EXPECT_EQ(VelkRegOpenKey(HKEY_LOCAL_MACHINE, kKey, KEY_QUERY_VALUE | KEY_SET_VALUE, &k), ERROR_ACCESS_DENIED);
    // Asks just for reading, but the key does not exist and creating it would change the hive.
    EXPECT_EQ(VelkRegCreateKey(HKEY_LOCAL_MACHINE, "Software\\New", KEY_READ, &k), ERROR_ACCESS_DENIED);
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "login"), "anna") << "reading still works";
    EXPECT_TRUE(setText(HKEY_CURRENT_USER, "Software\\x", "v", "own hive")) << "the user hive is separate";
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);
    EXPECT_TRUE(RegistryCanWriteMachineHive());
}

// The same rule enforced by the system: a child gives up root for good, and file modes alone
// decide. The root folder is opened to others first, so the refusal comes from the hive and not
// from the path to it.
TEST(Registry, RealUnprivilegedUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    velktest::TempRoot root;
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, kKey, "hash", "secret"));
    ::chmod(root.path().c_str(), 0755);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // A failed assertion in the child would not reach the parent's test result, so each step has
    // its own exit code and the parent compares with 0.
    if (pid == 0) {
        // The group goes first; once the user id is given up, the process may no longer change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        // Neither allowed to write nor (not being in the hive's group) to read it.
        if (RegistryCanWriteMachineHive()) ::_exit(11);
        HKEY k = nullptr;
        if (VelkRegOpenKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ, &k) != ERROR_ACCESS_DENIED) ::_exit(12);
        if (VelkRegCreateKey(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &k) != ERROR_ACCESS_DENIED) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "hash"), "secret") << "nothing was replaced";
}

TEST(Registry, MemberOfTheHivesGroupIsAnAdministrator) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // The package's layout: folder and hive of root's and the client group's, the write lock
    // made by root first. A member writes; a non-member neither writes nor reads.
    velktest::TempRoot root;
    // A bare number is enough, as chown and setgroups do not need a named group on the machine.
    const gid_t group = 4242;
    // Makes the folder, the hive and the lock file as root, so there is something to hand to the
    // group below.
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, kKey, "login", "anna"));
    ::chmod(root.path().c_str(), 0755);
    for (const std::string& p : {VelkMachineHiveDir(), VelkMachineHiveFile(), VelkMachineHiveFile() + ".lock"})
        ASSERT_EQ(::chown(p.c_str(), 0, group), 0) << p;
    ::chmod(VelkMachineHiveDir().c_str(), 02770);
    ::chmod((VelkMachineHiveFile() + ".lock").c_str(), 0640);
    // Both rounds run the same child code. The flag is the expected answer as well as the setting,
    // so a member who is refused and a stranger who gets through both fail.
    for (const bool member : {true, false}) {
        SCOPED_TRACE(member ? "member" : "not a member");
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const gid_t groups[] = {group};
            // A member gets the group as a supplementary one, a non-member an empty list. This has
            // to happen before setuid, because dropping root takes away the right to change
            // groups.
            if (::setgroups(member ? 1 : 0, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            if (RegistryCanWriteMachineHive() != member) ::_exit(11);
            if (setText(HKEY_LOCAL_MACHINE, kKey, "login", "bert") != member) ::_exit(12);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "login"), "bert");
    struct stat st;
    ASSERT_EQ(::stat(VelkMachineHiveFile().c_str(), &st), 0);
    // The member's own group is 65534, and the save put a new file in place. The set-group-ID bit
    // on the folder (02770) lets new files inherit the folder's group.
    EXPECT_EQ(st.st_gid, group) << "the hive stays the group's";
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A save rewrites the whole hive. If a process saved from a copy read earlier, it would wipe out
// what the other had added since, so the reading has to happen under the same lock as the writing.
TEST(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    velktest::TempRoot root;
    constexpr int kPerProcess = 60;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kPerProcess; ++i) {
                // The process number is part of the name, so no value overwrites another and the
                // final count shows every loss.
                if (!setText(HKEY_LOCAL_MACHINE, kKey, "p" + std::to_string(p) + "_" + std::to_string(i), "v"))
                    ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY k = nullptr;
    ASSERT_EQ(VelkRegOpenKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ, &k), ERROR_SUCCESS);
    std::vector<std::string> values;
    VelkRegListValues(k, &values);
    VelkRegCloseKey(k);
    // Two processes with 60 names each, so 120 values; a lower number means lost updates.
    EXPECT_EQ(values.size(), 2u * kPerProcess);
}

// The same question inside one process, where the threads share the loaded hive and the table of
// handles as well as the file.
TEST(Registry, ThreadsSharingTheRegistryLoseNothing) {
    velktest::TempRoot root;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop changes its variable while
        // threads start. The failure count is shared and therefore atomic.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 25; ++i) {
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                if (!setText(HKEY_LOCAL_MACHINE, kKey, name, name)) ++failures;
                // Each thread must see its own write at once, even while others save in between.
                if (getText(HKEY_LOCAL_MACHINE, kKey, name) != name) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    HKEY k = nullptr;
    ASSERT_EQ(VelkRegOpenKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ, &k), ERROR_SUCCESS);
    std::vector<std::string> values;
    VelkRegListValues(k, &values);
    VelkRegCloseKey(k);
    // Four threads with 25 names each.
    EXPECT_EQ(values.size(), 100u);
}

TEST(Registry, WriterDyingBeforeTheRenameLeavesTheOldHive) {
    velktest::TempRoot root;
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, kKey, "login", "anna"));
    const std::string before = readFile(VelkMachineHiveFile());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set in the child alone; after the fork the parent has its own copy of the hook. The
        // signal strikes when the new text is written but not yet in place.
        VelkRegSetBeforeRenameHook([](const std::string&) { ::raise(SIGKILL); });
        setText(HKEY_LOCAL_MACHINE, kKey, "login", "half-written");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Proves that the child died in the hook. A normal exit would mean the save never reached the
    // rename, and the checks below would show nothing.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Compared byte by byte: before the rename the old hive must be untouched.
    EXPECT_EQ(readFile(VelkMachineHiveFile()), before);
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "login"), "anna");
    // The next writer is not blocked by the dead one and clears its temporary file.
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, kKey, "login", "bert"));
    EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "login"), "bert");
    // Looks for the file the dead child left behind, which the later save is expected to have
    // removed.
    int temps = 0;
    for (const auto& e : std::filesystem::directory_iterator(VelkMachineHiveDir()))
        if (e.path().filename().string().find(".tmp-") != std::string::npos) ++temps;
    EXPECT_EQ(temps, 0);
}

// The hook test kills at one chosen point; this one strikes wherever the writer happens to be,
// over eight rounds on the same hive.
TEST(Registry, WriterKilledAtAnyMomentLeavesAReadableHive) {
    velktest::TempRoot root;
    ASSERT_TRUE(setText(HKEY_LOCAL_MACHINE, kKey, "base", "kept"));
    for (int round = 0; round < 8; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Runs until it is killed. The names repeat after 50, so the hive stays bounded, while
            // the long values make each write take more time.
            for (int i = 0;; ++i) setText(HKEY_LOCAL_MACHINE, kKey, "r" + std::to_string(i % 50), std::string(200, 'x'));
        }
        // Kill it once it has saved at least once in this round, wherever it is then.
        const std::string start = readFile(VelkMachineHiveFile());
        // Waits until the file differs from its earlier text, so the kill falls among real saves
        // and not before the first.
        EXPECT_TRUE(velktest::waitFor([&] { return readFile(VelkMachineHiveFile()) != start; }));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The file is parsed directly, because a lookup would skip a torn line and could still
        // find the value it wants.
        std::vector<std::string> problems;
        velkreg::parse(readFile(VelkMachineHiveFile()), [&](int, const std::string& w) { problems.push_back(w); });
        // The streamed message is evaluated just on failure, when the list holds at least one
        // entry, so front() is not called on an empty list.
        EXPECT_TRUE(problems.empty()) << "round " << round << ": " << problems.front();
        EXPECT_EQ(getText(HKEY_LOCAL_MACHINE, kKey, "base"), "kept");
    }
}

// Root names are taken in short and long form and in any of the letter cases tried. One trailing
// backslash is dropped; an empty name after the root, an unlisted root or no root at all is
// refused.
TEST(RegistryPaths, KeyPathsParseAsRootAndSubKey) {
    struct Case {
        const char* text;
        bool ok;
        HKEY root;
        const char* sub;
    } cases[] = {
        {"HKLM\\Software\\velkforPC\\velkweb", true, HKEY_LOCAL_MACHINE, "Software\\velkforPC\\velkweb"},
        {"hkey_current_user\\Environment", true, HKEY_CURRENT_USER, "Environment"},
        {"HKCU", true, HKEY_CURRENT_USER, ""},
        {"HKLM\\Software\\", true, HKEY_LOCAL_MACHINE, "Software"},
        {"HKCR\\x", false, nullptr, ""},
        {"HKLM\\\\x", false, nullptr, ""},
        {"Software\\x", false, nullptr, ""},
        {"", false, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HKEY root = nullptr;
        std::string sub;
        ASSERT_EQ(VelkRegParseKeyPath(c.text, &root, &sub), c.ok);
        // Root and subkey are compared just for accepted paths; the test makes no promise about
        // what a refused one leaves in them.
        if (c.ok) {
            EXPECT_EQ(root, c.root);
            EXPECT_EQ(sub, c.sub);
        }
    }
}
