#include "common/line_multiset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv {
namespace {

TEST(LineMultiset, CountsRepeatsAndKeepsThemApartThroughGrowth) {
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i));
  LineMultiset set;
  EXPECT_FALSE(set.contains(""));
  EXPECT_FALSE(set.take("x"));
  for (const auto& l : lines) set.add(l);
  set.add(lines[7]);
  set.add("");
  EXPECT_EQ(set.size(), 5002);
  EXPECT_TRUE(set.contains("line 4999"));
  EXPECT_TRUE(set.contains(""));
  EXPECT_FALSE(set.contains("line 5000"));
  EXPECT_FALSE(set.contains("line 49"  "99 "));

  EXPECT_TRUE(set.take(lines[7]));
  EXPECT_TRUE(set.take(lines[7]));
  EXPECT_FALSE(set.take(lines[7]));
  EXPECT_FALSE(set.contains(lines[7]));
  EXPECT_EQ(set.size(), 5000);
}

}  // namespace
}  // namespace hv
