/*
 * Counts lines added and removed between two texts by matching each line of the new text against
 * the old text's remaining lines.
 */
#include "jobs/line_diff.h"

#include "common/line_multiset.h"

namespace hv {

LineCounts lineDiff(std::string_view oldText, std::string_view newText) {
  LineMultiset old(oldText);
  LineCounts c;
  old.lookUpEach(newText, [](std::string_view l) { return l; }, true, [&](std::string_view, bool held) {
    if (!held) ++c.added;
    return true;
  });
  if (!oldText.empty()) c.removed = old.size();
  return c;
}

}  // namespace hv
