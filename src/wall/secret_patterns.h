#pragma once
// The ten secret patterns of redaction, compiled once, in the order they are applied.
#include <re2/re2.h>

#include <array>

namespace hv::wall {

struct SecretPattern {
  const RE2* re;
  // Three groups (before the value, the value, after it); only the value is hidden.
  bool valueGroups;
};

const std::array<SecretPattern, 10>& secretPatterns();

}  // namespace hv::wall
