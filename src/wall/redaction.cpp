#include "wall/redaction.h"

#include <re2/re2.h>

#include <unordered_set>

#include "wall/secret_patterns.h"
#include "wall/secret_variables.h"

namespace hv {

namespace {

bool holdsMarker(std::string_view s) { return s.find(kMarkerPrefix) != std::string_view::npos; }

// The end of a whole marker, "[hidden-" digits "]", that begins at at; 0 when none does.
size_t wholeMarkerEnd(std::string_view s, size_t at) {
  size_t end = at + kMarkerPrefix.size();
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  return end > at + kMarkerPrefix.size() && end < s.size() && s[end] == ']' ? end + 1 : 0;
}

// A whole marker somewhere in s: the bare prefix is text like any other and protects
// nothing.
bool holdsWholeMarker(std::string_view s) {
  for (size_t at = s.find(kMarkerPrefix); at != std::string_view::npos; at = s.find(kMarkerPrefix, at + 1)) {
    if (wholeMarkerEnd(s, at) != 0) return true;
  }
  return false;
}

// Hands out markers. Numbers continue from the size of the map; a number already taken is
// skipped, so an existing pair is never overwritten, and so is one whose marker the
// original text holds, which unredacting would otherwise replace as well. The original is
// read once, so text with many secrets stays linear.
class MarkerNumbers {
 public:
  MarkerNumbers(const MarkerMap& markers, std::string_view original) : markers_(markers), counter_(markers.size()) {
    for (size_t at = original.find(kMarkerPrefix); at != std::string_view::npos;
         at = original.find(kMarkerPrefix, at + 1)) {
      if (size_t end = wholeMarkerEnd(original, at)) inOriginal_.emplace(original.substr(at, end - at));
    }
  }

  std::string next() {
    std::string marker;
    do {
      ++counter_;
      marker = std::string(kMarkerPrefix) + std::to_string(counter_) + "]";
    } while (markers_.contains(marker) || inOriginal_.contains(marker));
    return marker;
  }

 private:
  const MarkerMap& markers_;
  size_t counter_;
  std::unordered_set<std::string> inOriginal_;
};

// One pattern over the whole text, left to right, building the result in one pass.
// Returns false (and leaves out untouched) when nothing was replaced.
bool redactWith(const wall::SecretPattern& p, std::string_view text, std::string& out, MarkerMap& markers,
                MarkerNumbers& numbers) {
  re2::StringPiece g[4];
  const int ngroups = p.valueGroups ? 4 : 1;
  size_t pos = 0, copied = 0;
  bool changed = false;
  while (pos <= text.size() && p.re->Match(text, pos, text.size(), RE2::UNANCHORED, g, ngroups)) {
    const size_t start = static_cast<size_t>(g[0].data() - text.data());
    const size_t end = start + g[0].size();
    if (end == start) {  // none of the patterns matches empty text; never loop on one that would
      pos = end + 1;
      continue;
    }
    pos = end;
    std::string_view match(g[0].data(), g[0].size());
    // A marker is never hidden a second time.
    if (holdsWholeMarker(match) && (!p.valueGroups || holdsWholeMarker(std::string_view(g[2].data(), g[2].size())))) {
      continue;
    }

    if (!changed) {
      out.clear();
      out.reserve(text.size());
      changed = true;
    }
    out.append(text.substr(copied, start - copied));
    std::string marker = numbers.next();
    if (p.valueGroups) {
      out.append(g[1].data(), g[1].size());
      out.append(marker);
      out.append(g[3].data(), g[3].size());
      markers.emplace(std::move(marker), std::string(g[2].data(), g[2].size()));
    } else {
      out.append(marker);
      markers.emplace(std::move(marker), std::string(match));
    }
    copied = end;
  }
  if (changed) out.append(text.substr(copied));
  return changed;
}

const RE2& secretLineRE() {
  static const RE2* re = [] {
    // Bytes, like the secret patterns: a line in another encoding is still read.
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    return new RE2(R"re((?m)^([ \t]*(?:export[ \t]+)?["']?([A-Za-z_][A-Za-z0-9_.-]*)["']?[ \t]*([:=])[ \t]*)([^\n]*))re",
                   o);
  }();
  return *re;
}

const RE2& openKeyRE() {
  static const RE2* re = new RE2(R"re(-----BEGIN [A-Z ]*PRIVATE KEY-----)re");
  return *re;
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The values of NAME=value and NAME: value lines with a secret variable name.
std::string redactSecretLines(std::string_view text, MarkerMap& markers, MarkerNumbers& numbers) {
  std::string out;
  out.reserve(text.size());
  re2::StringPiece g[5];
  size_t pos = 0, copied = 0;
  while (pos < text.size() && secretLineRE().Match(text, pos, text.size(), RE2::UNANCHORED, g, 5)) {
    const size_t lineEnd = static_cast<size_t>(g[0].data() - text.data()) + g[0].size();
    pos = lineEnd + 1;
    std::string_view name(g[2].data(), g[2].size());
    std::string_view value(g[4].data(), g[4].size());
    const bool doubleColon = g[3] == ":" && value.starts_with(":");  // Class::member is no assignment
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
      value.remove_suffix(1);
    }
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (doubleColon || value.empty() || holdsMarker(value) || !secretVariableName(upperAscii(name))) continue;
    const size_t start = static_cast<size_t>(value.data() - text.data());
    out.append(text.substr(copied, start - copied));
    std::string marker = numbers.next();
    out.append(marker);
    markers.emplace(std::move(marker), std::string(value));
    copied = start + value.size();
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string RedactOutput(std::string_view text, MarkerMap& markers) {
  std::string current = Redact(text, markers);
  MarkerNumbers numbers(markers, text);
  current = redactSecretLines(current, markers, numbers);
  // Output is cut at a size limit; a key that lost its END line is hidden to the end.
  re2::StringPiece open;
  if (openKeyRE().Match(current, 0, current.size(), RE2::UNANCHORED, &open, 1)) {
    const size_t start = static_cast<size_t>(open.data() - current.data());
    std::string marker = numbers.next();
    markers.emplace(marker, current.substr(start));
    current = current.substr(0, start) + marker;
  }
  return current;
}

std::string Redact(std::string_view text, MarkerMap& markers) {
  std::string current(text), next;
  MarkerNumbers numbers(markers, text);
  for (const wall::SecretPattern& p : wall::secretPatterns()) {
    if (redactWith(p, current, next, markers, numbers)) current.swap(next);
  }
  return current;
}

std::string Unredact(std::string_view text, const MarkerMap& markers) {
  std::string current(text);
  if (markers.empty()) return current;
  for (int round = 0; round < 5 && holdsMarker(current); ++round) {
    // Markers are "[hidden-" digits "]": each occurrence is found by its prefix and looked
    // up whole, so one pass replaces every marker of the map wherever it stands.
    std::string next;
    next.reserve(current.size());
    size_t copied = 0, at = 0;
    bool changed = false;
    while ((at = current.find(kMarkerPrefix, at)) != std::string::npos) {
      // Only the digits are looked at, so text full of prefixes without an end stays linear.
      size_t close = at + kMarkerPrefix.size();
      while (close < current.size() && current[close] >= '0' && current[close] <= '9') ++close;
      if (close >= current.size() || current[close] != ']') {
        ++at;
        continue;
      }
      std::string_view marker = std::string_view(current).substr(at, close + 1 - at);
      auto it = markers.find(marker);
      if (it == markers.end()) {
        ++at;
        continue;
      }
      next.append(current, copied, at - copied);
      next.append(it->second);
      copied = at = close + 1;
      changed = true;
    }
    if (!changed) break;
    next.append(current, copied);
    current.swap(next);
  }
  return current;
}

}  // namespace hv
