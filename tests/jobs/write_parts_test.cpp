// The pieces the task jobs write files with: lineDiff, atomicWrite, the checkpoint's copy
// and its layout, and the quoting of refused commands in the log.
#include <gtest/gtest.h>

#include "jobs/atomic_write.h"
#include "jobs/copy_file.h"
#include "jobs/line_diff.h"
#include "jobs/quoted_text.h"
#include "jobs/tail_text.h"
#include "jobs/task_state.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

// Lines are compared as multisets: order does not matter and each copy counts. Text is split at
// "\n", so a trailing newline leaves an empty last line. "x\nx\nx\n" against "x\n" is [x,x,x,""]
// against [x,""], so two are removed and none added.
TEST(LineDiff, CountsLinesAsMultisets) {
  struct Case {
    std::string oldText, newText;
    int64_t added, removed;
  };
  const Case cases[] = {
      {"a\nb\n", "a\nc\n", 1, 1},     {"", "a\nb\n", 2, 0},
      {"a\nb", "b\na", 0, 0},         {"a\nb\n", "", 0, 2},  // the empty new text still has one empty line, matched
      {"x\nx\nx\n", "x\n", 0, 2},     {"x\n", "x\nx\nx\n", 2, 0},
      {"a\r\nb\r\n", "a\nb\n", 2, 2},  // "\r" belongs to its line
      {"same", "same", 0, 0},         {"", "", 0, 0},
  };
  for (const auto& c : cases) {
    LineCounts got = lineDiff(c.oldText, c.newText);
    EXPECT_EQ(got.added, c.added) << c.oldText << " -> " << c.newText;
    EXPECT_EQ(got.removed, c.removed) << c.oldText << " -> " << c.newText;
  }
}

// names() lists the folder sorted, so a test can assert that no temporary or side file was left;
// mode() keeps only the permission bits.
class AtomicWrite : public ::testing::Test {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(pathText(e.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::perms mode(const std::string& rel) const { return fs::status(dir / rel).permissions() & fs::perms::all; }

  test::TempDir dir;
};

// A stale "a.txt.halvergan-old" is gone afterwards. The replaced file keeps its 0640 mode while a
// new file gets 0644; mode checks are skipped on Windows.
TEST_F(AtomicWrite, ReplacesContentKeepingModeAndLeavesNothingBeside) {
  dir.write("a.txt", "old");
  fs::permissions(dir / "a.txt", static_cast<fs::perms>(0640), fs::perm_options::replace);
  dir.write("a.txt.halvergan-old", "left over from an interrupted write");

  ASSERT_TRUE(atomicWrite(dir / "a.txt", "new"));
  EXPECT_EQ(dir.read("a.txt"), "new");
  ASSERT_TRUE(atomicWrite(dir / "b.txt", ""));
  EXPECT_EQ(dir.read("b.txt"), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt"}));
  if (std::string(platform::osName()) != "windows") {
    EXPECT_EQ(mode("a.txt"), static_cast<fs::perms>(0640));
    EXPECT_EQ(mode("b.txt"), static_cast<fs::perms>(0644));
  }
}

// A folder at the target is refused with a message and its contents are untouched.
TEST_F(AtomicWrite, NeverDisplacesAFolder) {
  dir.write("src/keep.txt", "user's file");
  auto r = atomicWrite(dir / "src", "text");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), pathText(dir / "src") + " is a folder, not a file");
  EXPECT_EQ(dir.read("src/keep.txt"), "user's file");
  EXPECT_EQ(names(), (std::vector<std::string>{"src"}));
}

// The rename hook reads the target just before the final rename and still finds "old", so the path
// never holds a missing or partial file.
TEST_F(AtomicWrite, ThePathHoldsTheOldFileUntilTheNewOneIsInPlace) {
  dir.write("a.txt", "old");
  FileMoves moves = systemFileMoves();
  std::string seen;
  auto realRename = moves.rename;
  moves.rename = [&](const fs::path& from, const fs::path& to) {
    seen = test::readFile(dir / "a.txt");
    return realRename(from, to);
  };
  ASSERT_TRUE(atomicWrite(dir / "a.txt", "new", moves));
  EXPECT_EQ(seen, "old");
  EXPECT_EQ(dir.read("a.txt"), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt"}));
}

// Every rename onto a.txt fails except the one bringing back the side file. In both modes the old
// text must be restored and no extra file remain.
TEST_F(AtomicWrite, AFailedFinalRenameKeepsTheOldContent) {
  // With links and without them (the old file is then moved aside and must come back).
  for (bool links : {true, false}) {
    dir.write("a.txt", "old");
    FileMoves moves = systemFileMoves();
    if (!links) moves.link = [](const fs::path&, const fs::path&) -> Status { return fail("no links here"); };
    auto realRename = moves.rename;
    moves.rename = [&](const fs::path& from, const fs::path& to) -> Status {
      if (to == dir / "a.txt" && from.filename() != "a.txt.halvergan-old") return fail("disk gone");
      return realRename(from, to);
    };
    auto r = atomicWrite(dir / "a.txt", "new", moves);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "disk gone");
    EXPECT_EQ(dir.read("a.txt"), "old") << links;
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt"})) << links;
  }
}

// A missing parent folder fails the write without creating anything.
TEST_F(AtomicWrite, FailsWithoutLeavingATemporaryFileWhenTheFolderIsMissing) {
  auto r = atomicWrite(dir / "missing" / "a.txt", "x");
  EXPECT_FALSE(r);
  EXPECT_TRUE(names().empty());
}

// checkpointCopyPath resolves "." and ".." within the checkpoint folder. copyFile creates nested
// folders, copies bytes including NUL and 0xff, overwrites an earlier copy and fails on a missing
// source. Outside Windows the file is 0600 and its folder 0700.
TEST(Checkpoint, CopiesBytesIntoNestedFoldersOwnerOnly) {
  test::AppDirSandbox app;
  test::TempDir project;
  std::string bytes("bin\0ary\xff", 8);
  project.write("sub/dir/a.txt", bytes);
  fs::path copy = checkpointCopyPath(7, "sub/dir/a.txt");
  EXPECT_EQ(copy, checkpointDir(7) / "sub" / "dir" / "a.txt");
  EXPECT_EQ(checkpointCopyPath(7, "x/./y/../a.txt"), checkpointDir(7) / "x" / "a.txt");

  ASSERT_TRUE(copyFile(project / "sub/dir/a.txt", copy));
  EXPECT_EQ(test::readFile(copy), bytes);
  // A second copy replaces the first.
  project.write("sub/dir/a.txt", "v2");
  ASSERT_TRUE(copyFile(project / "sub/dir/a.txt", copy));
  EXPECT_EQ(test::readFile(copy), "v2");
  if (std::string(platform::osName()) != "windows") {
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, static_cast<fs::perms>(0600));
    EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::all, static_cast<fs::perms>(0700));
  }
  EXPECT_FALSE(copyFile(project / "missing.txt", checkpointCopyPath(7, "missing.txt")));
}

TEST(LogText, QuotesCommandsLikeAProgrammer) {
  EXPECT_EQ(quotedText("rm -rf /"), "\"rm -rf /\"");
  EXPECT_EQ(quotedText("say \"hi\" \\ now"), "\"say \\\"hi\\\" \\\\ now\"");
  EXPECT_EQ(quotedText("a\nb\tc\x1b"), "\"a\\nb\\tc\\x1b\"");
  EXPECT_EQ(quotedText("caf\xC3\xA9 \xff"), "\"caf\xC3\xA9 \\xff\"");
  EXPECT_EQ(quotedText("x\xE2\x80\xA8y"), "\"x\\u2028y\"");
}

// Text no longer than the limit is returned unchanged; longer text keeps its last bytes behind
// "...\n".
TEST(TailText, KeepsTheLastBytesBehindAnEllipsis) {
  EXPECT_EQ(tailText("12345", 5), "12345");
  EXPECT_EQ(tailText("123456", 5), "...\n23456");
  EXPECT_EQ(tailText("", 0), "");
}

}  // namespace
}  // namespace hv
