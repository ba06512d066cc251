/*
 * Builds a double-quoted, escaped copy of a string for log lines, reading it one UTF-8 code point
 * at a time.
 */
#include "jobs/quoted_text.h"

#include <cstdio>

#include "common/text.h"

namespace hv {

namespace {

void hexEscape(std::string& out, const char* form, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, form, value);
  out += buf;
}

}  // namespace

std::string quotedText(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    bool valid = true;
    char32_t cp = decodeUtf8(s, i, valid);
    // An invalid sequence is written as a hex escape of the byte at start; the loop resumes
    // wherever decodeUtf8 left i.
    if (!valid) {
      hexEscape(out, "\\x%02x", static_cast<unsigned char>(s[start]));
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (cp < 0x20 || cp == 0x7f) {
      hexEscape(out, "\\x%02x", static_cast<unsigned>(cp));
    } else if ((cp >= 0x80 && cp < 0xa0) || cp == 0x2028 || cp == 0x2029 || cp == 0xfeff) {
      hexEscape(out, "\\u%04x", static_cast<unsigned>(cp));
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

}  // namespace hv
