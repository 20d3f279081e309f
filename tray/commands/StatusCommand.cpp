/*
 * Takes one snapshot of the installation and prints it either as JSON or as a table. The settings,
 * the common store and the last run's outcomes are read first, then the PVR is asked live, because
 * whether it answers decides how missing channels are found. The problems gathered from these
 * values set both the reported state and the exit status, so the two output forms cannot disagree
 * on it.
 */
#include "tray/commands/StatusCommand.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "prefs/Latin1Text.h"
#include "sync/CQRTTime.h"
#include "sync/QRTRegKey.h"
#include "sync/ServerRequest.h"
#include "sync/Settings.h"
#include "sync/StoreReaders.h"
#include "sync/XmlStore.h"
#include "tray/commands/CommandSupport.h"
#include "tray/commands/JobRows.h"
#include "tray/JsonWriter.h"
#include "tray/commands/TextTable.h"
#include "tray/pvr/PvrxChannelDB.h"
#include "tray/pvr/PvrxProcessor.h"

namespace {

// The values count up from the first one, so an entry's position is its text id: kIdNoAccount is
// 64171, kIdSchedule 64172. An entry inserted in the middle would shift every later one to a wrong
// text.
enum : int {
    kIdAccount = 64170, kIdNoAccount, kIdSchedule, kIdScheduleOff, kIdEveryDayAt, kIdFiveMinutes, kIdNextSync,
    kIdLastSync, kIdSyncResult, kIdNever, kIdLastGood, kIdLastRun, kIdNoRun, kIdPvr, kIdSim, kIdVdr,
    kIdReachable, kIdUnreachable, kIdUnassigned, kIdNoneUnassigned, kIdLog, kIdSettings, kIdNeedsYou,
    kIdProblemRefusals, kIdProblemPvr, kIdProblemChannels, kIdProblemSync, kIdProblemAccount, kIdAllWell,
    kIdSyncOk, kIdUnassignedLine, kIdNotKnown, kIdUnassignedInList,
};

// The run's counts by their keys, as the table says them.
constexpr struct {
    const char* key;
    int id;
} kCountTexts[] = {{"programmed", 64210}, {"alreadyProgrammed", 64211}, {"deleted", 64212}, {"skippedConflict", 64213},
                   {"refused", 64214},    {"unassigned", 64215},        {"notReached", 64216},
                   {"reAdded", 64220},    {"deletedAgain", 64221},      {"removedByHand", 64222},
                   {"channelGone", 64223}};

std::string countText(const std::string& key, int n) {
    for (const auto& c : kCountTexts)
        if (key == c.key) return VelkCommandText(c.id, {std::to_string(n)});
    return std::to_string(n) + " " + key;  // a count of a newer run than this program knows
}

constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

struct Schedule {
    bool automatic = false, fiveMinutes = false, custom = false;
    std::vector<std::vector<int>> hours;  // per day, Monday first
};

// Without the schedule key the result is "not automatic" with an empty hours list. Once the key is
// open, hours has seven entries, empty ones where the subkey or a day's mask is missing.
Schedule readSchedule() {
    Schedule s;
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkScheduleKey)) return s;
    s.automatic = key.queryDWORD("isAutoSync", 0) != 0;
    s.fiveMinutes = key.queryDWORD("is5MinSync", 0) != 0;
    s.custom = key.queryDWORD("isCustomSchedule", 0) != 0;
    QRTRegKey days;
    const bool open = days.open(key, s.custom ? "Custom" : "Default");
    for (const char* day : kDays) {
        std::vector<int> hours;
        const uint32_t mask = open ? days.queryDWORD(day, 0) : 0;
        // Bits 1 to 24 stand for the hours, and bit 24 is midnight: 24 % 24 gives 0. A mask with
        // bits 6 and 24 set therefore yields 6, 0, with midnight last in the day.
        for (int h = 1; h <= 24; ++h)
            if (mask & (1u << h)) hours.push_back(h % 24);
        s.hours.push_back(hours);
    }
    return s;
}

std::string hoursText(const std::vector<int>& hours) {
    std::string text;
    for (int h : hours) text += (text.empty() ? "" : ", ") + std::to_string(h) + ":00";
    return text;
}

// The flags are tested in order of precedence: off hides everything else, and the 5-minute
// schedule hides the hours.
std::string scheduleText(const Schedule& s) {
    if (!s.automatic) return VelkCommandText(kIdScheduleOff);
    if (s.fiveMinutes) return VelkCommandText(kIdFiveMinutes);
    bool same = true;
    // Indexing Monday is valid here, because automatic can only be true when readSchedule opened
    // the key and filled in seven days.
    for (const auto& d : s.hours) same = same && d == s.hours[0];
    if (same) return VelkCommandText(kIdEveryDayAt, {hoursText(s.hours[0])});
    std::string text;
    // Days without hours are left out, giving for example "Mon 6:00, 7:00; Wed 8:00".
    for (size_t i = 0; i < s.hours.size(); ++i)
        if (!s.hours[i].empty()) text += (text.empty() ? "" : "; ") + std::string(kDays[i]) + " " + hoursText(s.hours[i]);
    return text;
}

// "%H:%M:%S %d.%m.%Y" of the common store as a time; 0 when missing or unreadable.
time_t commonTime(const char* name) {
    std::string text;
    if (GuidexValueFromCommonDB(name, text) != 0 || text.empty()) return 0;
    int h, mi, s, d, mo, y;
    if (std::sscanf(text.c_str(), "%d:%d:%d %d.%d.%d", &h, &mi, &s, &d, &mo, &y) != 6) return 0;
    // The stored text has the time first and the day before the month, while the constructor takes
    // year, month, day and then the time.
    return CQRTTime(y, mo, d, h, mi, s).GetTime();
}

// Relies on 0 standing for "no time", as commonTime returns it.
std::string timeText(time_t t) { return t ? CQRTTime(t).Format("%Y-%m-%d %H:%M") : VelkCommandText(kIdNever); }

struct Unassigned {
    std::string id, name;  // name ISO-8859-1
    int jobs = 0;
};

}  // namespace

int RunStatusCommand(bool json, std::ostream& out, std::ostream& err) {
    if (!VelkCommandMayRead(err)) return kVelkCommandFailed;
    const std::string folder = GuidexDataFolder();
    if (folder.empty()) {
        VelkCommandError(err, 64109);
        return kVelkCommandFailed;
    }
    const time_t now = velk::ClockNow();
    const std::string login = QRTGetLoginFromRegistry();
    const Schedule schedule = readSchedule();
    // A time still in the store is ignored while automatic sync is off.
    const time_t nextSync = schedule.automatic ? commonTime("nextSyncTime") : 0;
    const time_t lastSync = commonTime("lastSyncTime");
    const time_t lastGood = commonTime("lastGoodSyncTime");
    std::string resultText;
    // Keeps "no result stored" apart from a stored 0, which means success; lastResult is 0 in both
    // cases and must be read together with this flag.
    bool resultKnown = GuidexValueFromCommonDB("lastSyncResult", resultText) == 0 && !resultText.empty();
    const int lastResult = resultKnown ? std::atoi(resultText.c_str()) : 0;
    GuidexRunOutcomes run;
    const bool ran = GuidexLoadRunOutcomes(&run);

    // The PVR as it answers now.
    const std::string engine = QRTGetInstallSetting("pvrEngine") == "vdr" ? "vdr" : "sim";
    const std::string address =
        engine == "vdr" ? QRTGetInstallSetting("vdrHost") + ":" + QRTGetInstallSetting("vdrPort") : std::string();
    // Has to outlive channelDb below, which works on its handle.
    VelkCommandSession session;
    std::vector<VelkPvrChannelEntry> pvrChannels;
    // Starts as the session's own result, so that a session that failed to open still leaves a
    // code to explain; the listing is then skipped by the short circuit.
    int32_t listed = session.result();
    const bool reachable = session.ok() && VelkListPvrChannels(session.handle(), &pvrChannels, &listed);
    std::string why;
    if (!reachable) {
        // Reads "code 5 - text", or just "code 5" when there is no text for the code.
        why = "code " + std::to_string(listed);
        const std::string text = PvrxErrorText(listed);
        if (!text.empty()) why += " - " + text;
    }

    // Service channels of upcoming recordings without a PVR channel; without the PVR, what
    // the last run found.
    std::vector<VelkJobRow> rows;
    VelkReadJobRows(run, &rows, err);
    QRTChannelMap channels;
    QRTGetChannelsFromXMLFile(channels);
    std::map<std::string, Unassigned> unassigned;
    // Remembers the answer for each service channel, so several jobs on one channel cost a single
    // search of the PVR's channels.
    std::map<std::string, bool> missingById;
    PvrxChannelDbRun channelDb(session.handle());
    for (const VelkJobRow& r : rows) {
        // Every row is measured against the same moment, taken once at the start.
        if (r.action != "rec" || !VelkJobUpcoming(r, now)) continue;
        bool missing = false;
        if (reachable) {
            const auto known = missingById.find(r.channelId);
            if (known != missingById.end()) {
                missing = known->second;
            } else {
                VELKChannel service;
                // An id the channel store does not know cannot be looked up on the PVR, so its job
                // is passed over and not counted as unassigned.
                if (!GuidexGetChannelFromMap(channels, r.channelId, service)) continue;
                VorlexChannel local;
                // Only "nothing found" means missing; any other result of the search is not
                // reported as an unassigned channel.
                missing = channelDb.FindLocalChannel(local, service) == kPvrxNothingFound;
                missingById[r.channelId] = missing;
            }
        } else {
            missing = r.run.outcome == GuidexOutcome::Unassigned;
        }
        if (!missing) continue;
        // The first missing job of a channel creates the entry and later ones add to it: three
        // upcoming recordings on one channel give one entry with jobs 3.
        Unassigned& u = unassigned[r.channelId];
        u.id = r.channelId;
        u.name = r.channel;
        ++u.jobs;
    }

    // Every service channel of the channel list (but those the service marks unused) that no
    // PVR channel carries; -1 when the PVR cannot tell.
    long unassignedInList = -1;
    if (reachable) {
        // Sets, so that a channel listed under two countries or carried by two PVR channels counts
        // once. This listed hides the result code of the same name, which is not needed in this
        // block.
        std::set<std::string> carried, listed;
        for (const VelkPvrChannelEntry& p : pvrChannels) {
            VELKChannel service;
            // The id is measured with strnlen because it may fill its whole array without a
            // closing zero. PVR channels with an empty service id carry nothing.
            if (PvrxChannelDbFindServiceChannel(p.record, service) == 0 && service.id[0])
                carried.insert(std::string(service.id, strnlen(service.id, sizeof service.id)));
        }
        for (const auto& [country, list] : channels.countries())
            for (const QRTChannelProps& c : list)
                if (!c.id.empty() && c.category != "unused" && !carried.count(c.id)) listed.insert(c.id);
        unassignedInList = static_cast<long>(listed.size());
    }

    // The key goes into the JSON and the id selects the text for the terminal; both forms list the
    // problems in the order they are added here.
    std::vector<std::pair<std::string, int>> problems;  // key, string id
    if (login.empty()) problems.emplace_back("noAccount", kIdProblemAccount);
    // A missing result is not a failure, so a box that has never synced does not raise this one.
    if (resultKnown && lastResult != 0) problems.emplace_back("lastSyncFailed", kIdProblemSync);
    if (ran && run.count("refused") > 0) problems.emplace_back("refusals", kIdProblemRefusals);
    if (!reachable) problems.emplace_back("pvrUnreachable", kIdProblemPvr);
    // Only channels needed by upcoming recordings raise a problem; the count over the whole
    // channel list is purely informative.
    if (!unassigned.empty()) problems.emplace_back("unassignedChannels", kIdProblemChannels);
    const std::string logPath = folder + "/velkforPC.log";
    const std::string settingsPath = VelkRegHiveFile(HKEY_LOCAL_MACHINE);
    const int status = problems.empty() ? kVelkCommandDone : kVelkStatusNeedsUser;

    // Returns before any table text is produced, so that `out` holds nothing but the JSON
    // document.
    if (json) {
        VelkJsonWriter j;
        j.BeginObject();
        j.Key("status").String(problems.empty() ? "ok" : "needsUser");
        j.Key("problems").BeginArray();
        for (const auto& p : problems) j.String(p.first);
        j.EndArray();
        j.Key("account").BeginObject().Key("login").Latin1(login).Key("setUp").Bool(!login.empty()).EndObject();
        j.Key("schedule").BeginObject();
        j.Key("automatic").Bool(schedule.automatic).Key("every5Minutes").Bool(schedule.fiveMinutes);
        j.Key("custom").Bool(schedule.custom);
        j.Key("hours").BeginObject();
        // The object stays empty when the schedule key could not be opened; otherwise it has all
        // seven days, each with an array that may be empty.
        for (size_t i = 0; i < schedule.hours.size(); ++i) {
            j.Key(kDays[i]).BeginArray();
            for (int h : schedule.hours[i]) j.Int(h);
            j.EndArray();
        }
        j.EndObject();
        j.Key("nextSync").Time(nextSync);
        j.EndObject();
        j.Key("lastSync").BeginObject().Key("time").Time(lastSync).Key("result");
        // Null for an unknown result, since 0 would read as a successful sync.
        if (resultKnown) j.Int(lastResult); else j.Null();
        j.Key("resultText");
        if (resultKnown) j.Latin1(GuidexErrorDescription(lastResult)); else j.Null();
        j.EndObject();
        j.Key("lastGoodSync").Time(lastGood);
        j.Key("lastRun");
        if (ran) {
            j.BeginObject().Key("time").Time(run.when).Key("counts").BeginObject();
            // The keys are passed on as the run stored them, so a count that kCountTexts does not
            // know appears here too.
            for (const auto& [key, n] : run.counts) j.Key(key).Int(n);
            j.EndObject();
            j.Key("refusedCodes").Latin1(run.refusedCodes);
            j.Key("pvrUnavailable");
            if (run.pvrUnavailable.empty()) j.Null(); else j.Latin1(run.pvrUnavailable);
            j.EndObject();
        } else {
            j.Null();
        }
        j.Key("pvr").BeginObject().Key("engine").String(engine).Key("address");
        if (address.empty()) j.Null(); else j.Latin1(address);
        j.Key("reachable").Bool(reachable).Key("reason");
        if (reachable) j.Null(); else j.Latin1(why);
        j.Key("channels").Int(static_cast<long long>(pvrChannels.size())).EndObject();
        j.Key("unassignedChannels").BeginArray();
        // The map is ordered by service id, which keeps the order the same from call to call.
        for (const auto& [id, u] : unassigned)
            j.BeginObject().Key("id").Latin1(u.id).Key("name").Latin1(u.name).Key("upcomingJobs").Int(u.jobs).EndObject();
        j.EndArray();
        j.Key("unassignedInChannelList");
        if (unassignedInList >= 0) j.Int(unassignedInList); else j.Null();
        j.Key("log").String(logPath).Key("settings").String(settingsPath);
        j.EndObject();
        out << j.Text();
        return status;
    }

    VelkTextTable t;
    t.AddRow({VelkCommandText(kIdAccount), login.empty() ? VelkCommandText(kIdNoAccount) : VelkLatin1ToUtf8(login)});
    t.AddRow({VelkCommandText(kIdSchedule), scheduleText(schedule)});
    // For an automatic schedule a missing time means "not known"; timeText alone would say
    // "never".
    if (schedule.automatic) t.AddRow({VelkCommandText(kIdNextSync), nextSync ? timeText(nextSync) : VelkCommandText(kIdNotKnown)});
    // Stays "never" when there is no sync time, even if a result is stored.
    std::string lastSyncText = VelkCommandText(kIdNever);
    if (lastSync && !resultKnown)  // a store from before results were kept
        lastSyncText = timeText(lastSync);
    else if (lastSync)
        lastSyncText = VelkCommandText(kIdSyncResult, {timeText(lastSync), lastResult == 0 ? VelkCommandText(kIdSyncOk)
                                                                                           : GuidexErrorDescription(lastResult)});
    t.AddRow({VelkCommandText(kIdLastSync), lastSyncText});
    t.AddRow({VelkCommandText(kIdLastGood), timeText(lastGood)});
    std::string runText = VelkCommandText(kIdNoRun);
    if (ran) {
        runText = timeText(run.when) + ": ";
        bool first = true;
        for (const auto& [key, n] : run.counts) {
            runText += (first ? "" : ", ") + countText(key, n);
            first = false;
        }
        if (!run.refusedCodes.empty()) runText += " (" + VelkLatin1ToUtf8(run.refusedCodes) + ")";
        if (!run.pvrUnavailable.empty()) runText += "; PVR: " + VelkLatin1ToUtf8(run.pvrUnavailable);
    }
    t.AddRow({VelkCommandText(kIdLastRun), runText});
    const std::string pvrName = VelkCommandText(engine == "vdr" ? kIdVdr : kIdSim) + (address.empty() ? "" : " " + address);
    t.AddRow({VelkCommandText(kIdPvr), pvrName + ", " + (reachable ? VelkCommandText(kIdReachable, {std::to_string(pvrChannels.size())})
                                                                   : VelkCommandText(kIdUnreachable, {why}))});
    std::string unassignedText = VelkCommandText(kIdNoneUnassigned);
    if (!unassigned.empty()) {
        // Drops the "none" text, which would otherwise stand in front of the list.
        unassignedText.clear();
        for (const auto& [id, u] : unassigned)
            unassignedText += (unassignedText.empty() ? "" : "; ") +
                              VelkCommandText(kIdUnassignedLine, {u.id, VelkLatin1ToUtf8(u.name), std::to_string(u.jobs)});
    }
    // A count of 0 is still shown; only -1, the PVR not answering, leaves this part out.
    if (unassignedInList >= 0)
        unassignedText += "; " + VelkCommandText(kIdUnassignedInList, {std::to_string(unassignedInList)});
    t.AddRow({VelkCommandText(kIdUnassigned), unassignedText});
    t.AddRow({VelkCommandText(kIdLog), logPath});
    t.AddRow({VelkCommandText(kIdSettings), settingsPath});
    t.Print(out);
    if (problems.empty()) {
        out << VelkCommandText(kIdAllWell) << "\n";
    } else {
        std::string list;
        for (const auto& p : problems) list += (list.empty() ? "" : "; ") + VelkCommandText(p.second);
        out << VelkCommandText(kIdNeedsYou, {list}) << "\n";
    }
    return status;
}
