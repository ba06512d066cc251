#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace hv {

// text itself when it holds at most limit bytes; otherwise "...\n" and its last limit bytes.
inline std::string tailText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  return "...\n" + std::string(text.substr(text.size() - limit));
}

}  // namespace hv
