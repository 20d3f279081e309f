// The record converter against a scripted engine: items into records, records into a new
// reservation, and text crossing between ISO-8859-1 and UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/CRecordConverter.h"
#include "engine/PropertyIds.h"
#include "tests/engine/FakeEngine.h"
#include "tests/support/TempRoot.h"

using engine::ComPtr;
using engine::CRecordConverter;
using engine::Variant;

namespace {

class Converter : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is a member and so exists before SetUp runs; the engine setting is written with
        // it in place.
        ASSERT_TRUE(fake::UseFakeEngine());
        // The answers are static, so a code or failure set by an earlier test would otherwise
        // still hold here.
        fake::Answers() = fake::CodeAnswers();
        // Two entries share the id 500000 and differ in flags, 3 and 5. A search by number and a
        // search by id and flags therefore end at different entries, and the tests rely on this
        // order.
        channels_ = new fake::Channels({fake::Channel(100000, 0x20, "hidden"),
                                        fake::Channel(2300000, 0x01, "TwentyThree"),
                                        fake::Channel(500000, 0x03, "Five"),
                                        fake::Channel(500000, 0x05, "Five again")});
        converter_.SetChannelSource(ComPtr<engine::ChannelSource>::Attach(channels_));
    }

    static ComPtr<engine::ItemList> ListOf(std::vector<fake::Properties> items) {
        // Attach takes over the reference that new created, so nothing has to be released here.
        return ComPtr<engine::ItemList>::Attach(new fake::List(std::move(items)));
    }

    static fake::Properties Timer(const char* key) {
        // The flags 0x05 with id 500000 name the second of the two channels numbered 5. The title
        // carries an accented letter that ISO-8859-1 has and a euro sign that it lacks.
        engine::DateValue s{2005, 3, 4, 20, 15, 30}, e{2005, 3, 4, 21, 45, 0};
        return {{engine::kPropKey, Variant::String(key)},
                {engine::kPropTitle, Variant::String("Caf\xC3\xA9 \xE2\x82\xAC")},
                {engine::kPropDescription, Variant::String("memo")},
                {engine::kPropStart, Variant::Date(s)},
                {engine::kPropEnd, Variant::Date(e)},
                {engine::kPropRecordingMode, Variant::Int(4)},
                {engine::kPropRecordingType, Variant::Int(16)},
                {engine::kPropChannelId, Variant::Int(500000)},
                {engine::kPropChannelFlags, Variant::Int(0x05)}};
    }

    static VorlexTimerRecording Record() {
        // Zeroed first, so that text fields start empty and whole records can be compared byte by
        // byte; then each nested structure gets its own version.
        VorlexTimerRecording r{};
        r.version = VORLEX_VERSION_TIMER;
        r.start.version = r.end.version = VORLEX_VERSION_DATETIME;
        r.channel.version = VORLEX_VERSION_CHANNEL;
        return r;
    }

    // Declared before the converter, so it is built first and destroyed last.
    velktest::TempRoot root_;
    // Valid only while the converter keeps this source: a test that sets another one must not use
    // this pointer afterwards.
    fake::Channels* channels_ = nullptr;  // owned by converter_
    CRecordConverter converter_;
};

TEST(ConverterIds, KeyTrailingDigits) {
    // Only the digits at the very end count, so "12ab" gives 0, and the minus in "a-1" is no
    // digit, which leaves 1. Values beyond 2147483647 stop there instead of wrapping, even with
    // twenty digits.
    const std::pair<const char*, uint32_t> cases[] = {
        {"abc000123", 123}, {"abc", 0}, {"", 0}, {"12ab", 0}, {"x2147483647", 2147483647u},
        {"x2147483648", 2147483647u}, {"x99999999999999999999", 2147483647u}, {"7", 7},
        {"a-1", 1}};
    for (const auto& c : cases) EXPECT_EQ(c.second, CRecordConverter::IdFromKey(c.first)) << c.first;
}

TEST(ConverterIds, ModeAndTypeTranslationsRoundTrip) {
    for (uint16_t mode : {1, 2, 3})
        EXPECT_EQ(mode, CRecordConverter::ModeFromEngine(CRecordConverter::ModeToEngine(mode)));
    for (uint16_t type : {4, 8, 16, 32})
        EXPECT_EQ(type, CRecordConverter::TypeFromEngine(CRecordConverter::TypeToEngine(type)));
    // An unknown record mode becomes engine 0, and engine 0 reads back as 2, so a bad mode returns
    // from the engine as 2 and not as itself.
    EXPECT_EQ(0, CRecordConverter::ModeToEngine(7));
    EXPECT_EQ(1, CRecordConverter::ModeFromEngine(4));
    EXPECT_EQ(1, CRecordConverter::ModeFromEngine(3));
    EXPECT_EQ(2, CRecordConverter::ModeFromEngine(0));
    // Record type 16 is engine type 4, and the unknown type 5 falls to the same value, so it would
    // read back as 16. The engine's own 16 is a different thing and has no record type.
    EXPECT_EQ(4, CRecordConverter::TypeToEngine(16));
    EXPECT_EQ(4, CRecordConverter::TypeToEngine(5));
    EXPECT_EQ(0, CRecordConverter::TypeFromEngine(16));
}

TEST_F(Converter, ChannelItems) {
    // The channel number is the id divided by 100000 in whole numbers: 2300000 gives 23, and 99999
    // gives 0 without being an error. The last item has no properties at all.
    auto list = ListOf({fake::Channel(2300000, 1, "A"), fake::Channel(99999, 1, "B"),
                        fake::Channel(300000, 0x20, "C"), {}});
    VorlexChannel c{};
    c.version = VORLEX_VERSION_CHANNEL;
    // Needed beside the result, because an unusable entry also returns 0; a caller that looked at
    // the result alone would take the old record for a new channel.
    bool usable = false;
    ASSERT_EQ(0, converter_.ConvertChannel(list.get(), 0, &c, &usable));
    EXPECT_TRUE(usable);
    EXPECT_EQ(23, c.chNumber);
    EXPECT_EQ(23, c.displayNumber);
    EXPECT_STREQ("A", c.name);
    EXPECT_STREQ("A detail", c.detail);
    ASSERT_EQ(0, converter_.ConvertChannel(list.get(), 1, &c, &usable));
    EXPECT_EQ(0, c.chNumber);
    // Flags above the fifth bit only: not usable, record left as it was.
    ASSERT_EQ(0, converter_.ConvertChannel(list.get(), 2, &c, &usable));
    EXPECT_FALSE(usable);
    EXPECT_STREQ("B", c.name);
    // No flags at all, or past the end: 111.
    EXPECT_EQ(VORLEX_ERR_NO_MORE, converter_.ConvertChannel(list.get(), 3, &c, &usable));
    // The fake reports different errors for the empty item 3 and the index 4, yet both come back
    // as the end of the list. A loop over channels therefore stops at an entry without flags too.
    EXPECT_EQ(VORLEX_ERR_NO_MORE, converter_.ConvertChannel(list.get(), 4, &c, &usable));
    EXPECT_EQ(VORLEX_VERSION_CHANNEL, c.version);
}

TEST_F(Converter, TimerItemIntoRecord) {
    auto list = ListOf({Timer("rec000123")});
    VorlexTimerRecording r = Record();
    ASSERT_EQ(0, converter_.ConvertTimer(list.get(), 0, &r));
    EXPECT_EQ(123u, r.id);
    // UTF-8 from the engine, ISO-8859-1 in the record; the euro sign has no place there.
    EXPECT_STREQ("Caf\xE9 ?", r.title);
    EXPECT_STREQ("memo", r.memo);
    EXPECT_EQ(2005, r.start.year);
    EXPECT_EQ(3, r.start.month);
    EXPECT_EQ(4, r.start.day);
    EXPECT_EQ(20, r.start.hour);
    EXPECT_EQ(15, r.start.minute);
    EXPECT_EQ(VORLEX_VERSION_DATETIME, r.start.version);
    EXPECT_EQ(21, r.end.hour);
    EXPECT_EQ(1, r.recordingMode);  // engine 4
    EXPECT_EQ(0, r.recordingType);  // engine 16 has no record value
    // The item has no code, and the record began with zeros, so this value was written on purpose
    // to mean none.
    EXPECT_EQ(VORLEX_NO_CODE, r.mappedCode);
    EXPECT_EQ(VORLEX_NO_CODE, r.reservedCode);
    // The channel with the same identifier and flags: the second "5", not the first.
    EXPECT_EQ(5, r.channel.chNumber);
    EXPECT_STREQ("Five again", r.channel.name);
    // One conversion asks for the channel list once, however many entries it walks.
    EXPECT_EQ(1, channels_->lists);
}

TEST_F(Converter, TimerWithoutReadableKeyFails) {
    fake::Properties noKey = Timer("x1");
    noKey.erase(engine::kPropKey);
    fake::Properties dateKey = Timer("x1");
    // Here the property can be read but holds an empty value, so the failure has to come from the
    // value and not from the engine's result.
    dateKey[engine::kPropKey] = Variant();
    auto list = ListOf({noKey, dateKey});
    VorlexTimerRecording r = Record();
    // Text that the failing calls must leave alone; it shows that the key is examined before the
    // title is written.
    std::strcpy(r.title, "kept");
    EXPECT_EQ(VORLEX_ERR_FAILED, converter_.ConvertTimer(list.get(), 0, &r));
    EXPECT_EQ(VORLEX_ERR_FAILED, converter_.ConvertTimer(list.get(), 1, &r));
    EXPECT_STREQ("kept", r.title);
}

TEST_F(Converter, DatesGivenAsText) {
    fake::Properties t = Timer("k1");
    t[engine::kPropStart] = Variant::String("2005-03-04T20:15:00");
    t[engine::kPropEnd] = Variant::String("2005-03-04 21:15");
    auto list = ListOf({t});
    VorlexTimerRecording r = Record();
    // A year that is in neither date, so that a written end would show.
    r.end.year = 1999;
    ASSERT_EQ(0, converter_.ConvertTimer(list.get(), 0, &r));
    EXPECT_EQ(2005, r.start.year);
    EXPECT_EQ(3, r.start.month);
    EXPECT_EQ(4, r.start.day);
    EXPECT_EQ(20, r.start.hour);
    EXPECT_EQ(15, r.start.minute);
    // Without the T and the seconds the text is not a date: the field stays.
    EXPECT_EQ(1999, r.end.year);
}

TEST_F(Converter, MappedCodeThroughTheCodeConverter) {
    fake::Properties t = Timer("k1");
    t[engine::kPropMappedCode] = Variant::String("genre-x");
    auto list = ListOf({t});
    VorlexTimerRecording r = Record();
    fake::Answers().valueToCode = 4711;
    ASSERT_EQ(0, converter_.ConvertTimer(list.get(), 0, &r));
    EXPECT_EQ(4711u, r.mappedCode);
    fake::Answers().valueToCode = 0;  // "none"
    // The record still holds 4711 from the call before, so the field must be overwritten with the
    // none value, not merely skipped.
    ASSERT_EQ(0, converter_.ConvertTimer(list.get(), 0, &r));
    EXPECT_EQ(VORLEX_NO_CODE, r.mappedCode);
    fake::Answers().valueToCode = 12;
    // A positive result counts as success by the usual HRESULT rule, but here it discards the code
    // 12. The timer itself still converts with 0.
    fake::Answers().toCodeResult = 1;  // any result but 0 fails
    ASSERT_EQ(0, converter_.ConvertTimer(list.get(), 0, &r));
    EXPECT_EQ(VORLEX_NO_CODE, r.mappedCode);
}

TEST_F(Converter, FillingAReservation) {
    VorlexTimerRecording r = Record();
    // Only the number is given; the other channel properties have to be looked up in the channel
    // list.
    r.channel.chNumber = 5;
    r.start = {VORLEX_VERSION_DATETIME, 2030, 6, 1, 20, 15};
    r.end = {VORLEX_VERSION_DATETIME, 2030, 6, 1, 22, 0};
    r.recordingMode = 3;
    r.recordingType = 8;
    r.mappedCode = 42;
    std::memset(r.title, 'T', sizeof r.title);  // 300 characters do not fit: no NUL at all
    // More than the reservation takes: the memo is cut to 680 bytes, as checked below.
    std::memset(r.memo, 'M', 1000);
    r.title[0] = '\xE9';
    fake::Reservation res;
    // The reservation lives on the stack, so the test holds an extra reference; otherwise a last
    // Release could try to delete it.
    res.AddRef();
    ASSERT_EQ(0, converter_.FillReservation(r, &res));

    std::vector<int32_t> order;
    for (auto& p : res.puts) order.push_back(p.first);
    // Comparing the whole sequence fixes the order of the puts and also shows that no property is
    // put twice. The channel's five properties come first, then title, memo and times.
    EXPECT_EQ((std::vector<int32_t>{234, 158, 11149, 11147, 11150, -3, 503, 307, 308, 212, 144,
                                    121, 140, 103}),
              order);
    // The first usable channel with the number, copied as it is.
    EXPECT_EQ(Variant::String("Five"), *res.Find(234));
    // Flags 3 belong to the first channel numbered 5. Reading a timer matches id and flags instead
    // and so can end at the second.
    EXPECT_EQ(Variant::Int(0x03), *res.Find(11149));
    EXPECT_EQ(Variant::String("opaque"), *res.Find(11150));
    std::string title = res.Find(-3)->text();
    // One byte of the 254 doubles and 253 stay single: 2 + 253 = 255.
    EXPECT_EQ(255u, title.size());  // 254 bytes, the first one two bytes in UTF-8
    EXPECT_EQ("\xC3\xA9", title.substr(0, 2));
    EXPECT_EQ(680u, res.Find(503)->text().size());
    // The record's times carry no seconds, so the engine gets 0.
    engine::DateValue want{2030, 6, 1, 20, 15, 0};
    EXPECT_EQ(Variant::Date(want), *res.Find(307));
    EXPECT_EQ(Variant::String("code-42"), *res.Find(212));
    EXPECT_EQ(Variant::Int(2), *res.Find(144));
    EXPECT_EQ(Variant::Int(1), *res.Find(121));
    EXPECT_EQ(Variant::Int(0), *res.Find(140));
    EXPECT_EQ(Variant::Int(1), *res.Find(103));
}

TEST_F(Converter, FillingWithoutCodeOrWithUnknownChannel) {
    VorlexTimerRecording r = Record();
    r.channel.chNumber = 23;
    r.mappedCode = VORLEX_NO_CODE;
    // Both grounds for leaving out property 212 hold here: the record has no code, and the
    // converter would refuse one. Filling succeeds all the same.
    fake::Answers().codeToValueFails = true;
    fake::Reservation res;
    res.AddRef();
    ASSERT_EQ(0, converter_.FillReservation(r, &res));
    EXPECT_EQ(nullptr, res.Find(212));
    // Channel 1 exists only as an unusable entry; 9 not at all.
    for (uint16_t number : {1, 9}) {
        fake::Reservation none;
        none.AddRef();
        r.channel.chNumber = number;
        EXPECT_EQ(VORLEX_ERR_FAILED, converter_.FillReservation(r, &none)) << number;
        // The channel is looked up before the first put, so a failure leaves the reservation
        // empty.
        EXPECT_TRUE(none.puts.empty());
    }
}

TEST_F(Converter, FillingFailsWhenACopiedChannelPropertyCannotBeRead) {
    // The properties that are copied but do not help to find the channel. Even 11150, the last of
    // the channel's puts, must stop the filling before anything is put, so they are read first and
    // put afterwards.
    for (int32_t missing : {234, 158, 11150}) {
        fake::Properties channel = fake::Channel(700000, 0x01, "Seven");
        channel.erase(missing);
        // Replaces the fixture's source, so channels_ must not be used from here on.
        converter_.SetChannelSource(
            ComPtr<engine::ChannelSource>::Attach(new fake::Channels({channel})));
        VorlexTimerRecording r = Record();
        r.channel.chNumber = 7;
        fake::Reservation res;
        res.AddRef();
        EXPECT_EQ(VORLEX_ERR_FAILED, converter_.FillReservation(r, &res)) << missing;
        EXPECT_TRUE(res.puts.empty()) << missing;
    }
}

// The channel scan of one timer conversion as it walks a channel list: every usable entry is
// converted into the record's channel until the one that names the timer's channel.
void ScanChannels(CRecordConverter& c, engine::ItemList* channels, const fake::Properties& timer,
                  VorlexChannel* out) {
    // An unreadable property becomes an empty variant, and two empty variants are equal. That is
    // how a timer without an id matches a channel without one.
    auto identity = [](const fake::Properties& p, int32_t id) {
        auto it = p.find(id);
        int32_t v = 0;
        return it != p.end() && it->second.ToInt32(&v) ? Variant::Int(v) : Variant();
    };
    auto listed = [&](int32_t i, int32_t id) {
        Variant v;
        int32_t n = 0;
        return engine::Succeeded(channels->GetItemProperty(i, id, &v)) && v.ToInt32(&n)
                   ? Variant::Int(n)
                   : Variant();
    };
    // The loop has no bound of its own: it ends at a match or when the converter reports an error,
    // which includes the index past the end.
    for (int32_t i = 0;; ++i) {
        bool usable = false;
        if (c.ConvertChannel(channels, i, out, &usable) != 0) break;
        // The output keeps the last usable entry, so without a match that entry is the result.
        if (!usable) continue;
        if (listed(i, 11147) == identity(timer, 11147) && listed(i, 11149) == identity(timer, 11149))
            break;
    }
    // Done after the scan whatever its outcome: with no usable entry the number preset to 77 is
    // copied as well.
    out->displayNumber = out->chNumber;
}

TEST_F(Converter, ListingConvertsEveryTimerAgainstOneChannelList) {
    fake::Properties noName = fake::Channel(800000, 0x01, "");
    noName.erase(234);
    fake::Properties noFlags = fake::Channel(900000, 0x01, "Nine");
    noFlags.erase(11149);
    fake::Properties noId = fake::Channel(0, 0x01, "No id");
    noId.erase(11147);
    struct Case {
        const char* what;
        std::vector<fake::Properties> channels;
        int32_t id;  // of the timer's channel; 0: unreadable
        int32_t flags;
    };
    // Each row gives the channel list and the timer's id and flags. In the row with noFlags the
    // scan takes "One", stops at the entry without flags and never reaches "Beyond", though that
    // one would match. In the row with noName the entry matches, but the name "One" stays.
    const std::vector<Case> cases = {
        {"match after others", {fake::Channel(100000, 1, "One"), fake::Channel(200000, 1, "Two")}, 200000, 1},
        {"flags are part of the identity", {fake::Channel(300000, 3, "A"), fake::Channel(300000, 5, "B")}, 300000, 5},
        {"no match: the last usable entry stays",
         {fake::Channel(100000, 1, "One"), fake::Channel(200000, 0x20, "Radio")}, 700000, 1},
        {"matched entry without a name keeps the one before",
         {fake::Channel(100000, 1, "One"), noName}, 800000, 1},
        {"an entry without flags ends the scan", {fake::Channel(100000, 1, "One"), noFlags,
                                                  fake::Channel(900000, 1, "Beyond")}, 900000, 1},
        {"no usable entry leaves the channel", {fake::Channel(100000, 0x40, "Data")}, 100000, 0x40},
        {"two unreadable ids are equal", {fake::Channel(100000, 1, "One"), noId}, 0, 1},
        {"no channels at all", {}, 100000, 1},
    };
    for (const Case& c : cases) {
        auto* source = new fake::Channels(c.channels);
        converter_.SetChannelSource(ComPtr<engine::ChannelSource>::Attach(source));
        std::vector<fake::Properties> timers;
        // Three kinds of timer: 0 is complete, 1 loses title and start, and 2 gets an unreadable
        // key.
        for (int i = 0; i < 3; ++i) {
            fake::Properties t = Timer(("k" + std::to_string(i)).c_str());
            if (c.id) t[11147] = Variant::Int(c.id);
            else t.erase(11147);
            t[11149] = Variant::Int(c.flags);
            timers.push_back(t);
        }
        // Unreadable fields keep what the record held.
        timers[1].erase(engine::kPropTitle);
        timers[1].erase(engine::kPropStart);
        timers[2][engine::kPropKey] = Variant();
        auto list = ListOf(timers);
        engine::ListImage image = converter_.ConvertList(list.get(), 3);
        // Checked before the first Convert: ConvertList itself fetches the channels, once for
        // three timers, even when there are none.
        EXPECT_EQ(1, source->lists) << c.what;
        for (int32_t i = 0; i < 3; ++i) {
            VorlexTimerRecording got = Record(), want = Record();
            // Recognizable contents, so that a field left alone can be told from one written with
            // zeros. The last byte stays NUL from the zeroed record.
            std::memset(got.channel.name, 'x', sizeof got.channel.name - 1);
            std::memset(got.title, 'y', 40);
            got.channel.chNumber = 77;
            got.start.year = 1999;
            // Copied after the presets, so both records start out alike and any difference comes
            // from the conversion.
            want = got;
            const int32_t rc = image.Convert(i, &got);
            if (i == 2) {
                EXPECT_EQ(VORLEX_ERR_FAILED, rc) << c.what;
                // A failed conversion must not touch a single byte of the record.
                EXPECT_EQ(0, std::memcmp(&got, &want, sizeof got)) << c.what;
                continue;
            }
            ASSERT_EQ(0, rc) << c.what;
            auto channels = ListOf(c.channels);
            // The expected channel is worked out entry by entry on a record with the same presets,
            // then compared with what the image produced from its one reading of the list.
            ScanChannels(converter_, channels.get(), timers[static_cast<size_t>(i)], &want.channel);
            EXPECT_EQ(0, std::memcmp(&got.channel, &want.channel, sizeof got.channel)) << c.what << " " << i;
            // The keys are "k0" to "k2", so the digits at the end give the index.
            EXPECT_EQ(static_cast<uint32_t>(i), got.id) << c.what;
            EXPECT_EQ(i == 1 ? 1999 : 2005, got.start.year) << c.what;
            EXPECT_EQ(i == 1 ? std::string(40, 'y') : std::string("Caf\xE9 ?"), std::string(got.title)) << c.what;
            // The single conversion gives the same bytes.
            VorlexTimerRecording again = Record();
            // The same presets again, because the comparison below covers the fields that the
            // conversion leaves alone.
            std::memset(again.channel.name, 'x', sizeof again.channel.name - 1);
            std::memset(again.title, 'y', 40);
            again.channel.chNumber = 77;
            again.start.year = 1999;
            ASSERT_EQ(0, converter_.ConvertTimer(list.get(), i, &again));
            EXPECT_EQ(0, std::memcmp(&again, &got, sizeof got)) << c.what << " " << i;
        }
    }
}

}  // namespace
