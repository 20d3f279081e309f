/*
 * Reads and writes the one element of a timer's aux text that belongs to us. Both public functions
 * find it by its opening and closing tag and treat the rest of aux as plain text that they do not
 * parse. Escape and Unescape are each other's reverse, so a uid survives the way to VDR and back,
 * and its characters cannot form a tag.
 */
#include "engine/vdr/VdrAux.h"

#include <cstdio>
#include <cstdlib>

namespace engine::vdr {

namespace {

const std::string kOpen = std::string("<") + kVdrAuxElement + ">";
const std::string kClose = std::string("</") + kVdrAuxElement + ">";
const std::string kUidOpen = "<uid>";
const std::string kUidClose = "</uid>";

// Example: "a<b" plus a newline becomes "a&lt;b&#x0A;". Bytes from 0x80 up pass unchanged, so
// UTF-8 text stays as it is; the unsigned char keeps them from counting as negative and thus below
// 0x20.
std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            // A line break would end the SVDRP command; no control byte goes to VDR as it is.
            if (c < 0x20 || c == 0x7F) {
                char ref[8];
                std::snprintf(ref, sizeof ref, "&#x%02X;", c);
                out += ref;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// False for a reference we never write or a stray '&'.
bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            *out += text[i];
            continue;
        }
        const size_t semi = text.find(';', i);
        if (semi == std::string::npos) return false;
        const std::string ref = text.substr(i + 1, semi - i - 1);
        if (ref == "amp") *out += '&';
        else if (ref == "lt") *out += '<';
        else if (ref == "gt") *out += '>';
        else if (ref.size() == 4 && ref[0] == '#' && ref[1] == 'x') {
            char* end = nullptr;
            const long v = std::strtol(ref.c_str() + 2, &end, 16);
            // "#x0G" stops at the G and is refused, as is "#x00", which would put a NUL into the
            // uid.
            if (*end != '\0' || v <= 0 || v > 0xFF) return false;
            *out += static_cast<char>(v);
        } else {
            return false;
        }
        i = semi;
    }
    return true;
}

}  // namespace

// The uid is searched for within our element alone, so a <uid> that a plugin keeps in its own
// element is not mistaken for ours.
std::string JobIdFromAux(const std::string& aux) {
    const size_t open = aux.find(kOpen);
    if (open == std::string::npos) return std::string();
    const size_t body = open + kOpen.size();
    const size_t close = aux.find(kClose, body);
    if (close == std::string::npos) return std::string();
    const std::string inner = aux.substr(body, close - body);
    const size_t uid = inner.find(kUidOpen);
    // npos is passed on from a missing opening tag, so the single test below covers both tags.
    const size_t uidEnd = uid == std::string::npos ? uid : inner.find(kUidClose, uid + kUidOpen.size());
    if (uidEnd == std::string::npos) return std::string();
    std::string out;
    const size_t from = uid + kUidOpen.size();
    if (!Unescape(inner.substr(from, uidEnd - from), &out)) return std::string();
    return out;
}

// With uid "7", "<x>1</x>" becomes "<x>1</x><velkforpc><uid>7</uid></velkforpc>". An empty uid
// makes ours empty, so the same two returns also cover removal, and aux without our element comes
// back unchanged.
std::string AuxWithJobId(const std::string& aux, const std::string& uid) {
    const std::string ours = uid.empty() ? std::string() : kOpen + kUidOpen + Escape(uid) + kUidClose + kClose;
    const size_t open = aux.find(kOpen);
    const size_t close = open == std::string::npos ? open : aux.find(kClose, open + kOpen.size());
    if (close != std::string::npos)
        return aux.substr(0, open) + ours + aux.substr(close + kClose.size());
    return aux + ours;
}

}  // namespace engine::vdr
