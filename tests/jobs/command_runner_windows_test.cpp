// The runner with real child processes on Windows (under Wine in development): cmd.exe
// and the helper program hv_test_child.exe that the test build puts beside this test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "jobs/command_runner.h"
#include "platform/env.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

class RunnerWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(platform::osName()) != "windows") GTEST_SKIP() << "Windows programs";
    // The helper is looked up in the current directory.
    helper = pathText(fs::current_path() / "hv_test_child.exe");
    ASSERT_TRUE(fs::exists(helper)) << helper;
  }
  CmdResult child(std::vector<std::string> args, std::chrono::nanoseconds limit = 20s) {
    args.insert(args.begin(), helper);
    return runCmd(ctx, dir.path(), args, limit);
  }
  // Uses a new Cancellation because ctx may already be cancelled, and a cancelled ctx starts
  // nothing. The helper waits up to 3 s; code 0 means the process still ran.
  bool stillRunning(const std::string& pid) {
    Cancellation fresh;
    return runCmd(fresh, dir.path(), {helper, "alive", pid}, 20s).code == 0;
  }
  std::string waitForFile(const std::string& rel) {
    // Same as the POSIX polling but with a 10 s limit in 10 ms steps, for slower starts under
    // Wine.
    for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
      std::string s = dir.read(rel);
      if (!s.empty() && s.back() == '\n') return s.substr(0, s.size() - 1);
    }
    return "";
  }

  std::string helper;
  Cancellation ctx;
  test::TempDir dir;
};

TEST_F(RunnerWindows, ReportsExitCodeAndInterleavedOutput) {
  auto ok = child({"interleave"});
  EXPECT_TRUE(ok.err.has_value());
  EXPECT_EQ(ok.output, "abcd");

  // With no space before &, cmd echoes hello and then runs exit 3.
  auto failed = runCmd(ctx, dir.path(), {"cmd", "/c", "echo hello& exit 3"}, 20s);
  EXPECT_FALSE(failed.err.has_value());
  EXPECT_EQ(failed.code, 3);
  EXPECT_EQ(failed.output, "hello\r\n");

  // The status is an unsigned 32-bit number.
  EXPECT_EQ(child({"exit", "-1073741819"}).code, 3221225477);
}

TEST_F(RunnerWindows, PassesEachWordAsOneArgument) {
  // Spaces, an empty word, quotes, trailing backslashes, a backslash before a quote, a tab and
  // UTF-8 must all survive the command-line quoting and the helper's CommandLineToArgvW unchanged.
  std::vector<std::string> words = {"args", "a b", "", "\"quoted\"", "back\\slash\\", "x\\\"y", "tab\there", "caf\xC3\xA9"};
  auto r = child(words);
  EXPECT_EQ(r.output, "[a b]\n[]\n[\"quoted\"]\n[back\\slash\\]\n[x\\\"y]\n[tab\there]\n[caf\xC3\xA9]\n");
}

TEST_F(RunnerWindows, RunsInTheFolderWithNullInputAndTheCleanedEnvironment) {
  test::ScopedEnv ci("CI", "false");
  test::ScopedEnv token("GITHUB_TOKEN", "ghp_secret");
  // CI is replaced by 1, the marker is added and the token is removed.
  EXPECT_EQ(child({"env", "CI", "HALVERGAN_AGENT_RUN", "GITHUB_TOKEN"}).output,
            "CI=1\nHALVERGAN_AGENT_RUN=1\nGITHUB_TOKEN unset\n");
  // Standard input is the null device, so zero bytes are read.
  EXPECT_EQ(child({"stdin"}).output, "0\n");
  std::string cwd = child({"cwd"}).output;
  // Strips the helper's newline. The paths are compared with equivalent because the folder may be
  // reported in another form.
  EXPECT_TRUE(fs::equivalent(u8path(cwd.substr(0, cwd.size() - 1)), dir.path())) << cwd;
}

TEST_F(RunnerWindows, KeepsOnlyTheFirstMebibyteOfOutput) {
  // 3145728 bytes is 3 MiB, of which the first 1048576 are kept.
  auto r = child({"print", "3145728"});
  EXPECT_TRUE(r.err.has_value());
  EXPECT_EQ(r.output, std::string(1048576, 'x'));
}

TEST_F(RunnerWindows, TimeLimitEndsTheProcessAndWhatItStarted) {
  auto started = Clock::now();
  // The helper starts a sleeping copy of itself for 30000 ms under a 1500 ms limit, shown in the
  // note as 1.5s.
  auto r = child({"tree", pathText(dir / "pid"), "30000"}, 1500ms);
  EXPECT_LT(Clock::now() - started, 15s);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.err.has_value());
  // The note follows the helper's "started\n" after one more newline.
  EXPECT_EQ(r.output, "started\n\n(stopped: took longer than 1.5s)");
  // On Windows the ended process reports status 1.
  EXPECT_EQ(r.code, 1);
  std::string pid = waitForFile("pid");
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(stillRunning(pid));
}

TEST_F(RunnerWindows, CancelEndsARunningCommandAndWhatItStarted) {
  CmdResult r;
  std::thread run([&] { r = child({"tree", pathText(dir / "pid"), "30000"}); });
  std::string pid = waitForFile("pid");
  ctx.cancel();
  run.join();
  ASSERT_FALSE(pid.empty());
  // ASSERT, because the next line reads the error.
  ASSERT_FALSE(r.err.has_value());
  EXPECT_EQ(r.err.error().message(), "cancelled");
  EXPECT_EQ(r.output, "started\n");
  EXPECT_FALSE(stillRunning(pid));
}

TEST_F(RunnerWindows, FindsProgramsWithPathextAndWrappersInTheFolder) {
  test::TempDir bin1, bin2;
  bin1.write("hv-tool", "not a program: no extension of PATHEXT");
  fs::create_directory(bin1 / "hv-tool.exe");
  bin2.write("hv-tool.cmd", "@echo second %1 %2\r\n");
  // PATH holds a relative entry, an empty one and a quoted one. In bin1 the extensionless file and
  // the folder named hv-tool.exe are both passed over, so bin2's hv-tool.cmd is found.
  test::ScopedEnv path("PATH", "relative;;" + pathText(bin1.path()) + ";\"" + pathText(bin2.path()) + "\";" +
                                   platform::getEnv("PATH").value_or(""));
  test::ScopedEnv pathext("PATHEXT", ".COM;.EXE;.BAT;.CMD");

  // Words that cmd.exe would otherwise read as commands reach the batch file as one argument.
  auto r = runCmd(ctx, dir.path(), {"hv-tool", "a&b", "c d"}, 20s);
  EXPECT_TRUE(r.err.has_value()) << r.output;
  // %1 and %2 show the quotes the runner put around words holding & or a space, which keeps
  // cmd.exe from running b as a command.
  EXPECT_EQ(r.output, "second \"a&b\" \"c d\"\r\n");
  // A word with %...% is refused for a batch file: an error and no output.
  auto refused = runCmd(ctx, dir.path(), {"hv-tool", "%PATH%"}, 20s);
  EXPECT_FALSE(refused.err.has_value());
  EXPECT_EQ(refused.output, "");

  dir.write("gradlew.bat", "@echo wrapper %1\r\n");
  // ./gradlew resolves to gradlew.bat in the folder.
  EXPECT_EQ(runCmd(ctx, dir.path(), {"./gradlew", "build"}, 20s).output, "wrapper build\r\n");

  // ./mvnw does not exist here at all.
  for (const std::string name : {"hv-no-such-program", "./mvnw"}) {
    auto m = runCmd(ctx, dir.path(), {name}, 20s);
    EXPECT_EQ(m.code, -1);
    EXPECT_EQ(m.output, name + " is not installed or not on PATH");
    EXPECT_FALSE(m.err.has_value());
  }
}

}  // namespace
}  // namespace hv
