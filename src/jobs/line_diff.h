#pragma once
#include <cstdint>
#include <string_view>

namespace hv {

struct LineCounts {
  int64_t added = 0;
  int64_t removed = 0;
};

// Lines (split at "\n"; "\r" stays part of its line) of new that have no equal line left
// in old, and lines of old left unmatched (0 when old is empty). Order does not matter:
// a moved line counts nothing.
LineCounts lineDiff(std::string_view oldText, std::string_view newText);

}  // namespace hv
