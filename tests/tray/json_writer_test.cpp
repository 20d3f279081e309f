// The JSON of the box commands: whatever bytes a title holds (quotes, backslashes, control
// characters, ISO-8859-1 letters), the text parses and gives the title back as UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "tests/support/ScopedTz.h"
#include "tray/JsonWriter.h"

namespace {

// Builds small documents through the writer's chained calls and checks the finished text, once by
// parsing it back and once letter by letter. Latin1 takes ISO-8859-1 bytes, while Key and String
// are given text that is already UTF-8.
TEST(JsonWriter, EveryLatin1TextComesBackAsItsUtf8) {
    const struct {
        const char* name;
        // Literals are split after an escape such as \x01 because a following e or f would be read
        // as another hex digit.
        std::string latin1;
        std::string utf8;
    } cases[] = {
        {"quotes and backslash", "say \"hi\" \\ bye", "say \"hi\" \\ bye"},
        {"control characters", std::string("a\tb\nc\rd\x01" "e\x1f" "f\x7f", 12), std::string("a\tb\nc\rd\x01" "e\x1f" "f\x7f", 12)},
        {"letters above 127", "M\xfcller Caf\xe9 \xdf\xff", "M\xc3\xbcller Caf\xc3\xa9 \xc3\x9f\xc3\xbf"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VelkJsonWriter j;
        j.BeginObject().Key("t").Latin1(c.latin1).Key("list").BeginArray().Int(-3).Bool(true).Null().EndArray();
        // Using the text as a key too shows that names are escaped like values, even the empty
        // name.
        j.Key(c.utf8).String(c.utf8).EndObject();
        const nlohmann::json parsed = nlohmann::json::parse(j.Text());
        EXPECT_EQ(parsed["t"], c.utf8);
        EXPECT_EQ(parsed[c.utf8], c.utf8);
        EXPECT_EQ(parsed["list"], nlohmann::json::array({-3, true, nullptr}));
        EXPECT_EQ(j.Text().back(), '\n');
    }
}

TEST(JsonWriter, TimesAreLocalWithTheirOffset) {
    velktest::ScopedTz tz("Europe/Berlin");
    VelkJsonWriter j;
    j.BeginArray().Time(1751371200).Time(1767225600).Time(0).EndArray();  // 2025-07-01 12:00 UTC, 2026-01-01 00:00 UTC
    // Berlin is two hours ahead in July and one in January, so 12:00 UTC becomes 14:00+02:00; time
    // 0 becomes null.
    EXPECT_EQ(j.Text(), "[\"2025-07-01T14:00:00+02:00\",\"2026-01-01T01:00:00+01:00\",null]\n");
}

}  // namespace
