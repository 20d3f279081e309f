#pragma once
// The system's 8-bit text is ISO-8859-1; engines speak UTF-8. Conversions at that boundary.
#include <cstddef>
#include <string>

namespace engine {

// Every byte is one character, so the result is always valid UTF-8.
std::string Latin1ToUtf8(const std::string& latin1);
// Characters beyond U+00FF and malformed sequences become '?'.
std::string Utf8ToLatin1(const std::string& utf8);
// The longest prefix of at most maxBytes bytes that ends on a character boundary.
std::string Utf8Truncate(const std::string& utf8, size_t maxBytes);

}  // namespace engine
