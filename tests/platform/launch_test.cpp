/*
 * Checks the platform launch helpers by running real shell commands. runHidden waits and returns
 * the child's exit status. launchDetached returns before the child finishes. Both report a missing
 * program as an error, and the message from runHidden names that program. On Linux, both are also
 * checked to give their children /dev/null as standard input, output and error, with no other open
 * descriptor inherited. `shell` picks `sh -c` or `cmd /c` so the same command lines run on either
 * system.
 */
#include "platform/launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/system.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

bool onLinux() { return std::string(platform::osName()) == "linux"; }

// A shell command line for this system's shell.
std::pair<std::string, std::vector<std::string>> shell(const std::string& line) {
  if (onLinux()) return {"sh", {"-c", line}};
  return {"cmd", {"/c", line}};
}

bool waitForFile(const fs::path& file, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    // The file must also be non-empty, because the shell creates it for the redirect before echo
    // writes into it.
    if (fs::exists(file) && fs::file_size(file) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Launch, RunHiddenGivesTheExitStatus) {
  for (int code : {0, 3, 42}) {
    auto [program, args] = shell("exit " + std::to_string(code));
    auto r = platform::runHidden(program, args);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, code);
  }
}

TEST(Launch, MissingProgramIsAnError) {
  auto r = platform::runHidden("halvergan-no-such-program", {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("halvergan-no-such-program"), std::string::npos);
  EXPECT_FALSE(platform::launchDetached("halvergan-no-such-program", {"x"}));
}

TEST(Launch, LaunchDetachedDoesNotWait) {
  test::TempDir tmp;
  fs::path out = tmp / "done.txt";
  // Each child writes only after a delay (0.5 s with sleep, about one second with two pings), so
  // the file must still be missing right after launchDetached returns.
  auto [program, args] = onLinux() ? shell("sleep 0.5; echo done > '" + pathText(out) + "'")
                                   : shell("ping -n 2 127.0.0.1 >NUL & echo done> " + pathText(out));
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::launchDetached(program, args));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(waitForFile(out, std::chrono::seconds(10)));
}

TEST(Launch, ChildrenGetNoInputOutputAndNoOpenFiles) {
  if (!onLinux()) GTEST_SKIP() << "inspects /proc";
  test::TempDir tmp;
  // A file opened without close-on-exec would be inherited by a careless spawn.
  FILE* held = std::fopen(pathText(tmp / "held.txt").c_str(), "w");
  ASSERT_NE(held, nullptr);
  fs::path out1 = tmp / "run.txt", out2 = tmp / "launch.txt";
  // Lists the child's open files (those still open after the listing itself).
  const std::string lister =
      "import os, sys\n"
      "fds = {}\n"
      "for n in os.listdir('/proc/self/fd'):\n"
      "    try: fds[int(n)] = os.readlink('/proc/self/fd/' + n)\n"
      "    except OSError: pass\n"
      "open(sys.argv[1], 'w').write(''.join('%d %s\\n' % kv for kv in sorted(fds.items())))\n";
  ASSERT_EQ(platform::runHidden("python3", {"-c", lister, pathText(out1)}).value_or(-1), 0);
  ASSERT_TRUE(platform::launchDetached("python3", {"-c", lister, pathText(out2)}));
  ASSERT_TRUE(waitForFile(out2, std::chrono::seconds(10)));
  // `held` stays open until both children have written their lists.
  std::fclose(held);
  for (const auto& out : {out1, out2}) {
    // Exactly descriptors 0, 1 and 2 may be open, each on /dev/null.
    EXPECT_EQ(test::readFile(out), "0 /dev/null\n1 /dev/null\n2 /dev/null\n") << pathText(out);
  }
}

}  // namespace
}  // namespace hv
