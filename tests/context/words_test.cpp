/*
 * Checks words: lower-cased tokens split at spaces and dots, with hyphens and underscores kept
 * inside a token. Words under three letters and stop words are dropped, and duplicates are kept.
 */
#include "context/words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace hv {
namespace {

using ::testing::ElementsAreArray;

TEST(Words, SplitsLowerCasesAndDropsShortAndStopWords) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  // The bytes after caf are not kept as part of the word.
  const Case cases[] = {
      {"Fix the login page", {"login"}},
      {"ui db api", {"api"}},
      {"user-profile", {"user-profile"}},
      {"user.profile", {"user", "profile"}},
      {"caf\xC3\xA9", {"caf"}},
      {"login login", {"login", "login"}},
      {"Add a SHOULD-be check_box into THIS form", {"should-be", "check_box", "form"}},
      {"\xE2\x84\xAA" "elvin", {"kelvin"}},  // the Kelvin sign lower-cases to k
      {"", {}},
      {"  ...  ", {}},
  };
  for (const auto& c : cases) EXPECT_THAT(words(c.text), ElementsAreArray(c.want)) << c.text;
}

}  // namespace
}  // namespace hv
