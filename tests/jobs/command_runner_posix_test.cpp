// The runner with real child processes of a POSIX system (sh, sleep, printf).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "jobs/command_runner.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "process_gone.h"

namespace hv {
namespace {

using test::processEnds;

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

class RunnerPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(platform::osName()) == "windows") GTEST_SKIP() << "POSIX programs";
  }
  // Runs the script through sh -c in the temporary folder with the fixture's one Cancellation, so
  // a cancel earlier in a test also covers every later sh call.
  CmdResult sh(const std::string& script, std::chrono::nanoseconds limit = 10s) {
    return runCmd(ctx, dir.path(), {"sh", "-c", script}, limit);
  }
  void makeScript(const std::string& rel, const std::string& body, fs::perms perms) {
    dir.write(rel, body);
    fs::permissions(dir / rel, perms);
  }

  // Polls every 5 ms for up to 5 s. A file counts as written only once it ends in a newline, since
  // echo may be caught half done. Returns the text without that newline, or "" when time runs out.
  std::string waitForFile(const std::string& rel) {
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
      std::string s = dir.read(rel);
      if (!s.empty() && s.back() == '\n') return s.substr(0, s.size() - 1);
    }
    return "";
  }

  // Shared by every command of a test; once cancelled it stays cancelled, which the check after a
  // cancel relies on.
  Cancellation ctx;
  test::TempDir dir;
};

TEST_F(RunnerPosix, ReportsExitCodeAndInterleavedOutput) {
  // Standard output and error share one stream, so the four writes come back in the order made:
  // abcd.
  auto ok = sh("printf a; printf b >&2; printf c; printf d >&2");
  EXPECT_TRUE(ok.err.has_value());
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.output, "abcd");
  EXPECT_FALSE(ok.timedOut);

  auto failed = sh("printf 'oops\\n' >&2; exit 3");
  EXPECT_FALSE(failed.err.has_value());
  EXPECT_EQ(failed.code, 3);
  EXPECT_EQ(failed.output, "oops\n");
}

TEST_F(RunnerPosix, RunsInTheFolderWithNullInputAndTheCleanedEnvironment) {
  test::ScopedEnv ci("CI", "false");
  test::ScopedEnv token("GITHUB_TOKEN", "ghp_secret");
  test::ScopedEnv own("HALVERGAN_AGENT_RUN", "0");
  auto r = sh("pwd; cat; echo \"CI=$CI RUN=$HALVERGAN_AGENT_RUN TOKEN=${GITHUB_TOKEN-unset}\"");
  EXPECT_TRUE(r.err.has_value()) << r.err.error().message();
  EXPECT_EQ(r.output, dir.path().string() + "\nCI=1 RUN=1 TOKEN=unset\n");
}

TEST_F(RunnerPosix, PassesNamelessEntriesOnUnchanged) {
  platform::ProcessSpec launch{"/usr/bin/env", "env", {}, dir.path(), {"=first", "A=1", "=second", "A=2", "=first"}};
  auto child = platform::ChildProcess::start(launch);
  ASSERT_TRUE(child) << child.error().message();
  std::string out;
  ASSERT_TRUE((*child)->wait(Clock::time_point::max(), [&](std::string_view d) { out += d; }));
  // A repeated name keeps its first place but takes its last value (A=2). Entries starting with
  // '=' are copied as they are, duplicates included.
  EXPECT_EQ(out, "=first\nA=2\n=second\n=first\n");
}

TEST_F(RunnerPosix, ACancelBeforeTheStartGivesNoOutputEvenForAMissingProgram) {
  ctx.cancel();
  // Cancelled before the start, the runner gives an error and empty output instead of the
  // not-installed message.
  auto r = runCmd(ctx, dir.path(), {"no-such-program-anywhere"}, 10s);
  EXPECT_FALSE(r.err.has_value());
  EXPECT_EQ(r.output, "");
}

TEST_F(RunnerPosix, KeepsOnlyTheFirstMebibyteOfOutput) {
  // 3 MiB in 3 KiB writes; the command finishes normally.
  auto r = sh("i=0; while [ $i -lt 1024 ]; do printf '%03072d' 0; i=$((i+1)); done; exit 0");
  EXPECT_TRUE(r.err.has_value());
  // 1024 writes of 3072 zeros make 3145728 bytes. Exactly 1048576 are kept and all are zeros, so
  // no text is added after the cut.
  EXPECT_EQ(r.output.size(), 1048576u);
  EXPECT_EQ(r.output.find_first_not_of('0'), std::string::npos);
}

TEST_F(RunnerPosix, TimeLimitEndsTheWholeGroup) {
  auto started = Clock::now();
  // The background sleep writes its pid to a file so the test can check afterwards that it was
  // ended along with the shell.
  auto r = sh("printf partial; sleep 30 & echo $! > grandchild; wait", 300ms);
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.err.has_value());
  // The note comes after a newline added to the unfinished output "partial".
  EXPECT_EQ(r.output, "partial\n(stopped: took longer than 300ms)");
  // 128 + 9 is the shell's way of reporting a process ended by signal 9 (SIGKILL).
  EXPECT_EQ(r.code, 128 + 9);
  std::string pid = waitForFile("grandchild");
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(processEnds(pid));
}

TEST_F(RunnerPosix, CancelEndsARunningCommandAndItsChildren) {
  CmdResult r;
  // The command runs on its own thread. The grandchild file shows it is under way before cancel is
  // called.
  std::thread run([&] { r = sh("printf before; sleep 30 & echo $! > grandchild; wait"); });
  std::string pid = waitForFile("grandchild");
  ctx.cancel();
  run.join();
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(r.err.has_value());
  EXPECT_EQ(r.err.error().message(), "cancelled");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.output, "before");
  EXPECT_TRUE(processEnds(pid));

  // Once cancelled, nothing more starts.
  auto next = sh("touch started");
  EXPECT_FALSE(next.err.has_value());
  EXPECT_EQ(next.code, 0);
  EXPECT_EQ(next.output, "");
  EXPECT_FALSE(fs::exists(dir / "started"));
}

TEST_F(RunnerPosix, DoesNotWaitForProcessesLeftBehind) {
  auto started = Clock::now();
  // The background sleep inherits the output, yet the runner must return once sh has ended, well
  // before the sleep does.
  auto r = sh("sleep 3 & echo done");
  EXPECT_LT(Clock::now() - started, 2s);
  EXPECT_TRUE(r.err.has_value());
  EXPECT_EQ(r.output, "done\n");
}

TEST_F(RunnerPosix, FindsProgramsOnPathAndWrappersInTheFolder) {
  test::TempDir bin1, bin2;
  bin1.write("hv-tool", "#!/bin/sh\necho first\n");  // not executable: passed over
  fs::create_directory(bin1 / "hv-dir-tool");         // a folder: passed over
  bin2.write("hv-tool", "#!/bin/sh\necho second \"$@\"\n");
  bin2.write("hv-dir-tool", "#!/bin/sh\necho tool\n");
  fs::permissions(bin2 / "hv-tool", fs::perms::owner_all);
  fs::permissions(bin2 / "hv-dir-tool", fs::perms::owner_all);
  // Empty and relative entries are skipped. Both hv-tool matches in bin1 fail the checks noted
  // above, so bin2's scripts run.
  std::string path = "::relative:" + bin1.path().string() + ":" + bin2.path().string() + ":/bin:/usr/bin";
  test::ScopedEnv env("PATH", path);

  auto r = runCmd(ctx, dir.path(), {"hv-tool", "a b", "c"}, 10s);
  // "a b" arrives as one argument.
  EXPECT_EQ(r.output, "second a b c\n");
  EXPECT_EQ(runCmd(ctx, dir.path(), {"hv-dir-tool"}, 10s).output, "tool\n");

  makeScript("gradlew", "#!/bin/sh\necho wrapper \"$(pwd)\"\n", fs::perms::owner_all);
  auto wrapper = runCmd(ctx, dir.path(), {"./gradlew", "test"}, 10s);
  EXPECT_EQ(wrapper.output, "wrapper " + dir.path().string() + "\n");

  // Readable but not executable, so ./mvnw is treated like ./absent.
  makeScript("mvnw", "#!/bin/sh\necho no\n", fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& words : {std::vector<std::string>{"hv-no-such-program"}, {"./mvnw"}, {"./absent"}}) {
    auto m = runCmd(ctx, dir.path(), words, 10s);
    EXPECT_EQ(m.code, -1) << words[0];
    // Each not-found case gives code -1 and this message as output, and err has no value.
    EXPECT_EQ(m.output, words[0] + " is not installed or not on PATH");
    EXPECT_FALSE(m.err.has_value());
  }
}

TEST_F(RunnerPosix, ProgramThatCannotStart) {
  // Executable but with no interpreter line, so starting it fails: code stays 0, output stays
  // empty and err names the start.
  makeScript("broken", "no interpreter line, not a binary", fs::perms::owner_all);
  auto r = runCmd(ctx, dir.path(), {"./broken"}, 10s);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, "");
  ASSERT_FALSE(r.err.has_value());
  EXPECT_THAT(r.err.error().message(), HasSubstr("start ./broken"));

  // A missing working folder is a start error too.
  auto gone = runCmd(ctx, dir / "missing-folder", {"sh", "-c", "true"}, 10s);
  EXPECT_EQ(gone.code, 0);
  EXPECT_FALSE(gone.err.has_value());
}

}  // namespace
}  // namespace hv
