// Scenario model and its JSON form. Loading is strict: an unknown key or a bad value is an
// error naming its place, so a typo in a scenario file does not silently change a test.
#include "tools/velk-service-sim/Scenario.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "tools/velk-service-sim/Text.h"

namespace velksim {

using nlohmann::json;

// Holds the lookups on a loaded scenario and turns its JSON text into that model. fromFile reads
// the bytes and hands them to fromJson, which parses them, fixes the reference time and zone, and
// lets Reader walk the tree from the scenario down to single jobs. Times in the tree go through
// Scenario::parseTime, which depends on `now` and `zone`, so both are settled before any account
// is read. Reader stops at the first error and keeps its place, and the caller's scenario is
// replaced only after the whole tree was accepted.
const Channel* Account::channelById(const std::string& id) const {
    for (const auto& c : channels)
        if (c.id == id) return &c;
    return nullptr;
}

// The pointer leads into the jobs vector and is lost when that vector grows or shrinks. If a uid
// occurs more than once, the first job is returned.
Job* Account::jobByUid(const std::string& uid) {
    for (auto& j : jobs)
        if (j.uid == uid) return &j;
    return nullptr;
}

// A scenario built in code can thus use relative times at once; fromJson overwrites the value with
// its reference.
Scenario::Scenario() : now(std::time(nullptr)) {}

// Compares the UTF-8 texts exactly, including case. The pointer leads into the accounts vector, so
// adding an account can invalidate it.
Account* Scenario::account(const std::string& login) {
    for (auto& a : accounts)
        if (a.login == login) return &a;
    return nullptr;
}

const Account* Scenario::account(const std::string& login) const {
    for (const auto& a : accounts)
        if (a.login == login) return &a;
    return nullptr;
}

Account& Scenario::addAccount(const std::string& login, const std::string& password) {
    // A known login is reset in place: channels, jobs, serials and the count of sent lists return
    // to their defaults, while its position in the list stays. Pointers to the account remain
    // good, but those to its old jobs and channels do not.
    if (Account* a = account(login)) {
        *a = Account();
        a->login = login;
        a->password = password;
        return *a;
    }
    accounts.emplace_back();
    accounts.back().login = login;
    accounts.back().password = password;
    return accounts.back();
}

// Products are compared as texts, not numbers, so "017" does not match "17".
bool Scenario::hasProduct(const std::string& product) const {
    for (const auto& p : products)
        if (p == product) return true;
    return false;
}

namespace {

// Reads "+1h30m", "-2d", "90m" (sign optional): seconds; false when malformed.
bool parseOffset(const std::string& s, long long& seconds) {
    // The sign applies to the whole sum, not just the first part: "-1h30m" is -(3600 + 1800) =
    // -5400. `seconds` is written only on success.
    std::size_t i = 0;
    int sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
    if (i >= s.size()) return false;
    long long total = 0;
    while (i < s.size()) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        long long n = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            n = n * 10 + (s[i++] - '0');
            // Checked after each digit, so n cannot overflow however long the number is, and even
            // the largest n counted in days fits a long long.
            if (n > 100000000LL) return false;
        }
        if (i >= s.size()) return false;  // a unit is required
        switch (s[i++]) {
        case 'd': total += n * 86400; break;
        case 'h': total += n * 3600; break;
        case 'm': total += n * 60; break;
        case 's': total += n; break;
        default: return false;
        }
    }
    seconds = sign * total;
    return true;
}

// "HH:MM" or "HH:MM:SS".
bool parseClock(const std::string& s, int& h, int& m, int& sec) {
    sec = 0;
    char tail = 0;
    int n = std::sscanf(s.c_str(), "%d:%d:%d%c", &h, &m, &sec, &tail);
    // The count tells the forms apart: "20:15" converts two numbers, "20:15:30" three, and a
    // fourth conversion means there is something after the seconds.
    if (n == 4 || n < 2) return false;
    // "20:15:" also converts just two numbers; its second colon gives the unfinished form away.
    if (n == 2 && s.find(':') != s.rfind(':')) return false;
    return h >= 0 && h <= 23 && m >= 0 && m <= 59 && sec >= 0 && sec <= 59;
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

// Tries the forms from the most specific to the least: "now", a full date, a clock time with or
// without days, and last a bare offset. A form that clearly applies but has bad values fails at
// once instead of falling through to the next.
bool Scenario::parseTime(const std::string& raw, std::time_t& out) const {
    std::string text = trim(raw);
    if (text.empty()) return false;
    // The rest after "now" goes through the same forms below, so "now +90m" and "+90m" mean the
    // same.
    if (text.compare(0, 3, "now") == 0) {
        text = trim(text.substr(3));
        if (text.empty()) {
            out = now;
            return true;
        }
    }
    // Absolute: "YYYY-MM-DD HH:MM[:SS]" in the scenario's zone.
    int y = 0, mo = 0, d = 0;
    char sep = 0;
    // All four conversions are needed, the last being the blank before the clock. "+1d 20:15"
    // stops after the first number and goes on to the relative forms; a date without a time
    // matches none of them and is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &sep) == 4 && sep == ' ') {
        int h, m, s;
        if (!parseClock(trim(text.substr(text.find(' '))), h, m, s)) return false;
        if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
        std::tm tm{};
        // std::tm counts years from 1900 and months from 0, so 2026-12 is stored as 126 and 11.
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = m;
        tm.tm_sec = s;
        return detail::fromWallClock(tm, zone, out);
    }
    // "[+-]Nd HH:MM": that many days from today at a wall-clock time; "HH:MM": today.
    std::string dayPart, clockPart;
    // "+1d 20:15" splits into "+1d" and "20:15". Text with neither blank nor colon leaves
    // clockPart empty and is read as an offset further down.
    std::size_t space = text.find(' ');
    if (space != std::string::npos) {
        dayPart = text.substr(0, space);
        clockPart = trim(text.substr(space + 1));
    } else if (text.find(':') != std::string::npos) {
        clockPart = text;
    }
    if (!clockPart.empty()) {
        long long days = 0;
        if (!dayPart.empty()) {
            // parseOffset gives seconds, and only whole days make sense beside a clock time: "+24h
            // 20:15" passes as one day, while "+90m 20:15" leaves a remainder of 5400 and is
            // refused.
            if (!parseOffset(dayPart, days) || days % 86400 != 0) return false;
            days /= 86400;
        }
        int h, m, s;
        if (!parseClock(clockPart, h, m, s)) return false;
        std::tm tm{};
        long offset = 0;
        // Today's date is taken in the scenario's zone, since near midnight it can differ from the
        // machine's.
        if (!detail::wallClock(now, zone, tm, offset)) return false;
        // The days are added to the date rather than as seconds, so 20:15 stays 20:15 across a
        // clock change. The sum may pass the end of the month, such as 31 + 1 = 32; carrying it
        // over is left to fromWallClock.
        tm.tm_mday += static_cast<int>(days);
        tm.tm_hour = h;
        tm.tm_min = m;
        tm.tm_sec = s;
        return detail::fromWallClock(tm, zone, out);
    }
    // Without a clock time, "+1d" is exactly 86400 seconds after now, not the same as a day with a
    // given hour.
    long long secs = 0;
    if (!parseOffset(text, secs)) return false;
    out = now + static_cast<std::time_t>(secs);
    return true;
}

namespace {

// Ten years of minutes is far beyond any recording, and far within what a time can carry.
constexpr double kMaxMinutes = 10.0 * 366 * 24 * 60;

struct Reader {
    std::string error;

    // The first message is kept, being the one nearest the cause. The fixed false lets callers
    // report and leave in one statement.
    bool fail(const std::string& where, const std::string& what) {
        if (error.empty()) error = where + ": " + what;
        return false;
    }

    // Keys starting with '_' or named "comment" are notes for people.
    bool checkKeys(const json& obj, const std::string& where, std::initializer_list<const char*> known) {
        // Comes before the fields are read because find() on a list or number simply finds
        // nothing, which would pass as an object full of defaults. A new key has to be added both
        // to the caller's list and to the code that reads it.
        if (!obj.is_object()) return fail(where, "expected an object");
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const std::string& k = it.key();
            if (k.empty() || k[0] == '_' || k == "comment") continue;
            bool ok = false;
            for (const char* n : known) ok = ok || k == n;
            if (!ok) return fail(where, "unknown key \"" + k + "\"");
        }
        return true;
    }

    // Strings, or numbers written without quotes.
    bool text(const json& obj, const char* key, std::string& out, const std::string& where) {
        auto it = obj.find(key);
        // An explicit null counts as not given and keeps the default.
        if (it == obj.end() || it->is_null()) return true;
        if (it->is_string()) {
            out = it->get<std::string>();
            return true;
        }
        // A product written as 17 becomes "17". Fractions are refused.
        if (it->is_number_integer()) {
            out = std::to_string(it->get<long long>());
            return true;
        }
        return fail(where + "." + key, "expected a text");
    }

    // Values such as -1 or 2.5 are errors; a missing key or null leaves `out` alone.
    template <typename T>
    bool number(const json& obj, const char* key, T& out, const std::string& where) {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return true;
        if (!it->is_number_integer() || it->get<long long>() < 0)
            return fail(where + "." + key, "expected a whole number of 0 or more");
        out = static_cast<T>(it->get<long long>());
        return true;
    }

    bool time(const json& obj, const char* key, const Scenario& s, std::time_t& out, bool& present,
              const std::string& where) {
        present = false;
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return true;
        present = true;
        if (it->is_number()) {  // minutes from now
            const double minutes = it->get<double>();
            if (!(std::fabs(minutes) <= kMaxMinutes))
                return fail(where + "." + key, "at most 5270400 minutes (ten years) from now");
            out = s.now + static_cast<std::time_t>(minutes * 60);
            return true;
        }
        if (!it->is_string() || !s.parseTime(it->get<std::string>(), out))
            return fail(where + "." + key,
                        "cannot read the time (use \"YYYY-MM-DD HH:MM\", \"+1d 20:15\", \"+90m\" or minutes)");
        return true;
    }

    bool channel(const json& j, Channel& c, const std::string& where) {
        return checkKeys(j, where, {"id", "sname", "isocode", "country", "category"}) &&
               text(j, "id", c.id, where) && text(j, "sname", c.sname, where) &&
               text(j, "isocode", c.isocode, where) && text(j, "country", c.country, where) &&
               text(j, "category", c.category, where) &&
               (!c.id.empty() || fail(where, "a channel needs an \"id\""));
    }

    bool job(const json& j, const Scenario& s, Job& job, const std::string& where) {
        if (!checkKeys(j, where,
                       {"uid", "action", "channelid", "channel", "start", "end", "duration", "title",
                        "priority", "format", "nature", "description", "deleteAfter"}))
            return false;
        if (!text(j, "uid", job.uid, where) || !text(j, "action", job.action, where) ||
            !text(j, "channelid", job.channelId, where) || !text(j, "channel", job.channel, where) ||
            !text(j, "title", job.title, where) || !text(j, "priority", job.priority, where) ||
            !text(j, "format", job.format, where) || !text(j, "nature", job.nature, where) ||
            !text(j, "description", job.description, where) ||
            !number(j, "deleteAfter", job.deleteAfter, where))
            return false;
        if (job.uid.empty()) return fail(where, "a job needs a \"uid\"");
        if (job.uid.size() > 20) return fail(where + ".uid", "at most 20 characters");
        bool hasStart = false, hasEnd = false;
        if (!time(j, "start", s, job.start, hasStart, where) || !time(j, "end", s, job.end, hasEnd, where))
            return false;
        if (!hasStart) return fail(where, "a job needs a \"start\"");
        auto d = j.find("duration");
        if (d != j.end()) {
            if (hasEnd) return fail(where, "give \"end\" or \"duration\", not both");
            if (!d->is_number() || d->get<double>() < 0)
                return fail(where + ".duration", "expected minutes");
            if (!(d->get<double>() <= kMaxMinutes))
                return fail(where + ".duration", "at most 5270400 minutes (ten years)");
            job.end = job.start + static_cast<std::time_t>(d->get<double>() * 60);
        } else if (!hasEnd) {
            return fail(where, "a job needs an \"end\" or a \"duration\"");
        }
        return true;
    }

    // Takes the scenario for its `now` and `zone`, which the job times need. Channels and jobs
    // keep the order of the file, and that is also the order of rows in the replies.
    bool account(const json& j, const Scenario& s, Account& a, const std::string& where) {
        if (!checkKeys(j, where,
                       {"login", "password", "product", "channelSerial", "jobsSerial", "jobLimit", "device",
                        "channels", "jobs"}))
            return false;
        if (!text(j, "login", a.login, where) || !text(j, "password", a.password, where) ||
            !text(j, "product", a.product, where) || !number(j, "channelSerial", a.channelSerial, where) ||
            !number(j, "jobsSerial", a.jobsSerial, where) || !number(j, "jobLimit", a.jobLimit, where))
            return false;
        if (a.login.empty()) return fail(where, "an account needs a \"login\"");
        if (auto d = j.find("device"); d != j.end()) {
            if (!checkKeys(*d, where + ".device", {"id", "name"}) || !text(*d, "id", a.device.id, where + ".device") ||
                !text(*d, "name", a.device.name, where + ".device"))
                return false;
        }
        if (auto c = j.find("channels"); c != j.end()) {
            if (!c->is_array()) return fail(where + ".channels", "expected a list");
            // The index becomes part of the place in the message, as in
            // "scenario.accounts[0].channels[2]", so the entry can be found in a long file.
            for (std::size_t i = 0; i < c->size(); ++i) {
                Channel ch;
                if (!channel((*c)[i], ch, where + ".channels[" + std::to_string(i) + "]")) return false;
                a.channels.push_back(std::move(ch));
            }
        }
        if (auto js = j.find("jobs"); js != j.end()) {
            if (!js->is_array()) return fail(where + ".jobs", "expected a list");
            for (std::size_t i = 0; i < js->size(); ++i) {
                Job jb;
                if (!job((*js)[i], s, jb, where + ".jobs[" + std::to_string(i) + "]")) return false;
                a.jobs.push_back(std::move(jb));
            }
        }
        return true;
    }

    // The order matters: zone first, then `now`, which may itself be relative to the reference,
    // and the accounts last, whose times use both.
    bool scenario(const json& j, Scenario& s) {
        if (!checkKeys(j, "scenario",
                       {"now", "zone", "products", "webHosts", "version", "targetsSerial", "targets", "accounts"}))
            return false;
        if (!text(j, "zone", s.zone, "scenario")) return false;
        bool local = true;
        long offset = 0;
        // Called just to test the zone text; the two results are not used, because later calls
        // pass the text again.
        if (!detail::parseZone(s.zone, local, offset))
            return fail("scenario.zone", "expected \"local\", \"UTC\" or a zone like \"+0100\"");
        if (auto n = j.find("now"); n != j.end()) {
            std::time_t t = 0;
            // Numbers are not accepted for `now`, unlike for job times.
            if (!n->is_string() || !s.parseTime(n->get<std::string>(), t))
                return fail("scenario.now", "expected a time such as \"2026-12-18 12:00\"");
            s.now = t;
        }
        for (const char* key : {"products", "webHosts"}) {
            auto it = j.find(key);
            if (it == j.end()) continue;
            std::vector<std::string>& list = std::string(key) == "products" ? s.products : s.webHosts;
            // A list in the file replaces the default instead of adding to it. An empty "products"
            // therefore leaves no product at all, while an empty "webHosts" means no host check.
            list.clear();
            if (!it->is_array()) return fail(std::string("scenario.") + key, "expected a list of texts");
            for (const auto& p : *it) {
                if (p.is_string())
                    list.push_back(p.get<std::string>());
                else if (p.is_number_integer())
                    list.push_back(std::to_string(p.get<long long>()));
                else
                    return fail(std::string("scenario.") + key, "expected a list of texts");
            }
        }
        if (auto v = j.find("version"); v != j.end()) {
            if (!checkKeys(*v, "scenario.version", {"latest", "update"}) ||
                !text(*v, "latest", s.version.latest, "scenario.version"))
                return false;
            // true and false become the fixed flags 1 and 0, "auto" becomes -1 for a comparison at
            // request time. A plain 1 is refused.
            if (auto u = v->find("update"); u != v->end()) {
                if (u->is_boolean())
                    s.version.update = u->get<bool>() ? 1 : 0;
                else if (u->is_string() && u->get<std::string>() == "auto")
                    s.version.update = -1;
                else
                    return fail("scenario.version.update", "expected true, false or \"auto\"");
            }
        }
        if (!number(j, "targetsSerial", s.targetsSerial, "scenario")) return false;
        if (auto t = j.find("targets"); t != j.end()) {
            if (!t->is_array()) return fail("scenario.targets", "expected a list");
            for (std::size_t i = 0; i < t->size(); ++i) {
                std::string where = "scenario.targets[" + std::to_string(i) + "]";
                Target tg;
                if (!checkKeys((*t)[i], where, {"target", "country"}) || !text((*t)[i], "target", tg.target, where) ||
                    !text((*t)[i], "country", tg.country, where))
                    return false;
                if (tg.target.empty()) return fail(where, "a target system needs a \"target\"");
                s.targets.push_back(std::move(tg));
            }
        }
        if (auto a = j.find("accounts"); a != j.end()) {
            if (!a->is_array()) return fail("scenario.accounts", "expected a list");
            std::set<std::string> logins;
            for (std::size_t i = 0; i < a->size(); ++i) {
                std::string where = "scenario.accounts[" + std::to_string(i) + "]";
                Account acc;
                if (!account((*a)[i], s, acc, where)) return false;
                // Lookups return the first account with a login, so a second one could not be
                // reached. The login must be recorded before the account is moved into the list on
                // the next line.
                if (!logins.insert(acc.login).second) return fail(where, "login \"" + acc.login + "\" twice");
                s.accounts.push_back(std::move(acc));
            }
        }
        return true;
    }
};

}  // namespace

bool Scenario::fromJson(const std::string& text, Scenario& out, std::string* error, std::time_t reference) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {
        if (error) *error = std::string("not valid JSON: ") + e.what();
        return false;
    }
    // Everything is read into a local scenario, so a failed load leaves `out` as it was. A fixed
    // reference makes relative times come out the same on each run.
    Scenario s;
    s.now = reference ? reference : std::time(nullptr);
    // The zone must be known before any time is read.
    if (j.is_object() && j.contains("zone") && j["zone"].is_string()) s.zone = j["zone"].get<std::string>();
    Reader r;
    if (!r.scenario(j, s)) {
        if (error) *error = r.error;
        return false;
    }
    // Replaces the whole scenario, including accounts added in code before the load.
    out = std::move(s);
    return true;
}

bool Scenario::fromFile(const std::string& path, Scenario& out, std::string* error, std::time_t reference) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    // Collected separately so that the path can be put in front, and so that fromJson has a place
    // to write even if the caller passed no error text.
    std::string why;
    if (!fromJson(buf.str(), out, &why, reference)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace velksim
