// velkreg: query, add and delete keys and values of the settings hives.
//   velkreg query KEY [/v NAME | /ve] [/s]
//   velkreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   velkreg delete KEY [/v NAME | /ve | /va] [/f]
// Exit code 0 on success, 1 on failure. Every argument is checked before anything is written.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Registry.h"

namespace {

const char* kUsage =
    "Usage:\n"
    "  velkreg query KEY [/v NAME | /ve] [/s]\n"
    "  velkreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "  velkreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "\n"
    "  KEY   ROOT\\Sub\\Key with ROOT one of HKLM, HKCU, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER\n"
    "  /v    value name; /ve the default (unnamed) value; /va every value of the key\n"
    "  /t    REG_SZ (default), REG_EXPAND_SZ, REG_DWORD, REG_BINARY\n"
    "  /d    data: text; a number for REG_DWORD (decimal or 0x hex); hex digits for REG_BINARY\n"
    "  /s    query all sub-keys too\n"
    "  /f    do not ask before overwriting or deleting\n";

bool g_utf8Terminal = false;

int fail(const std::string& message) {
    std::cerr << "ERROR: " << message << "\n";
    return 1;
}

int syntax(const std::string& message) {
    std::cerr << "ERROR: " << message << "\nType \"velkreg /?\" for usage.\n";
    return 1;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Hive text is ISO-8859-1; a UTF-8 terminal gets and gives UTF-8.
bool toLatin1(const std::string& in, std::string* out) {
    if (!g_utf8Terminal) {
        *out = in;
        return true;
    }
    out->clear();
    for (size_t i = 0; i < in.size();) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            *out += static_cast<char>(c);
            ++i;
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < in.size() &&
                   (static_cast<unsigned char>(in[i + 1]) & 0xC0) == 0x80) {
            *out += static_cast<char>(((c & 0x03) << 6) | (in[i + 1] & 0x3F));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

std::string fromLatin1(const std::string& in) {
    if (!g_utf8Terminal) return in;
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string errorText(RegStatus s) {
    switch (s) {
        case ERROR_FILE_NOT_FOUND: return "The system was unable to find the specified registry key or value.";
        case ERROR_ACCESS_DENIED: return "Access is denied.";
        case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
        case ERROR_CANTWRITE: return "The settings file could not be written.";
        case ERROR_KEY_DELETED: return "The key was deleted meanwhile.";
        default: return "The operation failed (code " + std::to_string(s) + ").";
    }
}

const char* typeName(uint32_t t) {
    switch (t) {
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        case REG_NONE: return "REG_NONE";
        default: return nullptr;
    }
}

std::string formatData(uint32_t type, const std::vector<uint8_t>& d) {
    char buf[16];
    if ((type == REG_SZ || type == REG_EXPAND_SZ)) {
        size_t n = d.size();
        while (n > 0 && d[n - 1] == 0) --n;  // the terminator is not shown
        return fromLatin1(std::string(d.begin(), d.begin() + static_cast<long>(n)));
    }
    if (type == REG_DWORD && d.size() == 4) {
        uint32_t v = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
        std::snprintf(buf, sizeof buf, "0x%x", v);
        return buf;
    }
    std::string out;
    for (uint8_t b : d) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

std::string typeLabel(uint32_t t) {
    const char* n = typeName(t);
    return n ? n : "REG_0x" + std::to_string(t);
}

struct Args {
    std::string command;
    std::string key;
    bool hasValue = false, allValues = false, recurse = false, force = false;
    std::string value;
    bool hasType = false, hasData = false;
    std::string type = "REG_SZ";
    std::string data;
};

int parseArgs(int argc, char** argv, Args* a, bool* help) {
    *help = false;
    if (argc < 2) return syntax("Invalid syntax.");
    a->command = lower(argv[1]);
    if (a->command == "/?" || a->command == "-?" || a->command == "--help" || a->command == "-h") {
        *help = true;
        return 0;
    }
    if (a->command != "query" && a->command != "add" && a->command != "delete")
        return syntax("Invalid syntax: unknown operation \"" + std::string(argv[1]) + "\".");
    if (argc < 3) return syntax("Invalid syntax: the key is missing.");
    a->key = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string o = lower(argv[i]);
        if (o.size() < 2 || (o[0] != '/' && o[0] != '-')) return syntax("Invalid syntax: \"" + std::string(argv[i]) + "\".");
        o = o.substr(1);
        auto need = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        if (o == "?") {
            *help = true;
            return 0;
        } else if (o == "v") {
            if (a->hasValue || !need(&a->value)) return syntax("Invalid syntax: /v needs one value name.");
            a->hasValue = true;
        } else if (o == "ve") {
            if (a->hasValue) return syntax("Invalid syntax: /v and /ve exclude each other.");
            a->hasValue = true;
            a->value.clear();
        } else if (o == "va" && a->command == "delete") {
            a->allValues = true;
        } else if (o == "s" && a->command == "query") {
            a->recurse = true;
        } else if (o == "t" && a->command == "add") {
            if (a->hasType || !need(&a->type)) return syntax("Invalid syntax: /t needs one type.");
            a->hasType = true;
        } else if (o == "d" && a->command == "add") {
            if (a->hasData || !need(&a->data)) return syntax("Invalid syntax: /d needs one datum.");
            a->hasData = true;
        } else if (o == "f" && a->command != "query") {
            a->force = true;
        } else {
            return syntax("Invalid syntax: unknown option \"" + std::string(argv[i]) + "\".");
        }
    }
    if (a->allValues && a->hasValue) return syntax("Invalid syntax: /va excludes /v and /ve.");
    if ((a->hasType || a->hasData) && !a->hasValue)
        return syntax("Invalid syntax: /t and /d need /v or /ve.");
    return -1;  // parsed, go on
}

bool confirm(const std::string& question) {
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    answer = lower(answer);
    return answer == "y" || answer == "yes";
}

bool encodeData(const std::string& typeText, const std::string& datum, uint32_t* type,
                std::vector<uint8_t>* bytes, std::string* why) {
    std::string t = lower(typeText);
    if (t == "reg_sz" || t == "reg_expand_sz") {
        *type = t == "reg_sz" ? REG_SZ : REG_EXPAND_SZ;
        std::string text;
        if (!toLatin1(datum, &text)) {
            *why = "Invalid data: the text holds characters outside ISO-8859-1.";
            return false;
        }
        if (text.find('\0') != std::string::npos) {
            *why = "Invalid data: the text holds a NUL character.";
            return false;
        }
        bytes->assign(text.begin(), text.end());
        bytes->push_back(0);
        return true;
    }
    if (t == "reg_dword") {
        *type = REG_DWORD;
        std::string d = lower(datum);
        bool hex = d.size() > 2 && d[0] == '0' && d[1] == 'x';
        const char* digits = d.c_str() + (hex ? 2 : 0);
        if (!*digits) {
            *why = "Invalid data for REG_DWORD: \"" + datum + "\" is not a number.";
            return false;
        }
        for (const char* p = digits; *p; ++p) {
            if (!(hex ? std::isxdigit(static_cast<unsigned char>(*p)) : std::isdigit(static_cast<unsigned char>(*p)))) {
                *why = "Invalid data for REG_DWORD: \"" + datum + "\" is not a number.";
                return false;
            }
        }
        errno = 0;
        unsigned long long v = std::strtoull(digits, nullptr, hex ? 16 : 10);
        if (errno == ERANGE || v > 0xFFFFFFFFull) {
            *why = "Invalid data for REG_DWORD: \"" + datum + "\" is larger than 0xffffffff.";
            return false;
        }
        *bytes = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
        return true;
    }
    if (t == "reg_binary") {
        *type = REG_BINARY;
        if (datum.size() % 2 != 0) {
            *why = "Invalid data for REG_BINARY: an even number of hex digits is needed.";
            return false;
        }
        bytes->clear();
        for (size_t i = 0; i < datum.size(); i += 2) {
            char pair[3] = {datum[i], datum[i + 1], 0};
            if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
                *why = "Invalid data for REG_BINARY: \"" + datum + "\" is not hex digits.";
                return false;
            }
            bytes->push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
        }
        return true;
    }
    *why = "Invalid type \"" + typeText + "\": use REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY.";
    return false;
}

std::string rootName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

void printValue(HKEY key, const std::string& name) {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
    if (VelkRegGetValue(key, name, &type, &data) != ERROR_SUCCESS) return;
    std::cout << "    " << (name.empty() ? std::string("(Default)") : fromLatin1(name)) << "    "
              << typeLabel(type) << "    " << formatData(type, data) << "\n";
}

// Prints one key as reg.exe does; returns false when the key cannot be read.
RegStatus queryKey(HKEY key, const std::string& fullName, const Args& a, int* matches) {
    std::cout << "\n" << fromLatin1(fullName) << "\n";
    if (a.hasValue) {
        uint32_t type;
        if (VelkRegQueryValue(key, a.value, &type, nullptr, nullptr) == ERROR_SUCCESS) {
            printValue(key, a.value);
            ++*matches;
        }
    } else {
        std::vector<std::string> values;
        VelkRegListValues(key, &values);
        for (const std::string& v : values) printValue(key, v);
    }
    std::vector<std::string> subs;
    VelkRegListSubKeys(key, &subs);
    if (!a.recurse) {
        if (!a.hasValue) {
            if (!subs.empty()) std::cout << "\n";
            for (const std::string& s : subs) std::cout << fromLatin1(fullName + "\\" + s) << "\n";
        }
        return ERROR_SUCCESS;
    }
    for (const std::string& s : subs) {
        HKEY sub = nullptr;
        if (VelkRegOpenKey(key, s, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        queryKey(sub, fullName + "\\" + s, a, matches);
        VelkRegCloseKey(sub);
    }
    return ERROR_SUCCESS;
}

int runQuery(HKEY root, const std::string& sub, const Args& a) {
    HKEY key = nullptr;
    RegStatus s = VelkRegOpenKey(root, sub, KEY_READ, &key);
    if (s != ERROR_SUCCESS) return fail(errorText(s));
    std::string full = rootName(root) + (sub.empty() ? "" : "\\" + sub);
    if (a.hasValue && !a.recurse) {
        uint32_t type;
        if (VelkRegQueryValue(key, a.value, &type, nullptr, nullptr) != ERROR_SUCCESS) {
            VelkRegCloseKey(key);
            return fail(errorText(ERROR_FILE_NOT_FOUND));
        }
    }
    int matches = 0;
    queryKey(key, full, a, &matches);
    VelkRegCloseKey(key);
    if (a.hasValue && a.recurse) {
        std::cout << "End of search: " << matches << " match(es) found.\n";
        if (matches == 0) return 1;
    }
    return 0;
}

int runAdd(HKEY root, const std::string& sub, const Args& a) {
    if (sub.empty()) return fail("Invalid key name: a root key cannot be changed.");
    uint32_t type = REG_SZ;
    std::vector<uint8_t> bytes;
    std::string name;
    if (a.hasValue) {
        std::string why;
        if (!encodeData(a.type, a.data, &type, &bytes, &why)) return fail(why);
        if (!toLatin1(a.value, &name)) return fail("Invalid value name: characters outside ISO-8859-1.");
        if (name.size() > 16383) return fail("Invalid value name: too long.");
    }
    HKEY key = nullptr;
    RegStatus s = VelkRegCreateKey(root, sub, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (s != ERROR_SUCCESS) return fail(errorText(s));
    if (a.hasValue) {
        uint32_t oldType;
        if (!a.force && VelkRegQueryValue(key, name, &oldType, nullptr, nullptr) == ERROR_SUCCESS &&
            !confirm("Value " + (name.empty() ? std::string("(Default)") : a.value) + " exists, overwrite")) {
            VelkRegCloseKey(key);
            std::cout << "The operation was cancelled.\n";
            return 1;
        }
        s = VelkRegSetValue(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    VelkRegCloseKey(key);
    if (s != ERROR_SUCCESS) return fail(errorText(s));
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int runDelete(HKEY root, const std::string& sub, const Args& a) {
    if (sub.empty()) return fail("Invalid key name: a root key cannot be deleted.");
    HKEY key = nullptr;
    RegStatus s = VelkRegOpenKey(root, sub, KEY_READ | KEY_SET_VALUE, &key);
    if (s != ERROR_SUCCESS) return fail(errorText(s));
    std::string full = rootName(root) + "\\" + sub;
    std::string name;
    if (a.hasValue && !toLatin1(a.value, &name)) {
        VelkRegCloseKey(key);
        return fail(errorText(ERROR_FILE_NOT_FOUND));
    }
    if (a.hasValue) {
        uint32_t t;
        if (VelkRegQueryValue(key, name, &t, nullptr, nullptr) != ERROR_SUCCESS) {
            VelkRegCloseKey(key);
            return fail(errorText(ERROR_FILE_NOT_FOUND));
        }
    }
    std::string question = a.hasValue ? "Delete the registry value " + (name.empty() ? std::string("(Default)") : a.value)
                           : a.allValues ? "Delete all values under the registry key " + full
                                         : "Permanently delete the registry key " + full;
    if (!a.force && !confirm(question)) {
        VelkRegCloseKey(key);
        std::cout << "The operation was cancelled.\n";
        return 1;
    }
    if (a.hasValue) {
        s = VelkRegDeleteValue(key, name);
    } else if (a.allValues) {
        std::vector<std::string> values;
        VelkRegListValues(key, &values);
        for (const std::string& v : values) {
            s = VelkRegDeleteValue(key, v);
            if (s != ERROR_SUCCESS) break;
        }
    }
    VelkRegCloseKey(key);
    if (!a.hasValue && !a.allValues) s = VelkRegDeleteTree(root, sub);
    if (s != ERROR_SUCCESS) return fail(errorText(s));
    std::cout << "The operation completed successfully.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::setlocale(LC_CTYPE, "");
    g_utf8Terminal = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    ::setlocale(LC_CTYPE, "C");
    Args a;
    bool help = false;
    int r = parseArgs(argc, argv, &a, &help);
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    if (r >= 0) return r;
    HKEY root = nullptr;
    std::string sub;
    std::string key;
    if (!toLatin1(a.key, &key) || !VelkRegParseKeyPath(key, &root, &sub))
        return fail("Invalid key name \"" + a.key + "\": it must start with HKLM or HKCU and name no empty key.");
    if (a.command == "query") return runQuery(root, sub, a);
    if (a.command == "add") return runAdd(root, sub, a);
    return runDelete(root, sub, a);
}
