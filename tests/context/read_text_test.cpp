/*
 * Checks readText, which returns a file's contents only when it is a regular file within the byte
 * limit whose bytes pass its text test, and nothing otherwise.
 */
#include "context/read_text.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace hv {
namespace {

TEST(ReadText, AcceptsOnlyUtf8TextWithinTheLimit) {
  test::TempDir dir;
  // The NUL sits at index 8000 in nulLate and at index 7999 in nulEarly, so the expectations pin
  // the NUL search to the first 8000 bytes.
  std::string nulLate = std::string(8000, 'a') + '\0' + "tail";
  std::string nulEarly = std::string(7999, 'a') + '\0';
  struct Case {
    std::string name;
    std::string content;
    int64_t limit;
    bool text;
  };
  // The exact and over cases show that the limit is inclusive: five bytes pass a limit of 5, and
  // six do not.
  const Case cases[] = {
      {"plain.txt", "hello\n", 100, true},
      {"empty.txt", "", 100, true},
      {"exact.txt", "12345", 5, true},
      {"over.txt", "123456", 5, false},
      {"utf8.txt", "caf\xC3\xA9 \xE2\x82\xAC", 100, true},
      {"latin1.txt", "caf\xE9", 100, false},
      {"nul-late.txt", nulLate, 100000, true},
      {"nul-early.txt", nulEarly, 100000, false},
      {"cut-utf8.txt", "ab\xE2\x82", 100, false},
  };
  for (const auto& c : cases) {
    dir.write(c.name, c.content);
    auto got = readText(dir / c.name, c.limit);
    EXPECT_EQ(got.has_value(), c.text) << c.name;
    if (got && c.text) {
      EXPECT_EQ(*got, c.content) << c.name;
    }
  }
}

TEST(ReadText, RefusesWhatIsNotARegularFile) {
  test::TempDir dir;
  dir.write("real.txt", "text");
  fs::create_directory(dir / "folder");
  EXPECT_TRUE(readText(dir / "real.txt", 100));
  EXPECT_FALSE(readText(dir / "folder", 100));
  EXPECT_FALSE(readText(dir / "missing.txt", 100));

  std::error_code ec;
  fs::create_symlink(dir / "real.txt", dir / "link.txt", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  // The link is refused even though it points at a regular file that reads fine on its own.
  EXPECT_FALSE(readText(dir / "link.txt", 100));
}

}  // namespace
}  // namespace hv
