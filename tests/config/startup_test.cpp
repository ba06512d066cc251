/*
 * Tests of setStartup and platform::executablePath. Turning startup on writes an autostart desktop
 * entry under XDG_CONFIG_HOME or HOME/.config, or a Run registry value on Windows, and each starts
 * this executable with --background. Turning it off removes the entry. Turning it off when it is
 * not on is an error with a fixed message.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/startup.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using test::ScopedEnv;

TEST(ExecutablePath, IsThisTestProgram) {
  auto exe = platform::executablePath();
  ASSERT_TRUE(exe) << exe.error().message();
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*exe));
  // The binary's name shows that the path is this process's own file.
  EXPECT_TRUE(pathText(exe->filename()).starts_with("hv_test_config")) << pathText(*exe);
}

// Linux: the XDG autostart entry.
class StartupAutostart : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the case-sensitive systems use the desktop entry; the other branch is covered by the
    // Run key test.
    if (platform::pathsIgnoreCase()) GTEST_SKIP() << "the Run key is tested through reg";
  }
  std::string entryText() const {
    // Exec quotes the executable path, so a path with spaces stays one argument.
    return "[Desktop Entry]\nType=Application\nName=Halvergan\nExec=\"" + pathText(*platform::executablePath()) +
           "\" --background\n";
  }
  test::TempDir tmp;
};

TEST_F(StartupAutostart, OnWritesTheEntryAndOffRemovesIt) {
  ScopedEnv xdg("XDG_CONFIG_HOME", pathText(tmp / "xdg"));
  fs::path entry = tmp.path() / "xdg" / "autostart" / "halvergan.desktop";
  for (int i = 0; i < 2; ++i) {  // a second "on" writes the same entry again
    ASSERT_TRUE(setStartup(true));
    EXPECT_EQ(test::readFile(entry), entryText());
  }
  // The entry is readable and writable by its owner only.
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(setStartup(false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(fs::is_empty(entry.parent_path()));  // no temporary file left behind

  // A second off finds nothing to remove and names the missing entry by path.
  auto again = setStartup(false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "start with the computer is not on: " + pathText(entry) + " does not exist");
}

TEST_F(StartupAutostart, FallsBackToTheHomeConfigFolder) {
  // An empty XDG_CONFIG_HOME counts as unset, so the entry goes under HOME/.config/autostart.
  ScopedEnv xdg("XDG_CONFIG_HOME", "");
  ScopedEnv home("HOME", pathText(tmp.path()));
  ASSERT_TRUE(setStartup(true));
  EXPECT_EQ(tmp.read(".config/autostart/halvergan.desktop"), entryText());
  ASSERT_TRUE(setStartup(false));

  ScopedEnv noHome("HOME", std::nullopt);
  auto s = setStartup(true);
  ASSERT_FALSE(s);
  // With neither variable usable, the error names both.
  EXPECT_EQ(s.error().message(), "cannot find the autostart folder: neither XDG_CONFIG_HOME nor HOME is set");
}

TEST_F(StartupAutostart, AnUnwritableFolderIsAnError) {
  // A file named autostart sits where the folder must be, so writing the entry fails.
  test::writeFile(tmp / "autostart", "a file where the folder should be");
  ScopedEnv xdg("XDG_CONFIG_HOME", pathText(tmp.path()));
  EXPECT_FALSE(setStartup(true));
}

// Windows: the Run key, read back with reg query (Wine has its own reg).
TEST(StartupRunKey, OnAddsTheValueAndOffDeletesIt) {
  if (!platform::pathsIgnoreCase()) GTEST_SKIP() << "the Run key exists on Windows only";
  test::TempDir tmp;
  fs::path out = tmp / "query.txt";
  // reg query's exit status shows whether the value exists; its output goes to a file so the test
  // can search it.
  std::string query = "reg query \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\" /v Halvergan > \"" +
                      pathText(out) + "\" 2>&1";
  std::string data = "\"" + pathText(*platform::executablePath()) + "\" --background";

  for (int i = 0; i < 2; ++i) ASSERT_TRUE(setStartup(true));
  ASSERT_EQ(std::system(query.c_str()), 0);
  std::string shown = test::readFile(out);
  EXPECT_NE(shown.find("REG_SZ"), std::string::npos) << shown;
  EXPECT_NE(shown.find(data), std::string::npos) << shown;

  ASSERT_TRUE(setStartup(false));
  // After off, the query fails because the value is gone.
  EXPECT_NE(std::system(query.c_str()), 0);
  auto again = setStartup(false);
  ASSERT_FALSE(again);
  // A second off reports reg's own exit status.
  EXPECT_EQ(again.error().message(), "reg exited with status 1");
}

}  // namespace
}  // namespace hv
