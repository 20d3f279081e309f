// The service's answers to its actions. Every reply starts with the header line the client
// checks (result code, serial, and per action the row count), then a column-name line and
// one line per row, each ended by CR LF, all text ISO-8859-1.
#include "tools/velk-service-sim/Replies.h"

#include <cstdlib>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "tools/velk-service-sim/ServiceSim.h"
#include "tools/velk-service-sim/Text.h"

namespace velksim::detail {

namespace {

// Turns an action name and its request parameters into a complete reply, reading the scenario and
// in one case changing it. answerAction meets unknown names with a 404, then takes the switches
// from checksFor and tests the request in a fixed order: malformed fields, product, account,
// target. The first test that fails decides the code, which refusal sends in the header form
// shapeOf gives for that action. A request that passes goes to the builder for its action, which
// joins header and rows into one text. jobList also writes back to the account, so its answers
// depend on the calls before.
const char* const kCrLf = "\r\n";

// Header shapes: three fields "code,serial,rows" for the direct queries, four fields
// "code,serial,csv,rows" for the lists whose serial the client stores.
enum class Shape { Three, Four, Version };

// Used for refusals; the builders name their shape themselves, so the two must agree for an action
// or the client meets two header forms.
Shape shapeOf(const std::string& action) {
    if (action == "channelguide" || action == "getjobs") return Shape::Four;
    if (action == "getLatestVersion") return Shape::Version;
    return Shape::Three;
}

// header(Shape::Four, 0, 7, 2) gives "0,7,csv,2" and Shape::Three gives "0,7,2". Shape::Version
// does not pass through here: latestVersion and refusal write that line on their own.
std::string header(Shape shape, int code, std::uint32_t serial, std::size_t rows) {
    std::string h = std::to_string(code) + "," + std::to_string(serial) + ",";
    if (shape == Shape::Four) h += "csv,";
    h += std::to_string(rows);
    return h + kCrLf;
}

// Null means the key is absent, which differs from an empty value: answerAction accepts an empty
// "initiator" but refuses a missing one. value() folds both cases into an empty text.
const std::string* param(const Params& p, const char* key) {
    auto it = p.find(key);
    return it == p.end() ? nullptr : &it->second;
}

std::string value(const Params& p, const char* key) {
    const std::string* v = param(p, key);
    return v ? *v : std::string();
}

bool digitsOnly(const std::string& s) {
    // Ten digits are the most a 32-bit number needs, so the length test keeps strtoull far from
    // overflow. "4294967295" passes and "4294967296" fails on the final comparison.
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return std::strtoull(s.c_str(), nullptr, 10) <= 0xFFFFFFFFull;
}

// Takes pointers so that the long job texts are not copied for each row, as the by-value list of
// row() would do. The pointed-to strings must live until the call returns.
void appendRow(std::string& out, std::initializer_list<const std::string*> fields) {
    bool first = true;
    for (const std::string* f : fields) {
        if (!first) out += ',';
        first = false;
        appendCsvField(out, *f);
    }
    out += kCrLf;
}

std::string row(std::initializer_list<std::string> fields) {
    std::string line;
    bool first = true;
    for (const auto& f : fields) {
        if (!first) line += ',';
        first = false;
        appendCsvField(line, f);
    }
    return line + kCrLf;
}

// Accounts are matched on the bytes the client sent (Latin-1), hash and all.
Account* findAccount(Scenario& s, const Params& p) {
    // The first account whose login matches decides the result: with a wrong hash the search ends
    // there. The caller cannot tell an unknown login from a wrong password, as both give null.
    const std::string login = value(p, "account");
    const std::string access = value(p, "access");
    if (login.empty() || access.empty()) return nullptr;
    for (auto& a : s.accounts)
        if (toLatin1(a.login) == login) return accessHash(a.login, a.password) == access ? &a : nullptr;
    return nullptr;
}

bool knownTarget(const Scenario& s, const std::string& target) {
    // An empty webHosts list switches the check off, even when target systems are listed.
    if (s.webHosts.empty()) return true;
    for (const auto& h : s.webHosts)
        if (toLatin1(h) == target) return true;
    for (const auto& t : s.targets)
        if (toLatin1(t.target) == target) return true;
    return false;
}

// Compares dotted version texts number by number ("1.0.0.662" < "1.1.0.700").
int compareVersions(const std::string& a, const std::string& b) {
    std::istringstream ia(a), ib(b);
    while (ia.good() || ib.good()) {
        std::string pa, pb;
        if (ia.good()) std::getline(ia, pa, '.');
        if (ib.good()) std::getline(ib, pb, '.');
        long na = std::atol(pa.c_str()), nb = std::atol(pb.c_str());
        if (na != nb) return na < nb ? -1 : 1;
    }
    return 0;
}

// Which request fields answerAction tests for one action; a switch left false means the field is
// not looked at.
struct Check {
    bool doctype = true, product = false, target = false, targetOptional = false, account = false,
         serial = false, initiator = false, nameVersion = false;
};

Check checksFor(const std::string& action) {
    Check c;
    if (action == "gettargetsystems") {
        c.product = true;
    } else if (action == "channelguide") {
        c.product = c.target = c.account = c.serial = true;
    } else if (action == "getjobs") {
        c.product = c.target = c.account = c.serial = c.initiator = true;
    } else if (action == "getUserDevice") {
        c.target = c.account = true;
    } else if (action == "getLatestVersion") {
        c.product = c.target = c.nameVersion = true;
    } else if (action == kCheckAccountAction) {
        // Here a target may be missing or empty, but one that is given must still be known.
        c.product = c.account = c.targetOptional = true;
    }
    return c;
}

Reply make(int code, std::string body) {
    Reply r;
    r.resultCode = code;
    r.body = std::move(body);
    return r;
}

Reply targetSystems(const Scenario& s) {
    std::string body = header(Shape::Three, kOk, s.targetsSerial, s.targets.size());
    body += "target,country";
    body += kCrLf;
    for (const auto& t : s.targets) body += row({t.target, t.country});
    return make(kOk, std::move(body));
}

Reply channelGuide(const Account& a, std::uint32_t clientSerial) {
    // Serial 0 stands for a client without stored data, so it gets the full list even if the
    // account's own serial is 0.
    if (clientSerial != 0 && clientSerial == a.channelSerial)
        return make(kNoNewData, header(Shape::Four, kNoNewData, a.channelSerial, 0));
    std::string body = header(Shape::Four, kOk, a.channelSerial, a.channels.size());
    body += "id,sname,isocode,country,category";
    body += kCrLf;
    for (const auto& c : a.channels) body += row({c.id, c.sname, c.isocode, c.country, c.category});
    return make(kOk, std::move(body));
}

// The account is not const because a delivered list can change its jobs and serial for the next
// call. The reply is built before that change, so it carries the old actions and the old serial.
Reply jobList(const Scenario& s, Account& a, std::uint32_t clientSerial, bool delivered) {
    if (clientSerial != 0 && clientSerial == a.jobsSerial)
        return make(kNoNewData, header(Shape::Four, kNoNewData, a.jobsSerial, 0));
    std::size_t rows = a.jobs.size();
    int code = kOk;
    // With a limit of 2 and 3 jobs, the first 2 rows are still sent and the header reads code 2
    // and row count 2.
    if (a.jobLimit > 0 && rows > a.jobLimit) {
        rows = a.jobLimit;
        code = kTooManyJobs;
    }
    std::string body = header(Shape::Four, code, a.jobsSerial, rows);
    // A capacity hint to save reallocations; longer rows still fit.
    body.reserve(body.size() + rows * 220);
    body += "uid,action,channelid,channel,starttime,endtime,titel,title,priority,format,nature,description";
    body += kCrLf;
    // Channel names by id, the first entry of an id winning as in the guide's reader.
    std::unordered_map<std::string, const std::string*> names;
    for (const auto& c : a.channels) names.emplace(c.id, &c.sname);
    for (std::size_t i = 0; i < rows; ++i) {
        const Job& j = a.jobs[i];
        const std::string* channel = &j.channel;
        // A name given in the job wins over the guide. If the id is not in the guide either, the
        // column stays empty. The map holds pointers into a.channels, which must not change while
        // rows are written.
        if (channel->empty()) {
            auto c = names.find(j.channelId);
            if (c != names.end()) channel = c->second;
        }
        const std::string start = formatServiceTime(j.start, s.zone), end = formatServiceTime(j.end, s.zone);
        // The order must follow the column line above, where the title fills two neighbouring
        // columns.
        appendRow(body, {&j.uid, &j.action, &j.channelId, channel, &start, &end, &j.title, &j.title, &j.priority,
                         &j.format, &j.nature, &j.description});
    }
    // The web user's deletions between two syncs: due once this list went out.
    if (!delivered) return make(code, std::move(body));
    // "No new data" replies returned earlier and do not count. With deleteAfter 2, the first full
    // list leaves the job as it is and the second, still showing "rec", triggers the change.
    ++a.jobListsSent;
    bool changed = false;
    for (auto& j : a.jobs) {
        // Jobs already at "delete" are passed over, or the serial would move after each later list
        // and the client would never reach "no new data".
        if (j.deleteAfter > 0 && a.jobListsSent >= static_cast<unsigned>(j.deleteAfter) && j.action != "delete") {
            j.action = "delete";
            changed = true;
        }
    }
    // One step covers all jobs changed in this round. A client that stored the serial just sent
    // then differs from the account and gets the list again, now with the deletions.
    if (changed) ++a.jobsSerial;
    return make(code, std::move(body));
}

Reply userDevice(const Account& a) {
    // An account without a device is a success with row count 0 and the column line alone.
    const std::size_t rows = a.device.id.empty() ? 0 : 1;
    std::string body = header(Shape::Three, kOk, 0, rows);
    body += "deviceid,devicename";
    body += kCrLf;
    if (rows) body += row({a.device.id, a.device.name});
    return make(kOk, std::move(body));
}

Reply latestVersion(const Scenario& s, const Params& p) {
    int update = s.version.update;
    if (update < 0) update = compareVersions(value(p, "version"), toLatin1(s.version.latest)) < 0 ? 1 : 0;
    std::string body = "0,0," + csvField(s.version.latest) + "," + std::to_string(update) + kCrLf;
    return make(kOk, std::move(body));
}

Reply accountCheck(const Account& a) {
    std::string body = header(Shape::Three, kOk, 0, 1);
    body += "account,device";
    body += kCrLf;
    body += row({a.login, a.device.id});
    return make(kOk, std::move(body));
}

}  // namespace

Reply refusal(const std::string& action, int code) {
    Shape shape = shapeOf(action);
    // The version line has its text field where other headers have a number or "csv", so code 14
    // is sent as "14,0,,0".
    if (shape == Shape::Version) return make(code, std::to_string(code) + ",0,,0" + kCrLf);
    return make(code, header(shape, code, 0, 0));
}

Reply answerAction(Scenario& s, const std::string& action, const Params& p, bool delivered) {
    static const char* const kActions[] = {"gettargetsystems", "channelguide", "getjobs",
                                           "getUserDevice",    "getLatestVersion", kCheckAccountAction};
    bool known = false;
    for (const char* a : kActions) known = known || action == a;
    if (!known) {
        Reply r;
        r.status = 404;
        r.known = false;
        r.contentType = "text/html; charset=ISO-8859-1";
        r.body = "<html><body><h1>404</h1><p>No such action.</p></body></html>\r\n";
        return r;
    }
    const Check c = checksFor(action);
    // A request the client could not have built: key missing or malformed.
    if (value(p, "doctype") != "csv") return refusal(action, kBadRequest);
    // Product, target and initiator need only be present here; whether product and target are
    // acceptable is tested below with codes of their own.
    if ((c.product && !param(p, "product")) || (c.target && !param(p, "target")) ||
        (c.initiator && !param(p, "initiator")) || (c.serial && !digitsOnly(value(p, "serial"))) ||
        (c.nameVersion && (value(p, "name").empty() || value(p, "version").empty())))
        return refusal(action, kBadRequest);

    const std::string product = value(p, "product");
    // This comes before the account test, so a request with both a wrong product and a wrong
    // password gets code 12, not 10.
    if (c.product && !s.hasProduct(product)) return refusal(action, kInvalidProduct);
    Account* account = nullptr;
    if (c.account) {
        account = findAccount(s, p);
        if (!account) return refusal(action, kInvalidAccount);
        // The product may be served in general and still not belong to this account. getUserDevice
        // does not ask for a product, so it skips this.
        if (c.product && !account->product.empty() && account->product != product)
            return refusal(action, kInvalidProduct);
    }
    if ((c.target || (c.targetOptional && !value(p, "target").empty())) && !knownTarget(s, value(p, "target")))
        return refusal(action, kInvalidWebsite);

    // digitsOnly has already vetted the text for the two actions that use the serial; for the
    // others the number is ignored.
    const auto serial = static_cast<std::uint32_t>(std::strtoul(value(p, "serial").c_str(), nullptr, 10));
    if (action == "gettargetsystems") return targetSystems(s);
    if (action == "channelguide") return channelGuide(*account, serial);
    if (action == "getjobs") return jobList(s, *account, serial, delivered);
    if (action == "getUserDevice") return userDevice(*account);
    if (action == "getLatestVersion") return latestVersion(s, p);
    // The one name from kActions left at this point. An action added to that list needs its own
    // branch above, or it would end here, possibly with a null account.
    return accountCheck(*account);
}

Reply probe() {
    // The smallest transparent GIF.
    static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
                                        0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    Reply r;
    r.contentType = "image/gif";
    // The length is passed explicitly because the image contains zero bytes, at which a plain C
    // string would end.
    r.body.assign(reinterpret_cast<const char*>(gif), sizeof gif);
    return r;
}

}  // namespace velksim::detail
