// The buffer of long store texts against std::string doing the same appends, and the
// escaping that writes into it against the one that writes into a std::string.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sync/TextBuffer.h"
#include "sync/XmlText.h"

namespace {

std::string randomText(std::mt19937& rng, size_t length) {
    std::string s(length, ' ');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

}  // namespace

// Appends of every kind, across the size from which the buffer is mapped memory that is
// remapped as it grows: the bytes must always be those of a string given the same appends.
TEST(TextBufferTest, HoldsWhatAStringGivenTheSameAppendsHolds) {
    std::mt19937 rng(7);
    GuidexTextBuffer buffer;
    std::string expected;
    while (expected.size() < (size_t(5) << 20)) {
        switch (rng() % 5) {
        case 0: {
            const char c = static_cast<char>(rng());
            buffer.push_back(c);
            expected.push_back(c);
            break;
        }
        case 1: {
            // Long runs, so that a single append crosses several growth steps.
            std::string s = randomText(rng, rng() % 200000);
            buffer.append(s);
            expected += s;
            break;
        }
        case 2: {
            std::string s = randomText(rng, rng() % 64);
            buffer += s;
            expected += s;
            break;
        }
        case 3: {
            // Written in place, then only part of the room taken.
            const size_t room = rng() % 4096;
            const size_t used = room ? rng() % room : 0;
            char* to = buffer.room(room);
            std::string s = randomText(rng, used);
            std::memcpy(to, s.data(), used);
            buffer.commit(used);
            expected += s;
            break;
        }
        case 4: {
            const size_t cut = expected.size() - std::min<size_t>(expected.size(), rng() % 100);
            buffer.truncate(cut);
            expected.resize(cut);
            break;
        }
        }
        ASSERT_EQ(expected.size(), buffer.size());
    }
    EXPECT_TRUE(buffer.view() == expected);
    EXPECT_GE(buffer.capacity(), buffer.size());

    // Moved whole, cleared for reuse, released.
    GuidexTextBuffer moved(std::move(buffer));
    EXPECT_EQ(0u, buffer.size());
    EXPECT_TRUE(moved.view() == expected);
    GuidexTextBuffer assigned;
    assigned.append("old text");
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.view() == expected);
    const size_t capacity = assigned.capacity();
    assigned.clear();
    EXPECT_EQ(0u, assigned.size());
    EXPECT_EQ(capacity, assigned.capacity());
    assigned.append("again");
    EXPECT_EQ("again", assigned.str());
    assigned.release();
    EXPECT_EQ(0u, assigned.capacity());
    assigned.append("after release");
    EXPECT_EQ("after release", assigned.str());
}

// Every byte, alone and in runs, and texts long enough to cross the buffer's growth steps:
// both escapings write the same bytes.
TEST(TextBufferTest, EscapingIntoTheBufferWritesWhatTheStringEscapingWrites) {
    std::vector<std::string> texts;
    for (int c = 0; c < 256; ++c) {
        texts.push_back(std::string(1, static_cast<char>(c)));
        texts.push_back("a" + std::string(3, static_cast<char>(c)) + "z");
    }
    // Every byte at every place of a longer plain run, where escaping goes eight bytes at a
    // time.
    for (int c = 0; c < 256; ++c)
        for (size_t at = 0; at < 19; ++at)
            texts.push_back(std::string(at, 'x') + static_cast<char>(c) + std::string(18 - at, '\xE9'));
    texts.push_back("");
    texts.push_back("<a & \"b\" 'c'> tab\tlf\ncr\r M\xFCnster \x01\x1f\x7f");
    std::mt19937 rng(11);
    for (int i = 0; i < 50; ++i) texts.push_back(randomText(rng, rng() % 3000));
    texts.push_back(randomText(rng, size_t(3) << 20));

    GuidexTextBuffer buffer;
    std::string all;
    for (const std::string& text : texts) {
        std::string expected = "prefix";
        GuidexXmlAppendEscaped(expected, text);
        GuidexTextBuffer one;
        one.append("prefix");
        GuidexXmlAppendEscaped(one, text);
        ASSERT_TRUE(one.view() == expected) << "text of " << text.size() << " bytes";
        // Into one buffer that keeps growing as well.
        GuidexXmlAppendEscaped(buffer, text);
        GuidexXmlAppendEscaped(all, text);
    }
    EXPECT_TRUE(buffer.view() == all);
}

// The comparison with a text already written takes exactly the texts that begin with what
// the escaping writes: every one-byte change or cut of a written text, and the text with more
// after it.
TEST(TextBufferTest, MatchingAnEscapedTextTakesWhatEscapingWrites) {
    std::vector<std::string> texts = {"", "plain", "<a & \"b\" 'c'>", "tab\tlf\ncr\r", "\x01\x1f ctl",
                                      "M\xFCnster \xDF\xE9 long enough to go eight at a time"};
    for (int c = 0; c < 256; ++c) texts.push_back("ab" + std::string(1, static_cast<char>(c)) + "cdefghijk");
    int compared = 0;
    for (const std::string& text : texts) {
        std::string written;
        GuidexXmlAppendEscaped(written, text);
        const std::string withTail = written + "</t>";
        std::string_view rest = withTail;
        ASSERT_TRUE(GuidexXmlMatchEscaped(rest, text)) << text;
        EXPECT_EQ("</t>", rest);
        std::vector<std::string> changed;
        for (size_t i = 0; i < written.size(); ++i) {
            changed.push_back(written.substr(0, i) + written.substr(i + 1));
            for (char r : {'x', '&', ' ', ';', '\x01', '\xE9'})
                changed.push_back(written.substr(0, i) + r + written.substr(i + 1));
        }
        for (size_t cut = 0; cut < written.size(); ++cut) changed.push_back(written.substr(0, cut));
        for (const std::string& other : changed) {
            std::string_view view = other;
            const bool expected = other.compare(0, written.size(), written) == 0;
            ASSERT_EQ(expected, GuidexXmlMatchEscaped(view, text)) << "[" << text << "] against [" << other << "]";
            if (!expected) {
                EXPECT_EQ(other, view) << "a text that does not match stays where it was";
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 10000);
}
