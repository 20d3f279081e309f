/*
 * Turns the text of a settings file into a map of keys with their values and back, and finds,
 * creates, lists and deletes keys in that map. Parsing goes one logical line at a time and passes
 * texts, numbers and hex lists to small helpers; the writer uses formats those helpers accept, so
 * types and bytes survive a round trip. The map is ordered by case-folded path, while each key
 * keeps its path as first spelled. An unreadable line is reported and kept as a comment, so it
 * costs neither the rest of the file nor its own text.
 */
#include "platform/RegistryHive.h"

#include <cstdio>
#include <cstdlib>

namespace velkreg {

namespace {

// Folds one byte as Latin-1, without asking the locale: 'A' to 'Z' and 0xC0 to 0xDE move up by 32,
// so 0xC4 becomes 0xE4. 0xD7 is the multiplication sign and has no case; folding it would make it
// equal to the division sign 0xF7.
unsigned char foldByte(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    return c;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void skipBlanks(const std::string& s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// Reads an escaped text from s[i] up to the unescaped terminator `end`; i ends after it.
// Raw UTF-8 pairs for U+0080..U+00FF (what an editor writes) become their Latin-1 byte.
bool readEscaped(const std::string& s, size_t& i, char end, std::string* out, std::string* why) {
    // On failure out may hold a partial text and i has already moved, so callers must give up on
    // the line.
    out->clear();
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == static_cast<unsigned char>(end)) {
            ++i;
            return true;
        }
        if (c == '\\') {
            // A '\' as the very last byte escapes nothing. Leaving the loop here reports it as a
            // missing terminator.
            if (i + 1 >= s.size()) break;
            char e = s[i + 1];
            i += 2;
            switch (e) {
                case '\\': out->push_back('\\'); break;
                case '"': out->push_back('"'); break;
                case ']': out->push_back(']'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                case 't': out->push_back('\t'); break;
                case '0': out->push_back('\0'); break;
                case 'x': {
                    // Exactly two digits are taken, so "\x41b" is the byte 0x41 followed by the
                    // letter b.
                    int h = i < s.size() ? hexDigit(s[i]) : -1;
                    int l = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
                    if (h < 0 || l < 0) {
                        *why = "bad \\x escape";
                        return false;
                    }
                    out->push_back(static_cast<char>(h * 16 + l));
                    i += 2;
                    break;
                }
                default:
                    *why = std::string("unknown escape \\") + e;
                    return false;
            }
            continue;
        }
        if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size() &&
            (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            // The low two bits of the lead byte become the top two bits of the result: C3 A4 gives
            // (3 << 6) | 0x24 = 0xE4. The writer puts such bytes out as \x escapes, so two real
            // Latin-1 bytes that look like a pair are not merged on the next read.
            out->push_back(static_cast<char>(((c & 0x03) << 6) | (s[i + 1] & 0x3F)));
            i += 2;
            continue;
        }
        out->push_back(static_cast<char>(c));
        ++i;
    }
    *why = std::string("missing closing ") + end;
    return false;
}

// Inverse of readEscaped. Everything outside printable ASCII becomes an escape, so the result is
// one line of plain ASCII whatever bytes the text holds. ']' needs an escape only in a key header,
// where it ends the name.
std::string escape(const std::string& s, bool inKey) {
    std::string out;
    out.reserve(s.size() + 2);
    // The loop variable must be unsigned: as a negative char, 0xE4 would count as below 0x20 and
    // print as more than two hex digits.
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (inKey && c == ']') {
                    out += "\\]";
                } else if (c < 0x20 || c >= 0x7F) {
                    char b[5];
                    std::snprintf(b, sizeof b, "\\x%02x", c);
                    out += b;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out;
}

// Reads "0a, ff" style lists from i to the end of s. An empty list is valid and gives zero bytes,
// but a trailing comma is an error because a byte must follow it.
bool parseHexBytes(const std::string& s, size_t i, std::vector<uint8_t>* out, std::string* why) {
    out->clear();
    skipBlanks(s, i);
    if (i >= s.size()) return true;
    for (;;) {
        skipBlanks(s, i);
        int h = i < s.size() ? hexDigit(s[i]) : -1;
        int l = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
        if (h < 0 || l < 0) {
            *why = "bad hex byte";
            return false;
        }
        out->push_back(static_cast<uint8_t>(h * 16 + l));
        i += 2;
        skipBlanks(s, i);
        if (i >= s.size()) return true;
        if (s[i] != ',') {
            *why = "expected ',' between hex bytes";
            return false;
        }
        ++i;
    }
}

// Chooses the format by its prefix, which is case-sensitive. i may be at most s.size(), since
// compare throws beyond that; passing the position just after '=' satisfies this even when nothing
// follows.
bool parseValueData(const std::string& s, size_t i, Value* v, std::string* why) {
    skipBlanks(s, i);
    // Takes its position by value, so checking for trailing text leaves i where it was.
    auto rest = [&](size_t from) {
        skipBlanks(s, from);
        return from >= s.size();
    };
    if (i < s.size() && s[i] == '"') {
        ++i;
        std::string text;
        if (!readEscaped(s, i, '"', &text, why)) return false;
        if (!rest(i)) {
            *why = "text after the closing quote";
            return false;
        }
        v->type = 1;
        v->data.assign(text.begin(), text.end());
        // The file holds no terminator for a text, but the stored data includes one: "" becomes a
        // single zero byte.
        v->data.push_back(0);
        return true;
    }
    if (s.compare(i, 7, "str(2):") == 0) {
        i += 7;
        if (i >= s.size() || s[i] != '"') {
            *why = "str(2): needs a quoted text";
            return false;
        }
        ++i;
        std::string text;
        if (!readEscaped(s, i, '"', &text, why)) return false;
        if (!rest(i)) {
            *why = "text after the closing quote";
            return false;
        }
        v->type = 2;
        v->data.assign(text.begin(), text.end());
        v->data.push_back(0);
        return true;
    }
    if (s.compare(i, 6, "dword:") == 0) {
        i += 6;
        size_t start = i;
        uint32_t n = 0;
        while (i < s.size() && hexDigit(s[i]) >= 0 && i - start < 8) n = n * 16 + hexDigit(s[i++]);
        // The digit loop stops after eight, so a ninth digit is still there and fails the check
        // for trailing text instead of overflowing n.
        if (i == start || !rest(i)) {
            *why = "dword: needs 1 to 8 hex digits";
            return false;
        }
        v->type = 4;
        // Stored low byte first whatever the host's byte order: dword:12c becomes 2c 01 00 00.
        v->data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                   static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
        return true;
    }
    if (s.compare(i, 4, "hex:") == 0) {
        v->type = 3;
        return parseHexBytes(s, i + 4, &v->data, why);
    }
    if (s.compare(i, 4, "hex(") == 0) {
        size_t j = i + 4;
        uint32_t t = 0;
        size_t start = j;
        while (j < s.size() && hexDigit(s[j]) >= 0 && j - start < 8) t = t * 16 + hexDigit(s[j++]);
        if (j == start || s.compare(j, 2, "):") != 0) {
            *why = "bad hex(type): prefix";
            return false;
        }
        // The type number is kept as read, with no check of the data size against it, so
        // "hex(4):01" gives a one-byte value of type 4. The writer uses the same form for it.
        v->type = t;
        return parseHexBytes(s, j + 2, &v->data, why);
    }
    *why = "unknown value format";
    return false;
}

std::string hexList(const std::vector<uint8_t>& data) {
    std::string out;
    out.reserve(data.size() * 3);
    char b[4];
    for (size_t k = 0; k < data.size(); ++k) {
        std::snprintf(b, sizeof b, k ? ",%02x" : "%02x", data[k]);
        out += b;
    }
    return out;
}

std::string lastName(const std::string& path) {
    std::string::size_type p = path.find_last_of('\\');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// True for a value line ("name"= or @=) whose data is a hex list.
bool startsHexValue(const std::string& s) {
    // The name has to be read with its escapes, because a quoted name may itself contain '=' or
    // "hex:".
    size_t i = 0;
    skipBlanks(s, i);
    if (i >= s.size()) return false;
    if (s[i] == '@') {
        ++i;
    } else if (s[i] == '"') {
        ++i;
        std::string name, why;
        if (!readEscaped(s, i, '"', &name, &why)) return false;
    } else {
        return false;
    }
    skipBlanks(s, i);
    if (i >= s.size() || s[i] != '=') return false;
    ++i;
    skipBlanks(s, i);
    return s.compare(i, 4, "hex:") == 0 || s.compare(i, 4, "hex(") == 0;
}

// True when the physical line at pos holds only hex bytes, commas, blanks and a final '\'.
bool carriesHexBytes(const std::string& text, size_t pos) {
    // At least one digit is required, so a blank line or a lone '\' does not count as a
    // continuation.
    bool digit = false;
    for (size_t i = pos; i < text.size() && text[i] != '\n'; ++i) {
        char c = text[i];
        if (hexDigit(c) >= 0)
            digit = true;
        else if (c != ',' && c != ' ' && c != '\t' && c != '\r' && c != '\\')
            return false;
    }
    return digit;
}

}  // namespace

// Each byte maps to one byte, so the length and the positions of '\' stay the same as in the
// original.
std::string foldCase(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(foldByte(static_cast<unsigned char>(c)));
    return out;
}

// Strips separators at both ends only: "\a\b\" becomes "a\b", and a path of nothing but separators
// becomes empty. Doubled separators inside remain for validKeyPath to reject.
std::string trimKeyPath(const std::string& path) {
    size_t b = 0, e = path.size();
    while (b < e && path[b] == '\\') ++b;
    while (e > b && path[e - 1] == '\\') --e;
    return path.substr(b, e - b);
}

// The empty path passes, as it stands for the root itself; code that needs a named key must test
// for it separately. Each name must be 1 to 255 bytes long, so a leading, trailing or doubled '\'
// fails.
bool validKeyPath(const std::string& path) {
    if (path.empty()) return true;
    size_t start = 0;
    for (;;) {
        size_t p = path.find('\\', start);
        size_t len = (p == std::string::npos ? path.size() : p) - start;
        if (len == 0 || len > 255) return false;
        if (p == std::string::npos) return true;
        start = p + 1;
    }
}

// Compares the whole folded path and trims nothing, so "a\" does not find "a". Null means the key
// is absent.
Key* Hive::find(const std::string& path) {
    auto it = keys.find(foldCase(path));
    return it == keys.end() ? nullptr : &it->second;
}

const Key* Hive::find(const std::string& path) const {
    auto it = keys.find(foldCase(path));
    return it == keys.end() ? nullptr : &it->second;
}

// Walks the path from the top, for "a\b\c" through "a", "a\b" and "a\b\c", adding what is missing.
// This way no key lacks an entry for its parent, which children depends on. The path must be
// trimmed, valid and not empty. A key that already exists keeps its spelling and time.
Key& Hive::make(const std::string& path, int64_t now, bool* created) {
    if (created) *created = false;
    size_t pos = 0;
    Key* k = nullptr;
    for (;;) {
        size_t p = path.find('\\', pos);
        std::string prefix = path.substr(0, p);
        auto it = keys.find(foldCase(prefix));
        if (it == keys.end()) {
            Key nk;
            nk.path = prefix;
            nk.modified = now;
            it = keys.emplace(foldCase(prefix), std::move(nk)).first;
            // Only the last name counts as the key asked for; parents added on the way do not set
            // the flag.
            if (created && p == std::string::npos) *created = true;
        }
        k = &it->second;
        if (p == std::string::npos) break;
        pos = p + 1;
    }
    return *k;
}

std::vector<std::string> Hive::children(const std::string& path) const {
    std::vector<std::string> out;
    // The trailing '\' keeps "ab" from matching "abc". For the root the prefix is empty, so the
    // scan covers the whole map and keeps the paths without a separator.
    std::string prefix = path.empty() ? std::string() : foldCase(path) + "\\";
    for (auto it = keys.lower_bound(prefix); it != keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        // Deeper descendants share the prefix too; a further '\' after it gives them away. Names
        // come out in their original spelling but in folded order.
        if (it->first.size() > prefix.size() &&
            it->first.find('\\', prefix.size()) == std::string::npos)
            out.push_back(lastName(it->second.path));
    }
    return out;
}

bool Hive::erase(const std::string& path) {
    std::string f = foldCase(path);
    auto it = keys.find(f);
    if (it == keys.end()) return false;
    keys.erase(it);
    // The sub-keys need a search of their own, as they need not follow the key directly: a space
    // sorts before '\', so "a b" lies between "a" and "a\x". Entries that start with "a\" do stand
    // together, so the loop can stop at the first one that does not.
    std::string prefix = f + "\\";
    for (auto c = keys.lower_bound(prefix);
         c != keys.end() && c->first.compare(0, prefix.size(), prefix) == 0;)
        c = keys.erase(c);
    return true;
}

// Linear search, ignoring case; the empty name finds the default value. The result points into
// key.values, so it must not outlive that element.
Value* findValue(Key& key, const std::string& name) {
    std::string f = foldCase(name);
    for (Value& v : key.values)
        if (foldCase(v.name) == f) return &v;
    return nullptr;
}

const Value* findValue(const Key& key, const std::string& name) {
    return findValue(const_cast<Key&>(key), name);
}

Hive parse(const std::string& text, const ProblemSink& problems) {
    Hive hive;
    // Key that values and comments go to. Null before the first header and after a bad one, in
    // which case comments go to the head of the file.
    Key* current = nullptr;
    bool inBadSection = false;
    auto report = [&](int line, const std::string& what) {
        if (problems) problems(line, what);
    };
    auto keep = [&](const std::string& raw) {
        if (current)
            current->comments.push_back(raw);
        else
            hive.headComments.push_back(raw);
    };

    size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        // One logical line: physical lines joined where a hex list ends in '\'.
        int firstLine = lineNo + 1;
        std::string line;
        for (;;) {
            size_t nl = text.find('\n', pos);
            std::string phys = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            ++lineNo;
            // Every CR before the line end belongs to it ("\r\r\n" from a twice-converted file):
            // one kept in a comment would be taken as the line end on the next read.
            while (!phys.empty() && phys.back() == '\r') phys.pop_back();
            // Blanks after the '\' are ignored, so an invisible trailing space does not break a
            // continued list.
            size_t e = phys.find_last_not_of(" \t");
            // Only a hex list continues, and only onto a line that carries more of it: a comment
            // or a key header below a broken list stays a line of its own.
            bool cont = e != std::string::npos && phys[e] == '\\' && pos < text.size() &&
                        (line.empty() ? startsHexValue(phys) : true) &&
                        carriesHexBytes(text, pos);
            if (cont) {
                // Cuts the '\' and what follows it, then the next physical line is appended, so
                // "hex:01,\" and "  02" are parsed as "hex:01,  02".
                line += phys.substr(0, e);
                continue;
            }
            line += phys;
            break;
        }
        size_t i = 0;
        skipBlanks(line, i);
        // Blank lines are dropped; the writer puts in its own.
        if (i >= line.size()) continue;
        char c = line[i];
        if (c == ';' || c == '#') {
            keep(line.substr(i));
            continue;
        }
        if (c == '[') {
            ++i;
            std::string path, why;
            bool ok = readEscaped(line, i, ']', &path, &why);
            // The time after the ']' is optional and a header without one gets 0. Separators
            // inside the brackets are written doubled, as in "[a\\b] 20", because a single '\'
            // starts an escape.
            int64_t modified = 0;
            if (ok) {
                skipBlanks(line, i);
                if (i < line.size()) {
                    char* endp = nullptr;
                    modified = std::strtoll(line.c_str() + i, &endp, 10);
                    size_t j = static_cast<size_t>(endp - line.c_str());
                    skipBlanks(line, j);
                    // An unmoved endp means no number was found; anything but blanks after the
                    // number is an error as well.
                    if (endp == line.c_str() + i || j < line.size()) {
                        ok = false;
                        why = "text after the key name";
                    }
                }
            }
            path = trimKeyPath(path);
            if (ok && (path.empty() || !validKeyPath(path))) {
                ok = false;
                why = "bad key name";
            }
            if (!ok) {
                report(firstLine, why + "; key and its values skipped");
                // Without this reset, the values below the bad header would land in the key before
                // it.
                current = nullptr;
                inBadSection = true;
                // The leading ';' makes this an ordinary comment on the next read, so the text is
                // saved again but not reported again.
                keep("; bad line " + std::to_string(firstLine) + ": " + line);
                continue;
            }
            inBadSection = false;
            current = &hive.make(path, modified);
            // make sets the time only on keys it adds. If "[a\\b] 20" comes before "[a] 10", "a"
            // was first added with 20 and gets its own 10 here. A repeated header adds to the same
            // key, and its last time wins.
            current->modified = modified;
            continue;
        }
        if (c == '"' || c == '@') {
            // The header has already been reported, so its values are kept without a report for
            // each.
            if (inBadSection) {
                keep("; skipped: " + line);
                continue;
            }
            std::string why;
            Value v;
            bool ok = true;
            if (c == '@') {
                ++i;
            } else {
                ++i;
                ok = readEscaped(line, i, '"', &v.name, &why);
            }
            if (ok) {
                skipBlanks(line, i);
                if (i >= line.size() || line[i] != '=') {
                    ok = false;
                    why = "expected '=' after the value name";
                } else {
                    ok = parseValueData(line, i + 1, &v, &why);
                }
            }
            if (ok && !current) {
                ok = false;
                why = "value outside a key";
            }
            if (!ok) {
                report(firstLine, why + "; line skipped");
                keep("; bad line " + std::to_string(firstLine) + ": " + line);
                continue;
            }
            // For a name that appears twice, ignoring case, the later line wins but takes the
            // place of the earlier one.
            if (Value* old = findValue(*current, v.name))
                *old = std::move(v);
            else
                current->values.push_back(std::move(v));
            continue;
        }
        report(firstLine, "not a key, value or comment; line skipped");
        keep("; bad line " + std::to_string(firstLine) + ": " + line);
    }
    return hive;
}

// Writes keys in map order, so a parent comes before its sub-keys. Within a key, comments follow
// the values, so their position among the values is not preserved, but they return to the same key
// when parsed.
std::string serialise(const Hive& hive) {
    std::string out;
    for (const std::string& c : hive.headComments) out += c + "\n";
    if (!hive.headComments.empty()) out += "\n";
    for (const auto& entry : hive.keys) {
        const Key& k = entry.second;
        out += "[" + escape(k.path, true) + "] " + std::to_string(k.modified) + "\n";
        for (const Value& v : k.values) {
            out += v.name.empty() ? std::string("@") : "\"" + escape(v.name, false) + "\"";
            out += "=";
            const auto& d = v.data;
            // The quoted form fits only a text with exactly one zero byte, at its end, since the
            // reader adds just that one. 61 00 is written as "a", while 61 00 00 becomes
            // hex(1):61,00,00, and a type 1 value with no data becomes hex(1): with an empty list.
            bool plainText = v.type == 1 && !d.empty() && d.back() == 0;
            for (size_t n = 0; plainText && n + 1 < d.size(); ++n)
                if (d[n] == 0) plainText = false;
            if (plainText) {
                out += "\"" + escape(std::string(d.begin(), d.end() - 1), false) + "\"";
            } else if (v.type == 4 && d.size() == 4) {
                char b[16];
                // Mirrors the byte order of the parser: 2c 01 00 00 becomes dword:0000012c. The
                // top byte is widened first because shifting it as an int could reach the sign
                // bit.
                uint32_t n = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
                std::snprintf(b, sizeof b, "dword:%08x", n);
                out += b;
            } else if (v.type == 3) {
                out += "hex:" + hexList(d);
            } else {
                // Takes whatever has no shorter form here: type 2, even if it was read as str(2):,
                // a type 4 value that is not 4 bytes long, and other type numbers. Eight type
                // digits with "hex(", "):" and the terminator need 15 bytes.
                char b[16];
                std::snprintf(b, sizeof b, "hex(%x):", v.type);
                out += b + hexList(d);
            }
            out += "\n";
        }
        for (const std::string& c : k.comments) out += c + "\n";
        out += "\n";
    }
    return out;
}

}  // namespace velkreg
