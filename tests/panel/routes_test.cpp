// The panel's JSON routes, through real HTTP requests with the key.
#include <gtest/gtest.h>

#include "log/activity_log.h"
#include "common/build_info.h"
#include "config/app_dir.h"
#include "jobs/worker.h"
#include "panel/dashboard.h"
#include "panel/panel_fixture.h"
#include "platform/env.h"
#include "ref_service.h"

namespace hv {
namespace {

using test::Reply;
using Json = json::Json;

// Converts each element with get<std::string> so log lines can be indexed and compared as plain
// strings.
std::vector<std::string> lines(const Json& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.get<std::string>());
  return out;
}

// Log entries are matched only by their ending, the message after its two leading spaces, because
// what comes before is not set by these tests.
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Builds on the running panel server of PanelTest. It adds real project folders, a check for error
// replies and a worker connected to a reference service.
class Routes : public test::PanelTest {
 protected:
  // A project folder that checkFolder accepts.
  std::string project(const std::string& name) {
    // The directory is created first because adding a path that does not exist is refused, as the
    // AddAndRemoveFolders steps show. pathText gives the form the replies list.
    fs::path dir = sandbox.tmp().path() / "projects" / name;
    fs::create_directories(dir);
    return pathText(dir);
  }
  // Every refusal here is status 400 with a JSON body holding exactly one error field. what labels
  // the failure in the test output.
  void expectError(const Reply& r, const std::string& message, const std::string& what = "") {
    EXPECT_EQ(r.status, 400) << what << ": " << r.body;
    EXPECT_EQ(r.header("Content-Type"), "application/json") << what;
    EXPECT_EQ(r.json(), (Json{{"error", message}})) << what << ": " << r.body;
  }
  // Sent through post, so the request carries the key cookie and the X-Key header.
  Reply folders(const Json& body) { return post("/api/folders", body.dump()); }
  void TearDown() override {
    // The worker's client keeps its connection to the reference service open.
    state->set([](AppState& s) { s.Worker.reset(); });
    PanelTest::TearDown();
  }
  // A worker of a connection to the reference service, as the agent would have made it.
  std::shared_ptr<Worker> connectWorker() {
    // The service is started here, so tests that never call connectWorker never reach it.
    EXPECT_TRUE(svc.start());
    Config cfg = storedConfig();
    // The worker takes the stored configuration and an API client for a device the service adds
    // under the name desk. Setting Connected makes the state route report a connection.
    auto worker = std::make_shared<Worker>(cfg, NewAPI(svc.url(), svc.addDevice("desk"), ""), nullptr);
    state->set([&](AppState& s) {
      s.Worker = worker;
      s.Connected = true;
    });
    return worker;
  }

  ref::RefService svc;
};

// Not linked: keys come out in alphabetical order, folders is null with none stored, pairing is
// absent, and log lists the ring's entries in order.
TEST_F(Routes, StateOfAComputerNotLinked) {
  // Cleared so the log holds exactly the two lines written next.
  ring().clear();
  logf("first <line>");
  logf("second & last");
  Reply r = page("GET", "/api/state");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  ASSERT_TRUE(endsWith(r.body, "}\n"));
  EXPECT_EQ(r.body.find('<'), std::string::npos);  // written as \u003c, safe inside a page
  // Checking the raw prefix pins the key order on the wire, which parsing could hide.
  EXPECT_EQ(r.body.rfind("{\"account\":\"\",\"connected\":false,\"dashboard\":", 0), 0u) << r.body;
  Json s = r.json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"account", "connected", "dashboard", "error", "folders", "linked", "log",
                                            "name", "paused", "version"}));
  EXPECT_EQ(s["linked"], false);
  EXPECT_EQ(s["folders"], nullptr);
  EXPECT_EQ(s["paused"], false);
  EXPECT_EQ(s["error"], "");
  EXPECT_EQ(s["version"], build::kVersion);
  // With no server stored, the dashboard follows defaultServer.
  EXPECT_EQ(s["dashboard"], dashboardURL(defaultServer()));
  auto log = lines(s["log"]);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(endsWith(log[0], "  first <line>"));
  EXPECT_TRUE(endsWith(log[1], "  second & last"));

  ring().clear();
  // An empty ring gives an empty array, unlike folders, which is null when empty.
  EXPECT_EQ(stateNow()["log"], Json::array());
}

TEST_F(Routes, StateOfALinkedComputerWhilePairingAndConnected) {
  storeConfig([](Config& c) {
    ASSERT_TRUE(c.SetToken("token-1"));
    c.Name = "<b>desk</b>";
    c.Account = "ann@example.test";
    c.Folders = {"/work/a", "/work/b"};
    c.Paused = true;
    c.Server = "http://127.0.0.1:8080";
  });
  state->set([](AppState& s) {
    s.Connected = true;
    s.PairErr = "the code expired, try again";
    s.Pairing = PairingCode{"AB-CD", "http://127.0.0.1:8080/pair?code=AB-CD"};
  });
  Json s = stateNow();
  EXPECT_EQ(s["linked"], true);
  EXPECT_EQ(s["name"], "<b>desk</b>");
  EXPECT_EQ(s["account"], "ann@example.test");
  EXPECT_EQ(s["folders"], (Json{"/work/a", "/work/b"}));
  EXPECT_EQ(s["paused"], true);
  EXPECT_EQ(s["connected"], true);
  EXPECT_EQ(s["error"], "the code expired, try again");
  EXPECT_EQ(s["dashboard"], "http://app.localhost:8080/tasks");
  EXPECT_EQ(s["pairing"], (Json{{"code", "AB-CD"}, {"url", "http://127.0.0.1:8080/pair?code=AB-CD"}}));

  // A token that cannot be recovered is no link.
  storeConfig([](Config& c) { c.TokenEnc = "bm90IGEgdG9rZW4="; });
  // Linked depends on recovering the token, not on Account or Name being set.
  EXPECT_EQ(stateNow()["linked"], false);
}

// When config.json cannot be parsed, every route answers 400 with an error. The file stays byte
// for byte the same, no browser opens and no reconnect is asked for.
TEST_F(Routes, AConfigurationThatCannotBeReadChangesNothing) {
  fs::create_directories(sandbox.dir());
  test::writeFile(cfgPath(), "{ not json");
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/api/state", "{}"},
           {"/api/link", "{}"},
           {"/api/unlink", "{}"},
           {"/api/pause", "{}"},
           {"/api/open", "{}"},
           {"/api/folders", Json{{"action", "add"}, {"path", project("p")}}.dump()},
           {"/api/folders", R"({"action":"remove","path":"/x"})"}}) {
    Reply r = post(path, body);
    EXPECT_EQ(r.status, 400) << path << ": " << r.body;
    EXPECT_TRUE(r.json().contains("error")) << path;
  }
  // Joined first, so any task a route started has ended before the checks run.
  tasks.joinAll();
  EXPECT_EQ(test::readFile(cfgPath()), "{ not json");
  EXPECT_TRUE(openedNow().empty());
  // recon is read under the state's own mutex because the handler shares that state.
  std::lock_guard lock(state->mu);
  EXPECT_FALSE(state->recon);
}

TEST_F(Routes, AddAndRemoveFolders) {
  const std::string a = project("shop site"), b = project("blog");
  const std::string home = pathText(platform::homeDir());
  // Steps run in order against one stored list, so each expectation depends on the earlier steps.
  // Surrounding whitespace and a trailing slash are dropped, so repeat adds keep one entry. Field
  // names match in any case, and the home folder is refused as too broad. Remove compares exact
  // text and still answers 200 when nothing matches. Removing the last folder leaves null.
  struct Step {
    Json body;
    int status;
    Json folders;         // the reply's list (status 200) ...
    std::string error;    // ... or its error
  } steps[] = {
      {{{"action", "add"}, {"path", "  " + a + "\t\n"}}, 200, {a}, ""},
      {{{"action", "add"}, {"path", a}}, 200, {a}, ""},
      {{{"action", "add"}, {"path", a + "/"}}, 200, {a}, ""},
      {{{"ACTION", "add"}, {"Path", b}}, 200, {a, b}, ""},
      {{{"action", "add"}, {"path", home}}, 400, nullptr,
       "that folder is too broad. Choose a single project folder, for example " +
           pathText(platform::homeDir() / "Projects" / "my-site")},
      {{{"action", "add"}, {"path", a + "-missing"}}, 400, nullptr, "that folder does not exist"},
      {{{"action", "add"}, {"path", pathText(sandbox.dir() / "tasks")}}, 400, nullptr, "that folder does not exist"},
      {{{"action", "add"}, {"path", "   "}}, 400, nullptr, "No folder chosen."},
      {{{"action", "add"}}, 400, nullptr, "No folder chosen."},
      {{{"action", "remove"}, {"path", "/not/listed"}}, 200, {a, b}, ""},
      {{{"action", "remove"}, {"path", b + "/"}}, 200, {a, b}, ""},  // exact text only
      {{{"action", "delete"}, {"path", a}}, 400, nullptr, "unknown action"},
      {{{"path", a}}, 400, nullptr, "unknown action"},
      {{{"action", "remove"}, {"path", a}}, 200, {b}, ""},
      {{{"action", "remove"}, {"path", b}}, 200, nullptr, ""},
  };
  for (const auto& step : steps) {
    std::string what = step.body.dump();
    Reply r = folders(step.body);
    if (step.status == 200) {
      EXPECT_EQ(r.status, 200) << what << ": " << r.body;
      // A success reply carries the whole list beside ok. The state route must then agree, which
      // shows the list was stored and not only echoed.
      EXPECT_EQ(r.json(), (Json{{"folders", step.folders}, {"ok", true}})) << what << ": " << r.body;
      EXPECT_EQ(stateNow()["folders"], step.folders) << what;
    } else {
      expectError(r, step.error, what);
    }
  }
}

// The tasks folder is refused with its own message once it exists. In AddAndRemoveFolders the same
// path, not yet created, got the does-not-exist message instead.
TEST_F(Routes, HalverganOwnFolderIsRefused) {
  fs::create_directories(sandbox.dir() / "tasks");
  expectError(folders({{"action", "add"}, {"path", pathText(sandbox.dir() / "tasks")}}),
              "that is Halvergan's own folder");
}

// The relative path is resolved against the process's working directory. The stored entry is the
// absolute form that project returns.
TEST_F(Routes, ARelativeFolderIsTakenFromTheWorkingDirectory) {
  project("rel");
  test::ScopedCwd cwd(sandbox.tmp().path() / "projects");
  Reply r = folders({{"action", "add"}, {"path", "rel"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["folders"], (Json{project("rel")}));
}

// HOME and USERPROFILE both point at the sandbox, so the test holds whichever one homeDir reads. A
// bare ~ is the home folder itself, refused as too broad with an example under it.
TEST_F(Routes, ALeadingTildeIsTheHomeFolder) {
  test::ScopedEnv home("HOME", pathText(sandbox.tmp().path())), profile("USERPROFILE", pathText(sandbox.tmp().path()));
  const std::string shop = project("shop-website");
  Reply r = folders({{"action", "add"}, {"path", " ~/projects/shop-website "}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["folders"], (Json{shop}));
  expectError(folders({{"action", "add"}, {"path", "~"}}),
              "that folder is too broad. Choose a single project folder, for example " +
                  pathText(sandbox.tmp().path() / "Projects" / "my-site"));
}

// Bodies up to 4096 bytes are parsed. Longer ones are a bad request even when they are valid JSON.
TEST_F(Routes, TheFoldersBodyIsReadFromItsFirst4096Bytes) {
  const std::string a = project("a");
  auto addBody = [&](size_t size) {
    // {"action":"add","path":"<a>","pad":"xxx"} made exactly size bytes long.
    std::string head = R"({"action":"add","path":)" + Json(a).dump() + R"(,"pad":")";
    // The head, the x padding and the closing two characters add up to size. For 4096 bytes, 4096
    // minus the head's length minus 2 x's are inserted.
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  ASSERT_EQ(addBody(4096).size(), 4096u);
  EXPECT_EQ(post("/api/folders", addBody(4096)).status, 200);
  expectError(post("/api/folders", addBody(4097)), "bad request", "4097 bytes");
  expectError(post("/api/folders", addBody(100000)), "bad request", "100000 bytes");
  // What follows a whole object is not read.
  EXPECT_EQ(post("/api/folders", R"({"action":"remove","path":"/x"})" + std::string(10000, '!')).status, 200);
  // A body that is empty, not JSON, not an object or an object cut short is a bad request. So is
  // an action or path of the wrong type. A missing action instead gives unknown action.
  for (const std::string body : {"", "   ", "not json", "[1,2]", "null", "\"add\"", R"({"action":1})",
                                 R"({"action":"add","path":["/x"]})", R"({"action":"add")"}) {
    expectError(post("/api/folders", body), "bad request", body);
  }
}

// The pick action ignores any given path and adds what the dialog hook returns, trimmed. A picked
// path then passes the same checks as a typed one.
TEST_F(Routes, ChooseFolderAddsWhatTheDialogGives) {
  const std::string a = project("chosen");
  picked = "  " + a + "\n";
  Reply r = folders({{"action", "pick"}, {"path", "/ignored"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["folders"], (Json{a}));

  // An empty or blank result and a failed dialog all give No folder chosen.
  for (Result<std::string> outcome : {Result<std::string>(""), Result<std::string>(" \n"),
                                      Result<std::string>(fail("powershell ended with status 1"))}) {
    picked = outcome;
    expectError(folders({{"action", "pick"}}), "No folder chosen.");
  }
  picked = pathText(platform::homeDir());
  EXPECT_EQ(folders({{"action", "pick"}}).status, 400);
  // Five calls: the first success, the three refused outcomes and the home folder.
  EXPECT_EQ(picks, 5);
  // Only the first pick reached the stored configuration.
  EXPECT_EQ(storedConfig().Folders, (std::vector<std::string>{a}));
}

// Each accepted change reaches the worker at once. The hellos to the service are sent from spawned
// tasks, so they are counted only after joinAll. They are compared as a multiset because those
// tasks may finish in any order.
TEST_F(Routes, AFolderChangeReachesTheRunningWorkerAndTheService) {
  auto worker = connectWorker();
  const std::string a = project("a"), b = project("b");
  ASSERT_EQ(folders({{"action", "add"}, {"path", a}}).status, 200);
  ASSERT_EQ(folders({{"action", "add"}, {"path", b}}).status, 200);
  EXPECT_EQ(worker->folders(), (std::vector<std::string>{a, b}));
  ASSERT_EQ(folders({{"action", "remove"}, {"path", a}}).status, 200);
  EXPECT_EQ(worker->folders(), (std::vector<std::string>{b}));
  tasks.joinAll();
  auto hellos = svc.requests("/v1/agent/hello");
  ASSERT_EQ(hellos.size(), 3u);
  std::multiset<Json> announced;
  for (const auto& h : hellos) announced.insert(h.json()["folders"]);
  EXPECT_EQ(announced, (std::multiset<Json>{Json{a}, Json{a, b}, Json{b}}));
}

// With saving broken, add and remove both answer 400 with an error that names the temporary file.
// The worker keeps its list, the service hears nothing and the stored list stays the same.
TEST_F(Routes, AFolderChangeThatWasNotSavedIsRefusedAndNotApplied) {
  const std::string a = project("a");
  storeConfig([&](Config& c) { c.Folders = {a}; });
  auto worker = connectWorker();
  breakSaving();
  for (const Json& body : {Json{{"action", "add"}, {"path", project("b")}}, Json{{"action", "remove"}, {"path", a}}}) {
    Reply r = folders(body);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_NE(r.json().value("error", "").find("config.json.tmp"), std::string::npos) << r.body;
    EXPECT_EQ(worker->folders(), (std::vector<std::string>{a}));
  }
  tasks.joinAll();
  EXPECT_TRUE(svc.requests("/v1/agent/hello").empty());
  EXPECT_EQ(storedConfig().Folders, (std::vector<std::string>{a}));
}

// Each POST flips pause. The reply, the stored file, the worker and the state must agree, and each
// flip logs paused or resumed by you.
TEST_F(Routes, PauseFlipsTheSwitchForTheFileAndTheWorker) {
  auto worker = connectWorker();
  ring().clear();
  for (bool expected : {true, false, true}) {
    Reply r = post("/api/pause");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, std::string("{\"paused\":") + (expected ? "true" : "false") + "}\n");
    EXPECT_EQ(storedConfig().Paused, expected);
    EXPECT_EQ(worker->isPaused(), expected);
    EXPECT_EQ(stateNow()["paused"], expected);
  }
  auto log = ring().list();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(endsWith(log[0], "  paused by you"));
  EXPECT_TRUE(endsWith(log[1], "  resumed by you"));
  EXPECT_TRUE(endsWith(log[2], "  paused by you"));
}

// A pause whose save fails still stops the worker and logs it. The reply is 400 and the file stays
// unpaused.
TEST_F(Routes, APauseThatWasNotSavedStillStopsWorkAndSaysSo) {
  auto worker = connectWorker();
  breakSaving();
  ring().clear();
  Reply r = post("/api/pause");
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.json().value("error", "").find("config.json.tmp"), std::string::npos) << r.body;
  EXPECT_TRUE(worker->isPaused());
  EXPECT_FALSE(storedConfig().Paused);
  ASSERT_EQ(ring().list().size(), 1u);
  EXPECT_TRUE(endsWith(ring().list()[0], "  paused by you"));

  // Stored as paused, and a resume cannot be saved: the work stays stopped.
  fs::remove(sandbox.dir() / "config.json.tmp");
  // The blocking directory was removed just before, so this store succeeds; saving is then broken
  // again.
  storeConfig([](Config& c) { c.Paused = true; });
  breakSaving();
  ring().clear();
  r = post("/api/pause");
  EXPECT_EQ(r.status, 400);
  // A resume that cannot be saved changes neither the worker nor the file and logs nothing.
  EXPECT_TRUE(worker->isPaused());
  EXPECT_TRUE(storedConfig().Paused);
  EXPECT_TRUE(ring().list().empty());
}

// Unlink clears the token, TokenEnc, DeviceID and Account but keeps Name, Folders and Paused. It
// also sets the reconnect request.
TEST_F(Routes, UnlinkForgetsTheTokenAndAsksTheAgentToReconnect) {
  storeConfig([](Config& c) {
    ASSERT_TRUE(c.SetToken("token-1"));
    c.DeviceID = 7;
    c.Name = "desk";
    c.Account = "ann@example.test";
    c.Folders = {"/work/a"};
    c.Paused = true;
  });
  Reply r = post("/api/unlink");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"ok\":true}\n");
  Config c = storedConfig();
  EXPECT_EQ(c.GetToken(), "");
  EXPECT_EQ(c.TokenEnc, "");
  EXPECT_EQ(c.DeviceID, 0);
  EXPECT_EQ(c.Account, "");
  EXPECT_EQ(c.Name, "desk");
  EXPECT_EQ(c.Folders, (std::vector<std::string>{"/work/a"}));
  EXPECT_TRUE(c.Paused);
  EXPECT_TRUE(state->reconnect());
  EXPECT_EQ(stateNow()["linked"], false);
}

// When the save fails, the token stays stored and no reconnect is requested.
TEST_F(Routes, AnUnlinkThatWasNotSavedIsReportedAndKeepsTheLink) {
  storeConfig([](Config& c) { ASSERT_TRUE(c.SetToken("token-1")); });
  breakSaving();
  Reply r = post("/api/unlink");
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.json().value("error", "").find("config.json.tmp"), std::string::npos) << r.body;
  EXPECT_EQ(storedConfig().GetToken(), "token-1");
  EXPECT_FALSE(state->reconnect());
}

// Each open passes an address to the openBrowser hook in call order. With no server stored that is
// the site at kDashboardHost; a local server gives app.localhost on its port.
TEST_F(Routes, OpenShowsTheDashboard) {
  Reply r = post("/api/open");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"ok\":true}\n");
  storeConfig([](Config& c) { c.Server = "http://127.0.0.1:8080"; });
  EXPECT_EQ(post("/api/open").status, 200);
  EXPECT_EQ(openedNow(), (std::vector<std::string>{std::string("https://") + build::kDashboardHost + "/tasks",
                                                   "http://app.localhost:8080/tasks"}));
}

// Every request answers 200 and calls the hook. on is true only when the body's on field is JSON
// true, read from at most 256 bytes. Anything after a whole object is ignored.
TEST_F(Routes, StartupTakesOnFromItsFirst256Bytes) {
  auto padded = [](const std::string& on, size_t size) {
    std::string head = R"({"on":)" + on + R"(,"pad":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  ASSERT_EQ(padded("true", 256).size(), 256u);
  struct Case {
    std::string body;
    bool on;
  } cases[] = {
      {R"({"on":true})", true},     {R"({"on":false})", false},    {R"({"ON":true})", true},
      {"", false},                  {R"({"on":"yes"})", false},    {R"({"on":1})", false},
      {"true", false},              {"not json", false},           {padded("true", 256), true},
      {padded("true", 257), false}, {R"({"on":true}   trailing)", true},
  };
  for (const auto& c : cases) {
    Reply r = post("/api/startup", c.body);
    EXPECT_EQ(r.status, 200) << c.body;
    EXPECT_EQ(r.body, "{\"ok\":true}\n");
  }
  std::vector<bool> expected;
  for (const auto& c : cases) expected.push_back(c.on);
  // The hook records each call, so the list matches the cases in order, including the false from
  // each unreadable body.
  EXPECT_EQ(startupCalls, expected);

  // When the hook fails, the route answers 400 with the hook's message as its error.
  startupResult = fail("start with the computer is not on: /x/halvergan.desktop does not exist");
  expectError(post("/api/startup", R"({"on":false})"),
              "start with the computer is not on: /x/halvergan.desktop does not exist");
}

TEST(DashboardURL, TheSiteOrTheLocalApp) {
  const std::string site = std::string("https://") + build::kDashboardHost + "/tasks";
  struct Case {
    std::string server, url;
  } cases[] = {
      {"https://api.halvergan.com", site},
      {"https://example.test", site},
      {"http://127.0.0.1:8080", "http://app.localhost:8080/tasks"},
      {"http://api.localhost:8080", "http://app.localhost:8080/tasks"},
      {"http://localhost:9000", "http://localhost:9000/tasks"},
      {"http://api.127.0.0.1:1", "http://app.app.localhost:1/tasks"},
  };
  for (const auto& c : cases) EXPECT_EQ(dashboardURL(c.server), c.url) << c.server;
}

}  // namespace
}  // namespace hv
