/*
 * Converts text between Latin-1 and UTF-8 and shortens UTF-8 without splitting a character. The
 * conversions report no errors: malformed input and characters outside Latin-1 each become a '?'.
 */
#include "engine/TextCodec.h"

#include <cstdint>

namespace engine {

namespace {

// One '?' for a malformed character: its first byte and the continuation bytes after it.
void SkipBroken(const std::string& s, size_t* i, std::string* out) {
    *out += '?';
    // The first byte is skipped unconditionally, so the caller's loop advances even on a stray
    // continuation byte.
    ++*i;
    while (*i < s.size() && (static_cast<unsigned char>(s[*i]) & 0xC0) == 0x80) ++*i;
}

}  // namespace

std::string Latin1ToUtf8(const std::string& latin1) {
    std::string out;
    out.reserve(latin1.size() + latin1.size() / 4);
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // 0xE9 becomes 0xC3 0xA9: the top two bits go into the lead byte, the low six into the
            // second.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToLatin1(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Zero marks a byte that cannot start a character; the next check also catches a sequence
        // cut off by the end of the text.
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > n) {
            SkipBroken(utf8, &i, &out);
            continue;
        }
        uint32_t cp = c & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms are malformed too.
        static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length: 0xC0 0x80 decodes to 0, below the two-byte minimum 0x80,
        // so it is rejected.
        if (!ok || cp < minimum[len]) {
            SkipBroken(utf8, &i, &out);
            continue;
        }
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += len;
    }
    return out;
}

std::string Utf8Truncate(const std::string& utf8, size_t maxBytes) {
    if (utf8.size() <= maxBytes) return utf8;
    // This indexes the first byte to be dropped. For 0x61 0xC3 0xA9 and a limit of 2, that is
    // 0xA9, so the cut moves to 1 and only 0x61 remains.
    size_t cut = maxBytes;
    // Step back over continuation bytes to the start of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    return utf8.substr(0, cut);
}

}  // namespace engine
