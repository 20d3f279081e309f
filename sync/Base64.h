#pragma once
// Base64 (RFC 2045 alphabet, '=' padding, no line breaks).

// Writes 4 * ceil(length / 3) characters to `out` and no terminator (the caller passes a
// zeroed buffer one byte longer). Returns the number of characters written.
int b64enc(const unsigned char* data, unsigned length, char* out);
