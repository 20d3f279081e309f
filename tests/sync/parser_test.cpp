// Splitting rules of the line parser, the one-delimiter splitter, the map helpers and the
// line readers.
#include <random>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sync/CStringParser.h"

namespace {

using Fields = std::vector<std::string>;

// The parser is local, so the fields are copied into strings before it goes out of scope. Each
// call also checks two rules that hold for any text: the number returned by Parse is the one
// GetCount reports, and the slot after the last field is null.
Fields parse(const std::string& text, const CParseOptions& options) {
    CStringParser parser;
    int n = parser.Parse(text.c_str(), options);
    EXPECT_EQ(n, parser.GetCount());
    Fields out;
    for (int i = 0; i < n; ++i) out.emplace_back(parser.GetAt(i));
    EXPECT_EQ(parser.GetAt(n), nullptr) << "the pointer list ends with null";
    return out;
}

// The text reaches the parser through c_str(), so a case with a NUL byte inside would be cut
// there.
struct ParseCase {
    const char* name;
    std::string text;
    CParseOptions options;
    Fields expected;
};

// The arguments are delimiter, quoter and escape, then gather, rtrim and keepQuote. A 0 in one of
// the first three switches that character off.
constexpr CParseOptions kGatherComma(',', '"', 0, true, true, false);
constexpr CParseOptions kKeepQuoteComma(',', '"', 0, false, true, true);
constexpr CParseOptions kNoQuoterComma(',', 0, 0, false, true, false);
constexpr CParseOptions kNoDelimiter(0, '"', 0, false, true, false);

// The quoting rows are easiest to follow by tracking whether a quoted part is open. In "a""b",c
// the first quote opens, the doubled one yields a quote but also closes, b is plain, and the last
// quote opens again. The comma then belongs to the field, which gives the single field a"b,c. An
// escape counts only in a run directly before a quoter, where pairs are halved; anywhere else it
// is copied as it stands.
const ParseCase kParseCases[] = {
    {"empty text has no fields", "", kCommaOptions, {}},
    {"one plain field", "abc", kCommaOptions, {"abc"}},
    {"empty field between delimiters", "a,,b", kCommaOptions, {"a", "", "b"}},
    {"gather joins a run of delimiters", "a,,b", kGatherComma, {"a", "b"}},
    {"trailing delimiter with rtrim", "a,", kCommaOptions, {"a"}},
    {"trailing delimiter without rtrim", "a,", kEscapedCommaOptions, {"a", ""}},
    {"only a delimiter with rtrim", ",", kCommaOptions, {""}},
    {"only a delimiter without rtrim", ",", kEscapedCommaOptions, {"", ""}},
    {"leading delimiter gives empty first field", ",a", kCommaOptions, {"", "a"}},
    {"delimiter inside quotes belongs to the field", "\"x,y\",z", kCommaOptions, {"x,y", "z"}},
    {"quoter inside a field opens a quoted part", "a\"b,c", kCommaOptions, {"ab,c"}},
    {"a lone quoter is one empty field", "\"", kCommaOptions, {""}},
    {"two quoters are one empty field", "\"\"", kCommaOptions, {""}},
    {"doubled quoter inside quotes is one quote and ends the part", "\"a\"\"b\",c", kCommaOptions, {"a\"b,c"}},
    {"quoted fields side by side", "\"a\",\"b\"", kCommaOptions, {"a", "b"}},
    {"quoted empty last field", "a,\"\"", kCommaOptions, {"a", ""}},
    {"no trimming of blanks", " a , b ", kCommaOptions, {" a ", " b "}},
    {"reply header line", "0,1234,3", kCommaOptions, {"0", "1234", "3"}},
    {"escaped quoter is a literal", "a\\\"b", kEscapedCommaOptions, {"a\"b"}},
    {"two escapes before a quoter: one backslash, active quoter", "a\\\\\"b,c", kEscapedCommaOptions, {"a\\b,c"}},
    {"three escapes before a quoter: one backslash and a literal quote", "a\\\\\\\"b", kEscapedCommaOptions, {"a\\\"b"}},
    {"escape before a delimiter stays and does not protect it", "a\\,b", kEscapedCommaOptions, {"a\\", "b"}},
    {"escape at the very end stays", "a\\", kEscapedCommaOptions, {"a\\"}},
    {"escaped quotes around a word", "\\\"x\\\",y", kEscapedCommaOptions, {"\"x\"", "y"}},
    {"escapes kept in a quoted field", "\"a\\\\b\",c", kEscapedCommaOptions, {"a\\\\b", "c"}},
    {"escape is ordinary without an escape character", "a\\\"b,c", kCommaOptions, {"a\\b,c"}},
    {"keepQuote keeps closing quoters, never the first one", "\"a\",b", kKeepQuoteComma, {"a\"", "b"}},
    {"keepQuote keeps quoters inside a field", "x\"y\"", kKeepQuoteComma, {"x\"y\""}},
    {"without a quoter quotes are ordinary", "\"a,b\"", kNoQuoterComma, {"\"a", "b\""}},
    {"without a delimiter the text is one field", "a,b", kNoDelimiter, {"a,b"}},
    {"space options gather blanks", "2005-07-01  20:15:00 +0200", kSpaceOptions, {"2005-07-01", "20:15:00", "+0200"}},
    {"space options leading blank", " a", kSpaceOptions, {"", "a"}},
    {"space options trailing blanks", "a   ", kSpaceOptions, {"a"}},
    {"semicolon options", "a;\"b;c\";", kSemicolonOptions, {"a", "b;c"}},
    {"tab options", "a\t\tb", kTabOptions, {"a", "", "b"}},
};

TEST(CStringParserRules, SplitsEveryCaseOfTheTable) {
    for (const auto& c : kParseCases) {
        EXPECT_EQ(parse(c.text, c.options), c.expected) << c.name << ": [" << c.text << "]";
    }
}

TEST(CStringParserRules, FixedOptionSetsHaveTheirValues) {
    // The members stand in the order of the CParseOptions constructor arguments, so a row can be
    // compared directly with a set of options.
    struct Row {
        const CParseOptions* o;
        char d, q, e;
        bool gather, rtrim, keep;
    };
    const Row rows[] = {
        {&kSpaceOptions, ' ', '"', 0, true, true, false},
        {&kSemicolonOptions, ';', '"', 0, false, true, false},
        {&kCommaOptions, ',', '"', 0, false, true, false},
        {&kEscapedCommaOptions, ',', '"', '\\', false, false, false},
        {&kTabOptions, '\t', '"', 0, false, true, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.o->GetDelimiter(), r.d);
        EXPECT_EQ(r.o->GetQuoter(), r.q);
        EXPECT_EQ(r.o->GetEscape(), r.e);
        EXPECT_EQ(r.o->IsGather(), r.gather);
        EXPECT_EQ(r.o->IsRTrim(), r.rtrim);
        EXPECT_EQ(r.o->IsKeepQuote(), r.keep);
    }
    // Three characters and three flags fill the six bytes without padding, so a further or wider
    // member stops the build here.
    static_assert(sizeof(CParseOptions) == 6, "six one-byte members");
}

TEST(CParseOptionsTest, SettersAndTestsOfCharacters) {
    // Works on a copy, because the setters below would not be possible on the shared option set
    // that other tests rely on.
    CParseOptions o = kCommaOptions;
    EXPECT_TRUE(o.IsDelimiter(','));
    EXPECT_FALSE(o.IsEscape(0)) << "an unset character matches nothing, not even 0";
    o.SetEscape('\\');
    EXPECT_TRUE(o.IsEscape('\\'));
    // Taking a character away stores 0, and from then on its test fails even for the character
    // that was set before.
    o.NoDelimiter();
    o.NoQuoter();
    o.NoEscape();
    EXPECT_EQ(o.GetDelimiter(), 0);
    EXPECT_FALSE(o.IsQuoter('"'));
    o.SetGather(true);
    o.SetRTrim(false);
    o.SetKeepQuote(true);
    EXPECT_TRUE(o.IsGather());
    EXPECT_FALSE(o.IsRTrim());
    EXPECT_TRUE(o.IsKeepQuote());
}

TEST(CStringParserRules, NullTextLeavesParserEmpty) {
    CStringParser parser;
    // Fills the parser first, so that the null text has old fields to clear; on a fresh parser the
    // checks below would prove nothing.
    ASSERT_EQ(parser.Parse("a,b", kCommaOptions), 2);
    EXPECT_EQ(parser.Parse(nullptr, kCommaOptions), 0);
    EXPECT_EQ(parser.GetCount(), 0);
    EXPECT_EQ(parser.GetAt(0), nullptr);
}

TEST(CStringParserRules, ReparseReplacesAndIndexesOutsideGiveNull) {
    CStringParser parser;
    ASSERT_EQ(parser.Parse("a,b,c", kCommaOptions), 3);
    ASSERT_EQ(parser.Parse("x", kCommaOptions), 1);
    EXPECT_STREQ(parser.GetAt(0), "x");
    // Index 1 held "b" after the first parse. It must be null now, so a shorter text may not leave
    // fields of the longer one within reach.
    EXPECT_EQ(parser.GetAt(1), nullptr);
    EXPECT_EQ(parser.GetAt(-1), nullptr);
    EXPECT_EQ(parser.GetAt(7), nullptr);
    EXPECT_EQ(parser.ToArray(), Fields{"x"});
    parser.Empty();
    EXPECT_EQ(parser.GetCount(), 0);
}

TEST(CStringParserRules, FieldTextsFollowEachOtherInOneBlock) {
    CStringParser parser;
    // The fields are ab, an empty one, c\d and e,f. With their ending NULs they start at offsets
    // 0, 3, 4 and 8, so dropped quotes and delimiters leave no gaps and an empty field still takes
    // one byte.
    ASSERT_EQ(parser.Parse("\"ab\",,c\\d,\"e,f\"", kCommaOptions), 4);
    for (int i = 0; i + 1 < parser.GetCount(); ++i)
        EXPECT_EQ(parser.GetAt(i + 1), parser.GetAt(i) + std::strlen(parser.GetAt(i)) + 1);
}

TEST(CStringParserRules, LongRowWithManyFields) {
    std::string row;
    // Each field has a comma inside its quotes, and the row ends with a delimiter. rtrim drops the
    // empty field after it, which is why 5000 fields are expected and not 5001.
    for (int i = 0; i < 5000; ++i) row += "\"f" + std::to_string(i) + ",x\",";
    Fields got = parse(row, kCommaOptions);
    ASSERT_EQ(got.size(), 5000u);
    EXPECT_EQ(got[4999], "f4999,x");
}

// The rule character by character, as plainly as it can be written, to hold the parser's
// run-copying against on random texts.
Fields referenceSplit(const std::string& t, const CParseOptions& o) {
    Fields out;
    // Empty text has no field at all, unlike a text of one delimiter, which has at least one empty
    // field.
    if (t.empty()) return out;
    size_t pos = 0;
    bool inQuotes = false, endedByDelimiter = false;
    // An opening quoter is stepped over before the loop, so not even keepQuote can keep it. A lone
    // quoter must go through the loop instead: stepping over it would already reach the end, and
    // no field would come out where one empty field is due.
    if (o.IsQuoter(t[0]) && t.size() > 1) {
        pos = 1;
        inQuotes = true;
    }
    while (pos < t.size()) {
        std::string field;
        for (;;) {
            // Counts the run of escapes before the current character. Their number decides what a
            // following quoter means, so the run has to be read as a whole first.
            size_t k = 0;
            while (pos < t.size() && o.IsEscape(t[pos])) ++k, ++pos;
            bool keep = true;
            if (pos < t.size() && o.IsQuoter(t[pos])) {
                // An even run leaves the quoter active, and an odd one makes it a literal that is
                // kept and does not change inQuotes.
                if (k % 2 == 0) {
                    // For a doubled quoter the first is skipped and the second is kept as text.
                    // The state is flipped all the same, so the quoted part ends there.
                    if (inQuotes && pos + 1 < t.size() && t[pos + 1] == t[pos]) ++pos;
                    else keep = o.IsKeepQuote();
                    inQuotes = !inQuotes;
                }
                // Before a quoter each pair stands for one escape, and an odd one left over is
                // used up by the quoter: three escapes give one backslash and a literal quote.
                // Without a quoter the count stays whole.
                k /= 2;
            }
            field.append(k, o.GetEscape());
            // The escapes are appended before this check, so a run at the very end of the text is
            // not lost.
            if (pos >= t.size()) break;
            // The escape count plays no part here: an escaped delimiter still splits, and only an
            // open quoted part protects it.
            if (!inQuotes && o.IsDelimiter(t[pos])) {
                ++pos;
                // Gathering takes the whole run as one delimiter, also at the end of the text, so
                // "a   " leaves at most one empty field to trim.
                if (o.IsGather()) while (pos < t.size() && o.IsDelimiter(t[pos])) ++pos;
                endedByDelimiter = true;
                break;
            }
            if (keep) field.push_back(t[pos]);
            ++pos;
            endedByDelimiter = false;
        }
        out.push_back(field);
    }
    // A delimiter as the last character leaves nothing for the outer loop to read, so the empty
    // field after it has to be added here: "a," gives "a" and "" unless rtrim is set.
    if (endedByDelimiter && !o.IsRTrim()) out.push_back("");
    return out;
}

TEST(CStringParserRules, AgreesWithThePlainRuleOnRandomTexts) {
    const char alphabet[] = {'a', 'b', ',', '"', '\\', ' ', ';'};
    // The fixed seed and own generator make each run use the same texts, so a failure can be
    // repeated.
    uint32_t seed = 7;
    // Steps a linear congruential generator and returns bits 16 to 30, since the low bits of such
    // a generator repeat after short periods.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 23, so empty texts occur too. The small alphabet makes runs of
        // escapes, quoters and delimiters frequent.
        std::string text(next() % 24, 'a');
        for (auto& c : text) c = alphabet[next() % sizeof alphabet];
        // One bit per option, so all combinations can come up. Bit 64 replaces the chosen
        // delimiter by a blank, and the low seven bits printed on a failure are enough to rebuild
        // the options.
        const unsigned bits = next();
        CParseOptions o((bits & 1) ? ';' : ',', (bits & 2) ? '"' : 0, (bits & 4) ? '\\' : 0, bits & 8,
                        bits & 16, bits & 32);
        if (bits & 64) o.SetDelimiter(' ');
        ASSERT_EQ(parse(text, o), referenceSplit(text, o)) << "[" << text << "] options " << (bits & 127);
    }
}

struct SeparatedCase {
    std::string text;
    char delimiter;
    Fields expected;
};

TEST(QRTStringSeparatedByTest, SplitsEveryCaseOfTheTable) {
    // Unlike CStringParser, a text without a delimiter gives an empty list and not one field, and
    // a delimiter at the end always adds an empty field. A doubled quote inside quotes does not
    // end the quoted part: "a""b",c gives a"b and c here. Outside quotes the pair just opens and
    // closes, so a""b becomes ab.
    const SeparatedCase cases[] = {
        {"", ',', {}},
        {"abc", ',', {}},
        {"abc,", ',', {"abc", ""}},
        {",", ',', {"", ""}},
        {"a,b", ',', {"a", "b"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"\"a,b\",c", ',', {"a,b", "c"}},
        {"\"a\"\"b\",c", ',', {"a\"b", "c"}},
        {"a\"\"b,c", ',', {"ab", "c"}},
        {"Sat1|Pro7|ARD", '|', {"Sat1", "Pro7", "ARD"}},
        {"0,17,csv,4", ',', {"0", "17", "csv", "4"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QRTStringSeparatedBy(c.text, c.delimiter), c.expected) << "[" << c.text << "]";
}

// The splitter as it was written first, one byte at a time: the reference the faster one
// must agree with.
Fields splitByteByByte(const std::string& text, char delimiter) {
    Fields out;
    std::string field;
    bool inQuotes = false;
    bool sawDelimiter = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Quotes are tested before the delimiter, so a quote passed as the delimiter never splits
        // and the result is empty.
        if (c == '"') {
            if (inQuotes && i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else {
                // An unmatched quote leaves the part open to the end of the text, and delimiters
                // after it are plain text.
                inQuotes = !inQuotes;
            }
        } else if (c == delimiter && !inQuotes) {
            out.push_back(field);
            field.clear();
            sawDelimiter = true;
        } else {
            field.push_back(c);
        }
    }
    // The last field counts only if a split took place; otherwise the collected text is thrown
    // away and the caller gets no fields.
    if (sawDelimiter) out.push_back(field);
    return out;
}

TEST(QRTStringSplitIntoTest, AgreesWithTheByteByByteSplitterOnEveryShortLine) {
    // Every line of up to seven bytes over the bytes that steer the split, and awkward
    // lines beside them, split into one reused array: old fields of longer or more lines
    // must never show through.
    const char alphabet[] = {'a', ',', '"', '|'};
    // The first line needs its explicit length of 7, which takes in both NUL bytes; built from the
    // bare literal it would end after the a.
    std::vector<std::string> lines = {
        std::string("a\0b,c\0", 7),
        "\"unterminated,quote",
        "\"\"\"\"\"\"",
        "\"\",\"\",\"\"",
        "x,\"y\"\"z\",\xe9\xff,",
        ",,,,,,,,,,,,,,,,,,,,",
        std::string(300, 'q') + "," + std::string(40, '"') + ",tail",
        "trailing quote\"",
        "\r\n,\t",
    };
    // Holds all lines of the previous length. Each round appends every letter of the alphabet to
    // each of them, so round n yields 4^n lines, 21844 over the seven rounds.
    std::vector<std::string> level = {""};
    for (int length = 1; length <= 7; ++length) {
        std::vector<std::string> longer;
        for (const auto& line : level)
            for (char c : alphabet) longer.push_back(line + c);
        lines.insert(lines.end(), longer.begin(), longer.end());
        level.swap(longer);
    }
    // Put last, so that the empty line follows lines with many fields and the reused array has to
    // shrink to nothing.
    lines.push_back("");
    QRTStringArray reused;
    size_t checked = 0;
    for (char delimiter : {',', '|', '"'}) {
        for (const auto& line : lines) {
            const Fields expected = splitByteByByte(line, delimiter);
            ASSERT_EQ(QRTStringSplitInto(line, delimiter, reused), expected.size()) << "[" << line << "]";
            ASSERT_EQ(reused, expected) << "[" << line << "] at " << delimiter;
            ASSERT_EQ(QRTStringSeparatedBy(line, delimiter), expected) << "[" << line << "]";
            ++checked;
        }
    }
    // About 21850 lines for each of three delimiters; the lower bound catches a generator that
    // quietly makes too few.
    EXPECT_GT(checked, 3u * 21000u);
}

TEST(QRTStringSplitIntoTest, AgreesWithTheByteByByteSplitterOnLongLines) {
    // Lines longer than the splitter's eight-byte steps: random ones over the bytes that steer
    // the split mixed with runs of plain bytes, and each steering byte at every place of a
    // plain run.
    std::mt19937 rng(3);
    const std::string steering = ",\"|a\xE9\x80\x7f\0 ";
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        // The length is where growth stops, not an exact size: a run of up to 19 plain bytes may
        // carry the line past it.
        const size_t length = rng() % 120;
        while (line.size() < length) {
            if (rng() % 3 == 0) line += std::string(rng() % 20, static_cast<char>('b' + rng() % 20));
            else line += steering[rng() % steering.size()];
        }
        lines.push_back(line);
    }
    for (char c : steering)
        for (size_t at = 0; at < 20; ++at) {
            // The line is 20 bytes long, so the byte meets every position within an eight-byte
            // step, including the tail after two full steps. The quoted form below shifts all this
            // by one and adds a real split behind the closing quote.
            lines.push_back(std::string(at, 'x') + c + std::string(19 - at, 'y'));
            lines.push_back("\"" + std::string(at, 'x') + c + std::string(19 - at, 'y') + "\",z");
        }
    QRTStringArray reused;
    for (char delimiter : {',', '|', '"'}) {
        for (const auto& line : lines) {
            const Fields expected = splitByteByByte(line, delimiter);
            ASSERT_EQ(QRTStringSplitInto(line, delimiter, reused), expected.size()) << "[" << line << "]";
            ASSERT_EQ(reused, expected) << "[" << line << "] at " << delimiter;
        }
    }
}

TEST(QuoteStringTest, QuotesOnlyNonEmptyTexts) {
    EXPECT_EQ(QuoteString(""), "");
    EXPECT_EQ(QuoteString("ARD"), "\"ARD\"");
    EXPECT_EQ(QuoteString("a\"b"), "\"a\"b\"") << "inner quotes are not escaped";
}

TEST(MapFromParserTest, WithoutColumnsKeysAreIndexes) {
    // With no column map the keys are the positions as text. The result is itself a column map,
    // and the next tests use it as one: value i gets the name stored under the key i.
    QRTStringMap m = QRTStringMapFromParser(nullptr, {"id", "name", "country"});
    EXPECT_EQ(m, (QRTStringMap{{"0", "id"}, {"1", "name"}, {"2", "country"}}));
}

TEST(MapFromParserTest, ColumnMapNamesTheValues) {
    QRTStringMap header = QRTStringMapFromParser(nullptr, {"id", "name", "country"});
    QRTStringMap row = QRTStringMapFromParser(&header, {"7", "ARD", "de"});
    EXPECT_EQ(row, (QRTStringMap{{"id", "7"}, {"name", "ARD"}, {"country", "de"}}));
}

TEST(MapFromParserTest, UnusableInputGivesEmptyMap) {
    QRTStringMap header = QRTStringMapFromParser(nullptr, {"a", "b", "c"});
    // The number of values must equal the number of columns. One too many or one too few gives an
    // empty map, not a partly filled one.
    EXPECT_TRUE(QRTStringMapFromParser(&header, {"1", "2", "3", "4"}).empty());
    EXPECT_TRUE(QRTStringMapFromParser(&header, {"1", "2"}).empty());
    EXPECT_TRUE(QRTStringMapFromParser(nullptr, {}).empty());
    EXPECT_TRUE(QRTMapFromParser(&header, {"1"}).empty());
}

TEST(MapFromParserTest, IndexWithoutColumnNameIsSkipped) {
    // Three columns for three values, so the count check passes. Position 1 has no name and its
    // value "2" is dropped, while "zz" under key 5 matches no position and never appears.
    QRTStringMap header{{"0", "id"}, {"5", "zz"}, {"2", "c"}};
    EXPECT_EQ(QRTStringMapFromParser(&header, {"1", "2", "3"}), (QRTStringMap{{"id", "1"}, {"c", "3"}}));
}

TEST(MapFromParserTest, PointerMapHoldsCopies) {
    QRTStringMap header = QRTStringMapFromParser(nullptr, {"a", "b"});
    // The list of values is a temporary that is gone after this statement, so the map's pointers
    // must lead to strings of their own.
    QRTStringPtrMap m = QRTMapFromParser(&header, {"x", "y"});
    ASSERT_EQ(m.size(), 2u);
    ASSERT_TRUE(m["a"]);
    EXPECT_EQ(*m["a"], "x");
    EXPECT_EQ(*m["b"], "y");
}

TEST(QRTStringEscapeTest, ReplacesFirstMatchingPrefixAndMovesOneCharacter) {
    const char* from[] = {"&", "<", ">", "\"", nullptr};
    const char* to[] = {"&amp;", "&lt;", "&gt;", "&quot;", nullptr};
    EXPECT_EQ(QRTStringEscape("a<b & \"c\">", from, to), "a&lt;b &amp; &quot;c&quot;&gt;");
    EXPECT_EQ(QRTStringEscape("", from, to), "");

    const char* longFrom[] = {"ab", nullptr};
    const char* longTo[] = {"X", nullptr};
    // After a match only one character of the source is passed over, not the whole pattern: at the
    // a "ab" gives X, then the b is copied by itself, and the same happens again, hence XbXb.
    EXPECT_EQ(QRTStringEscape("abab", longFrom, longTo), "XbXb");

    const char* orderFrom[] = {"a", "ab", nullptr};
    const char* orderTo[] = {"1", "2", nullptr};
    // The lists are tried in order and the first match wins, even though the later "ab" is longer.
    EXPECT_EQ(QRTStringEscape("ab", orderFrom, orderTo), "1b");
    EXPECT_EQ(QRTStringEscape("abc", nullptr, nullptr), "abc");
}

TEST(PtrListTest, ContainsAndMake) {
    const char* list[5];
    // The ending null is stored as well, so three names take four slots of the array.
    QRTMakePtrObj(list, "jobs", "channels", "targets", static_cast<const char*>(nullptr));
    EXPECT_STREQ(list[2], "targets");
    EXPECT_EQ(list[3], nullptr);
    EXPECT_EQ(QRTStrPtrContainsValue(list, "channels"), 1);
    EXPECT_EQ(QRTStrPtrContainsValue(list, "Channels"), 0) << "case-sensitive";
    EXPECT_EQ(QRTStrPtrContainsValue(list, "chan"), 0);
    EXPECT_EQ(QRTStrPtrContainsValue(nullptr, "jobs"), 0);
    EXPECT_EQ(QRTStrPtrContainsValue(list, nullptr), 0);
    // A null as the first argument makes an empty list, overwriting the "jobs" entry from before.
    QRTMakePtrObj(list, static_cast<const char*>(nullptr));
    EXPECT_EQ(list[0], nullptr);
}

TEST(ReadLineTest, CarriageReturnEndsLinesLoneLineFeedStays) {
    // After a carriage return everything up to the next line feed is dropped, so "x\rjunk\n" reads
    // as x. The last line needs no ending. Reading past it gives an empty text, just like a blank
    // line, and AtEnd tells the two apart.
    const std::string data = "0,12,2\r\nabc\r\na\nb\r\nx\rjunk\ny\r\nlast";
    CMemFile file(data);
    const Fields expected = {"0,12,2", "abc", "a\nb", "x", "y", "last", ""};
    for (const auto& e : expected) EXPECT_EQ(ReadLine(file), e);
    EXPECT_TRUE(file.AtEnd());
}

TEST(ReadLineTest, LinesHaveNoLengthLimit) {
    const std::string longLine(5000, 'q');
    const std::string data = longLine + "\r\nnext\r\n";
    CMemFile file(data);
    EXPECT_EQ(ReadLine(file), longLine);
    EXPECT_EQ(ReadLine(file), "next");
}

TEST(ReadLineTest, SourceFormFollowsTheSameRule) {
    const std::string data = "a\nb\r\r\nc";
    size_t at = 0;
    // The cast keeps a byte of 0xFF at 255, apart from the -1 that reports the end.
    auto next = [&] { return at < data.size() ? static_cast<unsigned char>(data[at++]) : -1; };
    EXPECT_EQ(ReadLineFromSource(next), "a\nb");
    EXPECT_EQ(ReadLineFromSource(next), "c");
}

TEST(ReadLineFromBufferTest, CasesOfTheTable) {
    struct Case {
        std::string buffer;
        unsigned length;
        std::string expected;
    };
    const std::string big(2000, 'z');
    // Here the line feed ends the line and carriage returns are left out, so "a\rb\nc" gives ab
    // where ReadLine would stop at the a. Without a line feed the given length is the limit, and
    // no more than 1023 characters are returned.
    const Case cases[] = {
        {"abc\r\ndef", 8, "abc"},
        {"\nabc", 4, ""},
        {"a\rb\nc", 5, "ab"},
        {"abcdef", 3, "abc"},
        {big, 2000, std::string(1023, 'z')},
        {"", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadLineFromBuffer(c.buffer.data(), c.length), c.expected) << c.buffer.substr(0, 20);
    EXPECT_EQ(ReadLineFromBuffer(nullptr, 10), "");
}

}  // namespace
