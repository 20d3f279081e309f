// Values at the engine boundary: variant conversions, identifiers and text between ISO-8859-1
// and UTF-8.
#include <gtest/gtest.h>

#include "engine/Guid.h"
#include "engine/TextCodec.h"
#include "engine/Variant.h"

using namespace engine;

namespace {

TEST(Variant, ConversionsAsTheWorkerNeedsThem) {
    int32_t i = 0;
    // A successful conversion returns true and writes through the pointer. Blanks around a number
    // are accepted, but trailing letters, empty text, an empty variant and a date are refused.
    EXPECT_TRUE(Variant::Int(-5).ToInt32(&i));
    EXPECT_EQ(-5, i);
    EXPECT_TRUE(Variant::String(" 42 ").ToInt32(&i));
    EXPECT_EQ(42, i);
    EXPECT_FALSE(Variant::String("42x").ToInt32(&i));
    EXPECT_FALSE(Variant::String("").ToInt32(&i));
    // 1 << 40 does not fit into 32 bits. It must be refused, because cutting it down to its low 32
    // bits would give 0.
    EXPECT_FALSE(Variant::UInt64(1ull << 40).ToInt32(&i));
    EXPECT_FALSE(Variant().ToInt32(&i));
    EXPECT_FALSE(Variant::Date({2020, 1, 1, 0, 0, 0}).ToInt32(&i));

    std::string s;
    EXPECT_TRUE(Variant::Int(7).ToString(&s));
    EXPECT_EQ("7", s);
    EXPECT_TRUE(Variant::UInt64(18446744073709551615ull).ToString(&s));
    EXPECT_EQ("18446744073709551615", s);
    EXPECT_FALSE(Variant().ToString(&s));

    DateValue d;
    EXPECT_FALSE(Variant::String("2005-03-04T20:15:00").ToDate(&d));
    EXPECT_TRUE(Variant::Date({2005, 3, 4, 20, 15, 0}).ToDate(&d));
    EXPECT_EQ(2005, d.year);

    // The payload widens with the sign: Int(-1) gives 64 one bits, not 0x00000000FFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, Variant::Int(-1).Payload());
    EXPECT_EQ(1234567890123ull, Variant::UInt64(1234567890123ull).Payload());
}

TEST(Variant, EqualityNeedsTypeAndValue) {
    EXPECT_EQ(Variant(), Variant());
    EXPECT_EQ(Variant::Int(3), Variant::Int(3));
    // The same number in another integer type is not equal, so a comparison never converts.
    EXPECT_NE(Variant::Int(3), Variant::Int64(3));
    EXPECT_NE(Variant::Int(3), Variant::String("3"));
    EXPECT_NE(Variant::Int(3), Variant());
}

TEST(DateValue, CalendarValidity) {
    EXPECT_TRUE((DateValue{2024, 2, 29, 23, 59, 59}).IsValid());
    EXPECT_FALSE((DateValue{2023, 2, 29, 12, 0, 0}).IsValid());
    // 2100 is divisible by 100 but not by 400, so it has no 29 February; 2000 has one.
    EXPECT_FALSE((DateValue{2100, 2, 29, 12, 0, 0}).IsValid());
    EXPECT_TRUE((DateValue{2000, 2, 29, 12, 0, 0}).IsValid());
    EXPECT_FALSE((DateValue{2023, 13, 1, 12, 0, 0}).IsValid());
    EXPECT_FALSE((DateValue{2023, 4, 31, 12, 0, 0}).IsValid());
    EXPECT_FALSE((DateValue{2023, 4, 1, 24, 0, 0}).IsValid());
    EXPECT_FALSE(DateValue().IsValid());
}

TEST(Guid, ParseAndPrint) {
    // constexpr makes the compiler run Parse, so a text it cannot parse breaks the build instead
    // of the test.
    constexpr Guid g = Guid::Parse("{10C0CD8C-C8E9-4396-ADBB-EF70E53C683F}");
    static_assert(g.data1 == 0x10C0CD8Cu && g.data2 == 0xC8E9 && g.data4[7] == 0x3F, "parsed");
    EXPECT_EQ("{10C0CD8C-C8E9-4396-ADBB-EF70E53C683F}", g.ToString());
    // Parse takes lower case and missing braces, while ToString prints upper case with braces.
    EXPECT_EQ(g, Guid::Parse("10c0cd8c-c8e9-4396-adbb-ef70e53c683f"));
    EXPECT_NE(g, Guid::Parse("10C0CD8C-C8E9-4396-ADBB-EF70E53C683E"));
}

TEST(TextCodec, Latin1AndUtf8) {
    // The literals are split because a hex escape would otherwise swallow the following "e" as
    // another digit.
    EXPECT_EQ("Gr\xC3\xBC\xC3\x9F" "e \xC2\xA0x", Latin1ToUtf8("Gr\xFC\xDF" "e \xA0x"));
    EXPECT_EQ("Gr\xFC\xDF" "e", Utf8ToLatin1("Gr\xC3\xBC\xC3\x9F" "e"));
    // Beyond U+00FF, broken sequences and overlong forms become '?'.
    EXPECT_EQ("? ? ? ?", Utf8ToLatin1("\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3 \xC0\xAF"));
    // A sequence cut off by the end of the text gives one '?', not one for each leftover byte.
    EXPECT_EQ("a?", Utf8ToLatin1("a\xE2\x82"));
    for (int c = 0; c < 256; ++c) {
        std::string one(1, static_cast<char>(c));
        EXPECT_EQ(one, Utf8ToLatin1(Latin1ToUtf8(one))) << c;
    }
}

TEST(TextCodec, TruncationKeepsWholeCharacters) {
    // The characters end at bytes 1, 2, 4 and 7. A limit of 3 would split the ä, so only "ab"
    // remains.
    const std::string s = "ab\xC3\xA4\xE2\x82\xAC";  // a b ä €
    const std::pair<size_t, const char*> cases[] = {
        {0, ""}, {2, "ab"}, {3, "ab"}, {4, "ab\xC3\xA4"}, {5, "ab\xC3\xA4"}, {6, "ab\xC3\xA4"},
        {7, "ab\xC3\xA4\xE2\x82\xAC"}, {100, "ab\xC3\xA4\xE2\x82\xAC"}};
    for (const auto& c : cases) EXPECT_EQ(c.second, Utf8Truncate(s, c.first)) << c.first;
}

}  // namespace
