/*
 * Tests the Worker that holds one connection's settings. The lines() helper turns a text setting
 * into a sorted list. apply() rebuilds every setting from a greeting's JSON, and a missing or
 * wrongly typed member falls back to its default. setPaused stores the flag in the shared config
 * file. refreshSettings asks the linked reference service for a new greeting and keeps the old
 * settings if the service refuses.
 */
#include <gtest/gtest.h>

#include "config/app_dir.h"
#include "config/config.h"
#include "jobs/linked_service.h"
#include "jobs/worker.h"

namespace hv {
namespace {

using json::Json;

// Builds a Hello holding only settings and the pause flag, not paused by default, so each test
// shows just what apply reads.
Hello greeting(Json settings, bool paused = false) {
  Hello h;
  h.Settings = std::move(settings);
  h.Paused = paused;
  return h;
}

// Uses an empty Config and a client aimed at port 1 on loopback, with no log sink unless one is
// given; the tests that use it only call apply and the getters.
Worker offlineWorker(test::LogLines* log = nullptr) {
  Config cfg;
  return Worker(cfg, NewAPI("http://127.0.0.1:1", "", ""), log ? log->sink() : nullptr);
}

// The text is split at line ends and each line is trimmed of spaces, tabs, "\r" and also non-ASCII
// spaces (U+00A0, U+2003). Empty lines are dropped, duplicates kept ("z" twice) and the result
// sorted. A non-string value gives an empty list.
TEST(Lines, SplitsTrimsDropsEmptyAndSorts) {
  EXPECT_EQ(lines(Json("b.txt\n  a.txt \n")), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(lines(Json("z\r\n\tz\n\u00a0a\u2003\ny")), (std::vector<std::string>{"a", "y", "z", "z"}));
  EXPECT_TRUE(lines(Json::array({"a", "b"})).empty());
  EXPECT_TRUE(lines(Json()).empty());
  EXPECT_TRUE(lines(Json(5)).empty());
  EXPECT_TRUE(lines(Json("\n \n")).empty());
}

// Each row is a settings JSON and the WallSettings it must yield. A wrongly typed or out-of-range
// member leaves that field at its default, e.g. "false" as a string or "5" for index_max_mb.
// Megabytes become bytes times 1,048,576, and 3.5 yields exactly 3 MiB. Values of 0.5, 11, -3 and
// 1e300 are rejected.
TEST(Apply, SettingsTable) {
  struct Case {
    const char* settings;
    WallSettings want;
  };
  // Starts from the defaults and applies one change, so each row states only how it differs.
  auto with = [](auto change) {
    WallSettings ws = defaultWall();
    change(ws);
    return ws;
  };
  const Case cases[] = {
      {R"({})", defaultWall()},
      {R"(null)", defaultWall()},
      {R"({"wall_delete": false})", with([](WallSettings& w) { w.BlockDelete = false; })},
      {R"({"wall_delete": "false"})", defaultWall()},
      {R"({"wall_database": false, "wall_deploy": false, "wall_install": false})", with([](WallSettings& w) {
         w.BlockDatabase = false;
         w.BlockDeploy = false;
         w.BlockInstall = false;
       })},
      {R"({"index_max_mb": 5})", with([](WallSettings& w) { w.MaxFileBytes = 5'242'880; })},
      {R"({"index_max_mb": 2.9})", defaultWall()},
      {R"({"index_max_mb": 3.5})", with([](WallSettings& w) { w.MaxFileBytes = 3 * 1'048'576; })},
      {R"({"index_max_mb": 1})", with([](WallSettings& w) { w.MaxFileBytes = 1'048'576; })},
      {R"({"index_max_mb": 10})", with([](WallSettings& w) { w.MaxFileBytes = 10'485'760; })},
      {R"({"index_max_mb": 0.5})", defaultWall()},
      {R"({"index_max_mb": 11})", defaultWall()},
      {R"({"index_max_mb": -3})", defaultWall()},
      {R"({"index_max_mb": 1e300})", defaultWall()},
      {R"({"index_max_mb": "5"})", defaultWall()},
      {R"({"never_read": "b.txt\n  a.txt \n"})", with([](WallSettings& w) { w.NeverRead = {"a.txt", "b.txt"}; })},
      {R"({"never_read": ["a.txt"]})", defaultWall()},
      {R"({"allowed_commands": "npm run lint\nmake"})",
       with([](WallSettings& w) { w.AllowedCommands = {"make", "npm run lint"}; })},
      {R"({"level": ""})", with([](WallSettings& w) { w.Level = ""; })},
      {R"({"level": "ask_every"})", with([](WallSettings& w) { w.Level = "ask_every"; })},
      {R"({"level": 3})", defaultWall()},
  };
  // Each row gets a fresh Worker so no earlier apply can leak into it; SCOPED_TRACE labels a
  // failure with the settings text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Worker w = offlineWorker();
    w.apply(greeting(Json::parse(c.settings)));
    EXPECT_EQ(w.settings().ws, c.want);
  }
}

// index_skip goes through lines(), so " dist" is trimmed and sorted first. personal_rules is kept
// as given, and the greeting's own pause flag sets isPaused.
TEST(Apply, SkipRulesAndPauseFollowTheGreeting) {
  Worker w = offlineWorker();
  w.apply(greeting(Json{{"index_skip", "vendor\n dist\n"}, {"personal_rules", "Use tabs."}}, true));
  auto s = w.settings();
  EXPECT_EQ(s.skip, (std::vector<std::string>{"dist", "vendor"}));
  EXPECT_EQ(s.rules, "Use tabs.");
  EXPECT_TRUE(w.isPaused());

  // Every member the next greeting lacks returns to its default; its pause flag decides.
  w.apply(greeting(Json{{"wall_deploy", false}, {"personal_rules", 7}}));
  // Only this empty greeting counts: the wall_deploy change, the skip list, the rules (sent as 7
  // before) and the pause all return to defaults.
  w.apply(greeting(Json::object()));
  s = w.settings();
  EXPECT_TRUE(s.ws.BlockDeploy);
  EXPECT_TRUE(s.skip.empty());
  EXPECT_EQ(s.rules, "");
  EXPECT_FALSE(w.isPaused());
}

// The constructor takes the pause flag and folder list from the Config while the settings start at
// defaults; setFolders replaces the list rather than appending.
TEST(Worker, StartsWithDefaultsAndTheStoredPauseFlag) {
  Config cfg;
  cfg.Paused = true;
  cfg.Folders = {"/a"};
  Worker w(cfg, NewAPI("http://127.0.0.1:1", "", ""), nullptr);
  EXPECT_TRUE(w.isPaused());
  EXPECT_EQ(w.settings().ws, defaultWall());
  EXPECT_EQ(w.folders(), std::vector<std::string>{"/a"});
  w.setFolders({"/b", "/c"});
  EXPECT_EQ(w.folders(), (std::vector<std::string>{"/b", "/c"}));
}

// setPaused rewrites the stored file through a fresh read, so the "/work/b" folder added after the
// Worker was built survives and the token stays. Each change logs "paused" or "resumed".
TEST(SetPaused, StoresTheFlagAndLogs) {
  test::LinkedService linked;
  Config cfg = linked.linkedConfig({"/work/a"});
  test::LogLines log;
  Worker w(cfg, linked.client(), log.sink());

  // Another process allows a folder after this connection loaded the file.
  ASSERT_TRUE(updateConfig([](Config& c) {
    c.Folders.push_back("/work/b");
    return ok();
  }));

  w.setPaused(true);
  EXPECT_TRUE(w.isPaused());
  auto stored = loadConfig();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->Paused);
  EXPECT_EQ(stored->Folders, (std::vector<std::string>{"/work/a", "/work/b"}));
  EXPECT_EQ(stored->GetToken(), linked.token);

  w.setPaused(false);
  EXPECT_FALSE(w.isPaused());
  EXPECT_FALSE(loadConfig()->Paused);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"paused", "resumed"}));
}

// With a config file that cannot be parsed, the in-memory flag still changes and "paused" is still
// logged.
TEST(SetPaused, UnreadableFileStillChangesTheFlag) {
  test::LinkedService linked;
  Config cfg = linked.linkedConfig();
  test::writeFile(cfgPath(), "{not json");
  test::LogLines log;
  Worker w(cfg, linked.client(), log.sink());
  w.setPaused(true);
  EXPECT_TRUE(w.isPaused());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"paused"});
}

// refreshSettings posts a hello listing the Worker's folders and applies the settings in the
// reply.
TEST(RefreshSettings, AppliesANewGreetingOrKeepsTheSettings) {
  ref::Options options;
  options.settings = Json{{"wall_install", false}, {"never_read", "x.pem"}};
  test::LinkedService linked(options);
  ASSERT_TRUE(linked.started);
  test::LogLines log;
  Worker w(linked.linkedConfig({"/work/a"}), linked.client(), log.sink());

  w.refreshSettings();
  EXPECT_FALSE(w.settings().ws.BlockInstall);
  EXPECT_EQ(w.settings().ws.NeverRead, std::vector<std::string>{"x.pem"});
  auto hellos = linked.svc.requests("/v1/agent/hello");
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_EQ(hellos[0].json()["folders"], Json::array({"/work/a"}));

  // On a 503 reply the previous settings stay (BlockInstall still false), and the log line carries
  // the message from the reply's "error" member.
  linked.svc.failNext(ref::Fault::reply(503, R"({"error":"down for maintenance"})"));
  w.refreshSettings();
  EXPECT_FALSE(w.settings().ws.BlockInstall);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"could not load settings: down for maintenance"});
}

}  // namespace
}  // namespace hv
