/*
 * Trims white space from both ends of UTF-8 text. It decodes characters forward from the start and
 * backward from the end, and stops at the first character that is invalid or not a space.
 */
#include "context/trim_space.h"

#include "common/text.h"

namespace hv {

namespace {

bool isSpace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length of the white-space character that ends at `end`, or 0.
size_t spaceBefore(std::string_view s, size_t end) {
  // Every space that isSpace accepts encodes in at most three bytes. For "a" followed by U+00A0
  // (bytes C2 A0) with end 3, length 2 decodes from index 1 exactly to 3, so 2 is returned.
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    size_t i = end - len;
    bool valid = true;
    char32_t c = decodeUtf8(s, i, valid);
    if (valid && i == end) return isSpace(c) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t i = start;
    bool valid = true;
    char32_t c = decodeUtf8(s, i, valid);
    if (!valid || !isSpace(c)) break;
    start = i;
  }
  size_t end = s.size();
  while (end > start) {
    size_t n = spaceBefore(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(start, end - start);
}

}  // namespace hv
