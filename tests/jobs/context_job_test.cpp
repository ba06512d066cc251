// The context job on real projects: selection, secret files, marker maps, the log line and
// the "context" event as the service receives it.
#include <gmock/gmock.h>

#include "job_harness.h"

namespace hv {
namespace {

using json::Json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class ContextJob : public test::JobHarness {};

// Returns keys in the order the object yields them. ElementsAreArray checks order, so the chosen
// files must come out in this sequence.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

TEST_F(ContextJob, ChoosesFilesByScoreForTheTaskText) {
  project.write("README.md", "# shop\n");
  project.write("package.json", "{}\n");
  project.write("src/login.js", "login()\n");
  project.write("src/login/form.js", "form()\n");
  project.write("src/cart/deep/total.js", "total()\n");
  project.write("node_modules/login/index.js", "skipped\n");
  struct Case {
    std::string prompt;
    std::vector<std::string> chosen;
  };
  // An empty prompt still picks README.md, package.json and src/login.js. "login" adds
  // src/login/form.js, and "cart total" adds the deeper src/cart/deep/total.js.
  const Case cases[] = {
      {"", {"README.md", "package.json", "src/login.js"}},
      {"Fix the login page", {"README.md", "package.json", "src/login.js", "src/login/form.js"}},
      {"cart total", {"README.md", "package.json", "src/cart/deep/total.js", "src/login.js"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(test::errorText(run("context", {{"folder", folder()}, {"prompt", c.prompt}})), "");
    Json data = onlyData();
    EXPECT_THAT(keys(data["files"]), ElementsAreArray(c.chosen)) << c.prompt;
    // The tree is the same for every prompt and leaves out node_modules.
    EXPECT_THAT(data["tree"], ElementsAre("README.md", "package.json", "src/cart/deep/total.js", "src/login.js",
                                          "src/login/form.js"));
  }
}

TEST_F(ContextJob, CountsSecretFilesWithoutListingThemAndKeepsTheMarkers) {
  project.write("config.js", "const password = \"hunter2hunter2\";\n");
  project.write(".env", "A=1\n");
  project.write("keys/id_rsa", "key\n");
  project.write(".git/config", "[core]\n");  // a skipped folder: not counted
  {
    std::lock_guard lock(w().mu);
    w().rules = "  Be brief.  ";
  }
  // Keys in other letter cases are read too.
  ASSERT_EQ(test::errorText(run("context", {{"FOLDER", folder()}, {"PROMPT", "config"}}, 4)), "");

  // config.js is sent with its password replaced by [hidden-1]. .env and keys/id_rsa are only
  // counted in skipped_secrets, and the rules keep their spaces.
  EXPECT_THAT(
      bodies(),
      ElementsAre(body("context", R"({"tree":["config.js"],"files":{"config.js":"const password = \"[hidden-1]\";\n"},)"
                                  R"("rules":"  Be brief.  ","skipped_secrets":2})")));
  EXPECT_THAT(logs(), ElementsAre("task 4: read 1 files (1 listed, 2 secret files skipped)"));
  std::lock_guard lock(w().mu);
  // The map for task 4 and config.js records which value the marker replaced.
  EXPECT_EQ(w().redact[4]["config.js"], (MarkerMap{{"[hidden-1]", "hunter2hunter2"}}));
}

TEST_F(ContextJob, AProjectOfOnlySecretFilesListsNothing) {
  project.write(".env", "A=1\n");
  project.write("server.pem", "x\n");
  ASSERT_EQ(test::errorText(run("context", {{"folder", folder()}, {"prompt", "x"}})), "");
  // With no listable file, tree is null rather than an empty array, and files is an empty object.
  EXPECT_THAT(bodies(), ElementsAre(body("context", R"({"tree":null,"files":{},"rules":"","skipped_secrets":2})")));
  EXPECT_THAT(logs(), ElementsAre("task 1: read 0 files (0 listed, 2 secret files skipped)"));
}

TEST_F(ContextJob, RefusesFoldersThatAreNotAllowedAndBadPayloads) {
  test::TempDir other;
  EXPECT_EQ(test::errorText(run("context", {{"folder", pathText(other.path())}, {"prompt", "x"}})),
            "this folder is not allowed on this computer");
  // A folder given as a number is refused.
  EXPECT_NE(test::errorText(run("context", {{"folder", 5}})), "");
  Job bad = job("context", nullptr);
  // A payload that is not JSON is refused.
  bad.Payload = "{not json";
  EXPECT_NE(test::errorText(run(bad)), "");
  // None of the refusals sends a context event.
  EXPECT_TRUE(svc.requests("/v1/agent/event").empty());
}

}  // namespace
}  // namespace hv
