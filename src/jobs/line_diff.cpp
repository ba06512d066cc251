#include "jobs/line_diff.h"

#include "common/line_multiset.h"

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
  LineMultiset old;
  forEachLine(oldText, [&](std::string_view line) { old.add(line); });

  LineCounts c;
  forEachLine(newText, [&](std::string_view line) {
    if (!old.take(line)) ++c.added;
  });
  if (!oldText.empty()) c.removed = old.size();
  return c;
}

}  // namespace hv
