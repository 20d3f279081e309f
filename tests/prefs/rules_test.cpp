// The preferences' rules without windows: the access hash, the hour masks, the interval clamp,
// the messages of result codes, the registration address, and the string tables.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "prefs/AccountCheck.h"
#include "prefs/ScheduleMask.h"
#include "tests/prefs/PrefsTestEnv.h"

namespace {

// The digest has 16 bytes: five groups of three give 20 base64 characters and the one byte left
// gives four more, ending in "==". That is why each hash is 24 characters long.
TEST(AccessHash, IsBase64OfTheDigestOfPrefixLoginAndPassword)
{
    struct Case { std::string login, password, hash; };
    const Case cases[] = {
        {"anna", "geheim", "n55xBRatPvfScxnpMcI2qg=="},
        {"", "", "EP8cSitGBsfzhruUxl28Ew=="},
        {"a", "b", "k0KEkOWnImxI3jrzj4Cs0Q=="},
        {"J\xfcrgen", "pa\xdf w", "XFaEtDgadA+1roE+ys/5pQ=="},  // Latin-1 bytes as stored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VelkAccessHash(c.login, c.password), c.hash) << c.login << "/" << c.password;
        EXPECT_EQ(VelkAccessHash(c.login, c.password).size(), 24u);
        EXPECT_EQ(VelkAccessHash(c.login, c.password), velksim::accessHash(c.login, c.password));
    }
}

// The password box shows the stored hash in place of the password. A box equal to it means that no
// new password was typed, and the hash comes back as it is, even for a changed login. With nothing
// stored there is no hash to keep, so even a blank box is hashed.
TEST(AccessHash, UntouchedPasswordBoxKeepsTheStoredHash)
{
    const std::string stored = VelkAccessHash("anna", "geheim");
    struct Case { const char* what; std::string login, box, stored, expect; };
    const Case cases[] = {
        {"box holds the stored hash", "anna", stored, stored, stored},
        {"login changed, box untouched", "bert", stored, stored, stored},
        {"new password", "anna", "neu", stored, VelkAccessHash("anna", "neu")},
        {"nothing stored yet", "anna", "geheim", "", VelkAccessHash("anna", "geheim")},
        {"empty box with nothing stored", "anna", "", "", VelkAccessHash("anna", "")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VelkHashForPasswordBox(c.login, c.box, c.stored), c.expect) << c.what;
}

// Bit h stands for hour h, and the end hour counts when a step lands on it. From 3 to 23 every 5
// hours gives 3, 8, 13, 18 and 23; from 6 to 8 every 3 hours gives 6 alone, because 9 is past the
// end. The first argument is in hours, unlike the list index in the next test.
TEST(ScheduleMask, BitsFromStartInIntervalStepsUpToTheEnd)
{
    struct Case { int interval, start, end; uint32_t mask; };
    const Case cases[] = {
        {1, 6, 22, 0x7FFFC0u},                          // the default schedule
        {1, 20, 20, 1u << 20},
        {2, 6, 8, (1u << 6) | (1u << 8)},
        {3, 6, 8, 1u << 6},
        {6, 0, 23, (1u << 0) | (1u << 6) | (1u << 12) | (1u << 18)},
        {5, 3, 23, (1u << 3) | (1u << 8) | (1u << 13) | (1u << 18) | (1u << 23)},
        {1, 0, 23, 0xFFFFFFu},
        {1, 10, 9, 0u},                                 // end before start
    };
    for (const Case& c : cases)
        EXPECT_EQ(VelkScheduleHourMask(c.interval, c.start, c.end), c.mask)
            << "interval " << c.interval << " from " << c.start << " to " << c.end;
}

// Index i means every i + 1 hours, and the interval may not exceed end minus start. Index 5 from 0
// to 3 asks for 6 hours in a span of 3 and is cut to index 2. A span of 0 leaves the index alone,
// as span minus 1 would be -1.
TEST(ScheduleMask, IntervalIsClampedToTheSpan)
{
    struct Case { int index, start, end, expect; };
    const Case cases[] = {
        {2, 6, 8, 1},    // every 3 hours between 6 and 8 becomes every 2 hours
        {1, 6, 8, 1},    // every 2 hours fits
        {0, 6, 8, 0},
        {5, 6, 22, 5},   // a wide span keeps every 6 hours
        {3, 20, 20, 3},  // no span: unchanged
        {3, 20, 21, 0},  // span 1: hourly
        {5, 0, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VelkClampIntervalIndex(c.index, c.start, c.end), c.expect)
            << "index " << c.index << " from " << c.start << " to " << c.end;
}

TEST(AccountResult, CodesMapToTheirMessages)
{
    const std::map<int, int> table = {
        {0, 2065},    {10, 2057},   {11, 2058},   {12, 2059},   {13, 2058},   {14, 2060},
        {15, 2061},   {16, 2058},   {17, 2065},   {1001, 2058}, {1002, 2058}, {1003, 2058},
        {1004, 2065}, {1005, 2067}, {1009, 63601}, {1011, 63601}, {2001, 2065},
        {1015, 64600}, {1016, 64601}, {1017, 64602}, {1018, 64603}, {1019, 64604}, {1020, 64605},
    };
    // One table for the account page, the sync page, the tray and the commands: a service that
    // does not answer is not a missing network, and each way of not answering has its words.
    for (const auto& [code, id] : table)
        EXPECT_EQ(VelkResultMessageId(code), id) << "code " << code;
}

// The message names the host to look at: the service's, or the proxy's for the proxy's codes
// (the proxy given, or the stored one when none is given), in every language.
TEST(AccountResult, MessagesNameTheHostThatFailed)
{
    prefstest::Installation inst;
    velktest::SetInstallSetting("serviceHost", "guide.example:8080");
    velktest::SetMachineDword(kVelkServiceKey, "useProxy", 1);
    velktest::SetMachineString(kVelkServiceKey, "proxyHost", "stored.proxy");
    velktest::SetMachineString(kVelkServiceKey, "proxyPort", "3128");
    struct Case { int code; const char* named; const char* stored; };
    const Case cases[] = {
        {1015, "guide.example:8080", "guide.example:8080"}, {1017, "guide.example:8080", "guide.example:8080"},
        {1019, "guide.example:8080", "guide.example:8080"}, {1020, "guide.example:8080", "guide.example:8080"},
        {1016, "proxy.example:8080", "stored.proxy:3128"},  {1018, "proxy.example:8080", "stored.proxy:3128"},
    };
    for (const char* lang : {"en", "de", "fr", "it"}) {
        VelkSetLanguage(lang);
        for (const Case& c : cases) {
            const std::string text = VelkResultMessageText(c.code, "proxy.example", "8080");
            EXPECT_NE(text.find(c.named), std::string::npos) << lang << " " << c.code << ": " << text;
            EXPECT_EQ(text.find('%'), std::string::npos) << lang << " " << c.code << ": " << text;
            EXPECT_NE(VelkResultMessageText(c.code).find(c.stored), std::string::npos) << lang << " " << c.code;
        }
        // A text without a host is the table's text as it stands.
        EXPECT_EQ(VelkResultMessageText(1005), VelkLoadStringUtf8(2067)) << lang;
    }
    VelkSetLanguage("en");
    EXPECT_EQ(VelkResultMessageText(1018, "proxy.example", "8080"),
              "The proxy proxy.example:8080 refused the connection or did not answer. Please check the proxy's host "
              "name and port, or try again later!");
}

TEST(RegistrationPage, AddressCarriesTheEncodedFieldsAndTheLanguage)
{
    prefstest::Installation inst;
    velktest::SetInstallSetting("contactHost", "contact.example:8080");
    // Values are form encoded: a blank becomes +, & becomes %26, = becomes %3D and % becomes %25.
    // An empty field keeps its name and equals sign.
    struct Case { const char* lang; std::string login, password; int control; std::string query; };
    const Case cases[] = {
        {"en", "anna", "geheim", 3, "?account=anna&password=geheim&velkProduct=17&control=3&language=en"},
        {"de", "a b&c", "p=w%", 1, "?account=a+b%26c&password=p%3Dw%25&velkProduct=17&control=1&language=de"},
        {"it", "", "", 5, "?account=&password=&velkProduct=17&control=5&language=it"},
    };
    for (const Case& c : cases) {
        VelkSetLanguage(c.lang);
        EXPECT_EQ(VelkRegistrationUrl(c.login, c.password, c.control),
                  "http://contact.example:8080/velkforpc/registration.php" + c.query);
    }
    VelkSetLanguage("en");
}

// Every language table holds the same ids as the English one, each with a text.
TEST(StringTables, EveryLanguageHasEveryText)
{
    auto ids = [](const std::string& lang) {
        std::map<int, std::string> out;
        std::ifstream in(velktest::sourceDir() + "/res/strings/prefs." + lang + ".tsv");
        std::string line;
        int lineNo = 0;
        while (std::getline(in, line)) {
            ++lineNo;
            const size_t tab = line.find('\t');
            // The lambda returns a map, so ASSERT, which returns without a value, cannot be used
            // here; the failure is recorded and the line skipped.
            EXPECT_NE(tab, std::string::npos) << lang << " line " << lineNo;
            if (tab == std::string::npos) continue;
            const int id = std::stoi(line.substr(0, tab));
            EXPECT_EQ(out.count(id), 0u) << lang << ": id " << id << " twice";
            out[id] = line.substr(tab + 1);
        }
        return out;
    };
    const auto en = ids("en");
    // A file that cannot be opened yields no lines and so an empty map. With an empty English
    // table the loop over its ids would compare nothing.
    ASSERT_FALSE(en.empty());
    for (const char* lang : {"de", "fr", "it"}) {
        const auto other = ids(lang);
        for (const auto& [id, text] : en) {
            // ASSERT ends the test before at(), which throws for a missing id.
            ASSERT_EQ(other.count(id), 1u) << lang << " lacks " << id;
            EXPECT_FALSE(other.at(id).empty()) << lang << " " << id;
        }
        // The English ids were all found above, so equal sizes rule out extra ones.
        EXPECT_EQ(other.size(), en.size()) << lang;
    }
    // The language code and the help folder follow the table's language.
    EXPECT_EQ(ids("de").at(2116), "de");
    EXPECT_EQ(ids("fr").at(1046), "fr");
}

}  // namespace
