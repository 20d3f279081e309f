#pragma once
// A plain libcurl client for the simulator's tests, encoding queries the way the client does.
#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "tools/velk-service-sim/ServiceSim.h"

namespace simtest {

struct HttpResult {
    CURLcode curl = CURLE_OK;
    long status = 0;
    std::string body;
    std::string contentType;

    // Text up to the first CR LF (or the whole body).
    std::string firstLine() const {
        std::size_t eol = body.find("\r\n");
        return eol == std::string::npos ? body : body.substr(0, eol);
    }
};

// Letters and digits stay, white space becomes '+', every other byte %XX.
inline std::string enc(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
            out += '+';
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

inline std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// `proxy` "host:port" sends the request through that proxy; empty: directly.
inline HttpResult get(const std::string& url, long timeoutMs = 20000, const std::string& postFields = std::string(),
                      const std::string& proxy = std::string()) {
    HttpResult r;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!postFields.empty()) curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, postFields.c_str());
    r.curl = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    char* type = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) r.contentType = type;
    curl_easy_cleanup(h);
    return r;
}

// Query of a service action from key/value pairs, values encoded like the client's.
inline std::string actionUrl(const velksim::ServiceSim& sim, const std::string& action,
                             const std::vector<std::pair<std::string, std::string>>& query) {
    std::string url = sim.serviceUrl() + action;
    char sep = '?';
    for (const auto& [k, v] : query) {
        url += sep + k + "=" + enc(v);
        sep = '&';
    }
    return url;
}

}  // namespace simtest

namespace simtest {

// 2030-06-15 12:00:00 UTC: fixed, so expected rows can be written out in full.
inline std::time_t referenceNow() { return 1907755200; }

// Two accounts: "anna" (serials 5 and 3, three jobs, a device) and "jürgen" (a job limit
// of 2, no device), two target systems, one product. Times are shown in +0100.
inline velksim::Scenario testScenario() {
    velksim::Scenario s;
    s.now = referenceNow();
    s.zone = "+0100";
    s.targets = {{"KERU Zone", "de"}, {"Ruvo Box", "at"}};
    s.version.latest = "1.1.0.700";
    {
        velksim::Account& a = s.addAccount("anna", "geheim");
        a.product = "17";
        a.jobsSerial = 5;
        a.channelSerial = 3;
        a.device = {"17", "Ruvo KERU"};
        a.channels = {{"1", "Das Erste", "de", "de", "public"}, {"3", "3sat", "de", "de|at|ch", "public"}};
        velksim::Job j;
        j.uid = "100001";
        j.channelId = "1";
        j.start = referenceNow() + 86400 + 7 * 3600 + 15 * 60;  // next day 20:15 +0100
        j.end = j.start + 90 * 60;
        j.title = "Tatort: Münster";
        j.priority = "1";
        j.format = "16:9";
        j.nature = "Krimi";
        j.description = "Thiel, Boerne";
        a.jobs.push_back(j);
        j.uid = "100002";
        j.channelId = "3";
        j.start += 86400;
        j.end = j.start + 45 * 60;
        j.title = "Kulturzeit \"extra\"";
        j.priority = "0";
        j.description = "Zeile 1\r\nZeile 2";
        j.deleteAfter = 1;
        a.jobs.push_back(j);
        j.uid = "100003";
        j.action = "delete";
        j.channel = "Eigener Name";
        j.start += 86400;
        j.end = j.start + 30 * 60;
        j.title = "Weg, \"für\" immer";
        j.description.clear();
        j.deleteAfter = 0;
        a.jobs.push_back(j);
    }
    {
        velksim::Account& b = s.addAccount("jürgen", "pässwort");
        b.channels = {{"7", "Rai 1", "it", "it", "public"}};
        b.jobLimit = 2;
        for (int i = 0; i < 3; ++i) {
            velksim::Job j;
            j.uid = "20000" + std::to_string(i);
            j.channelId = "7";
            j.start = referenceNow() + (i + 1) * 86400;
            j.end = j.start + 3600;
            j.title = "Rai " + std::to_string(i);
            b.jobs.push_back(j);
        }
    }
    return s;
}

}  // namespace simtest
