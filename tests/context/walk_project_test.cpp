/*
 * Exercises walkProject, which returns the project's files as relative paths in walk order and
 * counts the files its secret test matched. The cases cover built-in and caller-given directory
 * skips, symbolic links, secret counting, the 5,000-file cap, and empty, missing or partly
 * unreadable roots.
 */
#include "context/walk_project.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dir_list.h"
#include "scan_fixtures.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(WalkProject, ListsFilesSortedAndLeavesOutSkippedDirectories) {
  test::TempDir dir;
  for (const char* f : {"b.txt", "a.txt", "src/main.c", "src/lib/util.c", "node_modules/x/index.js",
                        "web/Node_Modules/y.js", "Pods/p.txt", "ios/pods/p.txt", ".git/config", "docs/old/x.md", "docs/new.md", "build/out.o",
                        "docs/old.md", ".halvergan-checkpoints/1/a"}) {
    dir.write(f, "x");
  }

  // The built-in skips match exact names: node_modules, Pods, .git, build and
  // .halvergan-checkpoints go, while web/Node_Modules and ios/pods stay.
  auto plain = walkProject(dir.path(), {}, test::standInSecret);
  EXPECT_THAT(plain.files, ElementsAre("a.txt", "b.txt", "docs/new.md", "docs/old.md", "docs/old/x.md",
                                       "ios/pods/p.txt", "src/lib/util.c", "src/main.c", "web/Node_Modules/y.js"));

  // Skip entries are trimmed and compared without regard to case, by name or relative path;
  // they never skip files.
  auto skipped = walkProject(dir.path(), {" NODE_MODULES ", "Docs/Old", "b.txt", "lib"}, test::standInSecret);
  // NODE_MODULES drops web/Node_Modules, Docs/Old drops docs/old but not the file docs/old.md, lib
  // drops src/lib by name, and b.txt stays.
  EXPECT_THAT(skipped.files,
              ElementsAre("a.txt", "b.txt", "docs/new.md", "docs/old.md", "ios/pods/p.txt", "src/main.c"));
}

TEST(WalkProject, PassesOverSymbolicLinks) {
  test::TempDir dir, outside;
  dir.write("a.txt", "x");
  dir.write("src/main.c", "x");
  outside.write(".env", "x");
  std::error_code ec;
  fs::create_symlink(dir / "a.txt", dir / "link.txt", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  fs::create_directory_symlink(dir / "src", dir / "linkdir");
  fs::create_directory_symlink(outside.path(), dir / "outside");
  fs::create_symlink(outside / ".env", dir / ".env");
  auto got = walkProject(dir.path(), {}, test::standInSecret);
  // The file link, both directory links and the link named .env are all absent, and secrets stays
  // 0, so links are passed over before the secret test sees them.
  EXPECT_THAT(got.files, ElementsAre("a.txt", "src/main.c"));
  EXPECT_EQ(got.secrets, 0);
}

TEST(WalkProject, CountsSecretFilesWithoutListingThem) {
  test::TempDir dir;
  for (const char* f : {".env", "config/.env", "keys/id_rsa", "private/notes.txt", "app.js"}) dir.write(f, "x");
  auto got = walkProject(dir.path(), {}, test::standInSecret);
  EXPECT_THAT(got.files, ElementsAre("app.js"));
  EXPECT_EQ(got.secrets, 4);
}

TEST(WalkProject, KeepsTheFirst5000FilesInWalkOrderAndCountsSecretsBeyond) {
  test::TempDir dir;
  // "a/" is walked before "a.txt" (a directory is visited where it is met in name order).
  for (int i = 0; i < 6000; ++i) dir.write("a/f" + std::to_string(100000 + i), "");
  dir.write("a.txt", "");
  dir.write("z/.env", "");
  dir.write("z/id_rsa", "");
  auto got = walkProject(dir.path(), {}, test::standInSecret);
  ASSERT_EQ(got.files.size(), 5000u);
  EXPECT_EQ(got.files.front(), "a/f100000");
  EXPECT_EQ(got.files.back(), "a/f104999");
  // a.txt falls past the cap, yet both secrets under z/ are still counted, so the walk goes on
  // after the list is full.
  EXPECT_EQ(got.secrets, 2);
}

TEST(WalkProject, EmptyOrUnreadableProjectsGiveNothing) {
  test::TempDir dir;
  EXPECT_THAT(walkProject(dir.path(), {}, test::standInSecret).files, IsEmpty());
  EXPECT_THAT(walkProject(dir / "missing", {}, test::standInSecret).files, IsEmpty());

  dir.write("open/a.txt", "");
  dir.write("closed/b.txt", "");
  fs::permissions(dir / "closed", fs::perms::none);
  // enforced is false where listing still succeeds despite the permissions. The rights are
  // restored before any skip or assertion so the folder can be removed.
  bool enforced = !platform::listDirectory(dir / "closed");
  auto got = walkProject(dir.path(), {}, test::standInSecret);
  fs::permissions(dir / "closed", fs::perms::owner_all);
  if (!enforced) GTEST_SKIP() << "folder permissions are not enforced for this user";
  EXPECT_THAT(got.files, ElementsAre("open/a.txt"));
}

}  // namespace
}  // namespace hv
