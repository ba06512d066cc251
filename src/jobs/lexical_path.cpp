/*
 * Normalizes a path string without touching the disk. Slashes are mapped to the separator and a
 * Windows-form volume is split off. The rest is rebuilt from its non-empty elements, with "."
 * dropped and ".." folded. Two spellings of one folder can then be compared as text.
 */
#include "jobs/lexical_path.h"

#include <vector>

namespace hv {

namespace {

// The volume at the front of a path in Windows form: "C:" or "\\host\share".
size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    return 2;
  }
  // A share prefix needs a non-empty host and share: "\\host\share\x" yields the length up to the
  // backslash after share, and "\\host" or "\\host\" yields 0.
  if (p.size() >= 3 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\') {
    size_t host = p.find('\\', 2);
    if (host == std::string_view::npos || host + 1 >= p.size() || p[host + 1] == '\\') return 0;
    size_t share = p.find('\\', host + 1);
    return share == std::string_view::npos ? p.size() : share;
  }
  return 0;
}

}  // namespace

std::string cleanLexical(std::string_view path, char separator) {
  std::string p(path);
  if (separator != '/') {
    for (char& c : p) {
      if (c == '/') c = separator;
    }
  }
  size_t vol = separator == '\\' ? volumeLength(p) : 0;
  std::string volume = p.substr(0, vol);
  std::string_view rest = std::string_view(p).substr(vol);
  const bool rooted = !rest.empty() && rest.front() == separator;

  std::vector<std::string_view> parts;
  size_t start = 0;
  // The <= bound also visits the empty element after a trailing separator, so "a/" ends the same
  // as "a".
  while (start <= rest.size()) {
    size_t end = rest.find(separator, start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // A ".." removes the element before it. With nothing to remove, it stays in a relative path
      // ("../a" stays) and is dropped at a root ("/.." becomes "/").
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }

  std::string out = volume;
  if (rooted) out += separator;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  if (out.empty()) return ".";
  if (out == volume && !volume.empty() && volume.size() == 2) out += '.';  // "C:" alone is "C:."
  return out;
}

}  // namespace hv
