#pragma once
// The lexical containment test under either system's path rules, so that both can be
// exercised wherever the program runs.
#include <string_view>

namespace hv::wall {

struct PathRules {
  bool ignoreCase;   // names compare without regard to letter case
  bool windowsForm;  // "\" separates too; drive letters and \\server\share volumes
};

// The rules of the system the program runs on.
PathRules hostPathRules();

bool insideUnder(std::string_view root, std::string_view path, PathRules rules);

}  // namespace hv::wall
