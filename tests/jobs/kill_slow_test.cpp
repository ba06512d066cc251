// The agent killed at many moments of a large apply job and of an undo job (a crash point
// armed in the file layer ends the process as SIGKILL or TerminateProcess would): every
// file holds its old or its new text whole, and after a restart undo brings back the old.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "jobs/task_state.h"
#include "platform/env.h"
#include "platform/fault_points.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using json::Json;

struct PlanFile {
  std::string rel;
  std::optional<std::string> before;  // nullopt: the task creates it
  std::string after;
};

// A plan of 30 files (the most a plan holds): small and large files that exist, and new
// ones, some in folders that do not exist yet.
std::vector<PlanFile> largePlan() {
  std::vector<PlanFile> plan;
  for (int i = 0; i < 20; ++i) {
    const size_t lines = i % 5 == 0 ? 40000 : 20;  // every fifth is about half a megabyte
    std::string before, after;
    for (size_t l = 0; l < lines; ++l) {
      before += "file " + std::to_string(i) + " line " + std::to_string(l) + " as it was\n";
      after += "file " + std::to_string(i) + " line " + std::to_string(l) + " as the task left it\n";
    }
    plan.push_back({(i % 3 ? "src/" : "") + std::string("f") + std::to_string(i) + ".txt", before, after});
  }
  for (int i = 0; i < 10; ++i) {
    const std::string dir = i < 5 ? "gen/" : "gen/deep/" + std::to_string(i) + "/";
    plan.push_back({dir + "new" + std::to_string(i) + ".txt", std::nullopt, "made by the task " + std::to_string(i) + "\n"});
  }
  return plan;
}

class KillAtAnyMoment : public ::testing::Test {
 protected:
  struct Run {
    bool ended = false;
    uint32_t status = 0;
    std::string output;
  };

  void SetUp() override {
    for (const auto& f : plan) {
      if (f.before) project.write(f.rel, *f.before);
    }
  }

  std::string folder() const { return pathText(project.path()); }

  // Runs one job in a child process; with dieAfter it is killed after that many changes.
  // Jobs that only prepare a case skip the flushes: a killed process loses nothing that
  // the system already holds, and the flushes are slow.
  Run job(const std::string& kind, int64_t task, std::optional<int64_t> dieAfter = std::nullopt,
          bool preparing = false) {
    Json payload = Json::object();
    if (kind == "execute") {
      std::vector<std::string> files;
      for (const auto& f : plan) files.push_back(f.rel);
      payload = {{"folder", folder()}, {"files", files}};
    } else if (kind == "apply") {
      Json edits = Json::array();
      for (const auto& f : plan) edits.push_back({{"path", f.rel}, {"content", f.after}});
      payload = {{"folder", folder()}, {"edits", edits}};
    }
    const fs::path payloadFile = work / "payload.json";
    test::writeFile(payloadFile, json::compact(payload));

    platform::ProcessSpec launch;
    launch.program = childProgram();
    launch.name = "hv_test_job_child";
    launch.args = {kind, std::to_string(task), folder(), pathText(payloadFile)};
    if (dieAfter) launch.args.push_back(std::to_string(*dieAfter));
    if (preparing) launch.args.push_back("unflushed");
    launch.workDir = work.path();
    launch.env = platform::environmentList();
    Run run;
    auto child = platform::ChildProcess::start(launch);
    EXPECT_TRUE(child) << (child ? "" : child.error().message());
    if (!child) return run;
    run.ended = (*child)->wait(platform::ChildProcess::Clock::now() + std::chrono::minutes(2),
                               [&](std::string_view out) { run.output.append(out); });
    if (run.ended) run.status = (*child)->exitStatus();
    return run;
  }

  static fs::path childProgram() {
    fs::path dir = platform::executablePath()->parent_path();
    return dir / (std::string(platform::osName()) == "windows" ? "hv_test_job_child.exe" : "hv_test_job_child");
  }

  // The number of changes a job made, from a run that was not killed.
  int64_t changesOf(const std::string& kind, int64_t task) {
    Run run = job(kind, task);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0u) << run.output;
    return std::atoll(run.output.c_str());
  }

  std::optional<std::string> now(const PlanFile& f) const {
    std::error_code ec;
    if (!fs::exists(project / f.rel, ec)) return std::nullopt;
    return test::readFile(project / f.rel);
  }

  void expectEachWhole(const std::string& when) {
    for (const auto& f : plan) {
      auto text = now(f);
      EXPECT_TRUE(text == f.before || text == f.after) << when << ": " << f.rel << " holds a mix";
    }
  }

  void expectAllBefore(const std::string& when) {
    for (const auto& f : plan) EXPECT_TRUE(now(f) == f.before) << when << ": " << f.rel << " was not put back";
  }

  // Every point for short jobs; for longer ones an even spread with the first and last few.
  static std::vector<int64_t> points(int64_t total, int64_t wanted) {
    std::set<int64_t> out;
    const int64_t step = std::max<int64_t>(1, total / wanted);
    for (int64_t n = 1; n <= total; n += step) out.insert(n);
    for (int64_t n = std::max<int64_t>(1, total - 3); n <= total; ++n) out.insert(n);
    for (int64_t n = 1; n <= std::min<int64_t>(total, 4); ++n) out.insert(n);
    return {out.begin(), out.end()};
  }

  bool onWindows() const { return std::string(platform::osName()) == "windows"; }
  // Each child under Wine takes about a second to start.
  int64_t wantedPoints() const { return onWindows() ? 12 : 25; }
  Run prepare(const std::string& kind, int64_t task) { return job(kind, task, std::nullopt, true); }

  const std::vector<PlanFile> plan = largePlan();
  test::AppDirSandbox app;
  test::TempDir project;
  test::TempDir work;
};

TEST_F(KillAtAnyMoment, DuringALargeApplyJob) {
  int64_t task = 1;
  ASSERT_EQ(job("execute", task).status, 0u);
  const int64_t total = changesOf("apply", task);
  ASSERT_GT(total, 60);
  ASSERT_EQ(job("undo", task).status, 0u);
  expectAllBefore("after the counting run");
  fs::remove_all(project / "gen");

  for (int64_t n : points(total, wantedPoints())) {
    const std::string when = "killed after change " + std::to_string(n) + " of " + std::to_string(total);
    ++task;
    ASSERT_EQ(prepare("execute", task).status, 0u) << when;
    Run killed = job("apply", task, n);
    ASSERT_TRUE(killed.ended) << when;
    EXPECT_EQ(killed.status, platform::faults::kKilledStatus) << when << ": " << killed.output;
    expectEachWhole(when);
    EXPECT_TRUE(loadState(task)) << when << ": the state file does not decode";

    Run undo = job("undo", task);
    EXPECT_EQ(undo.status, 0u) << when << ": " << undo.output;
    expectAllBefore(when);
    fs::remove_all(project / "gen");
    if (HasFailure()) return;
  }
}

TEST_F(KillAtAnyMoment, DuringAnUndoJob) {
  int64_t task = 1;
  ASSERT_EQ(job("execute", task).status, 0u);
  ASSERT_EQ(job("apply", task).status, 0u);
  const int64_t total = changesOf("undo", task);
  ASSERT_GT(total, 30);
  expectAllBefore("after the counting run");
  fs::remove_all(project / "gen");

  for (int64_t n : points(total, wantedPoints())) {
    const std::string when = "killed after change " + std::to_string(n) + " of " + std::to_string(total);
    ++task;
    ASSERT_EQ(prepare("execute", task).status, 0u) << when;
    ASSERT_EQ(prepare("apply", task).status, 0u) << when;
    Run killed = job("undo", task, n);
    ASSERT_TRUE(killed.ended) << when;
    EXPECT_EQ(killed.status, platform::faults::kKilledStatus) << when << ": " << killed.output;
    expectEachWhole(when);

    Run again = job("undo", task);
    EXPECT_EQ(again.status, 0u) << when << ": " << again.output;
    expectAllBefore(when);
    EXPECT_TRUE(loadState(task) && loadState(task)->Undone) << when;
    fs::remove_all(project / "gen");
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace hv
