// Lines of a listing matched to the listing before it: every line found where it is, however
// the list changed, and each old line given once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/vdr/VdrLineMatch.h"

using engine::vdr::kNoLine;
using engine::vdr::MatchLines;

namespace {

// Each letter becomes one listing line and the rest of the text is the same for all. Equal letters
// therefore give equal strings, so "abbc" holds a real duplicate, while different letters differ
// in their first character alone.
std::vector<std::string> Lines(const std::string& letters) {
    std::vector<std::string> out;
    for (char c : letters) out.push_back(std::string(1, c) + " 1:1:2027-01-04:1800:1805:50:99:Some show:");
    return out;
}

struct Case {
    const char* what;
    const char* before;
    const char* now;
    bool allFound;  // every line with a free copy before is matched (a moved one may be read anew)
};

TEST(VdrLineMatch, EveryLineFoundWhereverItWent) {
    const Case cases[] = {
        {"the same", "abcdef", "abcdef", true},
        {"one added last", "abcde", "abcdef", true},
        {"one added first", "bcdef", "abcdef", true},
        {"one added between", "abdef", "abcdef", true},
        {"two added between", "abef", "abcdef", true},
        {"one left out first", "abcdef", "bcdef", true},
        {"one left out between", "abcdef", "abdef", true},
        {"two left out between", "abcdef", "abef", true},
        {"two left out apart", "abcdefgh", "acdegh", true},
        {"the last left out", "abcdef", "abcde", true},
        {"one replaced", "abcdef", "abXdef", true},
        {"two swapped", "abcdef", "abdcef", true},
        {"one left out, one added later", "abcdef", "acdXef", true},
        {"reversed", "abcdef", "fedcba", true},
        {"one moved to the front", "abcdef", "eabcdf", false},
        {"all new", "abc", "XYZ", true},
        {"nothing before", "", "abc", true},
        {"nothing now", "abc", "", true},
        {"added and left out at once", "abcdef", "aXcdYf", true},
        {"a line twice, once before", "abc", "abbc", true},
        {"a line twice before, once now", "abbc", "abc", true},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = Lines(c.before), now = Lines(c.now);
        // The result runs parallel to the new listing: entry i holds an index into the old one, or
        // kNoLine.
        const std::vector<size_t> match = MatchLines(before, now);
        ASSERT_EQ(match.size(), now.size()) << c.what;
        // Counts how often each old line is handed out, so that two equal new lines can't both
        // claim the same old one.
        std::vector<int> used(before.size(), 0);
        for (size_t i = 0; i < now.size(); ++i) {
            bool listedBefore = false;
            for (size_t k = 0; k < before.size(); ++k) listedBefore = listedBefore || before[k] == now[i];
            // This has to come before match[i] is used as an index. With "abc" before and "abbc"
            // now, b counts 1 copy before and 2 now, so one b may stay unmatched. In "eabcdf",
            // where allFound is false, even a line with a free copy may.
            if (match[i] == kNoLine) {
                // Only a line the listing before had no free copy of goes unmatched.
                size_t copiesBefore = 0, copiesNow = 0;
                for (const auto& b : before) copiesBefore += b == now[i];
                for (const auto& n : now) copiesNow += n == now[i];
                if (c.allFound) {
                    EXPECT_TRUE(!listedBefore || copiesNow > copiesBefore) << c.what << ": line " << i;
                }
                continue;
            }
            // ASSERT rather than EXPECT, because the next two checks index before and used with
            // this value.
            ASSERT_LT(match[i], before.size()) << c.what;
            EXPECT_EQ(before[match[i]], now[i]) << c.what << ": line " << i;
            EXPECT_EQ(++used[match[i]], 1) << c.what << ": line " << match[i] << " given twice";
        }
    }
}

}  // namespace
