#include "wall/trim.h"

#include "common/text.h"

namespace hv::wall {

bool isWhiteSpace(char32_t cp) {
  switch (cp) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    bool valid = true;
    char32_t cp = decodeUtf8(s, next, valid);
    if (!valid || !isWhiteSpace(cp)) break;
    begin = next;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last character: at most four bytes.
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t next = start;
    bool valid = true;
    char32_t cp = decodeUtf8(s, next, valid);
    if (!valid || next != end || !isWhiteSpace(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace hv::wall
