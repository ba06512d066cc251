// The command phase of the apply job with real child processes: the held-back rule, refused
// commands, failing commands, the test run, time limits and cancelling. The commands run a
// Gradle wrapper script of the project (./gradlew test|build|check), which the command
// guard lets through, written here as a POSIX shell script.
#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "job_harness.h"
#include "process_gone.h"

namespace hv {
namespace {

using test::processEnds;

using namespace std::chrono_literals;
using json::Json;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

class ApplyCommands : public test::JobHarness {
 protected:
  void SetUp() override {
    if (onWindows()) GTEST_SKIP() << "the wrapper script is a POSIX shell script";
    JobHarness::SetUp();
  }
  // The wrapper: `case "$1"` picks what each of ./gradlew test, build and check does.
  void gradlew(const std::string& cases) {
    project.write("gradlew", "#!/bin/sh\ncase \"$1\" in\n" + cases + "\nesac\n");
    fs::permissions(project / "gradlew", static_cast<fs::perms>(0755), fs::perm_options::replace);
  }
  void execute(const std::vector<std::string>& files, const std::string& test) {
    ASSERT_EQ(test::errorText(run("execute", {{"folder", folder()}, {"files", files}, {"test_command", test}})), "");
  }
  Job applyJob(const std::vector<Json>& edits, const std::vector<std::string>& commands,
               const Json& allowOnce = nullptr) {
    Json cmds = Json::array();
    for (const auto& c : commands) cmds.push_back({{"cmd", c}, {"why", "because"}});
    lastJob =
        job("apply", {{"folder", folder()}, {"edits", Json(edits)}, {"commands", cmds}, {"allow_once", allowOnce}});
    return lastJob;
  }
  Status apply(const std::vector<Json>& edits, const std::vector<std::string>& commands,
               const Json& allowOnce = nullptr) {
    return run(applyJob(edits, commands, allowOnce));
  }
  static Json edit(const std::string& path, const std::string& content) {
    return {{"path", path}, {"content", content}};
  }
  bool cancelEntryPresent() {
    std::lock_guard lock(w().mu);
    return w().cancel.contains(1);
  }
  std::string waitForLine(const std::string& rel) {
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
      std::string s = project.read(rel);
      if (!s.empty() && s.back() == '\n') return s.substr(0, s.size() - 1);
    }
    return "";
  }
};

TEST_F(ApplyCommands, AnEditedControllingFileHoldsBackAllowedCommands) {
  gradlew("build) echo built >> ran.txt ;;\ntest) echo tested >> ran.txt ;;");
  project.write("package.json", "{}\n");
  execute({"package.json"}, "./gradlew test");
  const std::vector<Json> edits = {edit("package.json", "{\"scripts\":{}}\n")};

  ASSERT_EQ(test::errorText(apply(edits, {"./gradlew build"})), "");
  EXPECT_THAT(
      bodies(),
      ElementsAre(body("applied", R"({"blocked":[{"cmd":"./gradlew build","reason":"This task changed package.json, )"
                                  R"(which controls what this command runs"}],"changed":[{"path":"package.json",)"
                                  R"("added":1,"removed":1}],"test":{"ran":false}})")));
  EXPECT_FALSE(fs::exists(project / "ran.txt"));

  // Approved once, the command runs; the test command, not approved, is held back alone.
  ASSERT_EQ(test::errorText(apply(edits, {"./gradlew build"}, {"./gradlew build"})), "");
  EXPECT_EQ(project.read("ran.txt"), "built\n");
  EXPECT_EQ(onlyData()["blocked"], Json::parse(R"([{"cmd":"./gradlew test","reason":"This task changed package.json, )"
                                               R"J(which controls what this command runs (test command)"}])J"));
}

TEST_F(ApplyCommands, ARiskyAdditionHoldsBackAllowedCommands) {
  gradlew("build) echo built >> ran.txt ;;");
  execute({"src/api.js"}, "");
  ASSERT_EQ(
      test::errorText(apply({edit("src/api.js", "export const get = (url) =>\n  fetch(url);\n")}, {"./gradlew build"})),
      "");
  EXPECT_EQ(
      onlyData()["blocked"],
      Json::parse(
          R"J([{"cmd":"./gradlew build","reason":"Check the change before it runs (src/api.js: the new code uses fetch()"}])J"));
  EXPECT_FALSE(fs::exists(project / "ran.txt"));
}

TEST_F(ApplyCommands, ARefusedCommandIsOnlyLoggedAndTheTestStillRuns) {
  gradlew("build) echo built >> ran.txt ;;\ntest) echo tests passed ;;");
  execute({"a.txt"}, "./gradlew test");
  ASSERT_EQ(test::errorText(apply({}, {"rm -rf \"build\"", "./gradlew build"})), "");
  EXPECT_THAT(bodies(),
              ElementsAre(body("applied", R"({"blocked":null,"changed":null,)"
                                          R"("test":{"code":0,"ok":true,"output":"tests passed\n","ran":true}})")));
  EXPECT_EQ(project.read("ran.txt"), "built\n");
  EXPECT_THAT(logs(),
              ::testing::Contains("task 1: danger wall refused \"rm -rf \\\"build\\\"\" (Refused: deletes files)"));
  EXPECT_FALSE(cancelEntryPresent());
}

TEST_F(ApplyCommands, ARefusedTestCommandIsTheOnlyBlockedEntry) {
  execute({"a.txt"}, "rm -rf build");
  ASSERT_EQ(test::errorText(apply({}, {})), "");
  EXPECT_EQ(onlyData(),
            Json::parse(R"J({"blocked":[{"cmd":"rm -rf build","reason":"Refused: deletes files (test command)"}],)J"
                        R"("changed":null,"test":{"ran":false}})"));
}

TEST_F(ApplyCommands, AFailingCommandEndsTheJobWithTheEndOfItsOutput) {
  gradlew(
      "build) head -c 3000 /dev/zero | tr '\\0' a; head -c 2000 /dev/zero | tr '\\0' b; exit 2 ;;\n"
      "check) echo checked >> ran.txt ;;");
  execute({"a.txt"}, "./gradlew check");
  EXPECT_EQ(test::errorText(apply({edit("a.txt", "a\n")}, {"./gradlew build", "./gradlew check"})),
            "./gradlew build failed: ...\n" + std::string(2000, 'b'));
  EXPECT_FALSE(fs::exists(project / "ran.txt"));
  EXPECT_EQ(project.read("a.txt"), "a\n");  // edits stay written
  EXPECT_TRUE(bodies().empty());
  EXPECT_FALSE(cancelEntryPresent());
}

TEST_F(ApplyCommands, ALongTestOutputIsShortenedToItsLastBytes) {
  gradlew("test) head -c 8000 /dev/zero | tr '\\0' a; head -c 12000 /dev/zero | tr '\\0' z; exit 1 ;;");
  execute({"a.txt"}, "./gradlew test");
  ASSERT_EQ(test::errorText(apply({}, {})), "");
  Json t = onlyData()["test"];
  EXPECT_EQ(t["ran"], true);
  EXPECT_EQ(t["ok"], false);
  EXPECT_EQ(t["code"], 1);
  EXPECT_EQ(t["output"], "...\n" + std::string(12000, 'z'));
}

TEST_F(ApplyCommands, TimeLimitsStopCommandsAndTests) {
  gradlew("build) echo slow; sleep 5 ;;\ntest) echo slow test; sleep 5 ;;");
  execute({"a.txt"}, "./gradlew test");
  const CommandLimits shortLimits{300ms, 400ms};

  auto start = Clock::now();
  ASSERT_EQ(test::errorText(doApply(w(), applyJob({}, {}), shortLimits)), "");
  Json t = onlyData()["test"];
  EXPECT_EQ(t["ok"], false);
  EXPECT_EQ(t["code"], 128 + 9);
  EXPECT_EQ(t["output"], "slow test\n\n(stopped: took longer than 400ms)");

  EXPECT_EQ(test::errorText(doApply(w(), applyJob({}, {"./gradlew build"}), shortLimits)),
            "./gradlew build failed: slow\n\n(stopped: took longer than 300ms)");
  EXPECT_LT(Clock::now() - start, 4s);
}

TEST_F(ApplyCommands, CancellingKillsTheRunningCommandAndWhatItStarted) {
  gradlew(
      "build) echo started; sleep 30 & echo $! > child.pid; wait ;;\n"
      "test) echo started test; sleep 30 & echo $! > test.pid; wait ;;");
  execute({"a.txt"}, "./gradlew test");
  auto cancelTask = [&] {
    std::lock_guard lock(w().mu);  // as the cancel job does it
    ASSERT_TRUE(w().cancel.contains(1));
    w().cancel[1]();
  };

  // Through the worker, as the agent hands the jobs over: the cancel job beside the apply job.
  Job applying = applyJob({}, {"./gradlew build"});
  Job cancel = job("cancel", nullptr);
  auto running = std::async(std::launch::async, [&] { w().Handle(applying); });
  std::string child = waitForLine("child.pid");
  ASSERT_FALSE(child.empty());
  ASSERT_TRUE(cancelEntryPresent());
  w().Handle(cancel);
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_THAT(bodies(cancel.ID), ElementsAre(body("cancelled", "{}", cancel.ID)));
  EXPECT_THAT(bodies(applying.ID),
              ElementsAre(body("error", R"({"message":"./gradlew build failed: started\n"})", applying.ID)));
  EXPECT_TRUE(processEnds(child));
  EXPECT_FALSE(cancelEntryPresent());

  // Cancelled during the test run, the job ends with "cancelled" and sends nothing.
  auto testing = std::async(std::launch::async, [&] { return doApply(w(), applyJob({}, {})); });
  std::string testChild = waitForLine("test.pid");
  ASSERT_FALSE(testChild.empty());
  cancelTask();
  ASSERT_EQ(testing.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(test::errorText(testing.get()), "cancelled");
  EXPECT_TRUE(processEnds(testChild));
  EXPECT_TRUE(bodies().empty());
}

}  // namespace
}  // namespace hv
