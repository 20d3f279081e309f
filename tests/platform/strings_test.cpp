/*
 * Checks lookup of texts by id and the choice of a language from the locale variables. The fixture
 * writes small tables into a temporary folder and points VELK_RES_DIR at it; a test then sets a
 * language and loads texts. The language and the environment belong to the whole process, so
 * TearDown puts the language back to English and drops the variable.
 */
#include "platform/Strings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Paths.h"
#include "tests/support/TempRoot.h"

namespace {

// A resource folder of our own, with two areas per language.
class StringTables : public ::testing::Test {
protected:
    void SetUp() override {
        VelkMakeDirs(root.file("res/strings"));
        // The doubled backslashes reach the file as two-character escapes, while the tab after the
        // id is a real separator. Id 102 exists in English alone, for the fallback test.
        put("common.en.tsv", "100\tHello\n101\tLine one\\nLine two\\tTabbed \\\\ end\n102\tOnly English\n");
        // Id 200 must load although a comment, a line without a tab and a malformed id share its
        // file.
        put("other.en.tsv", "# comment line\n200\tOther area\nbad line\n300x\tnot an id\n");
        // CRLF endings: "Hallo" matches exactly only if the carriage return is dropped.
        put("common.de.tsv", "100\tHallo\r\n101\tM\xC3\xBCnchen \xE2\x82\xAC\r\n");
        put("common.fr.tsv", "100\tBonjour\n");
        ::setenv("VELK_RES_DIR", root.file("res").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VELK_RES_DIR");
        VelkSetLanguage("en");
    }
    void put(const std::string& name, const std::string& text) {
        std::ofstream(root.file("res/strings/" + name), std::ios::binary) << text;
    }
    velktest::TempRoot root;
};

}  // namespace

TEST_F(StringTables, TextsByIdWithEscapes) {
    VelkSetLanguage("en");
    EXPECT_EQ(VelkLoadString(100), "Hello");
    EXPECT_EQ(VelkLoadString(101), "Line one\nLine two\tTabbed \\ end");
    EXPECT_EQ(VelkLoadString(200), "Other area") << "every area file of the language";
    EXPECT_EQ(VelkLoadString(999), "");
    EXPECT_EQ(VelkLoadString(300), "");
}

TEST_F(StringTables, LanguageFallsBackToEnglishThenEmpty) {
    VelkSetLanguage("de");
    EXPECT_EQ(VelkLoadString(100), "Hallo");
    EXPECT_EQ(VelkLoadString(102), "Only English");
    EXPECT_EQ(VelkLoadString(101), "M\xFCnchen ?") << "ISO-8859-1; the euro sign has no place there";
    EXPECT_EQ(VelkLoadStringUtf8(101), "M\xC3\xBCnchen \xE2\x82\xAC");
    VelkSetLanguage("es");
    // An unsupported language already turns into English when it is set.
    EXPECT_EQ(VelkLanguage(), "en");
    EXPECT_EQ(VelkLoadString(100), "Hello");
    VelkSetLanguage("it");
    EXPECT_EQ(VelkLoadString(100), "Hello") << "no Italian table here";
}

TEST(Language, FromTheLocale) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"", "", "de_DE.UTF-8", "de"}, {"", "fr_CH", "de_DE", "fr"}, {"it_IT@euro", "fr", "de", "it"},
        {"", "", "es_ES.UTF-8", "en"}, {"", "", "C", "en"},          {"", "", "", "en"},
        {"", "", "DE_at", "de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.all) + "|" + c.messages + "|" + c.lang);
        auto set = [](const char* name, const char* v) {
            // An empty string in the table means the variable is unset.
            if (*v)
                ::setenv(name, v, 1);
            else
                ::unsetenv(name);
        };
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        EXPECT_EQ(VelkLanguageFromLocale(), c.expected);
    }
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANG");
}
