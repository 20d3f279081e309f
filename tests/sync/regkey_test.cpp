/*
 * Checks a registry key wrapper by writing values through one key object and reading them back as
 * numbers, strings or raw bytes. The fixture creates the service key before each test, and several
 * tests open further objects on the same path to see what a second holder sees. Reads that cannot
 * be satisfied are expected to give a fallback, zero or an empty string rather than an error,
 * while the raw read still reports type and size. Opening, closing and handle ownership are
 * checked through return values and through the plain registry functions.
 */
#include "sync/QRTRegKey.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sync/Settings.h"
#include "tests/support/TempRoot.h"

namespace {

class RegKey : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(key.create(HKEY_LOCAL_MACHINE, kVelkServiceKey)); }
    // Declared before the key, so it is destroyed after it: the key closes while the temporary
    // root still exists.
    velktest::TempRoot root;
    QRTRegKey key;
};

}  // namespace

TEST_F(RegKey, QueryDWORDReadsNumbersStoredAnyWay) {
    // 99 is the fallback, so a row expecting it stands for data that was not accepted as a number.
    // Text takes its base from the prefix, as strtoul does with base 0: 0x10 gives 16 and 010
    // gives 8. A minus sign wraps modulo 2^32, so -4294967295 becomes 1, whereas magnitudes beyond
    // 32 bits give 0xFFFFFFFF.
    struct Case {
        const char* what;
        uint32_t type;
        std::vector<uint8_t> data;
        uint32_t expected;
    } cases[] = {
        {"dword", REG_DWORD, {0x7b, 0, 0, 0}, 123},
        {"binary of 4", REG_BINARY, {1, 0, 0, 0x80}, 0x80000001u},
        {"binary of 3", REG_BINARY, {1, 0, 0}, 99},
        {"decimal text", REG_SZ, {'4', '2', 0}, 42},
        {"hex text", REG_SZ, {'0', 'x', '1', '0', 0}, 16},
        {"octal text", REG_SZ, {'0', '1', '0', 0}, 8},
        {"digits then letters", REG_SZ, {'1', '2', 'a', 'b', 0}, 99},
        {"trailing blank", REG_SZ, {'1', '2', ' ', 0}, 99},
        {"empty text", REG_SZ, {0}, 99},
        {"text without terminator", REG_SZ, {'7'}, 99},
        {"too large", REG_SZ, {'0', 'x', '1', '0', '0', '0', '0', '0', '0', '0', '0', 0}, 0xFFFFFFFFu},
        {"negated", REG_SZ, {'-', '1', 0}, 0xFFFFFFFFu},
        {"negated largest", REG_SZ, {'-', '4', '2', '9', '4', '9', '6', '7', '2', '9', '5', 0}, 1},
        {"negated too large", REG_SZ, {'-', '4', '2', '9', '4', '9', '6', '7', '2', '9', '6', 0}, 0xFFFFFFFFu},
        {"expand text is not a number", REG_EXPAND_SZ, {'5', 0}, 99},
        {"longer than 64 bytes", REG_SZ, std::vector<uint8_t>(70, '1'), 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(key.setValue("v", c.type, c.data.data(), static_cast<uint32_t>(c.data.size())));
        EXPECT_EQ(key.queryDWORD("v", 99), c.expected);
    }
    EXPECT_EQ(key.queryDWORD("missing", 7), 7u);
}

TEST_F(RegKey, StringRuleByType) {
    char buf[32];
    key.setValue("sz", std::string("anna"));
    EXPECT_EQ(key.queryValue("sz", buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "anna");
    const char bin[] = {'a', 'b', 'c'};
    key.setValue("bin", bin, 3);
    EXPECT_EQ(key.queryValue("bin", buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    key.setValue("dw", uint32_t{5});
    EXPECT_EQ(key.queryValue("dw", buf, sizeof buf), 0u);
    key.setValue("empty", REG_SZ, "", 0);
    EXPECT_EQ(key.queryValue("empty", buf, sizeof buf), 0u);
    // Nothing is stored under this name yet, so the empty result here is that of a missing value.
    EXPECT_EQ(key.queryString("exp"), "");
    key.setValue("exp", REG_EXPAND_SZ, "%HOME%", 7);
    EXPECT_EQ(key.queryString("exp"), "%HOME%") << "not expanded by the wrapper";
    EXPECT_EQ(key.queryValue("dw", uint32_t{9}), 5u);
    EXPECT_EQ(key.queryValue("sz", uint32_t{9}), 9u);
}

TEST_F(RegKey, ValueLongerThanTheBufferYieldsNothing) {
    // 24 characters of a hash do not fit into 20 bytes: no cut secret comes back.
    const std::string hash = "ABCDEFGHIJKLMNOPQRSTUVWX";
    key.setValue("hash", hash.data(), 24);
    char buf[20];
    // A known filler shows that the refused read itself puts the terminator at the front.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(key.queryValue("hash", buf, sizeof buf), 0u);
    EXPECT_EQ(buf[0], '\0');
    bool tooLong = false;
    EXPECT_EQ(key.queryString("hash", 20, &tooLong), "");
    EXPECT_TRUE(tooLong);
    EXPECT_EQ(key.queryString("hash", 24, &tooLong), hash) << "exactly fitting is fine";
    EXPECT_FALSE(tooLong);
    // The raw read tells the size needed.
    uint32_t type = 0;
    EXPECT_EQ(key.queryValue("hash", &type, buf, sizeof buf), 24u);
    EXPECT_EQ(type, REG_BINARY);
}

TEST_F(RegKey, CreateOpenAndClose) {
    QRTRegKey again;
    EXPECT_FALSE(again.create(HKEY_LOCAL_MACHINE, kVelkServiceKey)) << "exists already";
    EXPECT_TRUE(again.isOpen()) << "but stays open";
    EXPECT_TRUE(again.setValue("login", std::string("anna")));
    QRTRegKey child;
    // The child is created below an open key and then reached from the root through
    // kVelkScheduleKey, so both routes must lead to the same key.
    EXPECT_TRUE(child.create(again, "Schedule"));
    EXPECT_TRUE(child.setValue("isAutoSync", uint32_t{1}));
    QRTRegKey reader;
    ASSERT_TRUE(reader.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey));
    EXPECT_EQ(reader.queryDWORD("isAutoSync", 0), 1u);
    EXPECT_FALSE(reader.setValue("isAutoSync", uint32_t{0})) << "opened read-only";
    EXPECT_FALSE(reader.deleteValue("isAutoSync"));
    EXPECT_TRUE(child.deleteValue("isAutoSync"));
    EXPECT_FALSE(child.deleteValue("isAutoSync"));
    EXPECT_TRUE(reader.close());
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.getHandle(), nullptr);
    EXPECT_FALSE(reader.close());
    EXPECT_FALSE(reader.open(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\none"));
    EXPECT_EQ(reader.queryDWORD("x", 3), 3u) << "a closed key gives the fallback";
}

TEST_F(RegKey, HandleTakenOverIsClosedByTheDestructor) {
    HKEY raw = nullptr;
    // The destructor must close the handle it was given, so closing raw by hand afterwards fails.
    // Code that passes a handle to QRTRegKey gives up ownership.
    ASSERT_EQ(VelkRegOpenKey(HKEY_LOCAL_MACHINE, kVelkServiceKey, KEY_READ, &raw), ERROR_SUCCESS);
    { QRTRegKey owner(raw); EXPECT_EQ(owner.getHandle(), raw); }
    EXPECT_EQ(VelkRegCloseKey(raw), ERROR_INVALID_HANDLE) << "already closed";
}

TEST_F(RegKey, InfoAndEnumeration) {
    QRTRegKey sub;
    sub.create(key, "b");
    sub.create(key, "a");
    EXPECT_TRUE(sub.create(key, std::string(255, 'x')));  // the longest name a key may have
    EXPECT_FALSE(sub.create(key, std::string(256, 'y')));
    key.setValue("one", uint32_t{1});
    key.setValue("two", std::string("2"));
    QRTRegKey reader;
    ASSERT_TRUE(reader.open(HKEY_LOCAL_MACHINE, kVelkServiceKey));
    // The counts come from the last queryInfo call, so they read as zero until it has run.
    EXPECT_EQ(reader.queryInfoNumKeys(), 0u) << "before queryInfo";
    ASSERT_TRUE(reader.queryInfo());
    EXPECT_EQ(reader.queryInfoNumKeys(), 3u);
    EXPECT_EQ(reader.numValues(), 2u);
    EXPECT_EQ(reader.maxSubKeyLen(), 255u);
    std::vector<std::string> keys;
    reader.enumerateKey(reader.queryInfoNumKeys(), keys);
    // Created as b then a, but listed in sorted order; the 256-character name was refused and must
    // not show up.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", std::string(255, 'x')}));
    std::vector<std::string> values;
    reader.enumerateValues(values);
    EXPECT_EQ(values, (std::vector<std::string>{"one", "two"}));
}
