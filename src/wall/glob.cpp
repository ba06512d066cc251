#include "wall/glob.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"

namespace hv::wall {

namespace {

// One character of a name: its code point (U+FFFD for a byte that is not valid UTF-8)
// and its bytes, which literal characters of a pattern are compared with.
struct Char {
  char32_t cp;
  std::string_view bytes;
};

std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  size_t i = 0;
  bool valid = true;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp = decodeUtf8(s, i, valid);
    out.push_back({cp, s.substr(start, i - start)});
  }
  return out;
}

// A pattern element that matches exactly one character.
struct Single {
  enum Kind { literal, any, set } kind;
  std::string_view bytes;                            // literal
  bool negated = false;                              // set
  std::vector<std::pair<char32_t, char32_t>> ranges;  // set

  bool matches(const Char& c) const {
    switch (kind) {
      case literal:
        return c.bytes == bytes;
      case any:
        return true;
      case set: {
        bool in = false;
        for (auto [lo, hi] : ranges) in = in || (lo <= c.cp && c.cp <= hi);
        return in != negated;
      }
    }
    return false;
  }
};

using Segment = std::vector<Single>;

// The pattern split at its asterisks: parts[0] * parts[1] * ... ; nullopt when malformed.
std::optional<std::vector<Segment>> parse(std::string_view pattern) {
  std::vector<Char> p = decode(pattern);
  std::vector<Segment> parts(1);
  for (size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i].cp;
    if (c == '*') {
      if (!parts.back().empty() || parts.size() == 1) parts.emplace_back();
      continue;
    }
    if (c == '?') {
      parts.back().push_back({Single::any, {}, false, {}});
      continue;
    }
    if (c != '[') {
      parts.back().push_back({Single::literal, p[i].bytes, false, {}});
      continue;
    }
    Single s{Single::set, {}, false, {}};
    size_t j = i + 1;
    if (j < p.size() && p[j].cp == '^') {
      s.negated = true;
      ++j;
    }
    auto plain = [&](size_t k) { return k < p.size() && p[k].cp != ']' && p[k].cp != '-'; };
    while (true) {
      if (j >= p.size()) return std::nullopt;  // unclosed
      if (p[j].cp == ']') {
        if (s.ranges.empty()) return std::nullopt;  // "[]" or "[^]"
        break;
      }
      if (!plain(j)) return std::nullopt;
      char32_t lo = p[j].cp, hi = lo;
      ++j;
      if (j < p.size() && p[j].cp == '-') {
        if (!plain(j + 1)) return std::nullopt;  // "a-" without an end
        hi = p[j + 1].cp;
        j += 2;
      }
      s.ranges.emplace_back(lo, hi);
    }
    parts.back().push_back(std::move(s));
    i = j;
  }
  // A pattern ending in "*" leaves an empty last part, which matches at the very end.
  return parts;
}

bool matchesAt(const Segment& seg, const std::vector<Char>& name, size_t at) {
  if (at + seg.size() > name.size()) return false;
  for (size_t k = 0; k < seg.size(); ++k) {
    if (!seg[k].matches(name[at + k])) return false;
  }
  return true;
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view name) {
  auto parts = parse(pattern);
  if (!parts) return false;
  std::vector<Char> n = decode(name);
  const Segment& first = parts->front();
  if (parts->size() == 1) return first.size() == n.size() && matchesAt(first, n, 0);

  // Every part has a fixed length, so taking each middle part at its leftmost place is
  // never worse than any later place: the search is one pass without backtracking.
  const Segment& last = parts->back();
  if (first.size() + last.size() > n.size()) return false;
  size_t limit = n.size() - last.size();
  if (!matchesAt(first, n, 0) || !matchesAt(last, n, limit)) return false;
  size_t pos = first.size();
  for (size_t i = 1; i + 1 < parts->size(); ++i) {
    const Segment& seg = (*parts)[i];
    bool found = false;
    for (; pos + seg.size() <= limit; ++pos) {
      if (matchesAt(seg, n, pos)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    pos += seg.size();
  }
  return true;
}

}  // namespace hv::wall
