/*
 * Encodes bytes as Base64 text, three bytes to four characters, filling up the last group with
 * '='.
 */
#include "sync/Base64.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

int b64enc(const unsigned char* data, unsigned length, char* out) {
    if (!out || (!data && length)) return 0;
    int written = 0;
    unsigned i = 0;
    for (; i + 2 < length; i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" gives "TWFu".
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out[written++] = kAlphabet[(v >> 18) & 63];
        out[written++] = kAlphabet[(v >> 12) & 63];
        out[written++] = kAlphabet[(v >> 6) & 63];
        out[written++] = kAlphabet[v & 63];
    }
    unsigned rest = length - i;
    if (rest) {
        // Bits of the missing bytes count as zero: "M" gives "TQ==" and "Ma" gives "TWE=".
        unsigned v = data[i] << 16;
        if (rest == 2) v |= data[i + 1] << 8;
        out[written++] = kAlphabet[(v >> 18) & 63];
        out[written++] = kAlphabet[(v >> 12) & 63];
        out[written++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[written++] = '=';
    }
    return written;
}
