/*
 * Tests the startup command, which writes or removes a desktop autostart entry under
 * XDG_CONFIG_HOME. The fixture points XDG_CONFIG_HOME into the sandbox, so entry() is the file the
 * command manages. In these cases only lower-case on and off after startup are accepted; anything
 * else prints the usage and creates no autostart folder. The second test runs real copies of the
 * built program so the entry names the copy that ran.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include "app/cli.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "run_cli.h"

namespace hv {
namespace {

using test::ScopedEnv;

class StartupCommand : public ::testing::Test {
 protected:
  StartupCommand() : xdg_("XDG_CONFIG_HOME", pathText(sandbox.tmp().path() / "xdg")) {}
  fs::path entry() const { return sandbox.tmp().path() / "xdg" / "autostart" / "halvergan.desktop"; }

  test::AppDirSandbox sandbox;
  ScopedEnv xdg_;
};

TEST_F(StartupCommand, AnythingButOnOrOffIsTheUsage) {
  for (auto args : std::vector<std::vector<std::string>>{{"startup"}, {"startup", "yes"}, {"startup", "ON"},
                                                         {"STARTUP", "Off"}, {"startup", ""}}) {
    auto o = test::run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: use: halvergan startup on   or   halvergan startup off\n");
  }
  EXPECT_FALSE(fs::exists(entry().parent_path()));
}

// The real program, copied to two places: the entry follows the copy that ran last. The
// second place has characters that the autostart format must escape.
TEST_F(StartupCommand, TheEntryNamesTheProgramThatRan) {
  if (platform::pathsIgnoreCase()) GTEST_SKIP() << "the Run key is tested through reg";
  fs::path first = sandbox.tmp().path() / "apps" / "halvergan";
  fs::path second = sandbox.tmp().path() / "my apps" / "$HOME`x\\%" / "halvergan";
  for (const auto& copy : {first, second}) {
    fs::create_directories(copy.parent_path());
    fs::copy_file(HV_PROGRAM, copy);
  }
  auto runCopy = [&](const fs::path& copy, const std::string& word) {
    // Single quotes keep the shell from expanding the $HOME and backquote in the second path;
    // output is discarded and only the exit status is checked.
    std::string command = "'" + pathText(copy) + "' startup " + word + " >/dev/null 2>&1";
    return std::system(command.c_str());
  };
  ASSERT_EQ(runCopy(first, "on"), 0);
  EXPECT_EQ(test::readFile(entry()), "[Desktop Entry]\nType=Application\nName=Halvergan\nExec=\"" + pathText(first) +
                                         "\" --background\n");
  ASSERT_EQ(runCopy(second, "on"), 0);
  // In the Exec path, $, backquote and backslash each gain two leading backslashes, so one
  // backslash becomes four, and % is doubled.
  std::string escaped = pathText(sandbox.tmp().path()) + "/my apps/\\\\$HOME\\\\`x\\\\\\\\%%/halvergan";
  EXPECT_EQ(test::readFile(entry()),
            "[Desktop Entry]\nType=Application\nName=Halvergan\nExec=\"" + escaped + "\" --background\n");
  EXPECT_EQ(runCopy(second, "off"), 0);
  EXPECT_FALSE(fs::exists(entry()));
  // Turning off an entry that is already gone exits non-zero.
  EXPECT_NE(runCopy(second, "off"), 0);
}

}  // namespace
}  // namespace hv
