/*
 * Tests of the context gatherer. scorePath ranks a project path against the task's words. gather
 * lists the project tree and chooses high-scoring text files within count and size limits. It
 * hides secret values behind numbered markers, keeping a marker-to-value map for each file, and
 * joins personal rules with the project's rules file. It also counts the files the wall settings
 * kept out, and toJson fixes the JSON shape of the result.
 */
#include "context/gather.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/words.h"
#include "scan_fixtures.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// numbered("f", 10) gives "f10.txt"; starting at 10 gives equal-width numbers, so name order
// matches number order.
std::string numbered(std::string name, int i) {
  name += std::to_string(i);
  name += ".txt";
  return name;
}

// The keys come back in the map's sorted order, ready for comparison with ElementsAre lists.
std::vector<std::string> keys(const std::map<std::string, std::string>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

TEST(Gather, ScoresPathsByNameWordsAndDepth) {
  struct Case {
    std::string path;
    std::string task;
    int score;
  };
  // Depth costs points in some cases: main.py scores 6 under src and 5 under src/app, and a folder
  // matching the task word gives 5 at the top and 4 one level down. A task word in the file name
  // adds 10 each time the task repeats it.
  const Case cases[] = {
      {"README.md", "", 7},
      {"src/main.py", "", 6},
      {"src/app/main.py", "", 5},
      {"src/app/util.py", "", 0},
      {"notes.txt", "", 1},
      {"web/Package.json", "", 9},
      {"src/auth/Login.tsx", "Fix the login page", 10},
      {"src/auth/Login.tsx", "login login", 20},
      {"src/login/form.tsx", "login", 4},  // in the path only
      {"login/form.tsx", "login", 5},
      {"src/login/login.ts", "login", 10},  // the name wins; the path is not counted again
      {"a/b/c/user-profile.vue", "user-profile", 10},
      {"a/b/c/user.vue", "user.profile", 10},
  };
  for (const auto& c : cases) EXPECT_EQ(scorePath(c.path, words(c.task)), c.score) << c.path << " / " << c.task;
}

TEST(Gather, ChoosesByScoreThenPathAndRedactsChosenFiles) {
  test::TempDir dir;
  dir.write("README.md", "# shop");
  dir.write("src/main.py", "print(1)");
  dir.write("src/app/main.py", "token = 's3cr3t-value' # s3cr3t-value");
  dir.write("src/app/util.py", "not chosen");
  dir.write("src/app/login.py", std::string("binary\0x", 8));
  dir.write("refused/login.md", "refused by the path guard");
  dir.write("deep/a/b/login_view.js", "view");
  dir.write(".env", "KEY=1");
  dir.write("rules-free.txt", "");

  // The tree lists every file that was not kept out, sorted by path, and .env is left out and
  // counted in SkippedSecrets.
  auto r = gather(dir.path(), "login", {}, "", test::standInWall());
  const Gathered& g = r.gathered;
  EXPECT_THAT(g.Tree, ElementsAre("README.md", "deep/a/b/login_view.js", "refused/login.md", "rules-free.txt",
                                  "src/app/login.py", "src/app/main.py", "src/app/util.py", "src/main.py"));
  EXPECT_EQ(g.SkippedSecrets, 1);
  // login.py is not text and refused/login.md is refused: both passed over.
  EXPECT_THAT(keys(g.Files), ElementsAre("README.md", "deep/a/b/login_view.js", "rules-free.txt", "src/app/main.py",
                                         "src/main.py"));
  // Each hidden occurrence takes the next marker number, even when the same value repeats.
  EXPECT_EQ(g.Files.at("src/app/main.py"), "token = '[hidden-1]' # [hidden-2]");
  // markers has one entry per chosen file, which is empty when nothing was hidden.
  ASSERT_EQ(r.markers.size(), g.Files.size());
  EXPECT_EQ(r.markers.at("src/app/main.py").size(), 2u);
  EXPECT_EQ(r.markers.at("src/app/main.py").at("[hidden-2]"), "s3cr3t-value");
  EXPECT_THAT(r.markers.at("README.md"), IsEmpty());
}

TEST(Gather, StopsAtFortyFilesOrOnceTheTotalReachesTheLimit) {
  test::TempDir dir;
  // Fifty files exist, and choosing stops at forty.
  for (int i = 10; i < 60; ++i) dir.write(numbered("f", i), "x");
  EXPECT_EQ(gather(dir.path(), "", {}, "", test::standInWall()).gathered.Files.size(), 40u);

  test::TempDir big;
  // 100,000 bytes each: the fourth file passes 350,000 and choosing stops after it.
  for (int i = 0; i < 6; ++i) big.write(numbered("big", i), std::string(100000, 'a'));
  auto g = gather(big.path(), "", {}, "", test::standInWall()).gathered;
  EXPECT_THAT(keys(g.Files), ElementsAre("big0.txt", "big1.txt", "big2.txt", "big3.txt"));
}

TEST(Gather, PerFileLimitIsTheSmallerOfTheSettingAndTheCap) {
  test::TempDir dir;
  dir.write("small.txt", std::string(1000, 'a'));
  dir.write("mid.txt", std::string(120000, 'a'));
  dir.write("large.txt", std::string(120001, 'a'));
  struct Case {
    int64_t maxFileBytes;
    std::vector<std::string> chosen;
  };
  // The per-file limit is the smaller of the setting and a cap of 120000 bytes, and a file exactly
  // at the limit is kept. A setting of zero or below leaves only the cap.
  const Case cases[] = {
      {2097152, {"mid.txt", "small.txt"}},
      {1000, {"small.txt"}},
      {999, {}},
      {0, {"mid.txt", "small.txt"}},
      {-5, {"mid.txt", "small.txt"}},
  };
  for (const auto& c : cases) {
    auto g = gather(dir.path(), "", {}, "", test::standInWall(c.maxFileBytes)).gathered;
    EXPECT_EQ(keys(g.Files), c.chosen) << c.maxFileBytes;
  }
}

TEST(Gather, RulesJoinPersonalRulesAndTheProjectFile) {
  test::TempDir dir;
  EXPECT_EQ(gather(dir.path(), "", {}, "  be brief  ", test::standInWall()).gathered.Rules, "  be brief  ");
  dir.write(".halvergan/rules.md", "Use tabs.\n\n");
  // With a rules file, the personal text and the file are joined by a newline and the whole is
  // trimmed, so inner trailing spaces survive; with no file, the personal text comes back as
  // given.
  EXPECT_EQ(gather(dir.path(), "", {}, "  be brief  ", test::standInWall()).gathered.Rules,
            "be brief  \nUse tabs.");
  EXPECT_EQ(gather(dir.path(), "", {}, "", test::standInWall()).gathered.Rules, "Use tabs.");
  // The rules file is neither listed nor chosen through the scan's secret or guard checks.
  dir.write(".halvergan/rules.md", std::string(64001, 'a'));
  // A 64001-byte rules file is over the limit, so it is ignored and the personal text comes back
  // as given.
  EXPECT_EQ(gather(dir.path(), "", {}, " x ", test::standInWall()).gathered.Rules, " x ");
}

TEST(Gather, WithTheRealWallSecretsStayOutAndValuesBecomeMarkers) {
  test::TempDir dir;
  const std::string token = "ghp_" + std::string(36, 'A');
  dir.write("README.md", "deploy with " + token + "\n");
  dir.write(".env", "KEY=1");
  dir.write("keys/id_rsa", "key");
  dir.write("deploy/service-account-prod.json", "{}");
  dir.write("logs/app.log", "log");
  dir.write(".git/config", "[core]");
  dir.write("src/app.py", "print(1)");
  WallSettings ws = defaultWall();
  // The pattern's surrounding spaces are trimmed, so it still excludes logs/app.log.
  ws.NeverRead = {" *.log "};

  auto r = gather(dir.path(), "", {}, "", ws);
  EXPECT_THAT(r.gathered.Tree, ElementsAre("README.md", "src/app.py"));
  // The four kept out are .env, the key, the service account file and the log; .git is left out of
  // the tree without being counted.
  EXPECT_EQ(r.gathered.SkippedSecrets, 4);
  EXPECT_EQ(r.gathered.Files.at("README.md"), "deploy with [hidden-1]\n");
  EXPECT_EQ(r.markers.at("README.md").at("[hidden-1]"), token);
  // walkProject applies the same wall and reports the same count.
  EXPECT_EQ(walkProject(dir.path(), {}, ws).secrets, 4);

  // MaxFileBytes of the settings limits each chosen file.
  ws.MaxFileBytes = 5;
  EXPECT_THAT(keys(gather(dir.path(), "", {}, "", ws).gathered.Files), IsEmpty());
}

TEST(Gather, JsonShapeOfAnEmptyAndAFullResult) {
  test::TempDir dir;
  dir.write(".env", "A=1");
  auto empty = gather(dir.path(), "", {}, "", test::standInWall()).gathered;
  // An empty tree is written as null, while the empty files map stays an object.
  EXPECT_EQ(json::compact(toJson(empty)), R"({"tree":null,"files":{},"rules":"","skipped_secrets":1})");

  Gathered g{{"a.txt", "b/c.txt"}, {{"b/c.txt", "C"}, {"a.txt", "A"}}, "r", 0};
  // Files come out in key order, whatever the order of the initializer.
  EXPECT_EQ(json::compact(toJson(g)),
            R"({"tree":["a.txt","b/c.txt"],"files":{"a.txt":"A","b/c.txt":"C"},"rules":"r","skipped_secrets":0})");
}

}  // namespace
}  // namespace hv
