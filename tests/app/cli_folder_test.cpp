/*
 * Drives the allow and disallow commands, and the add and remove words, through the CLI, then
 * reads the folder list back from the saved configuration. The FolderCommands fixture points HOME
 * and USERPROFILE at a fresh home in the sandbox with one project folder under it. Relative paths,
 * a leading tilde and the too-broad home check therefore all resolve inside the test's own
 * directory. The tests cover adding once, exact matching on removal, refusals that leave the file
 * byte for byte unchanged, and a failed save.
 */
#include <gtest/gtest.h>

#include "app/cli.h"
#include "log/activity_log.h"
#include "config/app_dir.h"
#include "config/config.h"
#include "support/temp_dir.h"
#include "run_cli.h"

namespace hv {
namespace {

using test::Outcome;
using test::run;

// Loads afresh on each call so every check sees what the last command saved.
std::vector<std::string> folders() { return loadConfig().value().Folders; }

// A project folder under a home folder that the test owns.
class FolderCommands : public ::testing::Test {
 protected:
  // Both variables are set so the home lookup lands in the sandbox whichever one the platform
  // reads.
  FolderCommands()
      : home_("HOME", pathText(sandbox.tmp().path() / "home")),
        profile_("USERPROFILE", pathText(sandbox.tmp().path() / "home")) {
    fs::create_directories(project());
  }
  fs::path project() const { return sandbox.tmp().path() / "home" / "my shop"; }
  std::string projectText() const { return pathText(project()); }

  // Declared before the environment guards because their initializers read sandbox paths, and
  // members are built in declaration order.
  test::AppDirSandbox sandbox;
  test::ScopedEnv home_, profile_;
};

TEST_F(FolderCommands, AllowAddsTheAbsoluteFolderOnce) {
  test::ScopedCwd cwd(project());
  // Repeating allow, in any letter case, prints the same line but stores the folder once; extra
  // words after the folder are ignored.
  for (std::string word : {"allow", "ADD", "allow"}) {
    Outcome r = run({word, ".", "ignored", "words"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Halvergan may now work in " + projectText() + "\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(folders(), std::vector<std::string>{projectText()});

  // A relative path with a trailing slash resolves against the working directory and is stored
  // without the slash.
  fs::create_directories(project() / "web");
  EXPECT_EQ(run({"allow", "web/"}).out, "Halvergan may now work in " + pathText(project() / "web") + "\n");
  EXPECT_EQ(folders(), (std::vector<std::string>{projectText(), pathText(project() / "web")}));
}

TEST_F(FolderCommands, ATildeThatReachesTheProgramIsTheHomeFolder) {
  // As typed in quotes, or from a shell that leaves it alone: "~/my shop".
  Outcome r = run({"allow", "~/my shop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Halvergan may now work in " + projectText() + "\n");
  EXPECT_EQ(folders(), std::vector<std::string>{projectText()});
  // A bare tilde is the home folder itself, which is refused as too broad with an example path
  // under it.
  EXPECT_EQ(run({"allow", "~"}).err,
            "Error: that folder is too broad. Choose a single project folder, for example " +
                pathText(sandbox.tmp().path() / "home" / "Projects" / "my-site") + "\n");
  r = run({"disallow", "~/my shop/"});
  EXPECT_EQ(r.out, "Halvergan will no longer work in " + projectText() + "\n");
  EXPECT_TRUE(folders().empty());
}

// Each refusal must leave the file's bytes as they were before, as well as exit 1 with nothing on
// stdout.
TEST_F(FolderCommands, RefusalsAndMissingArgumentChangeNothing) {
  Config cfg = loadConfig().value();
  cfg.Folders = {"/kept"};
  ASSERT_TRUE(cfg.Save());
  std::string before = test::readFile(cfgPath());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"allow"}, "give a folder, for example: halvergan allow ."},
      {{"disallow"}, "give a folder, for example: halvergan allow ."},
      {{"allow", pathText(project() / "none")}, "that folder does not exist"},
      {{"allow", pathText(sandbox.tmp().path() / "home")},
       "that folder is too broad. Choose a single project folder, for example " +
           pathText(sandbox.tmp().path() / "home" / "Projects" / "my-site")},
      {{"add", pathText(sandbox.dir())}, "that is Halvergan's own folder"},
  };
  for (const auto& c : cases) {
    ring().clear();
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.err + "\n");
    EXPECT_EQ(test::readFile(cfgPath()), before);
  }
}

// Both the trailing-separator entry and the exact one are removed, leaving /other; running remove
// afterwards still succeeds with nothing left to drop.
TEST_F(FolderCommands, DisallowDropsExactlyMatchingEntries) {
  std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  Config cfg = loadConfig().value();
  // An older file may hold an entry with a trailing separator; it still matches.
  cfg.Folders = {projectText() + sep, "/other", projectText()};
  ASSERT_TRUE(cfg.Save());
  test::ScopedCwd cwd(project());
  for (std::string word : {"disallow", "remove"}) {
    Outcome r = run({word, "."});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Halvergan will no longer work in " + projectText() + "\n");
    EXPECT_EQ(folders(), std::vector<std::string>{"/other"});
  }
  // Other letter case is another folder here; the entry stays. The folder need not exist.
  cfg.Folders = {"/Work/Shop"};
  ASSERT_TRUE(cfg.Save());
  Outcome r = run({"disallow", "/work/shop"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(folders(), std::vector<std::string>{"/Work/Shop"});
}

// A file that fails to parse stops both commands before any write, so its text survives.
TEST_F(FolderCommands, UnreadableConfigurationIsTheError) {
  fs::create_directories(sandbox.dir());
  test::writeFile(cfgPath(), "{nope");
  for (std::string word : {"allow", "disallow"}) {
    Outcome r = run({word, projectText()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  }
  EXPECT_EQ(test::readFile(cfgPath()), "{nope");
}

TEST_F(FolderCommands, FailedSavePrintsTheLineAndKeepsTheOldList) {
  // A directory occupying the temporary save path makes the save fail: the confirmation is still
  // printed, then the error, and the stored list stays empty.
  fs::create_directories(sandbox.dir() / "config.json.tmp");
  Outcome r = run({"allow", projectText()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Halvergan may now work in " + projectText() + "\n");
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  EXPECT_TRUE(folders().empty());
}

}  // namespace
}  // namespace hv
