// Digest, Base64, the administrator test, opening addresses, the folder watcher and the
// substring search.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/FileWatch.h"
#include "platform/Registry.h"
#include "sync/QRTUtil.h"
#include "tests/support/TempRoot.h"

namespace {

// Runs the utility functions against known answers, from fixed digest and encoding vectors to a
// table of searches and a comparison with std::string::find. Small helpers turn a digest into hex
// and an encoding into a string, so that the tables can hold plain text. The tests that open
// addresses or watch folders work below a temporary root and poll for the effect, because it comes
// from another process or thread. What they change outside the root, such as PATH or the simulated
// read-only hive, is put back before they end.
std::string hex(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // The high half of the byte comes first, so 0xd4 becomes "d4".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Digests the whole text in a single update, which makes it the reference for the piecewise test.
std::string md5Hex(const std::string& text) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    return hex(digest, 16);
}

TEST(MD5Test, VectorsOfTheStandard) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) EXPECT_EQ(md5Hex(v.first), v.second) << "[" << v.first << "]";
}

TEST(MD5Test, PiecewiseUpdatesGiveTheSameDigestAndFinalClears) {
    std::string text;
    // The values wrap at 256, so i = 37 gives 259 and is stored as 3. As 7 is odd, the first 256
    // steps already produce every byte value.
    for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 7));
    const std::string whole = md5Hex(text);
    // MD5 works on blocks of 64 bytes: 63 leaves a block one byte short, 64 fills it, 65 spills
    // one byte into the next, and 200 spans several blocks in one call.
    for (size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
        MD5_CTX ctx;
        MD5Init(&ctx);
        for (size_t at = 0; at < text.size(); at += step) {
            // The last piece may be shorter: with step 65, fifteen pieces cover 975 bytes and 25
            // remain.
            size_t n = std::min(step, text.size() - at);
            MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text.data() + at), static_cast<unsigned>(n));
        }
        unsigned char digest[16];
        MD5Final(digest, &ctx);
        EXPECT_EQ(hex(digest, 16), whole) << "step " << step;
        // The comparison runs over the raw bytes of the whole structure, so this copy is zeroed
        // with memset as well.
        MD5_CTX zero;
        std::memset(&zero, 0, sizeof zero);
        EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0) << "the context is cleared";
    }
}

std::string b64(const std::string& data) {
    // The encoder writes no terminator, so the zero fill is what ends the string. That leaves room
    // for at most 189 bytes of input, which become 252 characters.
    char out[256];
    std::memset(out, 0, sizeof out);
    int n = b64enc(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size()), out);
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    return out;
}

TEST(Base64Test, VectorsOfTheStandard) {
    // Covers the three ways a text can end: one byte left over gives two padding signs, two bytes
    // give one, and a full group of three gives none. The last entry carries its length because it
    // contains a zero byte.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
        {"ab", "YWI="},    {std::string("\xff\xfe\x00\x3f", 4), "//4APw=="},
    };
    for (const auto& v : vectors) EXPECT_EQ(b64(v.first), v.second);
}

TEST(Base64Test, WritesNoTerminator) {
    char out[8];
    // With a filler other than zero, a terminator written after the four characters would show as
    // a changed fifth one.
    std::memset(out, '#', sizeof out);
    const unsigned char data[] = {'a', 'b', 'c'};
    EXPECT_EQ(b64enc(data, 3, out), 4);
    EXPECT_EQ(std::string(out, 5), "YWJj#");
}

TEST(AccessHashTest, DigestOfPrefixLoginAndPasswordIs24Characters) {
    const std::string text = std::string("Hovrant") + "alice" + "secret";
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    char out[32] = {0};
    b64enc(digest, 16, out);
    // 16 bytes are five groups of three and one byte over, so six groups of four characters come
    // out and the last ends in two padding signs.
    EXPECT_EQ(std::strlen(out), 24u);
    EXPECT_EQ(std::string(out + 22), "==");
    EXPECT_EQ(md5Hex(text), hex(digest, 16));
}

TEST(RunningAsAdministratorTest, FollowsWhoMayWriteTheMachineHive) {
    velktest::TempRoot root;
    EXPECT_EQ(RunningAsAdministrator(), RegistryCanWriteMachineHive() ? 1 : 0);
    // Simulating a read-only hive lets the negative answer be tested even when the tests run as
    // root.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(RunningAsAdministrator(), 0);
    // Taken back before the last check, which expects root to be able to write the hive again.
    VelkRegSimulateReadOnly(HKEY_LOCAL_MACHINE, false);
    if (geteuid() == 0) {
        EXPECT_EQ(RunningAsAdministrator(), 1);
    }
}

TEST(GotoURLTest, SchemeIsAddedOnlyWhenMissing) {
    EXPECT_EQ(QRTURLWithScheme("www.example.org/x"), "http://www.example.org/x");
    EXPECT_EQ(QRTURLWithScheme("http://www.example.org/"), "http://www.example.org/");
    EXPECT_EQ(QRTURLWithScheme("https://secure.example.org/"), "https://secure.example.org/");
    // With the scheme in front, a text that starts with dashes can no longer be read as an option
    // by the program that opens it.
    EXPECT_EQ(QRTURLWithScheme("--help"), "http://--help");
    EXPECT_EQ(QRTURLWithScheme(""), "http://");
}

// A stand-in xdg-open first in PATH records its arguments, one per line.
class FakeOpener {
public:
    explicit FakeOpener(const velktest::TempRoot& root) : record_(root.file("opened.txt")) {
        const std::string dir = root.file("bin");
        mkdir(dir.c_str(), 0755);
        const std::string script = dir + "/xdg-open";
        // The script writes to a second name and then renames it, so whoever waits for the record
        // finds it complete or not at all.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record_
                              << ".tmp\nmv " << record_ << ".tmp " << record_ << "\n";
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        // The old PATH stays behind the new folder because the script itself still needs mv.
        setenv("PATH", (dir + ":" + oldPath_).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", oldPath_.c_str(), 1); }

    std::string WaitForRecord() {
        std::string content;
        velktest::waitFor([&] {
            std::ifstream in(record_);
            if (!in) return false;
            std::stringstream s;
            s << in.rdbuf();
            content = s.str();
            return true;
        });
        // Removed once read, so that the next call waits for a new record instead of returning
        // this one.
        unlink(record_.c_str());
        return content;
    }

private:
    std::string record_;
    std::string oldPath_;
};

TEST(GotoURLTest, OpensThroughXdgOpenWithTheAddressAsOneArgument) {
    velktest::TempRoot root;
    FakeOpener opener(root);
    // Passed through a shell, this address would be split at the blank and its commands run; one
    // recorded line shows that it arrived as a single argument.
    EXPECT_EQ(GotoURL("www.example.org/a b;$(touch pwned)&x=`id`", QRT_SW_SHOW), 1);
    EXPECT_EQ(opener.WaitForRecord(), "http://www.example.org/a b;$(touch pwned)&x=`id`\n");
    EXPECT_NE(access(root.file("pwned").c_str(), F_OK), 0);
    EXPECT_EQ(GotoURL("http://host/", QRT_SW_SHOW), 1);
    EXPECT_EQ(opener.WaitForRecord(), "http://host/\n");
    EXPECT_EQ(GotoURL(nullptr), 0);
}

TEST(MonitorFileChangesTest, CountsWritesUntilStopped) {
    velktest::TempRoot root;
    // The parameter only points into this string, so it has to live until the worker is joined.
    std::string folder = root.path();
    velk::StopSignal stop;
    std::atomic<unsigned> changes{0};
    QRTMonitorParam param;
    param.path = folder.data();
    param.stop = &stop;
    param.changes = &changes;
    // Starts at a value that none of the tests expects, so the code compared later must come from
    // the watcher.
    std::atomic<int> result{-1};
    std::thread worker([&] { result = static_cast<int>(MonitorFileChanges(&param)); });
    // Writes until one is seen: the watch may not be set up when the first write happens.
    EXPECT_TRUE(velktest::waitFor([&] {
        std::ofstream(root.file("jobs.xml"), std::ios::app) << "x";
        return changes.load() > 0;
    }));
    // The signal has to come before the join, since the watcher runs until it is stopped.
    stop.Signal();
    worker.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(MonitorFileChangesTest, ResultCodesForBadInputAndLostFolder) {
    EXPECT_EQ(MonitorFileChanges(nullptr), 1u);
    QRTMonitorParam noPath;
    EXPECT_EQ(MonitorFileChanges(&noPath), 1u);
    velktest::TempRoot root;
    std::string missing = root.file("not-there");
    QRTMonitorParam bad;
    bad.path = missing.data();
    EXPECT_EQ(MonitorFileChanges(&bad), 3u);

    std::string folder = root.file("watched");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::atomic<unsigned> changes{0};
    // No stop signal is set, so it is the loss of the folder that ends this watch.
    QRTMonitorParam param;
    param.path = folder.data();
    param.changes = &changes;
    std::atomic<int> result{-1};
    std::thread worker([&] { result = static_cast<int>(MonitorFileChanges(&param)); });
    const std::string probe = folder + "/probe";
    // Not a fatal check: leaving the test here would destroy a thread that is still joinable,
    // which ends the whole process.
    EXPECT_TRUE(velktest::waitFor([&] {
        std::ofstream(probe, std::ios::app) << "x";
        return changes.load() > 0;
    }));
    // rmdir removes only an empty folder, so the probe file has to go first.
    unlink(probe.c_str());
    rmdir(folder.c_str());
    worker.join();
    EXPECT_EQ(result.load(), 4);
}

struct SearchCase {
    std::string pattern;
    std::string text;
    // Position of the first match. 0 also stands for no match and for an empty pattern or text, so
    // it does not tell these apart from a match at the start.
    int expected;
};

TEST(TSSearchTest, CasesOfTheTable) {
    const SearchCase cases[] = {
        {"abc", "xxabcxx", 2},
        {"abc", "abcxx", 0},     // at the very start: 0 as well
        {"abc", "xxxxabc", 4},   // at the very end
        {"abc", "xxabxxab", 0},  // not there
        {"ab", "bbab", 2},
        {"aa", "baaa", 1},
        {"b", "aaab", 3},
        {"abcabd", "abcabcabd", 3},
        {"x", "", 0},
        {"", "abc", 0},
        {"longer than text", "short", 0},
        {"same", "same", 0},
        {"<channel>", "<jobs><channel>ARD</channel>", 6},
    };
    for (const auto& c : cases) EXPECT_EQ(TSSearch(c.pattern, c.text), c.expected) << c.pattern << " in " << c.text;
}

TEST(TSSearchTest, AgreesWithAPlainSearchOnRandomTexts) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 20000; ++round) {
        // Alphabets of two to five letters make repeats and partial matches frequent, which is
        // where a search that skips ahead can go wrong.
        const int alphabet = 2 + round % 4;
        // The text has 0 to 39 letters and the pattern 1 to 6, so empty texts and patterns longer
        // than the text occur too.
        std::string text(rng() % 40, 'a'), pattern(1 + rng() % 6, 'a');
        for (auto& c : text) c = static_cast<char>('a' + rng() % alphabet);
        for (auto& c : pattern) c = static_cast<char>('a' + rng() % alphabet);
        size_t found = text.find(pattern);
        int expected = found == std::string::npos ? 0 : static_cast<int>(found);
        ASSERT_EQ(TSSearch(pattern, text), expected) << pattern << " in " << text;
    }
}

TEST(TSSearchTest, NeverReadsPastTheText) {
    // The text ends right before a page that may not be read: any read past it faults.
    const long page = sysconf(_SC_PAGESIZE);
    char* block = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    // The second page is closed to all access, and each text is placed so that its last byte is
    // the last one of the first page.
    ASSERT_EQ(mprotect(block + page, page, PROT_NONE), 0);
    for (size_t n : {1u, 2u, 5u, 64u, 1000u}) {
        char* text = block + page - n;
        std::memset(text, 'a', n);
        EXPECT_EQ(TSSearchBytes("ab", 2, text, n), 0);
        EXPECT_EQ(TSSearchBytes("b", 1, text, n), 0);
        EXPECT_EQ(TSSearchBytes("xyzzy", 5, text, n), 0);
        text[n - 1] = 'b';
        // A single byte cannot hold "ab". For longer texts the match ends on the last readable
        // byte; n = 5 gives position 3.
        if (n >= 2) {
            EXPECT_EQ(TSSearchBytes("ab", 2, text, n), static_cast<int>(n - 2));
        }
        // Now the last byte equals the first letter of "za", which tempts a search to look at the
        // byte after it.
        text[n - 1] = 'z';
        EXPECT_EQ(TSSearchBytes("za", 2, text, n), 0);
    }
    munmap(block, 2 * page);
}

}  // namespace
