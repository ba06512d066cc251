#pragma once
#include <string_view>

namespace hv::wall {

// True for the Unicode white-space characters (Go's and Python's set: ASCII space, tab,
// line feed, vertical tab, form feed, carriage return, U+0085, U+00A0 and the Z
// category's spaces and separators).
bool isWhiteSpace(char32_t cp);

// s without white space at either end. Bytes that are not valid UTF-8 are not white space.
std::string_view trimSpace(std::string_view s);

}  // namespace hv::wall
