// The edit phase of the apply job: scope lock, markers put back, the emptying rule, the
// size limit, created files, folders never displaced, and the "applied" event.
#include <gmock/gmock.h>

#include "job_harness.h"

namespace hv {
namespace {

using json::Json;
using ::testing::ElementsAre;

class ApplyEdits : public test::JobHarness {
 protected:
  void execute(const std::vector<std::string>& files) {
    ASSERT_EQ(test::errorText(run("execute", {{"folder", folder()}, {"files", files}})), "");
  }
  Status apply(const std::vector<Json>& edits, const Json& more = Json::object()) {
    Json payload = more;
    payload["folder"] = folder();
    payload["edits"] = Json(edits);
    return run("apply", payload);
  }
  static Json edit(const std::string& path, const std::string& content) {
    return {{"path", path}, {"content", content}};
  }
};

TEST_F(ApplyEdits, WritesEditsInScopeAndBlocksTheRest) {
  project.write("a.txt", "one\ntwo\n");
  execute({"a.txt", "new/b.txt"});
  ASSERT_EQ(
      test::errorText(apply(
          {edit("a.txt", "one\nthree\n"), edit("outside.txt", "x"), {{"PATH", "new/b.txt"}, {"Content", "b\n"}}})),
      "");
  EXPECT_THAT(
      bodies(),
      ElementsAre(body(
          "applied", R"({"blocked":[{"cmd":"edit outside.txt","reason":"Scope lock: not in the approved plan"}],)"
                     R"("changed":[{"path":"a.txt","added":1,"removed":1},{"path":"new/b.txt","added":1,"removed":0}],)"
                     R"("test":{"ran":false}})")));
  EXPECT_EQ(project.read("a.txt"), "one\nthree\n");
  EXPECT_EQ(project.read("new/b.txt"), "b\n");
  EXPECT_FALSE(fs::exists(project / "outside.txt"));
  EXPECT_EQ(state().Created, std::vector<std::string>{"new/b.txt"});
  if (!onWindows()) {
    EXPECT_EQ(fs::status(project / "new").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  }

  // Written again by a later job, a created file is still listed once.
  ASSERT_EQ(test::errorText(apply({edit("new/b.txt", "b2\n")})), "");
  EXPECT_EQ(state().Created, std::vector<std::string>{"new/b.txt"});
}

TEST_F(ApplyEdits, PutsSecretsBackAndRefusesUnknownMarkers) {
  project.write("config.js",
                "const db = \"postgres://admin:s3cretpass@localhost/db\";\n"
                "const password = \"hunter2hunter2\";\n");
  ASSERT_EQ(test::errorText(run("context", {{"folder", folder()}, {"prompt", "config"}})), "");
  EXPECT_EQ(onlyData()["files"]["config.js"],
            "const db = \"postgres://admin:[hidden-2]@localhost/db\";\n"
            "const password = \"[hidden-1]\";\n");
  execute({"config.js"});  // the read half hides the same values again, as 3 and 4
  EXPECT_EQ(json::Json::parse(bodies().back())["data"]["files"]["config.js"],
            "const db = \"postgres://admin:[hidden-4]@localhost/db\";\nconst password = \"[hidden-3]\";\n");

  const std::string edited =
      "const db = \"postgres://admin:[hidden-4]@localhost/db\";\n"
      "const password = \"[hidden-1]\";\nconst copy = \"[hidden-1]\";\n";
  ASSERT_EQ(test::errorText(apply({edit("config.js", edited)})), "");
  EXPECT_EQ(project.read("config.js"),
            "const db = \"postgres://admin:s3cretpass@localhost/db\";\n"
            "const password = \"hunter2hunter2\";\nconst copy = \"hunter2hunter2\";\n");

  // A new context job replaces the task's maps: marker 4 is unknown from now on.
  ASSERT_EQ(test::errorText(run("context", {{"folder", folder()}, {"prompt", "config"}})), "");
  EXPECT_EQ(test::errorText(apply({edit("config.js", edited)})),
            "refused to write config.js: it still contains hidden secret markers, so your real values would be lost");
  EXPECT_TRUE(bodies().empty());
  EXPECT_THAT(project.read("config.js"), ::testing::HasSubstr("const copy"));
}

TEST_F(ApplyEdits, EmptyingAFileCountsAsDeletingIt) {
  project.write("keep.txt", "content\n");
  project.write("off.txt", "content\n");
  execute({"keep.txt", "made.txt", "off.txt"});
  ASSERT_EQ(test::errorText(apply({edit("keep.txt", " \n\t"), edit("made.txt", "new\n")})), "");
  EXPECT_EQ(onlyData()["blocked"],
            Json::parse(R"([{"cmd":"empty keep.txt","reason":"Danger wall: emptying a file counts as deleting it"}])"));
  EXPECT_EQ(project.read("keep.txt"), "content\n");

  // A file this task created may be emptied; with the protection off any file may.
  ASSERT_EQ(test::errorText(apply({edit("made.txt", "")})), "");
  EXPECT_EQ(onlyData()["blocked"], nullptr);
  EXPECT_EQ(project.read("made.txt"), "");
  setWall([](WallSettings& ws) { ws.BlockDelete = false; });
  ASSERT_EQ(test::errorText(apply({edit("off.txt", "")})), "");
  EXPECT_EQ(onlyData()["changed"], Json::parse(R"([{"path":"off.txt","added":0,"removed":1}])"));
  EXPECT_EQ(project.read("off.txt"), "");
}

TEST_F(ApplyEdits, LimitsTheSizeOfNewContent) {
  execute({"big.txt"});
  setWall([](WallSettings& ws) { ws.MaxFileBytes = 4; });
  ASSERT_EQ(test::errorText(apply({edit("big.txt", std::string(16, 'x'))})), "");
  EXPECT_EQ(project.read("big.txt"), std::string(16, 'x'));
  EXPECT_EQ(test::errorText(apply({edit("big.txt", std::string(17, 'y'))})),
            "refused big.txt: the new file is too large");
  EXPECT_EQ(project.read("big.txt"), std::string(16, 'x'));
}

TEST_F(ApplyEdits, EndsAtTheFirstFailingEditRecordingWhatItCreated) {
  execute({"a.txt", "b.txt", "docs"});
  project.write("docs/keep.md", "mine");
  Status r = apply({edit("a.txt", "a\n"), edit("docs", "flat\n"), edit("b.txt", "b\n")});
  EXPECT_EQ(test::errorText(r),
            "could not write docs: " + pathText(fs::canonical(project.path()) / "docs") + " is a folder, not a file");
  EXPECT_EQ(project.read("a.txt"), "a\n");  // written before the failure
  EXPECT_FALSE(fs::exists(project / "b.txt"));
  EXPECT_EQ(project.read("docs/keep.md"), "mine");
  EXPECT_EQ(state().Created, std::vector<std::string>{"a.txt"});  // so that undo removes it
  EXPECT_TRUE(bodies().empty());
}

TEST_F(ApplyEdits, RefusesPathsOfTheGuardAndJobsWithoutCheckpoint) {
  EXPECT_EQ(test::errorText(apply({edit("a.txt", "x")})), "this task's checkpoint is missing on this computer");
  execute({"a.txt", "notes.log"});
  setWall([](WallSettings& ws) { ws.NeverRead = {"*.log"}; });
  EXPECT_EQ(test::errorText(apply({edit("a.txt", "a\n"), edit("notes.log", "x")})), "refused notes.log: secret file");
  EXPECT_FALSE(fs::exists(project / "notes.log"));
}

}  // namespace
}  // namespace hv
