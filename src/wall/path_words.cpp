/*
 * Lexical tests and cleaning for path words, splitting at either "/" or "\" and never touching the
 * file system. misleadingOnWindows judges one element; anyMisleadingElement applies it to each
 * element of a word in turn; cleanPathWord rebuilds a word in "/" form. The windows flag, not the
 * host, selects the Windows rules.
 */
#include "wall/path_words.h"

#include <vector>

namespace hv::wall {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool misleadingOnWindows(std::string_view element, bool windows) {
  if (!windows || element.empty()) return false;
  // An element made only of dots (".", "..", "...") returns false here, before the trailing-dot
  // test below could claim it.
  if (element.find_first_not_of('.') == std::string_view::npos) return false;
  if (element.back() == '.' || element.back() == ' ') return true;
  // Every tilde is tried, not just the first: in "a~b~1" the first "~" is followed by "b", the
  // second by "1", so the element is refused.
  for (size_t i = element.find('~'); i != std::string_view::npos; i = element.find('~', i + 1)) {
    if (i + 1 < element.size() && element[i + 1] >= '0' && element[i + 1] <= '9') return true;
  }
  return false;
}

bool anyMisleadingElement(std::string_view word, bool windows) {
  if (!windows) return false;
  size_t i = 0;
  while (i < word.size()) {
    size_t j = i;
    while (j < word.size() && !isSeparator(word[j])) ++j;
    // Empty elements from doubled or trailing separators are harmless here, since
    // misleadingOnWindows returns false on an empty element.
    if (misleadingOnWindows(word.substr(i, j - i), true)) return true;
    i = j + 1;
  }
  return false;
}

std::string cleanPathWord(std::string_view word) {
  std::vector<std::string_view> kept;
  size_t i = 0;
  while (i < word.size()) {
    size_t j = i;
    while (j < word.size() && !isSeparator(word[j])) ++j;
    std::string_view e = word.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    // A ".." with nothing to remove is kept, so "a/./b/../c" cleans to "a/c" while "../../a" stays
    // "../../a".
    if (e == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    kept.push_back(e);
  }
  // "\x\..\y" cleans to "/y", but "/.." stays "/..", because a leading ".." has nothing before it
  // to remove.
  std::string out = !word.empty() && isSeparator(word.front()) ? "/" : "";
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out += '/';
    out += kept[k];
  }
  return out;
}

}  // namespace hv::wall
