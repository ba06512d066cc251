#pragma once
#include <string>
#include <string_view>

namespace hv {

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i, or returns
// -1 and advances i by one byte when the sequence is not valid UTF-8.
char32_t decodeUtf8(std::string_view s, size_t& i, bool& valid);
void appendUtf8(std::string& out, char32_t cp);

bool isValidUtf8(std::string_view s);
// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string toValidUtf8(std::string_view s);

// Full-text lower-casing with Unicode's simple case mapping (so the Kelvin sign becomes k).
// Bytes that are not valid UTF-8 are kept as they are.
std::string lowerUnicode(std::string_view s);
char32_t lowerRune(char32_t cp);

// ASCII-only lower-casing, for names and words that are compared as bytes.
std::string lowerAscii(std::string_view s);

}  // namespace hv
