/*
 * Tests the activity log. An in-memory ring holds the latest 200 lines, each prefixed with the
 * time of day. An optional file halvergan.log receives lines with a date and time, appended after
 * earlier content. Opening the file empties it only when it exceeds 5 MiB. The ring keeps working
 * when the file cannot be opened.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "log/activity_log.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

class ActivityLog : public ::testing::Test {
 protected:
  // The ring is shared by every test, so it is emptied before and after each one, and the file is
  // closed too.
  void SetUp() override { ring().clear(); }
  void TearDown() override {
    closeLogFile();
    ring().clear();
  }
  test::TempDir tmp;
};

TEST_F(ActivityLog, RingKeepsTheLast200Lines) {
  EXPECT_TRUE(ring().list().empty());
  for (int i = 1; i <= 201; ++i) logf("message " + std::to_string(i));
  auto lines = ring().list();
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_TRUE(lines.front().ends_with("  message 2"));
  EXPECT_TRUE(lines.back().ends_with("  message 201"));
  EXPECT_TRUE(RE2::FullMatch(lines.front(), R"(\d\d:\d\d:\d\d  message 2)")) << lines.front();
}

TEST_F(ActivityLog, FileLinesAreDatedAndAppended) {
  tmp.write("logs/halvergan.log", "earlier line\n");
  openLogFile(tmp / "logs");
  logf("connected as pc");
  logf("two\nlines");
  closeLogFile();
  std::string text = tmp.read("logs/halvergan.log");
  EXPECT_TRUE(RE2::FullMatch(text,
                             R"(earlier line\n\d{4}/\d\d/\d\d \d\d:\d\d:\d\d connected as pc\n)"
                             R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d two\nlines\n)"))
      << text;
  auto lines = ring().list();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with("  two\nlines"));
}

// A file of exactly 5,242,880 bytes is kept whole; one byte more and opening empties it.
TEST_F(ActivityLog, TruncatesOnlyPastFiveMiB) {
  const size_t limit = 5242880;
  for (size_t size : {limit, limit + 1}) {
    tmp.write("d/halvergan.log", std::string(size, 'x'));
    openLogFile(tmp / "d");
    closeLogFile();
    EXPECT_EQ(fs::file_size(tmp / "d/halvergan.log"), size == limit ? limit : 0u) << size;
  }
}

TEST_F(ActivityLog, UnopenableFileLeavesTheRing) {
  tmp.write("blocker", "a file where the directory should be");
  openLogFile(tmp / "blocker" / "Halvergan");
  logf("still works");
  auto lines = ring().list();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("still works"));
}

}  // namespace
}  // namespace hv
