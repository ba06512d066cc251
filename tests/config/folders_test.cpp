/*
 * Tests of checkFolder, absoluteFolder, cleanFolder and expandHome. The CheckFolder fixture builds
 * a home and system tree in a temporary folder and points HOME, USERPROFILE, SystemRoot,
 * ProgramFiles, ProgramFiles(x86) and LOCALAPPDATA at it, so refusals can be checked on any
 * system. checkFolder refuses folders that are too broad, the app's own folder and missing paths,
 * resolving case, relative parts and links before judging. absoluteFolder makes a path absolute
 * and lexically clean and expands a leading "~" part to the home folder.
 */
#include <gtest/gtest.h>

#include "config/app_dir.h"
#include "config/folders.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using test::ScopedEnv;

// These are the exact refusal texts checkFolder returns; outcome compares against them verbatim.
constexpr const char* kMissing = "that folder does not exist";
constexpr const char* kOwn = "that is Halvergan's own folder";

// A home folder with the usual folders in it, and system folders named by the environment.
class CheckFolder : public ::testing::Test {
 protected:
  // home_ uses root() in its initializer; this works because tmp_ is declared before it and is
  // therefore built first. The ScopedEnv members, declared later still, can then use home_.
  CheckFolder()
      : home_(pathText(root() / "home")),
        homeEnv_("HOME", home_),
        profileEnv_("USERPROFILE", home_),
        systemRoot_("SystemRoot", pathText(root() / "sys" / "Windows")),
        programFiles_("ProgramFiles", pathText(root() / "sys" / "Program Files")),
        programFilesX86_("ProgramFiles(x86)", pathText(root() / "sys" / "Program Files (x86)")),
        localAppData_("LOCALAPPDATA", pathText(root() / "home" / "AppData" / "Local")) {
    for (const char* dir : {"home/Desktop", "home/Documents/shop", "home/Downloads", "home/Projects/site",
                            "home/AppData/Local", "sys/Windows/System32", "sys/Program Files",
                            "sys/Program Files (x86)"}) {
      fs::create_directories(root() / dir);
    }
    // A subfolder of the app directory lets the tests check a path inside it.
    fs::create_directories(sandbox_.dir() / "tasks");
  }

  fs::path root() const { return tmp_.path(); }
  // Relative paths are written with '/', and u8path turns them into a native path.
  std::string at(const std::string& relative) const { return pathText(root() / u8path(relative)); }
  // The suggested folder is built from the fixture's home, so each expected message depends on
  // HOME and USERPROFILE as set here.
  std::string tooBroad() const {
    return "that folder is too broad. Choose a single project folder, for example " +
           pathText(u8path(home_) / "Projects" / "my-site");
  }
  // outcome folds success into "ok" so that each case compares a single string.
  static std::string outcome(const std::string& path) {
    auto s = checkFolder(path);
    return s ? "ok" : s.error().message();
  }

  test::TempDir tmp_;
  test::AppDirSandbox sandbox_;  // APPDATA, itself too broad; the app directory inside it
  std::string home_;
  ScopedEnv homeEnv_, profileEnv_, systemRoot_, programFiles_, programFilesX86_, localAppData_;
};

TEST_F(CheckFolder, RefusesMissingBroadAndOwnFoldersAndAcceptsProjects) {
  test::writeFile(root() / "home" / "notes.txt", "x");
  // sep is the native separator, so trailing separators and ".." parts are tested in the
  // platform's own form.
  std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  std::string app = pathText(sandbox_.dir());
  // Creating the sibling makes its case reach the own-folder check instead of failing as missing.
  fs::create_directories(app + "-projects");
  struct Case {
    std::string path, want;
  } cases[] = {
      {home_, tooBroad()},
      {home_ + sep, tooBroad()},
      {home_ + sep + "Projects" + sep + "..", tooBroad()},
      {at("home/Desktop"), tooBroad()},
      {at("home/Documents"), tooBroad()},
      {at("home/Downloads"), tooBroad()},
      {at("sys/Windows"), tooBroad()},
      {at("sys/Program Files"), tooBroad()},
      {at("sys/Program Files (x86)") + sep, tooBroad()},
      {at("home/AppData/Local"), tooBroad()},
      {pathText(sandbox_.tmp().path()), tooBroad()},  // APPDATA
      {"/", tooBroad()},
      {at("home/Documents/shop"), "ok"},
      {at("home/Projects/site"), "ok"},
      {at("home/Projects/site") + sep, "ok"},
      {at("sys/Windows/System32"), "ok"},
      {app, kOwn},
      {app + sep + "tasks", kOwn},
      {app + "-projects", kOwn},  // the test is on the text alone
      {at("home/notes.txt"), kMissing},
      {at("home/nothing-here"), kMissing},
      {"", "ok"},  // the working directory (the test's temporary folder)
  };
  // The working directory is the accepted project folder, so the empty path resolves to it.
  test::ScopedCwd cwd(root() / "home" / "Projects" / "site");
  // Only the listed broad folders themselves are refused. Children such as Documents/shop or
  // Windows/System32 pass, a plain file counts as missing, and Projects/.. resolves to the home.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.path), c.want) << c.path;
}

TEST_F(CheckFolder, SystemFoldersOfThisComputerAreTooBroad) {
  for (const char* dir : {"/usr", "/etc", "/bin"}) {
    std::error_code ec;
    // Real system folders are refused when they exist; where one is absent on this machine, the
    // missing message applies instead.
    EXPECT_EQ(outcome(dir), fs::is_directory(dir, ec) ? tooBroad() : kMissing) << dir;
  }
}

TEST_F(CheckFolder, LetterCaseDoesNotMatterForRefusals) {
  // On a case-sensitive system these are other folders, but the refusals still apply.
  std::string upperHome = at("HOME");
  // This is the app folder under APPDATA with its name in capitals; on a case-sensitive system it
  // is a different directory that must still count as the app's own.
  std::string upperApp = pathText(sandbox_.tmp().path() / "HALVERGAN" / "tasks");
  fs::create_directories(upperHome);
  fs::create_directories(upperApp);
  fs::create_directories(root() / "home" / "DOCUMENTS");
  EXPECT_EQ(outcome(upperHome), tooBroad());
  EXPECT_EQ(outcome(at("home/DOCUMENTS")), tooBroad());
  EXPECT_EQ(outcome(upperApp), kOwn);
}

TEST_F(CheckFolder, RelativePathsAreTakenFromTheWorkingDirectory) {
  test::ScopedCwd cwd(root() / "home");
  // "." is the working directory, here the home, so it is too broad.
  EXPECT_EQ(outcome("."), tooBroad());
  EXPECT_EQ(outcome("Projects/site"), "ok");
  // ".." is resolved before the check, so this path lands on Documents and is refused.
  EXPECT_EQ(outcome("Projects/../Documents"), tooBroad());
  EXPECT_EQ(outcome("Projects/none"), kMissing);
}

TEST_F(CheckFolder, LinksAreJudgedByWhereTheyLead) {
  std::error_code ec;
  // If links cannot be made the test is skipped; the later link calls have no error code and throw
  // instead.
  fs::create_directory_symlink(root() / "home", root() / "to-home", ec);
  if (ec) GTEST_SKIP() << "no directory links here: " << ec.message();
  fs::create_directory_symlink(root() / "home" / "Projects" / "site", root() / "to-site");
  fs::create_directory_symlink(sandbox_.dir(), root() / "to-app");
  // This link's target is never created.
  fs::create_directory_symlink(root() / "nowhere", root() / "dangling");
  EXPECT_EQ(outcome(at("to-home")), tooBroad());
  EXPECT_EQ(outcome(at("to-site")), "ok");
  EXPECT_EQ(outcome(at("to-app")), kOwn);
  // Each link is judged by its target, so the dangling one is reported as missing.
  EXPECT_EQ(outcome(at("dangling")), kMissing);
}

TEST_F(CheckFolder, AHomeReachedThroughALinkIsStillHome) {
  std::error_code ec;
  fs::create_directory_symlink(root() / "home", root() / "home-link", ec);
  if (ec) GTEST_SKIP() << "no directory links here: " << ec.message();
  // HOME names the link, yet the real home is still refused as home, while the suggestion keeps
  // HOME's unresolved text.
  ScopedEnv home("HOME", at("home-link")), profile("USERPROFILE", at("home-link"));
  EXPECT_EQ(outcome(at("home")), "that folder is too broad. Choose a single project folder, for example " +
                                     pathText(root() / "home-link" / "Projects" / "my-site"));
  // Documents under the real home gets the same refusal as the home itself.
  EXPECT_EQ(outcome(at("home/Documents")), outcome(at("home")));
}

TEST(AbsoluteFolder, MakesAbsoluteAndCleans) {
  test::TempDir tmp;
  test::ScopedCwd cwd(tmp.path());
  std::string base = pathText(tmp.path());
  std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  struct Case {
    std::string given, want;
  } cases[] = {
      {".", base},
      {"", base},
      {"./", base},
      {"a/b/", base + sep + "a" + sep + "b"},
      {"a/./b/../c", base + sep + "a" + sep + "c"},
      {"my project", base + sep + "my project"},
      {base + sep + "x" + sep + sep, base + sep + "x"},
  };
  for (const auto& c : cases) {
    auto got = absoluteFolder(c.given);
    ASSERT_TRUE(got) << c.given;
    EXPECT_EQ(*got, c.want) << c.given;
  }
  // cleanFolder strips a trailing separator, but a lone separator, the root, stays as it is.
  EXPECT_EQ(cleanFolder(base + sep + "x" + sep), base + sep + "x");
  EXPECT_EQ(cleanFolder(sep), sep);
}

TEST(AbsoluteFolder, ALeadingTildeIsTheHomeFolder) {
  test::TempDir tmp;
  test::ScopedCwd cwd(tmp.path());
  const std::string home = pathText(tmp.path() / "home"), base = pathText(tmp.path());
  // Both variables are set, so the expected home holds whichever one the platform reads.
  ScopedEnv homeEnv("HOME", home), profileEnv("USERPROFILE", home);
  std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  struct Case {
    std::string given, want;
  } cases[] = {
      {"~", home},
      {"~/", home},
      {"~/Projects/shop-website", home + sep + "Projects" + sep + "shop-website"},
      {"~" + sep + "a" + sep + ".." + sep + "b", home + sep + "b"},
      // Only a whole first part: other names that begin with "~" are relative paths.
      {"~ann/site", base + sep + "~ann" + sep + "site"},
      {"~~", base + sep + "~~"},
      {"./~", base + sep + "~"},
      {"a/~/b", base + sep + "a" + sep + "~" + sep + "b"},
  };
  for (const auto& c : cases) {
    auto got = absoluteFolder(c.given);
    ASSERT_TRUE(got) << c.given;
    EXPECT_EQ(*got, c.want) << c.given;
  }
  // With no known home folder the text is taken as written.
  ScopedEnv noHome("HOME", ""), noProfile("USERPROFILE", "");
  EXPECT_EQ(expandHome("~/x"), "~/x");
}

}  // namespace
}  // namespace hv
