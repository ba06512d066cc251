/*
 * Decides, from the text alone, whether a path lies under a folder and what its path relative to
 * that folder is. parse splits a path into its volume, whether it is rooted, and cleaned elements.
 * relativeUnder parses both paths, lower-cased when case is ignored, and compares their volumes,
 * rootedness and leading elements. It then rebuilds the remainder from the path as written.
 */
#include "wall/containment.h"

#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/system.h"

namespace hv::wall {

namespace {

struct Parsed {
  std::string volume;  // "c:" or "\\server\share"; empty on POSIX
  bool rooted = false;
  std::vector<std::string_view> elements;  // cleaned: no ".", ".." only leading and only when not rooted
};

// Example in Windows form: "C:\a\.\b\..\c" gives volume "C:", rooted, and elements {a, c}. The
// volume keeps its case as written.
Parsed parse(std::string_view p, bool windowsForm) {
  auto isSep = [&](char c) { return c == '/' || (windowsForm && c == '\\'); };
  Parsed out;
  size_t i = 0;
  if (windowsForm) {
    unsigned char c0 = p.empty() ? 0 : static_cast<unsigned char>(p[0]);
    bool letter = (c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z');
    if (p.size() >= 2 && letter && p[1] == ':') {
      out.volume = std::string(p.substr(0, 2));
      i = 2;
    } else if (p.size() >= 2 && isSep(p[0]) && isSep(p[1])) {
      // \\server\share: both names belong to the volume.
      size_t j = 2;
      // Part one is the server and part two the share, each after skipping separators. For
      // example, "\\srv/share\x" gives volume "\\srv\share", and "\x" is parsed next.
      for (int part = 0; part < 2; ++part) {
        while (j < p.size() && isSep(p[j])) ++j;
        while (j < p.size() && !isSep(p[j])) ++j;
      }
      out.volume = "\\\\";
      for (char c : p.substr(2, j - 2)) out.volume += isSep(c) ? '\\' : c;
      out.rooted = true;
      i = j;
    }
  }
  if (i < p.size() && isSep(p[i])) out.rooted = true;
  while (i < p.size()) {
    while (i < p.size() && isSep(p[i])) ++i;
    size_t start = i;
    while (i < p.size() && !isSep(p[i])) ++i;
    std::string_view e = p.substr(start, i - start);
    if (e.empty() || e == ".") continue;
    // ".." cancels the element before it unless that is itself "..". At the top of a rooted path
    // it is dropped. A relative path keeps leading climbs, so "../a/.." gives {".."}.
    if (e == "..") {
      if (!out.elements.empty() && out.elements.back() != "..") {
        out.elements.pop_back();
        continue;
      }
      if (out.rooted) continue;  // nothing above the top
    }
    out.elements.push_back(e);
  }
  return out;
}

}  // namespace

PathRules hostPathRules() {
  // Windows form is chosen when the preferred separator is a backslash. Case handling comes from
  // the platform.
  return {platform::pathsIgnoreCase(), std::filesystem::path::preferred_separator == '\\'};
}

bool insideUnder(std::string_view root, std::string_view path, PathRules rules) {
  return relativeUnder(root, path, rules).has_value();
}

std::optional<std::string> relativeUnder(std::string_view root, std::string_view path, PathRules rules) {
  std::string r, p;
  std::string_view compareRoot = root, comparePath = path;
  if (rules.ignoreCase) {
    r = lowerUnicode(root);
    p = lowerUnicode(path);
    compareRoot = r;
    comparePath = p;
  }
  Parsed a = parse(compareRoot, rules.windowsForm), b = parse(comparePath, rules.windowsForm);
  // A rooted path is never under a relative root, and no path is under a root on another volume.
  if (a.volume != b.volume || a.rooted != b.rooted) return std::nullopt;
  if (b.elements.size() < a.elements.size()) return std::nullopt;
  // Comparing whole elements means "/ab" is not under "/a".
  for (size_t k = 0; k < a.elements.size(); ++k) {
    if (a.elements[k] != b.elements[k]) return std::nullopt;
  }
  // What remains is the relative path from root; leading ".." would climb out of it.
  if (b.elements.size() > a.elements.size() && b.elements[a.elements.size()] == "..") return std::nullopt;
  // Lower-casing can change a text's length, so the elements as written are parsed again.
  Parsed written = parse(path, rules.windowsForm);
  std::string out;
  // The rest is joined with "/" whatever separators the input used. For root "/a" and path
  // "/a/b/../c" the result is "c", and it is "" when the path is the root itself.
  for (size_t k = a.elements.size(); k < written.elements.size(); ++k) {
    if (!out.empty()) out += '/';
    out += written.elements[k];
  }
  return out;
}

std::string volumeOf(std::string_view path, PathRules rules) {
  // POSIX paths have no volume, so the result is "" there.
  if (!rules.windowsForm) return "";
  Parsed p = parse(path, true);
  return p.volume;
}

}  // namespace hv::wall
