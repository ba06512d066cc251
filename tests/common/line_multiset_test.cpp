#include "common/line_multiset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv {
namespace {

std::string_view same(std::string_view l) { return l; }

// Whether the set holds line (one line, no line feed), taking one away when asked.
bool held(LineMultiset& set, std::string_view line, bool take = false) {
  bool found = false;
  set.lookUpEach(line, same, take, [&](std::string_view, bool h) {
    found = h;
    return true;
  });
  return found;
}
bool take(LineMultiset& set, std::string_view line) { return held(set, line, true); }

TEST(LineMultiset, CountsRepeatsAndTellsLinesApart) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  text += "line 7\n";  // a repeat; the text ends with an empty line
  LineMultiset set(text);
  EXPECT_EQ(set.size(), 5002);
  EXPECT_TRUE(held(set, "line 4999"));
  EXPECT_TRUE(held(set, ""));
  EXPECT_TRUE(held(set, std::string_view()));  // an empty view is the empty line
  EXPECT_FALSE(held(set, "line 5000"));
  EXPECT_FALSE(held(set, "line 4999 "));

  EXPECT_TRUE(take(set, "line 7"));
  EXPECT_TRUE(take(set, "line 7"));
  EXPECT_FALSE(take(set, "line 7"));
  EXPECT_FALSE(held(set, "line 7"));
  EXPECT_TRUE(take(set, std::string_view()));
  EXPECT_FALSE(take(set, ""));
  EXPECT_EQ(set.size(), 4999);

  LineMultiset one("");  // the empty text has one, empty line
  EXPECT_EQ(one.size(), 1);
  EXPECT_FALSE(held(one, "x"));
  EXPECT_FALSE(take(one, "x"));
}

TEST(LineMultiset, ShapesLinesAndSplitsAtLineFeedsOnly) {
  LineMultiset set("  a \r\n\tb\nc\r", [](std::string_view l) {
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    while (!l.empty() && l.back() == ' ') l.remove_suffix(1);
    return l;
  });
  EXPECT_EQ(set.size(), 3);
  EXPECT_TRUE(held(set, "a \r"));  // a carriage return stays part of its line
  EXPECT_TRUE(held(set, "b"));
  EXPECT_TRUE(held(set, "c\r"));
  EXPECT_FALSE(held(set, "a"));
}

TEST(LineMultiset, BatchLookUpsAnswerAsSingleOnesAndStopWhenAsked) {
  std::string oldText;
  for (int i = 0; i < 300; ++i) oldText += "v" + std::to_string(i % 100) + "\n";  // each line three times
  std::string newText;
  for (int i = 0; i < 500; ++i) newText += "v" + std::to_string(i % 125) + "\n";  // four times, some new

  LineMultiset batch(oldText), single(oldText);
  std::vector<std::string> seen;
  batch.lookUpEach(newText, same, true, [&](std::string_view line, bool held) {
    seen.emplace_back(line);
    EXPECT_EQ(held, take(single, line)) << line;
    return true;
  });
  ASSERT_EQ(seen.size(), 501u);  // in order, the last, empty line included
  EXPECT_EQ(seen[0], "v0");
  EXPECT_EQ(seen[499], "v124");
  EXPECT_EQ(seen[500], "");
  EXPECT_EQ(batch.size(), single.size());

  LineMultiset looked(oldText);
  size_t calls = 0;
  looked.lookUpEach(newText, same, false, [&](std::string_view, bool held) {
    ++calls;
    return held;  // stops at the first line not held
  });
  EXPECT_EQ(calls, 101u);          // v0 .. v99 held, v100 is not
  EXPECT_EQ(looked.size(), 301);  // nothing taken (the last, empty line counts too)
}

}  // namespace
}  // namespace hv
