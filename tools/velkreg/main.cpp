// velkreg: query, add and delete keys and values of the settings hives.
//   velkreg query KEY [/v NAME | /ve] [/s]
//   velkreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   velkreg delete KEY [/v NAME | /ve | /va] [/f]
//   velkreg --where      the hive files of this installation, one line per root
//   velkreg --version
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
#include "platform/Strings.h"
#include "platform/Version.h"

namespace {

// Texts of res/strings/common.*.tsv; the English ones are kept here too, for a missing table.
enum Msg {
    // The ids run on from 61000 in this order: kErrorTag is 61001, kUsageHint 61002, kDone 61003.
    // They are the keys into the string tables, so a new entry belongs at the end; one put in the
    // middle would shift every id after it away from its text.
    kUsage = 61000, kErrorTag, kUsageHint, kDone, kCancelled, kBadSyntax, kUnknownOperation,
    kKeyMissing, kBadArgument, kNeedsOneArgument, kExcludeEachOther, kUnknownOption, kTypeNeedsValue,
    kNotFound, kAccessDenied, kBadParameter, kCantWrite, kKeyDeleted, kFailedCode, kNotLatin1,
    kHoldsNul, kDwordNotNumber, kDwordTooLarge, kBinaryOdd, kBinaryNotHex, kBadType,
    kNameNotLatin1, kNameTooLong, kRootChange, kRootDelete, kBadKey, kAskOverwrite, kAskDeleteValue,
    kAskDeleteValues, kAskDeleteKey, kYesNo, kYesWords, kEndOfSearch,
};

// Fallback for msg() when the loaded table gives no text. The %1 and %2 marks must stand for the
// same arguments as in the tables, because the callers pass them by position. An unknown id gives
// an empty string.
const char* englishText(int id) {
    switch (id) {
        case kUsage:
            return "Usage: velkreg query KEY [/v NAME | /ve] [/s]\n"
                   "  or:  velkreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
                   "  or:  velkreg delete KEY [/v NAME | /ve | /va] [/f]\n"
                   "  or:  velkreg --where\n"
                   "  or:  velkreg --version\n";
        case kErrorTag: return "ERROR:";
        case kUsageHint: return "Type \"velkreg /?\" for usage.";
        case kDone: return "The operation completed successfully.";
        case kCancelled: return "The operation was cancelled.";
        case kBadSyntax: return "Invalid syntax.";
        case kUnknownOperation: return "Invalid syntax: unknown operation \"%1\".";
        case kKeyMissing: return "Invalid syntax: the key is missing.";
        case kBadArgument: return "Invalid syntax: \"%1\".";
        case kNeedsOneArgument: return "Invalid syntax: %1 needs exactly one argument.";
        case kExcludeEachOther: return "Invalid syntax: %1 and %2 exclude each other.";
        case kUnknownOption: return "Invalid syntax: unknown option \"%1\".";
        case kTypeNeedsValue: return "Invalid syntax: /t and /d need /v or /ve.";
        case kNotFound: return "The system was unable to find the specified registry key or value.";
        case kAccessDenied: return "Access is denied.";
        case kBadParameter: return "The parameter is incorrect.";
        case kCantWrite: return "The settings file could not be written.";
        case kKeyDeleted: return "The key was deleted meanwhile.";
        case kFailedCode: return "The operation failed (code %1).";
        case kNotLatin1: return "Invalid data: the text holds characters outside ISO-8859-1.";
        case kHoldsNul: return "Invalid data: the text holds a NUL character.";
        case kDwordNotNumber: return "Invalid data for REG_DWORD: \"%1\" is not a number.";
        case kDwordTooLarge: return "Invalid data for REG_DWORD: \"%1\" is larger than 0xffffffff.";
        case kBinaryOdd: return "Invalid data for REG_BINARY: an even number of hex digits is needed.";
        case kBinaryNotHex: return "Invalid data for REG_BINARY: \"%1\" is not hex digits.";
        case kBadType: return "Invalid type \"%1\": use REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY.";
        case kNameNotLatin1: return "Invalid value name: characters outside ISO-8859-1.";
        case kNameTooLong: return "Invalid value name: too long.";
        case kRootChange: return "Invalid key name: a root key cannot be changed.";
        case kRootDelete: return "Invalid key name: a root key cannot be deleted.";
        case kBadKey: return "Invalid key name \"%1\": it must start with HKLM or HKCU and name no empty key.";
        case kAskOverwrite: return "Value %1 exists, overwrite";
        case kAskDeleteValue: return "Delete the registry value %1";
        case kAskDeleteValues: return "Delete all values under the registry key %1";
        case kAskDeleteKey: return "Permanently delete the registry key %1";
        case kYesNo: return " (Yes/No)? ";
        case kYesWords: return "yes|y";
        case kEndOfSearch: return "End of search: %1 match(es) found.";
        default: return "";
    }
}

// Set once at the start of main(), before the first message or conversion. msg(), toLatin1() and
// fromLatin1() all choose their encoding by it, so a change halfway would mix encodings in one
// output.
bool g_utf8Terminal = false;

// The text in the terminal's encoding, %1 and %2 replaced (arguments are as typed).
std::string msg(int id, const std::string& a1 = std::string(), const std::string& a2 = std::string()) {
    std::string t = g_utf8Terminal ? VelkLoadStringUtf8(id) : VelkLoadString(id);
    // An empty text counts as missing, so a gap in a table shows the English line and not a blank
    // one.
    if (t.empty()) t = englishText(id);
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        // One pass over the template, with the arguments copied straight to the output. A "%1"
        // inside an argument is therefore not replaced again, and a percent sign before anything
        // but 1 or 2 stays as it is.
        if (t[i] == '%' && i + 1 < t.size() && (t[i + 1] == '1' || t[i + 1] == '2')) {
            out += t[i + 1] == '1' ? a1 : a2;
            ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

// Returns the exit code 1, so callers can report and leave in one statement. The message must
// already be in the terminal's encoding, as msg() delivers it.
int fail(const std::string& message) {
    std::cerr << msg(kErrorTag) << " " << message << "\n";
    return 1;
}

// Like fail(), with the hint on usage added; for errors in the command line itself, not in keys or
// data.
int syntax(const std::string& message) {
    std::cerr << msg(kErrorTag) << " " << message << "\n" << msg(kUsageHint) << "\n";
    return 1;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which bytes above 0x7F have where char is signed. main() sets LC_CTYPE back to "C" before
    // parsing, so only A to Z change and UTF-8 sequences in names stay whole.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Hive text is ISO-8859-1; a UTF-8 terminal gets and gives UTF-8.
bool toLatin1(const std::string& in, std::string* out) {
    // On other terminals the bytes are taken as they are, and the conversion can't fail.
    if (!g_utf8Terminal) {
        *out = in;
        return true;
    }
    out->clear();
    for (size_t i = 0; i < in.size();) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        // ASCII is copied. ISO-8859-1 above it ends at U+00FF, which in UTF-8 means the lead bytes
        // C2 and C3 followed by one continuation byte. The two low bits of the lead become the top
        // bits of the result: C3 A9 gives 0xC0 | 0x29 = 0xE9. C2 A9 gives 0x80 | 0x29 = 0xA9.
        if (c < 0x80) {
            *out += static_cast<char>(c);
            ++i;
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < in.size() &&
                   (static_cast<unsigned char>(in[i + 1]) & 0xC0) == 0x80) {
            *out += static_cast<char>(((c & 0x03) << 6) | (in[i + 1] & 0x3F));
            i += 2;
        } else {
            // Reached by characters beyond U+00FF, by a stray continuation byte and by a sequence
            // cut off at the end. The output then holds the part converted so far and must not be
            // used.
            return false;
        }
    }
    return true;
}

// The reverse of toLatin1() for text read from a hive. It can't fail, since every ISO-8859-1 byte
// has a UTF-8 form.
std::string fromLatin1(const std::string& in) {
    if (!g_utf8Terminal) return in;
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The top two bits go into the lead byte and the low six into the second: 0xE9 gives
            // C0 | 3 = C3 and 80 | 29 = A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Turns a registry status into a message. Codes without a text of their own are shown as a number,
// so an unexpected failure can still be told apart.
std::string errorText(RegStatus s) {
    switch (s) {
        case ERROR_FILE_NOT_FOUND: return msg(kNotFound);
        case ERROR_ACCESS_DENIED: return msg(kAccessDenied);
        case ERROR_INVALID_PARAMETER: return msg(kBadParameter);
        case ERROR_CANTWRITE: return msg(kCantWrite);
        case ERROR_KEY_DELETED: return msg(kKeyDeleted);
        default: return msg(kFailedCode, std::to_string(s));
    }
}

// Returns null for a type it does not know; typeLabel() depends on that to build a label from the
// number.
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

// Shows data as text for the two string types, as a hex number for a proper REG_DWORD and as plain
// hex bytes for the rest. The string result is in the terminal's encoding.
std::string formatData(uint32_t type, const std::vector<uint8_t>& d) {
    char buf[16];
    if ((type == REG_SZ || type == REG_EXPAND_SZ)) {
        // Drops every zero byte at the end, not just one, and copes with data stored without a
        // terminator. Empty data gives an empty string.
        size_t n = d.size();
        while (n > 0 && d[n - 1] == 0) --n;  // the terminator is not shown
        return fromLatin1(std::string(d.begin(), d.begin() + static_cast<long>(n)));
    }
    // A REG_DWORD whose data is not four bytes long can't be read as a number and falls through to
    // the hex dump.
    if (type == REG_DWORD && d.size() == 4) {
        // Lowest byte first: 2C 01 00 00 gives 0x12c. The top byte is cast before the shift
        // because a plain int could overflow into its sign bit.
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

// The command line as typed, in the terminal's encoding. hasValue with an empty value means the
// key's default value, so the flag and not the text tells whether a value was named. The initial
// type and data make "add KEY /v NAME" write an empty REG_SZ.
struct Args {
    std::string command;
    std::string key;
    bool hasValue = false, allValues = false, recurse = false, force = false;
    std::string value;
    bool hasType = false, hasData = false;
    std::string type = "REG_SZ";
    std::string data;
};

// Returns -1 when the caller should go on, else the exit code; on an error the message is already
// printed. It checks the form of the command line, while key, name and data are checked later by
// main() and the run functions.
int parseArgs(int argc, char** argv, Args* a, bool* help) {
    *help = false;
    // A request for help wins wherever it stands ("velkreg query /?", "... --help").
    for (int i = 1; i < argc; ++i) {
        // Compared in lower case, so "/V" and "/v" are the same option. The words taken over as
        // key, name or data keep their case.
        const std::string o = lower(argv[i]);
        // The word after /v, /t or /d is a name, type or data, never a request.
        if (i > 2 && o.size() == 2 && (o[0] == '/' || o[0] == '-') && (o[1] == 'v' || o[1] == 't' || o[1] == 'd')) {
            // Jumps over the option's argument, so "add KEY /v /?" treats "/?" as the value's
            // name. The test starts at the fourth word, since the second and third are the
            // operation and the key.
            ++i;
            continue;
        }
        if (o == "/?" || o == "-?" || o == "--help" || o == "-h") {
            *help = true;
            return 0;
        }
    }
    if (argc < 2) return syntax(msg(kBadSyntax));
    a->command = lower(argv[1]);
    if (a->command == "--where" || a->command == "--version") {
        // These two commands take no further words, so one more is an error and is not silently
        // ignored.
        if (argc > 2) return syntax(msg(kBadArgument, argv[2]));
        return -1;
    }
    if (a->command != "query" && a->command != "add" && a->command != "delete")
        return syntax(msg(kUnknownOperation, argv[1]));
    if (argc < 3) return syntax(msg(kKeyMissing));
    a->key = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string o = lower(argv[i]);
        // A bare word here is mostly a second part of a name typed without quotes: "/v My Name"
        // stops at "Name".
        if (o.size() < 2 || (o[0] != '/' && o[0] != '-')) return syntax(msg(kBadArgument, argv[i]));
        o = o.substr(1);
        // Fetches the option's argument and moves the loop index past it. It takes the next word
        // whatever it looks like, so data may begin with a slash or a dash.
        auto need = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        if (o == "?") {
            *help = true;
            return 0;
        } else if (o == "v") {
            // Refuses a second /v, a /v after /ve and a /v at the end of the line. The flag is
            // tested first, so a repeated /v does not overwrite the name already read.
            if (a->hasValue || !need(&a->value)) return syntax(msg(kNeedsOneArgument, "/v"));
            a->hasValue = true;
        } else if (o == "ve") {
            if (a->hasValue) return syntax(msg(kExcludeEachOther, "/v", "/ve"));
            a->hasValue = true;
            a->value.clear();
        } else if (o == "va" && a->command == "delete") {
            // The options below carry their command in the condition. One given with the wrong
            // command, such as /s with add, falls through to the unknown-option error.
            a->allValues = true;
        } else if (o == "s" && a->command == "query") {
            a->recurse = true;
        } else if (o == "t" && a->command == "add") {
            if (a->hasType || !need(&a->type)) return syntax(msg(kNeedsOneArgument, "/t"));
            a->hasType = true;
        } else if (o == "d" && a->command == "add") {
            if (a->hasData || !need(&a->data)) return syntax(msg(kNeedsOneArgument, "/d"));
            a->hasData = true;
        } else if (o == "f" && a->command != "query") {
            a->force = true;
        } else {
            return syntax(msg(kUnknownOption, argv[i]));
        }
    }
    // Checked after the loop, so the order of /va and /v does not matter. runDelete() relies on
    // the two not being set together.
    if (a->allValues && a->hasValue) return syntax(msg(kExcludeEachOther, "/va", a->value.empty() ? "/ve" : "/v"));
    if ((a->hasType || a->hasData) && !a->hasValue)
        return syntax(msg(kTypeNeedsValue));
    return -1;  // parsed, go on
}

// Anything but a clear yes means no, including an empty line and the end of input. A script
// without a terminal therefore can't change data by accident; it has to pass /f.
bool confirm(const std::string& question) {
    std::cout << question << msg(kYesNo) << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    answer = lower(answer);
    if (answer.empty()) return false;
    // The accepted words from the table are framed with bars, and the answer is searched for with
    // bars around it, so "ye" does not match "yes". The English words are added because they count
    // in every language.
    const std::string words = "|" + lower(msg(kYesWords)) + "|yes|y|";
    return words.find("|" + answer + "|") != std::string::npos;
}

// Turns the typed data into the bytes to store. On false, why holds the message, and type and
// bytes may be partly set, so the caller must drop them.
bool encodeData(const std::string& typeText, const std::string& datum, uint32_t* type,
                std::vector<uint8_t>* bytes, std::string* why) {
    std::string t = lower(typeText);
    if (t == "reg_sz" || t == "reg_expand_sz") {
        *type = t == "reg_sz" ? REG_SZ : REG_EXPAND_SZ;
        std::string text;
        if (!toLatin1(datum, &text)) {
            *why = msg(kNotLatin1);
            return false;
        }
        if (text.find('\0') != std::string::npos) {
            *why = msg(kHoldsNul);
            return false;
        }
        bytes->assign(text.begin(), text.end());
        // The terminator is part of the stored data: "ab" becomes 61 62 00, and an empty string
        // becomes a single zero byte. formatData() removes it again for display.
        bytes->push_back(0);
        return true;
    }
    if (t == "reg_dword") {
        *type = REG_DWORD;
        std::string d = lower(datum);
        // The prefix counts only with a digit after it. A bare "0x" is read as decimal and fails
        // on the "x". Lowering the text first lets "0XFF" through as well.
        bool hex = d.size() > 2 && d[0] == '0' && d[1] == 'x';
        const char* digits = d.c_str() + (hex ? 2 : 0);
        // Empty data ends here, so REG_DWORD needs /d while REG_SZ does not.
        if (!*digits) {
            *why = msg(kDwordNotNumber, datum);
            return false;
        }
        // strtoull() alone would accept blanks and a sign and turn "-1" into a huge number.
        // Checking each character first keeps those out.
        for (const char* p = digits; *p; ++p) {
            if (!(hex ? std::isxdigit(static_cast<unsigned char>(*p)) : std::isdigit(static_cast<unsigned char>(*p)))) {
                *why = msg(kDwordNotNumber, datum);
                return false;
            }
        }
        errno = 0;
        // The base is given outright, so "010" is ten and not octal eight.
        unsigned long long v = std::strtoull(digits, nullptr, hex ? 16 : 10);
        // ERANGE catches numbers beyond 64 bits, the comparison those beyond 32: 4294967295
        // passes, 4294967296 does not. errno is cleared beforehand because strtoull() leaves it
        // alone on success. The bytes are then stored lowest first, so 300 becomes 2C 01 00 00.
        if (errno == ERANGE || v > 0xFFFFFFFFull) {
            *why = msg(kDwordTooLarge, datum);
            return false;
        }
        *bytes = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
        return true;
    }
    if (t == "reg_binary") {
        *type = REG_BINARY;
        if (datum.size() % 2 != 0) {
            *why = msg(kBinaryOdd);
            return false;
        }
        // Empty data passes the length test and gives a value of zero bytes.
        bytes->clear();
        for (size_t i = 0; i < datum.size(); i += 2) {
            // Each pair is closed with a zero so strtoul() can't read on into the next digits:
            // "0aff" gives 0A and FF.
            char pair[3] = {datum[i], datum[i + 1], 0};
            if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
                *why = msg(kBinaryNotHex, datum);
                return false;
            }
            bytes->push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
        }
        return true;
    }
    *why = msg(kBadType, typeText);
    return false;
}

std::string rootName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

// Prints nothing when the value can't be read, so one bad value does not stop a listing.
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
    // With a value named, the key's line is printed whether or not the value is there; matches
    // counts the hits for the closing line of runQuery().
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
    // Without /s the subkeys are listed by name and not opened, and they are left out when one
    // value was asked for.
    if (!a.recurse) {
        if (!a.hasValue) {
            if (!subs.empty()) std::cout << "\n";
            for (const std::string& s : subs) std::cout << fromLatin1(fullName + "\\" + s) << "\n";
        }
        return ERROR_SUCCESS;
    }
    for (const std::string& s : subs) {
        HKEY sub = nullptr;
        // A subkey that can't be opened is passed over and the search goes on with its siblings.
        // Each handle stays open while its own subtree is printed, so the open handles grow with
        // depth and not with the number of keys.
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
    // Looks for the value before printing, so a miss leaves stdout empty and gives just the error.
    // With /s a miss in one key is normal, and the count decides at the end.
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
        std::cout << msg(kEndOfSearch, std::to_string(matches)) << "\n";
        // A recursive search without a hit is not reported as an error, but the exit code still
        // tells a script.
        if (matches == 0) return 1;
    }
    return 0;
}

int runAdd(HKEY root, const std::string& sub, const Args& a) {
    if (sub.empty()) return fail(msg(kRootChange));
    uint32_t type = REG_SZ;
    std::vector<uint8_t> bytes;
    std::string name;
    if (a.hasValue) {
        std::string why;
        // Data and name are checked before VelkRegCreateKey(), so bad input does not leave a new,
        // empty key behind.
        if (!encodeData(a.type, a.data, &type, &bytes, &why)) return fail(why);
        if (!toLatin1(a.value, &name)) return fail(msg(kNameNotLatin1));
        if (name.size() > 16383) return fail(msg(kNameTooLong));
    }
    HKEY key = nullptr;
    RegStatus s = VelkRegCreateKey(root, sub, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (s != ERROR_SUCCESS) return fail(errorText(s));
    // Without a value the job is done once the key exists, and s still holds the success of that
    // call.
    if (a.hasValue) {
        uint32_t oldType;
        // /f skips the lookup along with the question. Answering no leaves no new key, since a
        // value to overwrite means the key was there already.
        if (!a.force && VelkRegQueryValue(key, name, &oldType, nullptr, nullptr) == ERROR_SUCCESS &&
            !confirm(msg(kAskOverwrite, name.empty() ? std::string("(Default)") : a.value))) {
            VelkRegCloseKey(key);
            std::cout << msg(kCancelled) << "\n";
            return 1;
        }
        s = VelkRegSetValue(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    VelkRegCloseKey(key);
    if (s != ERROR_SUCCESS) return fail(errorText(s));
    std::cout << msg(kDone) << "\n";
    return 0;
}

int runDelete(HKEY root, const std::string& sub, const Args& a) {
    if (sub.empty()) return fail(msg(kRootDelete));
    HKEY key = nullptr;
    RegStatus s = VelkRegOpenKey(root, sub, KEY_READ | KEY_SET_VALUE, &key);
    if (s != ERROR_SUCCESS) return fail(errorText(s));
    std::string full = rootName(root) + "\\" + sub;
    std::string name;
    // A name that has no ISO-8859-1 form can't be in a hive, so it is reported as not found and
    // not as bad input.
    if (a.hasValue && !toLatin1(a.value, &name)) {
        VelkRegCloseKey(key);
        return fail(errorText(ERROR_FILE_NOT_FOUND));
    }
    // Checked before the question, so nobody is asked to confirm the deletion of a value that does
    // not exist.
    if (a.hasValue) {
        uint32_t t;
        if (VelkRegQueryValue(key, name, &t, nullptr, nullptr) != ERROR_SUCCESS) {
            VelkRegCloseKey(key);
            return fail(errorText(ERROR_FILE_NOT_FOUND));
        }
    }
    // The typed name is already in the terminal's encoding, while full comes from the converted
    // key and has to be turned back.
    std::string question = a.hasValue ? msg(kAskDeleteValue, name.empty() ? std::string("(Default)") : a.value)
                           : a.allValues ? msg(kAskDeleteValues, fromLatin1(full))
                                         : msg(kAskDeleteKey, fromLatin1(full));
    if (!a.force && !confirm(question)) {
        VelkRegCloseKey(key);
        std::cout << msg(kCancelled) << "\n";
        return 1;
    }
    if (a.hasValue) {
        s = VelkRegDeleteValue(key, name);
    } else if (a.allValues) {
        // The names are collected first and deleted afterwards, so the list does not change while
        // it is walked. The first failure stops the loop, and values deleted before it stay
        // deleted. A key without values succeeds, because s is still the result of opening it.
        std::vector<std::string> values;
        VelkRegListValues(key, &values);
        for (const std::string& v : values) {
            s = VelkRegDeleteValue(key, v);
            if (s != ERROR_SUCCESS) break;
        }
    }
    VelkRegCloseKey(key);
    // The whole key goes by its path from the root, after its own handle is closed. The condition
    // matters: without it, deleting one value would take the key and its subkeys along.
    if (!a.hasValue && !a.allValues) s = VelkRegDeleteTree(root, sub);
    if (s != ERROR_SUCCESS) return fail(errorText(s));
    std::cout << msg(kDone) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The user's locale is needed just to learn the terminal's encoding. LC_CTYPE then goes back
    // to "C", so the character tests on options and digits give the same result everywhere.
    if (::setlocale(LC_CTYPE, "")) {
        g_utf8Terminal = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    } else {
        // A locale that is not installed still tells the terminal's encoding by its name.
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* v = std::getenv(var);
            // LC_ALL comes before LC_CTYPE and LC_CTYPE before LANG. The first one set decides,
            // even if it names no UTF-8, and an empty one counts as unset.
            if (!v || !*v) continue;
            std::string l = lower(v);
            g_utf8Terminal = l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos;
            break;
        }
    }
    ::setlocale(LC_CTYPE, "C");
    // Must come before parseArgs(), which may already print messages.
    VelkSetLanguage(VelkLanguageFromLocale());
    Args a;
    bool help = false;
    int r = parseArgs(argc, argv, &a, &help);
    // Tested before r, since parseArgs() returns 0 for help and the usage text would otherwise be
    // lost.
    if (help) {
        std::cout << msg(kUsage);
        return 0;
    }
    if (r >= 0) return r;
    if (a.command == "--version") {
        std::cout << "velkreg " << kVelkVersion << "\n";
        return 0;
    }
    if (a.command == "--where") {
        // Where the registry layer reads them (VELKFORPC_ROOT and XDG_CONFIG_HOME count).
        std::cout << rootName(HKEY_LOCAL_MACHINE) << "    " << VelkRegHiveFile(HKEY_LOCAL_MACHINE) << "\n"
                  << rootName(HKEY_CURRENT_USER) << "    " << VelkRegHiveFile(HKEY_CURRENT_USER) << "\n";
        return 0;
    }
    HKEY root = nullptr;
    std::string sub;
    std::string key;
    // The key is converted before it is split into root and subkey, so the run functions get sub
    // in the hive's encoding. The error shows the key as it was typed.
    if (!toLatin1(a.key, &key) || !VelkRegParseKeyPath(key, &root, &sub))
        return fail(msg(kBadKey, a.key));
    if (a.command == "query") return runQuery(root, sub, a);
    if (a.command == "add") return runAdd(root, sub, a);
    return runDelete(root, sub, a);
}
