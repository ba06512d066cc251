// The undo job: files written back from the checkpoint, created files deleted, the state
// marked undone, and what still works afterwards.
#include <gmock/gmock.h>

#include "job_harness.h"
#include "jobs/copy_file.h"

namespace hv {
namespace {

using json::Json;
using ::testing::ElementsAre;

class UndoJob : public test::JobHarness {
 protected:
  void execute(const std::vector<std::string>& files) {
    ASSERT_EQ(test::errorText(run("execute", {{"folder", folder()}, {"files", files}})), "");
  }
  void apply(const std::vector<Json>& edits) {
    ASSERT_EQ(test::errorText(run("apply", {{"folder", folder()}, {"edits", Json(edits)}})), "");
  }
  static Json edit(const std::string& path, const std::string& content) {
    return {{"path", path}, {"content", content}};
  }
};

TEST_F(UndoJob, WritesSavedFilesBackAndDeletesCreatedOnes) {
  project.write("a.txt", "alpha\n");
  project.write("sub/b.txt", "beta\n");
  execute({"a.txt", "sub/b.txt", "new/c.txt"});
  apply({edit("a.txt", "changed\n"), edit("sub/b.txt", "changed\n"), edit("new/c.txt", "made\n")});

  ASSERT_EQ(test::errorText(run("undo", nullptr)), "");
  EXPECT_THAT(bodies(), ElementsAre(body("undone", R"({"removed":1,"restored":2})")));
  EXPECT_EQ(project.read("a.txt"), "alpha\n");
  EXPECT_EQ(project.read("sub/b.txt"), "beta\n");
  EXPECT_FALSE(fs::exists(project / "new/c.txt"));
  EXPECT_TRUE(fs::is_directory(project / "new"));  // folders the task made stay
  EXPECT_TRUE(state().Undone);

  // Again: the same counts, although the created file is gone already.
  ASSERT_EQ(test::errorText(run("undo", nullptr)), "");
  EXPECT_THAT(bodies(), ElementsAre(body("undone", R"({"removed":1,"restored":2})")));

  // Applying is refused from now on; reading still works and shows the files put back.
  EXPECT_EQ(test::errorText(run("apply", {{"edits", Json::array({edit("a.txt", "again\n")})}})),
            "this task was undone");
  ASSERT_EQ(test::errorText(run("read", nullptr)), "");
  EXPECT_EQ(onlyData()["files"], Json::parse(R"({"a.txt":"alpha\n","new/c.txt":null,"sub/b.txt":"beta\n"})"));
}

TEST_F(UndoJob, AFileBothSavedAndCreatedIsWrittenBackNotDeleted) {
  // Not text when the edit wrote it, so the edit recorded it as created.
  const std::string binary("\x89PNG\0\0data", 10);
  project.write("logo.png", binary);
  // The checkpoint is saved before the read half, which cannot send the file.
  EXPECT_EQ(test::errorText(run("execute", {{"folder", folder()}, {"files", {"logo.png"}}})),
            "logo.png is too large or not a text file");
  apply({edit("logo.png", "now text\n")});
  ASSERT_EQ(state().Created, std::vector<std::string>{"logo.png"});
  ASSERT_EQ(state().Saved, std::vector<std::string>{"logo.png"});

  ASSERT_EQ(test::errorText(run("undo", nullptr)), "");
  EXPECT_THAT(bodies(), ElementsAre(body("undone", R"({"removed":1,"restored":1})")));
  EXPECT_EQ(project.read("logo.png"), binary);
}

TEST_F(UndoJob, ReachesTheTextBeforeTheFirstApplyWhenTheTaskIsPlannedAgain) {
  project.write("a.txt", "before\n");
  project.write("b.txt", "bee\n");
  execute({"a.txt", "new.txt"});
  apply({edit("a.txt", "first\n"), edit("new.txt", "made\n")});

  // The service plans again after the apply, naming a.txt differently: the first copy
  // stays, the created file is not saved as if it had been there, b.txt is saved now.
  ASSERT_EQ(test::errorText(run("execute", {{"folder", folder()}, {"files", {"./a.txt", "new.txt", "b.txt"}}})), "");
  EXPECT_EQ(bodies().front(), body("checkpoint", R"({"saved":2})"));
  EXPECT_EQ(test::readFile(checkpointCopyPath(1, "a.txt")), "before\n");
  EXPECT_EQ(state().Scope, (std::vector<std::string>{"./a.txt", "new.txt", "b.txt"}));
  EXPECT_EQ(state().Saved, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(state().Created, std::vector<std::string>{"new.txt"});
  apply({edit("./a.txt", "second\n"), edit("b.txt", "bee 2\n"), edit("new.txt", "made 2\n")});

  ASSERT_EQ(test::errorText(run("undo", nullptr)), "");
  EXPECT_THAT(bodies(), ElementsAre(body("undone", R"({"removed":1,"restored":2})")));
  EXPECT_EQ(project.read("a.txt"), "before\n");
  EXPECT_EQ(project.read("b.txt"), "bee\n");
  EXPECT_FALSE(fs::exists(project / "new.txt"));

  // Once undone, a new plan starts a fresh checkpoint of the files as they are now.
  project.write("a.txt", "edited by hand after the undo\n");
  execute({"a.txt"});
  apply({edit("a.txt", "third\n")});
  ASSERT_EQ(test::errorText(run("undo", nullptr)), "");
  EXPECT_EQ(project.read("a.txt"), "edited by hand after the undo\n");
}

TEST_F(UndoJob, ANewPlanForAnotherFolderIsRefused) {
  test::TempDir other;
  w().setFolders({folder(), pathText(other.path())});
  project.write("a.txt", "before\n");
  execute({"a.txt"});
  apply({edit("a.txt", "first\n")});
  EXPECT_EQ(test::errorText(run("execute", {{"folder", pathText(other.path())}, {"files", {"a.txt"}}})),
            "this task already has a checkpoint for another folder");
  ASSERT_EQ(test::errorText(run("undo", nullptr)), "");
  EXPECT_EQ(project.read("a.txt"), "before\n");
}

TEST_F(UndoJob, UndoesAnApplyThatFailedPartWay) {
  project.write("a.txt", "alpha\n");
  execute({"a.txt", "new/c.txt", "big.txt"});
  setWall([](WallSettings& ws) { ws.MaxFileBytes = 4; });
  EXPECT_EQ(test::errorText(run("apply", {{"edits",
                                           {edit("a.txt", "changed\n"), edit("new/c.txt", "made\n"),
                                            edit("big.txt", std::string(17, 'x'))}}})),
            "refused big.txt: the new file is too large");
  EXPECT_EQ(state().Created, std::vector<std::string>{"new/c.txt"});

  ASSERT_EQ(test::errorText(run("undo", nullptr)), "");
  EXPECT_EQ(project.read("a.txt"), "alpha\n");
  EXPECT_FALSE(fs::exists(project / "new/c.txt"));
}

TEST_F(UndoJob, FailsWhenThereIsNothingToWriteBack) {
  EXPECT_EQ(test::errorText(run("undo", nullptr, 42)), "nothing to undo on this computer for this task");

  project.write("a.txt", "alpha\n");
  execute({"a.txt"});
  apply({edit("a.txt", "changed\n")});
  fs::remove(checkpointCopyPath(1, "a.txt"));
  EXPECT_EQ(test::errorText(run("undo", nullptr)), "checkpoint copy of a.txt is missing");
  EXPECT_FALSE(state().Undone);
  EXPECT_EQ(project.read("a.txt"), "changed\n");

  // A folder no longer allowed stops undo too.
  w().setFolders({});
  EXPECT_EQ(test::errorText(run("undo", nullptr)), "this folder is not allowed on this computer");
}

TEST_F(UndoJob, RunsWhilePausedThroughTheWorker) {
  project.write("a.txt", "alpha\n");
  execute({"a.txt"});
  apply({edit("a.txt", "changed\n")});
  w().setPaused(true);

  Job undo = job("undo", nullptr);
  w().Handle(undo);
  EXPECT_THAT(bodies(undo.ID), ElementsAre(body("undone", R"({"removed":0,"restored":1})", undo.ID)));
  EXPECT_EQ(project.read("a.txt"), "alpha\n");

  Job context = job("context", {{"folder", folder()}, {"prompt", "x"}});
  w().Handle(context);
  EXPECT_THAT(
      bodies(context.ID),
      ElementsAre(body("error", R"({"message":"Halvergan is paused on this computer. Resume it and try again."})",
                       context.ID)));
}

}  // namespace
}  // namespace hv
