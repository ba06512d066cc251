#include "jobs/line_diff.h"

#include <unordered_map>

namespace hv {

namespace {

template <class Fn>
void forEachLine(std::string_view text, Fn&& fn) {
  for (;;) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      fn(text);
      return;
    }
    fn(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
}

}  // namespace

LineCounts lineDiff(std::string_view oldText, std::string_view newText) {
  std::unordered_map<std::string_view, int64_t> left;
  left.reserve(oldText.size() / 32 + 16);
  forEachLine(oldText, [&](std::string_view line) { ++left[line]; });

  LineCounts c;
  forEachLine(newText, [&](std::string_view line) {
    auto it = left.find(line);
    if (it != left.end() && it->second > 0) {
      --it->second;
    } else {
      ++c.added;
    }
  });
  if (!oldText.empty()) {
    for (const auto& [line, n] : left) c.removed += n;
  }
  return c;
}

}  // namespace hv
