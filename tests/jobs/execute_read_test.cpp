// The execute job (checkpoint, state file, then the read half) and the read job.
#include <gmock/gmock.h>

#include <ctime>

#include "job_harness.h"
#include "jobs/copy_file.h"

namespace hv {
namespace {

using json::Json;
using ::testing::ElementsAre;

class ExecuteJob : public test::JobHarness {};

// The plan names two files that exist and one, new/c.txt, that it creates; only the two existing
// files are saved, and the created one is sent as null.
TEST_F(ExecuteJob, SavesTheCheckpointAndStateThenSendsTheScope) {
  project.write("a.txt", "alpha\n");
  project.write("sub/dir/b.txt", "beta\n");
  // Taken before the job, so the state's started time can be checked as no earlier than this.
  int64_t before = std::time(nullptr);
  ASSERT_EQ(test::errorText(run("execute", {{"folder", folder() + "/"},
                                            {"files", {"a.txt", "sub/dir/b.txt", "new/c.txt"}},
                                            {"creates", {"new/c.txt"}}})),
            "");

  // Exactly two events, in this order: the checkpoint with the count of saved files (2), then the
  // files event. Its keys come out sorted, which is why new/c.txt sits between a.txt and
  // sub/dir/b.txt.
  EXPECT_THAT(bodies(), ElementsAre(body("checkpoint", R"({"saved":2})"),
                                    body("files", R"({"files":{"a.txt":"alpha\n","new/c.txt":null,)"
                                                  R"("sub/dir/b.txt":"beta\n"},"test_output":""})")));
  EXPECT_EQ(test::readFile(checkpointDir(1) / "a.txt"), "alpha\n");
  EXPECT_EQ(test::readFile(checkpointDir(1) / "sub" / "dir" / "b.txt"), "beta\n");
  // A created file leaves nothing in the checkpoint, not even its folder.
  EXPECT_FALSE(fs::exists(checkpointDir(1) / "new"));

  std::string text = test::readFile(statePath(1));
  // Parsed as ordered JSON so that the key order written to the state file can be checked, not
  // only the values.
  auto file = json::OrderedJson::parse(text);
  std::vector<std::string> order;
  for (const auto& [k, v] : file.items()) order.push_back(k);
  EXPECT_THAT(order, ElementsAre("folder", "scope", "creates", "created", "saved", "test", "started", "undone"));
  EXPECT_EQ(file["folder"], folder() + "/");  // as sent, not resolved
  EXPECT_EQ(file["scope"], Json({"a.txt", "sub/dir/b.txt", "new/c.txt"}));
  EXPECT_EQ(file["creates"], Json({"new/c.txt"}));
  EXPECT_TRUE(file["created"].is_null());
  EXPECT_EQ(file["saved"], Json({"a.txt", "sub/dir/b.txt"}));
  EXPECT_EQ(file["test"], "");
  EXPECT_GE(file["started"].get<int64_t>(), before);
  EXPECT_EQ(file["undone"], false);
  EXPECT_THAT(text, ::testing::HasSubstr("\n \"folder\": "));  // one space per level
  if (!onWindows()) {
    // Owner-only permissions are checked on every system except Windows.
    EXPECT_EQ(fs::status(statePath(1)).permissions() & fs::perms::all, static_cast<fs::perms>(0600));
    EXPECT_EQ(fs::status(checkpointDir(1)).permissions() & fs::perms::all, static_cast<fs::perms>(0700));
  }
}

TEST_F(ExecuteJob, RefusesBadPlansBeforeWritingState) {
  project.write("a.txt", "a");
  std::vector<std::string> thirty, thirtyOne;
  // Puts f0 to f29 in thirty and f30 in thirtyOne; the insert below then puts the thirty in front,
  // giving thirtyOne its 31 names.
  for (int i = 0; i < 31; ++i) (i < 30 ? thirty : thirtyOne).push_back("f" + std::to_string(i) + ".txt");
  thirtyOne.insert(thirtyOne.begin(), thirty.begin(), thirty.end());
  struct Case {
    Json files;
    std::string error;
  };
  const Case cases[] = {
      {Json::array(), "the plan has no files, or too many"},
      {nullptr, "the plan has no files, or too many"},
      {thirtyOne, "the plan has no files, or too many"},
      {{"a.txt", ".env"}, "refused .env: secret file"},
      {{"../x.txt"}, "refused ../x.txt: outside the allowed folder"},
  };
  for (const auto& c : cases) {
    // Each refused plan must end with its own message and leave no state file for task 1.
    EXPECT_EQ(test::errorText(run("execute", {{"folder", folder()}, {"files", c.files}})), c.error) << c.files;
    EXPECT_FALSE(fs::exists(statePath(1)));
  }
  // A refused plan sends no event at all, not even the checkpoint.
  EXPECT_TRUE(svc.requests("/v1/agent/event").empty());

  // Thirty files are enough; what the plan creates does not count.
  ASSERT_EQ(test::errorText(run("execute", {{"folder", folder()}, {"files", thirty}, {"creates", thirtyOne}})), "");
  // Thirty is the largest accepted scope, and the 31 creates are not counted against it.
  EXPECT_EQ(state().Scope.size(), 30u);
}

TEST_F(ExecuteJob, AFolderInThePlanIsScopedNotSavedAndCannotBeSent) {
  project.write("docs/readme.txt", "x");
  // The checkpoint and state are written before the read half finds that docs is a folder, so the
  // job fails only after the state exists.
  EXPECT_EQ(test::errorText(run("execute", {{"folder", folder()}, {"files", {"docs"}}})),
            "docs is too large or not a text file");
  EXPECT_THAT(bodies(), ElementsAre(body("checkpoint", R"({"saved":0})")));
  EXPECT_EQ(state().Scope, std::vector<std::string>{"docs"});
  EXPECT_TRUE(state().Saved.empty());
}

class ReadJob : public test::JobHarness {};

TEST_F(ReadJob, SendsTheScopeWithMarkersAndTheTestOutput) {
  project.write("small.txt", std::string(10, 'a'));
  project.write("env.js", "const api_key = 'abcdef123456';\n");
  // With a limit of 10 bytes, the 10-byte small.txt passes the execute job.
  setWall([](WallSettings& ws) { ws.MaxFileBytes = 10; });
  ASSERT_EQ(test::errorText(run("execute", {{"folder", folder()}, {"files", {"small.txt"}}})), "");

  // A file of exactly the limit is sent; one byte more ends the job.
  project.write("small.txt", std::string(11, 'a'));
  // The read job reads the files of task 1's saved scope again, so rewriting small.txt to 11 bytes
  // fails it, and no files event is sent.
  EXPECT_EQ(test::errorText(run("read", {{"test_output", "1 failed"}})), "small.txt is too large or not a text file");
  EXPECT_TRUE(bodies().empty());

  setWall([](WallSettings& ws) { ws.MaxFileBytes = 1000; });
  ASSERT_EQ(test::errorText(run("execute", {{"folder", folder()}, {"files", {"env.js"}}})), "");
  // The payload key is upper-case here, yet the body carries the output, so this key is matched
  // without regard to case.
  ASSERT_EQ(test::errorText(run("read", {{"TEST_OUTPUT", "1 failed"}})), "");
  // The value is sent as a numbered marker whose number rises each time the file is sent in task
  // 1. The execute job's read half gave 1, this read gives 2, and the next gives 3.
  EXPECT_THAT(bodies(), ElementsAre(body("files", R"({"files":{"env.js":"const api_key = '[hidden-2]';\n"},)"
                                                  R"("test_output":"1 failed"})")));
  // A payload that does not decode counts as empty.
  Job odd = job("read", nullptr);
  // Set directly, because job() only produces valid compact JSON.
  odd.Payload = "[1,2";
  ASSERT_EQ(test::errorText(run(odd)), "");
  // run(Job) does not update lastJob, so the job ID is passed to bodies and body explicitly.
  EXPECT_THAT(bodies(odd.ID), ElementsAre(body("files",
                                               R"({"files":{"env.js":"const api_key = '[hidden-3]';\n"},)"
                                               R"("test_output":""})",
                                               odd.ID)));
  // redact is worker state guarded by mu, so it is read under the lock.
  std::lock_guard lock(w().mu);
  EXPECT_EQ(w().redact[1]["env.js"].size(), 3u);
}

TEST_F(ReadJob, NeedsTheTasksCheckpoint) {
  // Task 9 never ran an execute job, so it has no checkpoint to read from.
  EXPECT_EQ(test::errorText(run("read", Json::object(), 9)), "this task's checkpoint is missing on this computer");
}

}  // namespace
}  // namespace hv
