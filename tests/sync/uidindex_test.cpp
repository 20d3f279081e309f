// The uid index of the store writer against std::unordered_map doing the same insertions,
// look-ups, moves and removals, with real hashes and with hashes that all collide.
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "sync/UidIndex.h"

namespace {

void compareWithMap(uint64_t (*hashOf)(std::string_view), uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> uids;  // entry number -> its uid, as the writer's entries hold them
    auto uidOf = [&uids](size_t entry) -> std::string_view { return uids[entry]; };
    GuidexUidIndex index;
    std::unordered_map<std::string, size_t> expected;
    for (int step = 0; step < 40000; ++step) {
        const std::string key = std::to_string(rng() % 3000);
        const uint64_t hash = hashOf(key);
        switch (rng() % 4) {
        case 0:
        case 1: {
            uids.push_back(key);
            const bool inserted = expected.try_emplace(key, uids.size() - 1).second;
            ASSERT_EQ(inserted, index.insert(key, hash, uids.size() - 1, uidOf)) << key;
            break;
        }
        case 2: {
            auto it = expected.find(key);
            ASSERT_EQ(it == expected.end() ? GuidexUidIndex::npos : it->second, index.find(key, hash, uidOf)) << key;
            break;
        }
        case 3: {
            // Moved to a later entry with the same uid, or taken out.
            auto it = expected.find(key);
            size_t to = GuidexUidIndex::npos;
            if (it != expected.end() && rng() % 2) {
                for (size_t i = it->second + 1; i < uids.size(); ++i)
                    if (uids[i] == key) {
                        to = i;
                        break;
                    }
            }
            ASSERT_EQ(it != expected.end(), index.reassign(key, hash, to, uidOf)) << key;
            if (it != expected.end()) {
                if (to == GuidexUidIndex::npos) expected.erase(it);
                else it->second = to;
            }
            break;
        }
        }
        ASSERT_EQ(expected.size(), index.size());
    }
    for (const auto& [key, entry] : expected) ASSERT_EQ(entry, index.find(key, hashOf(key), uidOf)) << key;
    index.clear();
    EXPECT_EQ(0u, index.size());
    EXPECT_EQ(GuidexUidIndex::npos, index.find("1", hashOf("1"), uidOf));
}

uint64_t collidingHash(std::string_view) { return 42; }

}  // namespace

TEST(UidIndexTest, AgreesWithAMapOfTheSameKeys) { compareWithMap(&GuidexUidIndex::hashOf, 1); }

// Every key in one chain: the probing past removed places and the rebuilds are what keeps
// the answers right.
TEST(UidIndexTest, AgreesWithAMapWhenEveryHashCollides) { compareWithMap(&collidingHash, 2); }

TEST(UidIndexTest, ReservedRoomHoldsTheKeysAsAnyOther) {
    std::vector<std::string> uids;
    for (int i = 0; i < 5000; ++i) uids.push_back("10" + std::to_string(i));
    auto uidOf = [&uids](size_t entry) -> std::string_view { return uids[entry]; };
    GuidexUidIndex index;
    index.reserve(uids.size());
    for (size_t i = 0; i < uids.size(); ++i) ASSERT_TRUE(index.insert(uids[i], GuidexUidIndex::hashOf(uids[i]), i, uidOf));
    for (size_t i = 0; i < uids.size(); ++i) {
        ASSERT_EQ(i, index.find(uids[i], GuidexUidIndex::hashOf(uids[i]), uidOf));
        ASSERT_FALSE(index.insert(uids[i], GuidexUidIndex::hashOf(uids[i]), i, uidOf));
    }
}
