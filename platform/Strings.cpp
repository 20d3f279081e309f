#include "platform/Strings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace {

using Table = std::unordered_map<int, std::string>;

// Guards g_lang and g_tables. It is not recursive, so code holding it must not call chosenLanguage
// or VelkLanguage.
std::mutex g_mutex;
std::string g_lang;                      // empty: from the locale
std::map<std::string, Table> g_tables;   // by "<resdir>|<lang>"

// An unknown escape and a lone backslash at the end stay as written. Pairs are consumed left to
// right, so two backslashes followed by n give a backslash and an n, not a line break.
std::string unescape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char e = s[i + 1];
            if (e == 'n') { out += '\n'; ++i; continue; }
            if (e == 't') { out += '\t'; ++i; continue; }
            if (e == '\\') { out += '\\'; ++i; continue; }
        }
        out += s[i];
    }
    return out;
}

void loadFile(const std::string& path, Table& table) {
    std::string content;
    if (!VelkReadWholeFile(path, &content)) return;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        std::string line = content.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? content.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t tab = line.find('\t');
        // Skips comments, blank lines and lines without an id before the tab.
        if (tab == std::string::npos || tab == 0 || line[0] == '#') continue;
        char* end = nullptr;
        long id = std::strtol(line.c_str(), &end, 10);
        // The number must reach exactly to the tab: in "2057<TAB>Text" parsing stops at offset 4,
        // where the tab is, while "20x<TAB>Text" stops at 2 and is skipped.
        if (end != line.c_str() + tab) continue;
        table[static_cast<int>(id)] = unescape(line.substr(tab + 1));
    }
}

// All area files of one language; with g_mutex held.
const Table& tableFor(const std::string& lang) {
    const std::string dir = VelkResourceDir() + "/strings";
    const std::string key = dir + "|" + lang;
    auto it = g_tables.find(key);
    if (it != g_tables.end()) return it->second;
    // The entry is created before the folder is read, so a missing folder or language leaves an
    // empty table that is not looked for again.
    Table& t = g_tables[key];
    const std::string suffix = "." + lang + ".tsv";
    if (DIR* d = ::opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (struct dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            // The strict size test demands an area name in front of the suffix; a file called just
            // ".de.tsv" does not count.
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n);
        }
        ::closedir(d);
        // readdir returns names in no fixed order. Sorting makes duplicates predictable: the file
        // later in name order overwrites an id from an earlier one.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) loadFile(dir + "/" + n, t);
    }
    return t;
}

std::string toLatin1(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte gives the sequence length. A stray continuation byte gets 1, which the
        // next check rejects.
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 1 && i + len <= utf8.size();
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            // Each following byte adds six bits: C3 BC starts with 3 and becomes (3 << 6) | 3C =
            // FC, the Latin-1 "ü".
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += '?';
            // Moves on by one byte only, so decoding picks up again at the next valid lead byte.
            ++i;
            continue;
        }
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string chosenLanguage() {
    std::lock_guard<std::mutex> g(g_mutex);
    return g_lang;
}

}  // namespace

// Only the first two letters count, in either case. Empty input and the locale "C" give "en", so
// setting an empty language selects English and does not return to the locale.
std::string VelkNormaliseLanguage(const std::string& lang) {
    std::string l;
    for (char c : lang.substr(0, 2)) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (l == "de" || l == "fr" || l == "it") return l;
    return "en";
}

std::string VelkLanguageFromLocale() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return VelkNormaliseLanguage(v);
    }
    return "en";
}

void VelkSetLanguage(const std::string& lang) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_lang = VelkNormaliseLanguage(lang);
}

std::string VelkLanguage() {
    std::string l = chosenLanguage();
    return l.empty() ? VelkLanguageFromLocale() : l;
}

std::string VelkLoadStringUtf8(int id) {
    // Must come before the lock, because VelkLanguage takes the same mutex.
    const std::string lang = VelkLanguage();
    std::lock_guard<std::mutex> g(g_mutex);
    const Table& t = tableFor(lang);
    auto it = t.find(id);
    if (it != t.end()) return it->second;
    if (lang != "en") {
        // Loading English may add to g_tables; references to other entries of a std::map stay
        // valid.
        const Table& en = tableFor("en");
        auto e = en.find(id);
        if (e != en.end()) return e->second;
    }
    return std::string();
}

std::string VelkLoadStringUtf8(int id, const std::vector<std::string>& args) {
    const std::string text = VelkLoadStringUtf8(id);
    std::string out;
    out.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const size_t n = static_cast<size_t>(text[i + 1] - '1');
            if (n < args.size()) out += args[n];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string VelkLatin1ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string VelkLoadString(int id) { return toLatin1(VelkLoadStringUtf8(id)); }
