#pragma once
// The lexical containment test under either system's path rules, so that both can be
// exercised wherever the program runs.
#include <optional>
#include <string>
#include <string_view>

namespace hv::wall {

struct PathRules {
  bool ignoreCase;   // names compare without regard to letter case
  bool windowsForm;  // "\" separates too; drive letters and \\server\share volumes
};

// The rules of the system the program runs on.
PathRules hostPathRules();

bool insideUnder(std::string_view root, std::string_view path, PathRules rules);

// The path from root to path (both absolute), cleaned, its elements joined with "/", ""
// for root itself; nothing when path is not inside root. Elements keep their letter case
// as path writes them.
std::optional<std::string> relativeUnder(std::string_view root, std::string_view path, PathRules rules);

// The volume that an absolute path lies on: "C:" or "\\server\share" under Windows
// rules (as written), "" otherwise.
std::string volumeOf(std::string_view path, PathRules rules);

}  // namespace hv::wall
