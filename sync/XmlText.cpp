// Names, escaping and decoding of store texts.
#include "sync/XmlText.h"

#include <cstdint>
#include <cstring>

#include "sync/TextBuffer.h"

namespace {

// Upper-half Latin-1 letters start at 0xC0; 0xD7 and 0xF7 are left out because they are the
// multiplication and division signs.
bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool isNameChar(unsigned char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':' || c == 0xB7;
}

// NUL counts as a bad control as well. The cast to unsigned char at the callers matters: bytes
// from 0x80 up must not turn negative and fall below 0x20.
bool isBadControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

}  // namespace

bool GuidexXmlIsName(std::string_view name) {
    if (name.empty()) return false;
    auto first = static_cast<unsigned char>(name[0]);
    // The first byte has its own test because digits, '-', '.', ':' and 0xB7 pass isNameChar but
    // may not start a name.
    if (!isLetter(first) && first != '_') return false;
    for (char c : name)
        if (!isNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

bool GuidexXmlIsStoreText(std::string_view text) {
    for (char c : text)
        if (isBadControl(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string GuidexXmlStoreText(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (isBadControl(static_cast<unsigned char>(c))) c = ' ';
    return out;
}

bool GuidexXmlStoresAs(std::string_view text, std::string_view stored) {
    // Storing swaps byte for byte, so texts of different length can't match.
    if (text.size() != stored.size()) return false;
    if (text == stored) return true;
    for (size_t i = 0; i < text.size(); ++i) {
        char a = text[i];
        char b = stored[i];
        if (isBadControl(static_cast<unsigned char>(a))) a = ' ';
        if (isBadControl(static_cast<unsigned char>(b))) b = ' ';
        if (a != b) return false;
    }
    return true;
}

namespace {

// Marks the bytes that can't be copied as they are. Tab, LF and CR are in it too, since they are
// written as references. GuidexXmlPlainBytes tests the same set with word arithmetic, so a change
// here must be made there and in entityOf, whose default turns a marked byte without a case into a
// blank.
struct EscapeTable {
    bool special[256] = {};
    EscapeTable() {
        for (int c = 0; c < 0x20; ++c) special[c] = true;
        for (unsigned char c : {'&', '<', '>', '"', '\''}) special[c] = true;
    }
};
const EscapeTable kEscape;

// What a save writes for a special byte: its entity, or a blank for a control without one.
std::string_view entityOf(unsigned char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '\t': return "&#x09;";
    case '\n': return "&#x0A;";
    case '\r': return "&#x0D;";
    default: return " ";
    }
}

}  // namespace

void GuidexXmlAppendEscaped(std::string& out, std::string_view text) {
    // Start of the run not yet copied; runs are appended whole when a special byte or the end is
    // reached.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!kEscape.special[c]) continue;
        out.append(text.data() + plain, i - plain);
        out.append(entityOf(c));
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

// Eight bytes are tried at a time: store texts are mostly plain.
size_t GuidexXmlPlainBytes(const char* p, const char* end) {
    const char* const from = p;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    // The XOR makes a byte equal to c zero, and the subtraction then sets that byte's high bit. A
    // borrow can mark a byte falsely, but only above a true match.
    auto equal = [](uint64_t v, unsigned char c) {
        const uint64_t x = v ^ (kOnes * c);
        return (x - kOnes) & ~x & kHighs;
    };
    while (end - p >= 8) {
        uint64_t v;
        // Copied rather than read through a cast pointer, since p may have any alignment.
        std::memcpy(&v, p, 8);
        // Bytes below 0x20 and the five markup bytes; the lowest byte found is exact.
        const uint64_t found = ((v - kOnes * 0x20) & ~v & kHighs) | equal(v, '&') | equal(v, '<') | equal(v, '>') |
                               equal(v, '"') | equal(v, '\'');
        // In little-endian order the lowest marked byte is the first in memory. Its mark is the
        // byte's top bit, so a hit in the third byte gives bit 23, and 23 >> 3 = 2 plain bytes
        // before it.
        if (found) return static_cast<size_t>(p - from) + (__builtin_ctzll(found) >> 3);
        p += 8;
    }
#endif
    while (p < end && !kEscape.special[static_cast<unsigned char>(*p)]) ++p;
    return static_cast<size_t>(p - from);
}

void GuidexXmlAppendEscaped(GuidexTextBuffer& out, std::string_view text) {
    // Written in place: no entity is longer than six bytes.
    char* const start = out.room(text.size() * 6);
    char* w = start;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const size_t plain = GuidexXmlPlainBytes(p, end);
        std::memcpy(w, p, plain);
        w += plain;
        p += plain;
        if (p == end) break;
        const std::string_view entity = entityOf(static_cast<unsigned char>(*p++));
        std::memcpy(w, entity.data(), entity.size());
        w += entity.size();
    }
    // Only the bytes written are committed, not the worst case asked for: "a&b" asks for 18 and
    // writes 7.
    out.commit(static_cast<size_t>(w - start));
}

// Compares piece by piece without building the escaped value. On a mismatch `text` is left
// untouched; an empty value matches at once and consumes nothing.
bool GuidexXmlMatchEscaped(std::string_view& text, std::string_view value) {
    const char* p = value.data();
    const char* const end = p + value.size();
    std::string_view rest = text;
    while (p < end) {
        const size_t plain = GuidexXmlPlainBytes(p, end);
        // The size test must come first, as it keeps memcmp within `rest`.
        if (rest.size() < plain || std::memcmp(rest.data(), p, plain) != 0) return false;
        rest.remove_prefix(plain);
        p += plain;
        if (p == end) break;
        const std::string_view entity = entityOf(static_cast<unsigned char>(*p++));
        if (rest.substr(0, entity.size()) != entity) return false;
        rest.remove_prefix(entity.size());
    }
    text = rest;
    return true;
}

namespace {
// A control other than tab, LF and CR is what a save writes as a blank.
char storedByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 && c != '\t' && c != '\n' && c != '\r' ? ' ' : c;
}
}  // namespace

std::string GuidexXmlDecode(std::string_view raw) {
    std::string out;
    // Enough for the whole result: a reference shrinks to one byte and other bytes stay one.
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '&') {
            out += storedByte(c);
            continue;
        }
        size_t semi = raw.find(';', i + 1);
        // With no semicolon within 12 bytes this is a bare '&': it is kept and the text after it
        // is read normally.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += c;
            continue;
        }
        std::string_view name = raw.substr(i + 1, semi - i - 1);
        int value = -1;
        if (name == "amp") value = '&';
        else if (name == "lt") value = '<';
        else if (name == "gt") value = '>';
        else if (name == "quot") value = '"';
        else if (name == "apos") value = '\'';
        else if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x';
            std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t n = 0;
            bool ok = !digits.empty();
            for (char d : digits) {
                int v = -1;
                if (d >= '0' && d <= '9') v = d - '0';
                else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                if (v < 0) {
                    ok = false;
                    break;
                }
                n = n * (hex ? 16 : 10) + static_cast<uint32_t>(v);
                // Holding n at 0x110000 stops long digit runs from wrapping round to a small,
                // valid-looking value; the next step, at most 0x110000 * 16 + 15, still fits 32
                // bits.
                if (n > 0x10FFFF) n = 0x110000;
            }
            // "&#xE9;" gives byte 0xE9 and "&#x20AC;" gives '?'. Without digits, or with a wrong
            // one, value stays -1.
            if (ok) value = n <= 0xFF ? static_cast<int>(n) : '?';
        }
        // Only the '&' is copied, so a reference further on is still read: "&foo&amp;" becomes
        // "&foo&".
        if (value < 0) {
            out += c;
            continue;
        }
        out += storedByte(static_cast<char>(value));
        // Continues after the semicolon, so decoded output is not decoded again: "&amp;lt;" gives
        // "&lt;".
        i = semi;
    }
    return out;
}
