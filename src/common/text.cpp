/*
 * Decodes, encodes, checks and repairs UTF-8, and lowercases code points through a sorted range
 * table. decodeUtf8 underlies the other functions: it consumes one whole valid sequence or exactly
 * one byte of an invalid one. That lets toValidUtf8 replace bad bytes one by one, while
 * lowerUnicode copies them unchanged.
 */
#include "common/text.h"

#include <algorithm>
#include <array>

namespace hv {

namespace {

struct LowerRange {
  char32_t first, last;
  int delta, stride;
};

// Each range covers first..last, and every stride-th code point counted from first maps to itself
// plus delta.
constexpr LowerRange kLower[] = {
#include "common/unicode_lower_table.inc"
};

}  // namespace

char32_t decodeUtf8(std::string_view s, size_t& i, bool& valid) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  valid = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0, min = 0;
  // The lead byte sets the length and the first bits. min is the smallest code point that needs
  // this length, which catches overlong forms.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  }
  // A stray continuation byte, a lead byte of 0xF8 or above, or a sequence cut short by the end
  // consumes one byte and yields U+FFFD.
  if (len == 0 || i + len > s.size()) {
    valid = false;
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      valid = false;
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past 0x10FFFF and surrogates: C0 80 decodes to 0, which is
  // below 0x80, so it is invalid.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    valid = false;
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  bool valid = true;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    decodeUtf8(s, i, valid);
    if (!valid) return false;
  }
  return true;
}

std::string toValidUtf8(std::string_view s) {
  // Valid text is copied without being rebuilt.
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  size_t i = 0;
  bool valid = true;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp = decodeUtf8(s, i, valid);
    if (valid) {
      out.append(s.substr(start, i - start));
    } else {
      appendUtf8(out, cp);
    }
  }
  return out;
}

char32_t lowerRune(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // Finds the last range whose first is not above cp.
  auto it = std::upper_bound(std::begin(kLower), std::end(kLower), cp,
                             [](char32_t c, const LowerRange& r) { return c < r.first; });
  if (it == std::begin(kLower)) return cp;
  const LowerRange& r = *(it - 1);
  // For a range starting at 0x100 with stride 2 and delta 1, 0x102 becomes 0x103, while 0x101
  // falls between steps and stays.
  if (cp > r.last || (cp - r.first) % r.stride != 0) return cp;
  return static_cast<char32_t>(static_cast<int>(cp) + r.delta);
}

std::string lowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  bool valid = true;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp = decodeUtf8(s, i, valid);
    if (valid) {
      appendUtf8(out, lowerRune(cp));
    } else {
      // Invalid bytes are copied raw, not replaced as toValidUtf8 does.
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace hv
