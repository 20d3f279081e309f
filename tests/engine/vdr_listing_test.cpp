// Timer listings of the VDR engine against a real VDR: every property of every item, the same
// when VDR lists the same lines again, and made anew when what an item was made from changes
// under an unchanged line (a channel VDR changed, another time zone, a line VDR changed).
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include "engine/EngineFactory.h"
#include "engine/PropertyIds.h"
#include "engine/vdr/SvdrpClient.h"
#include "engine/vdr/VdrBackend.h"
#include "engine/vdr/VdrEngine.h"
#include "engine/vdr/VdrLists.h"
#include "engine/vdr/VdrObjects.h"
#include "engine/vdr/VdrTimer.h"
#include "tests/support/ScopedTz.h"
#include "tests/support/VdrServer.h"

using namespace engine;
using engine::vdr::SvdrpClient;
using engine::vdr::SvdrpReply;
using velktest::ScopedTz;
using velktest::VdrServer;

namespace {

// Every property a timer item is asked for, and some it never has.
const int32_t kAsked[] = {kPropKey,           kPropTitle,         kPropDescription,
                          kPropStart,         kPropEnd,           kPropRecordingMode,
                          kPropRecordingType, kPropChannelFlags,  kPropChannelId,
                          kPropChannelName,   kPropChannel158,    kPropMappedCode,
                          kPropChannel11150,  kPropChannelDetail, 424242};

// One item as "property: value" lines; an absent property reads "property: -".
std::string Describe(ItemList* list, int32_t index) {
    // The text is built in the order of kAsked, so two descriptions are equal only if every asked
    // property agrees in presence, kind and value. The tests lean on this by comparing whole
    // strings.
    std::string out;
    for (int32_t p : kAsked) {
        Variant v;
        out += std::to_string(p) + ": ";
        HRESULT hr = list->GetItemProperty(index, p, &v);
        // E_INVALIDARG is the answer for a property the item does not have, and it counts as a
        // result here, not as a failure. A present but empty string prints as "" and so stays
        // distinct from the dash.
        if (hr == E_INVALIDARG) {
            out += "-\n";
            continue;
        }
        // A non-fatal check, because ASSERT_ macros need a function returning void. After a
        // failure the loop still goes on to the remaining properties.
        EXPECT_EQ(hr, S_OK) << p;
        std::string text;
        DateValue d;
        int64_t n = 0;
        // Dates are tried first and plain numbers last. The VT_BSTR test keeps a value of another
        // type out of the quoted branch even if ToString can convert it, so the string "1" and the
        // number 1 give different text.
        if (v.ToDate(&d)) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                          d.hour, d.minute, d.second);
            text = buf;
        } else if (v.type() == VT_BSTR && v.ToString(&text)) {
            text = "\"" + text + "\"";
        } else if (v.ToInt64(&n)) {
            text = std::to_string(n);
        } else {
            text = "?";
        }
        out += text + "\n";
    }
    return out;
}

// A local date-time as plain mktime and localtime_r make it, in the zone set now.
std::string LocalText(int y, int mo, int d, int h, int mi) {
    // Zero initialisation also sets the seconds to 0, which is why the result ends in ":00" for a
    // normal minute.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // With -1 mktime itself decides whether summer time applies on that day; a fixed 0 or 1 could
    // shift the result by an hour.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    std::tm back{};
    // Reading the time back matters for local times that do not exist: mktime moves them to a real
    // instant, and the text shows that one instead of the numbers passed in.
    localtime_r(&t, &back);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", back.tm_year + 1900,
                  back.tm_mon + 1, back.tm_mday, back.tm_hour, back.tm_min, back.tm_sec);
    return buf;
}

// One dated timer and what the listing must say about it. The clock times repeat what stands in
// the line, so the two have to be changed together.
struct Expected {
    const char* line;  // for NEWT; "DAY" is replaced by the test's day
    // Goes into the timer's identity unchanged. It differs from the title where the name holds a
    // colon: the line separates its fields with colons, so "Data|Time" on the wire is shown as
    // "Data:Time".
    std::string file;  // the file field as on the wire
    std::string title;
    int startHour, startMinute, endHour, endMinute;
    // Set when the end clock time is earlier than the start, as in 2350 to 0010, where the end
    // belongs to the following date.
    bool endNextDay;
    int32_t flags, channelNumber;
};

// Each test gets its own VDR, engine server and scheduler, so the timers one test adds do not show
// up in the listing of another.
class VdrListing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Skipping in SetUp also keeps the test body from running, so the bodies can use vdr_ and
        // scheduler_ without checking them.
        if (!VdrServer::available(&why)) GTEST_SKIP() << why;
        vdr_ = std::make_unique<VdrServer>();
        ASSERT_TRUE(vdr_->start(&why)) << why;
        EngineSettings settings;
        settings.engine = "vdr";
        settings.vdrHost = "127.0.0.1";
        // Read after start() has succeeded, since the engine must be given the port of the running
        // server.
        settings.vdrPort = vdr_->port();
        server_ = CreateVdrEngineServer(settings);
        ASSERT_TRUE(server_);
        ASSERT_EQ(server_->CreateObject(CLSID_RecScheduler, 7, RecScheduler::kIID,
                                        reinterpret_cast<void**>(scheduler_.Put())), S_OK);
    }

    // The listing, one description per item, in VDR's order.
    std::vector<std::string> List() {
        ComPtr<ItemList> list;
        // Non-fatal for the same reason as in Describe: this method returns a value. If no list
        // comes back, the result is an empty vector, and the size checks in the tests then fail.
        EXPECT_EQ(scheduler_->GetReservations(ItemList::kIID, list.PutVoid()), S_OK);
        std::vector<std::string> out;
        if (!list) return out;
        int32_t n = 0;
        list->GetCount(&n);
        for (int32_t i = 0; i < n; ++i) out.push_back(Describe(list.get(), i));
        Variant v;
        // The index range is checked on every listing: n is one past the last item and -1 is
        // before the first. The null check uses index 0, which exists because each test adds a
        // timer before it lists.
        EXPECT_EQ(list->GetItemProperty(n, kPropKey, &v), DISP_E_BADINDEX);
        EXPECT_EQ(list->GetItemProperty(-1, kPropKey, &v), DISP_E_BADINDEX);
        EXPECT_EQ(list->GetItemProperty(0, kPropKey, nullptr), E_POINTER);
        return out;
    }

    // Members are destroyed in reverse order, so the scheduler is released first, then the engine
    // server, and the VDR they talk to goes last. Keep this order when adding members.
    std::unique_ptr<VdrServer> vdr_;
    std::shared_ptr<EngineServer> server_;
    ComPtr<RecScheduler> scheduler_;
};

TEST_F(VdrListing, EveryPropertyOfEveryKindOfTimerAndTheSameWhenListedAgain) {
    // A connection of the test's own, apart from the engine's. Timers are added and changed
    // through it, so the engine can learn of them only by asking VDR.
    SvdrpClient raw("127.0.0.1", vdr_->port());
    // Two days ahead: every dated run lies in the future.
    time_t base = time(nullptr) + 2 * 86400;
    std::tm day{};
    localtime_r(&base, &day);
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    const int y = day.tm_year + 1900, mo = day.tm_mon + 1, d = day.tm_mday;
    // Row order is also the expected listing order, since first[i] is compared with table[i]. The
    // rows cover three channel flags (1, 0x20, 0x40), a run over midnight and a timer whose
    // leading 0 switches it off but leaves it listed. The string literals are split after \xbc
    // because the following d would otherwise be read as another hex digit.
    const std::vector<Expected> table = {
        {"1:1:DAY:2300:2330:50:99:Alpha Night:", "Alpha Night", "Alpha Night", 23, 0, 23, 30, false, 1, 1},
        {"1:4:DAY:1000:1100:50:99:Radio Hour:", "Radio Hour", "Radio Hour", 10, 0, 11, 0, false, 0x20, 4},
        {"1:6:DAY:1200:1300:50:99:Data|Time:", "Data|Time", "Data:Time", 12, 0, 13, 0, false, 0x40, 6},
        {"1:5:DAY:2350:0010:50:99:Over S\xc3\xbc" "d:", "Over S\xc3\xbc" "d", "Over S\xc3\xbc" "d", 23, 50,
         0, 10, true, 1, 5},
        {"0:3:DAY:0600:0700:50:99:Switched off:", "Switched off", "Switched off", 6, 0, 7, 0, false, 1, 3},
    };
    SvdrpReply reply;
    std::string error;
    std::vector<int> ids;
    for (const auto& e : table) {
        std::string line = e.line;
        // The three letters make way for the date computed above, so the table itself holds no
        // date that could slip into the past.
        line.replace(line.find("DAY"), 3, date);
        ASSERT_TRUE(raw.command("NEWT " + line, reply, false, &error)) << error;
        ASSERT_EQ(reply.code, 250) << reply.text();
        // The reply line begins with the number VDR gave the timer, and atoi stops at the first
        // character after it. The ids are needed for the expected keys and for MODT further down.
        ids.push_back(std::atoi(reply.lines[0].c_str()));
    }
    // A week pattern: its window is the run that has not ended yet.
    ASSERT_TRUE(raw.command("NEWT 1:2:MTWTFSS:0900:0930:50:99:Daily:", reply, false, &error));
    ASSERT_EQ(reply.code, 250) << reply.text();
    const int dailyId = std::atoi(reply.lines[0].c_str());

    const std::vector<std::string> first = List();
    // One more than the table, for the week pattern added last. This has to be fatal, as the loop
    // indexes first by table row.
    ASSERT_EQ(first.size(), table.size() + 1);
    for (size_t i = 0; i < table.size(); ++i) {
        const Expected& e = table[i];
        // Works out the calendar date of the end. mktime carries an overflowing day into the next
        // month, so the 31st plus one becomes the 1st. Noon keeps a summer time change from
        // pushing the result onto a neighbouring date.
        std::tm next{};
        next.tm_year = y - 1900;
        next.tm_mon = mo - 1;
        next.tm_mday = d + (e.endNextDay ? 1 : 0);
        next.tm_hour = 12;
        next.tm_isdst = -1;
        mktime(&next);
        char times[64];
        std::snprintf(times, sizeof times, "%02d%02d:%02d%02d", e.startHour, e.startMinute, e.endHour,
                      e.endMinute);
        // The identity leaves out the status, the 50, the 99 and the empty last field of the line.
        // The first row gives 1:DAY:2300:2330:Alpha Night, with DAY replaced by the date.
        const std::string identity =
            std::to_string(e.channelNumber) + ":" + date + ":" + times + ":" + e.file;
        // Has to follow the order of kAsked exactly, down to the unknown 424242. The description
        // is expected to be present and empty, while the channel name and the other channel
        // details must be absent. The channel id is the number times kChannelIdFactor.
        const std::string want =
            std::to_string(kPropKey) + ": \"" + vdr::TimerKey(identity, ids[i]) +
            "\"\n" + std::to_string(kPropTitle) + ": \"" + e.title + "\"\n" +
            std::to_string(kPropDescription) + ": \"\"\n" + std::to_string(kPropStart) + ": " +
            LocalText(y, mo, d, e.startHour, e.startMinute) + "\n" + std::to_string(kPropEnd) + ": " +
            LocalText(next.tm_year + 1900, next.tm_mon + 1, next.tm_mday, e.endHour, e.endMinute) +
            "\n" + std::to_string(kPropRecordingMode) + ": " + std::to_string(kEngineQualityHigh) +
            "\n" + std::to_string(kPropRecordingType) + ": 2\n" + std::to_string(kPropChannelFlags) +
            ": " + std::to_string(e.flags) + "\n" + std::to_string(kPropChannelId) + ": " +
            std::to_string(e.channelNumber * kChannelIdFactor) + "\n" +
            std::to_string(kPropChannelName) + ": -\n" + std::to_string(kPropChannel158) + ": -\n" +
            std::to_string(kPropMappedCode) + ": -\n" + std::to_string(kPropChannel11150) + ": -\n" +
            std::to_string(kPropChannelDetail) + ": -\n424242: -\n";
        EXPECT_EQ(first[i], want) << e.line;
    }
    // The week pattern's next run that has not ended.
    const time_t now = time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    today.tm_hour = 9;
    today.tm_min = 30;
    today.tm_sec = 0;
    today.tm_isdst = -1;
    // Copied before mktime touches today, so run still holds the plain calendar fields.
    std::tm run = today;
    // The run ends at 09:30, so at 09:10 today's run still counts although it has begun, and from
    // 09:30:00 on it is tomorrow's.
    if (mktime(&today) <= now) ++run.tm_mday;
    // Noon again, so that only the date is normalised, for example when adding a day runs past the
    // end of a month.
    run.tm_hour = 12;
    run.tm_min = 0;
    run.tm_isdst = -1;
    mktime(&run);
    const std::string& daily = first.back();
    EXPECT_NE(daily.find(std::to_string(kPropStart) + ": " +
                         LocalText(run.tm_year + 1900, run.tm_mon + 1, run.tm_mday, 9, 0) + "\n"),
              std::string::npos)
        << daily;
    // For a repeating timer the identity carries the weekday pattern where a dated one has its
    // date, so the key does not depend on which run comes next.
    EXPECT_NE(daily.find(vdr::TimerKey("2:MTWTFSS:0900:0930:Daily", dailyId)), std::string::npos) << daily;

    // The same lines again: the same items, however they are made.
    EXPECT_EQ(List(), first);

    // VDR changes one line: that item follows, the others stay as they were.
    std::string renamed = table[0].line;
    renamed.replace(renamed.find("DAY"), 3, date);
    renamed.replace(renamed.find("Alpha Night"), std::string("Alpha Night").size(), "Renamed");
    // MODT gets the whole line again with only the name replaced, under the same id, so the item
    // is expected at the same place in the list.
    ASSERT_TRUE(raw.command("MODT " + std::to_string(ids[0]) + " " + renamed, reply, false, &error));
    ASSERT_EQ(reply.code, 250) << reply.text();
    const std::vector<std::string> third = List();
    ASSERT_EQ(third.size(), first.size());
    // The quotes demand a complete string value. The next check searches the whole description, so
    // the old name may not survive in any other property either.
    EXPECT_NE(third[0].find("\"Renamed\""), std::string::npos) << third[0];
    EXPECT_EQ(third[0].find("Alpha Night"), std::string::npos) << third[0];
    // Starts at 1 because item 0 is the one that was changed.
    for (size_t i = 1; i < first.size(); ++i) EXPECT_EQ(third[i], first[i]) << i;
}

TEST_F(VdrListing, ChannelChangedByVdrUnderAnUnchangedTimerLine) {
    SvdrpClient raw("127.0.0.1", vdr_->port());
    const time_t base = time(nullptr) + 2 * 86400;
    std::tm day{};
    localtime_r(&base, &day);
    char line[160];
    std::snprintf(line, sizeof line, "NEWT 1:5:%04d-%02d-%02d:2000:2100:50:99:On five:",
                  day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    SvdrpReply reply;
    std::string error;
    ASSERT_TRUE(raw.command(line, reply, false, &error)) << error;
    ASSERT_EQ(reply.code, 250) << reply.text();
    // The line break belongs to the pattern: without it, ": 1" would also be found in a value such
    // as 16.
    const std::string flagsTv = std::to_string(kPropChannelFlags) + ": 1\n";
    const std::string flagsRadio = std::to_string(kPropChannelFlags) + ": 32\n";
    std::vector<std::string> before = List();
    ASSERT_EQ(before.size(), 1u);
    // Fatal, because finding the radio flag later proves a change only if the item started out as
    // television. This first listing also makes the engine read the channels before they are
    // modified.
    ASSERT_NE(before[0].find(flagsTv), std::string::npos) << before[0];

    // Channel 5 loses its video PID: a radio channel now, the timer's line stays as it was.
    ASSERT_TRUE(raw.command("LSTT", reply, false, &error));
    // Kept to show afterwards that the timer's own line did not change; at() throws if VDR lists
    // no timer.
    const std::string timerLine = reply.lines.at(0);
    ASSERT_TRUE(raw.command(
        "MODC 5 Epsilon S\xc3\xbc" "d;Test:12187:HC34M2S0:S19.2E:27500:0:112=deu@3:0:0:12010:1:1089:0",
        reply, false, &error)) << error;
    ASSERT_EQ(reply.code, 250) << reply.text();
    ASSERT_TRUE(raw.command("LSTT", reply, false, &error));
    // The premise of the test: if the timer's line had changed too, a new item would say nothing
    // about the channel.
    ASSERT_EQ(reply.lines.at(0), timerLine);

    // Once the channel list the engine keeps has aged out, the item says so.
    std::this_thread::sleep_for(vdr::VdrBackend::kChannelCacheAge + std::chrono::milliseconds(300));
    // The wait above exceeds the cache age by 300 ms, so this listing cannot be answered from the
    // channels read for the first one.
    std::vector<std::string> after = List();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find(flagsRadio), std::string::npos) << after[0];
}

TEST_F(VdrListing, AnotherTimeZoneMakesTheItemsAnew) {
    SvdrpClient raw("127.0.0.1", vdr_->port());
    // 02:30 on the day Berlin skips from 02:00 to 03:00: no such local time there, a plain one
    // in UTC.
    SvdrpReply reply;
    std::string error;
    ASSERT_TRUE(raw.command("NEWT 1:1:2027-03-28:0230:0300:50:99:In the gap:", reply, false, &error));
    ASSERT_EQ(reply.code, 250) << reply.text();
    const std::string start = std::to_string(kPropStart) + ": ";
    std::string berlin;
    {
        ScopedTz tz("Europe/Berlin");
        // Computed while the Berlin zone is set, because LocalText uses the current one. The
        // expected time is taken from mktime instead of being written out, since C libraries may
        // resolve a skipped hour forwards or backwards.
        berlin = LocalText(2027, 3, 28, 2, 30);
        // Without usable zone data Berlin would behave like UTC and give 02:30 unchanged, and the
        // zone switches below would then prove nothing.
        ASSERT_NE(berlin, "2027-03-28 02:30:00") << "the zone has no gap there";
        const std::vector<std::string> items = List();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_NE(items[0].find(start + berlin + "\n"), std::string::npos) << items[0];
        // With the zone unchanged, a repeated listing must give the same items.
        EXPECT_EQ(List(), items);
    }
    {
        // The same engine and the same timer line under another zone: an item kept from the Berlin
        // block would still show the shifted time and fail here.
        ScopedTz tz("UTC");
        const std::vector<std::string> items = List();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_NE(items[0].find(start + "2027-03-28 02:30:00\n"), std::string::npos) << items[0];
    }
    {
        // Going back must bring the Berlin time again, so items made for UTC may not be carried
        // over either.
        ScopedTz tz("Europe/Berlin");
        const std::vector<std::string> items = List();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_NE(items[0].find(start + berlin + "\n"), std::string::npos) << items[0];
    }
}

// The channel list answers every property as each channel's own item map says.
TEST(VdrChannelItems, ListAnswersAsTheChannelsItemMaps) {
    // This test needs no running VDR, as it parses the channel lines itself. The last channel is
    // number 99999 at index 3, which tells a lookup by position from one by channel number.
    const char* lines[] = {
        "1 S19.2E-1-1089-12003 Alpha TV;Test:12187:HC34M2S0:S19.2E:27500:163=2:104=deu@3:105:0:12003:1:1089:0",
        "4 S19.2E-1-1093-28400 Delta Radio;Test:12265:HC34M2S0:S19.2E:27500:0:28400=deu@3:0:0:28400:1:1093:0",
        "6 S19.2E-1-1089-12099 Zeta Data;Test:12187:HC34M2S0:S19.2E:27500:0:0:0:0:12099:1:1089:0",
        "99999 S19.2E-1-1089-12100 Far Away;Prov:12187:HC34M2S0:S19.2E:27500:170=2:0:0:0:12100:1:1089:0",
    };
    std::vector<vdr::VdrChannel> channels;
    for (const char* line : lines) {
        vdr::VdrChannel c;
        ASSERT_TRUE(vdr::ParseChannelLine(line, &c)) << line;
        channels.push_back(c);
    }
    ComPtr<vdr::VdrChannelList> list = ComPtr<vdr::VdrChannelList>::Attach(new vdr::VdrChannelList(channels));
    int32_t n = 0;
    ASSERT_EQ(list->GetCount(&n), S_OK);
    ASSERT_EQ(n, 4);
    const int32_t asked[] = {kPropChannelFlags, kPropChannelId,    kPropChannelName, kPropChannelDetail,
                             kPropChannel158,   kPropChannel11150, kPropKey,         kPropTitle,
                             kPropStart,        424242};
    for (int32_t i = 0; i < n; ++i) {
        // The expected values come from ChannelItem for the same channel, so the test checks that
        // two ways of answering agree and does not fix the values themselves.
        const vdr::ItemProperties map = vdr::ChannelItem(channels[static_cast<size_t>(i)]);
        for (int32_t p : asked) {
            Variant got;
            const HRESULT hr = list->GetItemProperty(i, p, &got);
            auto want = map.find(p);
            if (want == map.end()) {
                // What the map lacks, the list must refuse with E_INVALIDARG, the same answer that
                // Describe reads as absent.
                EXPECT_EQ(hr, E_INVALIDARG) << i << " " << p;
                continue;
            }
            ASSERT_EQ(hr, S_OK) << i << " " << p;
            // Types are compared separately, since the conversions below could make a number and
            // its text look equal.
            EXPECT_EQ(got.type(), want->second.type()) << i << " " << p;
            std::string a, b;
            int64_t x = 0, y = 0;
            // Each comparison runs only if both sides convert, so a value without a text or
            // integer form is held to its type alone.
            if (got.ToString(&a) && want->second.ToString(&b)) {
                EXPECT_EQ(a, b) << i << " " << p;
            }
            if (got.ToInt64(&x) && want->second.ToInt64(&y)) {
                EXPECT_EQ(x, y) << i << " " << p;
            }
        }
    }
    Variant v;
    // Index 4 is one past the four channels. The null check then uses a valid index and property,
    // so the pointer is the only thing wrong with that call.
    EXPECT_EQ(list->GetItemProperty(4, kPropChannelFlags, &v), DISP_E_BADINDEX);
    EXPECT_EQ(list->GetItemProperty(0, kPropChannelFlags, nullptr), E_POINTER);
}

}  // namespace
