/*
 * Splits a task text into search words by lower-casing it and taking byte runs of ASCII letters,
 * digits, "_" and "-".
 */
#include "context/words.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace hv {

namespace {

constexpr std::array<std::string_view, 14> kStopWords = {"the",  "and",  "for",  "add",  "fix",  "make", "with",
                                                         "page", "this", "that", "from", "into", "when", "should"};

bool isWordByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

}  // namespace

std::vector<std::string> words(std::string_view text) {
  std::string lower = lowerUnicode(text);
  std::vector<std::string> out;
  size_t i = 0;
  while (i < lower.size()) {
    // Bytes of non-ASCII letters are not word bytes, so they split words. "Fix the login-form
    // page" gives only "login-form", since the other runs are stop words.
    if (!isWordByte(lower[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < lower.size() && isWordByte(lower[i])) ++i;
    std::string_view w(lower.data() + start, i - start);
    if (w.size() >= 3 && std::find(kStopWords.begin(), kStopWords.end(), w) == kStopWords.end()) out.emplace_back(w);
  }
  return out;
}

}  // namespace hv
