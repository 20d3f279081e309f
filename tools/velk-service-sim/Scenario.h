#pragma once
// The data the simulated TV-guide service answers from: accounts with their channel guide
// and jobs, the products and target systems it serves, the latest client version.
// Texts are held as UTF-8 (as the JSON file has them); the service turns them into
// ISO-8859-1 on the wire. Bytes that are not valid UTF-8 are taken as Latin-1 already.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/Version.h"

namespace velksim {

struct Channel {
    std::string id;
    std::string sname;
    std::string isocode;
    std::string country;   // one or more codes joined by '|'
    std::string category;
};

struct Job {
    std::string uid;             // leading digits become the PVR record id
    std::string action = "rec";  // "rec" or "delete"
    std::string channelId;
    std::string channel;         // empty: the sname of channelId in the account's guide
    std::time_t start = 0;
    std::time_t end = 0;
    std::string title;           // sent as both "titel" and "title"
    std::string priority = "0";
    std::string format;
    std::string nature;
    std::string description;
    // > 0: once the account has been sent this many job lists, the web user "deletes"
    // the job: its action turns to "delete" and the jobs serial moves on.
    int deleteAfter = 0;
};

struct Device {
    std::string id;
    std::string name;
};

struct Account {
    std::string login;
    std::string password;
    std::string product;          // empty: every product of the scenario is fine
    std::uint32_t channelSerial = 1;
    std::uint32_t jobsSerial = 1;
    unsigned jobLimit = 0;        // 0: no limit; above it the reply has code 2
    std::vector<Channel> channels;
    std::vector<Job> jobs;
    Device device;                // empty id: the account has no device
    unsigned jobListsSent = 0;    // run-time counter behind Job::deleteAfter

    const Channel* channelById(const std::string& id) const;
    Job* jobByUid(const std::string& uid);
};

struct Target {
    std::string target;
    std::string country;
};

struct Version {
    std::string latest = VELK_VERSION;  // default: the client built beside it is up to date
    // -1: decide by comparing the client's version with `latest`; 0/1: fixed flag.
    int update = -1;
};

struct Scenario {
    std::vector<std::string> products{"17"};
    std::vector<Target> targets;
    std::uint32_t targetsSerial = 1;
    std::vector<Account> accounts;
    Version version;
    // Zone of the time stamps in replies: "local" (the machine's offset at each time)
    // or a fixed numeric zone such as "+0100".
    std::string zone = "local";
    // When non-empty, "target" must be one of these or a listed target system (else 14).
    std::vector<std::string> webHosts;
    // The moment relative times were resolved against.
    std::time_t now = 0;

    Scenario();

    // Loaders: true on success; on failure `error` says what was wrong and where.
    // Relative times ("+1d 20:15", "+90m", "now", a number of minutes) are resolved
    // against `reference` (0: the current time).
    static bool fromJson(const std::string& text, Scenario& out, std::string* error = nullptr,
                         std::time_t reference = 0);
    static bool fromFile(const std::string& path, Scenario& out, std::string* error = nullptr,
                         std::time_t reference = 0);

    Account* account(const std::string& login);
    const Account* account(const std::string& login) const;
    // Adds or replaces the account with that login. The reference lasts until the next
    // account is added.
    Account& addAccount(const std::string& login, const std::string& password);
    bool hasProduct(const std::string& product) const;

    // A time text of the scenario format, resolved against `now` in `zone`.
    // Returns false for a text it cannot read.
    bool parseTime(const std::string& text, std::time_t& out) const;
};

// Base64 of MD5("Hovrant" + login + password) over the ISO-8859-1 bytes, as the
// account page stores it; computed with OpenSSL so it checks the client's own code.
std::string accessHash(const std::string& login, const std::string& password);

// UTF-8 to ISO-8859-1: characters beyond U+00FF become '?', invalid bytes pass as they are.
std::string toLatin1(const std::string& text);
// ISO-8859-1 to UTF-8.
std::string fromLatin1(const std::string& text);

// "YYYY-MM-DD HH:MM:SS +HHMM" in the scenario's zone, as the service writes job times.
std::string formatServiceTime(std::time_t t, const std::string& zone);

}  // namespace velksim
