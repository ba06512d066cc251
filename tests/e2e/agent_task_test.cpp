// `halvergan agent`, the real program, against the in-process reference service: one
// task scripted through the service's queue from context to undo on a real project.
// Every event is checked as the bytes the service received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "common/json.h"
#include "config/config.h"
#include "platform/env.h"
#include "platform/process.h"
#include "ref_service.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using json::OrderedJson;
using ref::Json;

constexpr int64_t kTask = 7;

class AgentTask : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc.start());
    Config cfg;
    cfg.Server = svc.url();
    ASSERT_TRUE(cfg.SetToken(svc.addDevice("test-pc")));
    cfg.Name = "test-pc";
    cfg.Folders = {folder()};
    ASSERT_TRUE(cfg.Save());

    std::vector<std::string> env;
    for (const auto& e : platform::environmentList()) {
      std::string name = e.substr(0, e.find('='));
      for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name != "HTTP_PROXY" && name != "HTTPS_PROXY" && name != "NO_PROXY") env.push_back(e);
    }
    auto child = platform::ChildProcess::start(
        {u8path(HV_HALVERGAN_EXE), "halvergan", {"agent"}, project.path(), std::move(env)});
    ASSERT_TRUE(child) << child.error().message();
    agent = std::move(*child);
  }
  void TearDown() override {
    if (agent) {
      agent->kill();
      agent->wait(platform::ChildProcess::Clock::now() + 10s, [this](std::string_view s) { agentOutput += s; });
    }
  }

  std::string folder() const { return pathText(project.path()); }

  // Queues a job of the task and waits for its event of that kind; returns the request
  // body the service received for it.
  std::string runJob(const std::string& kind, const Json& payload, const std::string& eventKind) {
    int64_t id = svc.queueJob(kind, payload, kTask);
    lastJob = id;
    if (!svc.waitForEvent(id, eventKind, 20s)) {
      std::string seen;
      for (const auto& e : svc.events(id)) seen += e.kind + " " + e.data.dump() + "\n";
      ADD_FAILURE() << "no " << eventKind << " event for the " << kind << " job; saw:\n" << seen;
      return "";
    }
    return bodies(id).back();
  }
  std::vector<std::string> bodies(int64_t id) const {
    std::vector<std::string> out;
    for (const auto& r : svc.requests("/v1/agent/event")) {
      if (r.json().value("job_id", int64_t{0}) == id) out.push_back(r.body);
    }
    return out;
  }
  std::string body(const std::string& kind, const OrderedJson& data) const {
    OrderedJson b = OrderedJson::object();
    b["data"] = data;
    b["job_id"] = lastJob;
    b["kind"] = kind;
    return b.dump();
  }

  test::AppDirSandbox app;
  test::ScopedEnv dataHome{"XDG_DATA_HOME", pathText(app.tmp().path() / "data")};
  test::TempDir project;
  ref::RefService svc;
  std::unique_ptr<platform::ChildProcess> agent;
  std::string agentOutput;
  int64_t lastJob = 0;
};

TEST_F(AgentTask, CarriesATaskFromContextToUndo) {
  const std::string login = "export function login(user) {\n  return check(user);\n}\n";
  const std::string gradlew =
      "#!/bin/sh\ncase \"$1\" in\n  build) echo built > build.out ;;\n  test) echo \"2 tests passed\" ;;\nesac\n";
  project.write("src/login.js", login);
  project.write("config.js", "const password = \"hunter2hunter2\";\n");
  project.write(".env", "TOKEN=abc\n");
  project.write("gradlew", gradlew);
  fs::permissions(project / "gradlew", static_cast<fs::perms>(0755), fs::perm_options::replace);

  // Context: the tree without the secret file, the files with the password hidden.
  std::string got = runJob("context", {{"folder", folder()}, {"prompt", "Fix the login"}}, "context");
  OrderedJson context = OrderedJson::object();
  context["tree"] = {"config.js", "gradlew", "src/login.js"};
  context["files"] = {
      {"config.js", "const password = \"[hidden-1]\";\n"}, {"gradlew", gradlew}, {"src/login.js", login}};
  context["rules"] = "";
  context["skipped_secrets"] = 1;
  EXPECT_EQ(got, body("context", context));

  // Execute: the checkpoint, then the scope's text.
  got = runJob("execute",
               {{"folder", folder()},
                {"files", {"src/login.js", "config.js", "src/session.js"}},
                {"creates", {"src/session.js"}},
                {"test_command", "./gradlew test"}},
               "files");
  EXPECT_THAT(bodies(lastJob), ::testing::ElementsAre(body("checkpoint", {{"saved", 2}}), got));
  EXPECT_EQ(got, body("files",
                      OrderedJson::parse(R"({"files":{"config.js":"const password = \"[hidden-2]\";\n",)"
                                         R"("src/login.js":)" +
                                         OrderedJson(login).dump() + R"(,"src/session.js":null},"test_output":""})")));

  // Apply: edits with a marker put back, a command that runs, one that is refused, the test.
  const std::string newLogin = "export function login(user) {\n  return check(user) && open(user);\n}\n";
  got = runJob(
      "apply",
      {{"folder", folder()},
       {"edits",
        {{{"path", "src/login.js"}, {"content", newLogin}},
         {{"path", "config.js"}, {"content", "const password = \"[hidden-2]\";\nconst retries = 3;\n"}},
         {{"path", "src/session.js"}, {"content", "export const session = {};\n"}}}},
       {"commands", {{{"cmd", "./gradlew build"}, {"why", "build"}}, {{"cmd", "rm -rf dist"}, {"why", "clean"}}}},
       {"allow_once", nullptr}},
      "applied");
  EXPECT_EQ(got, body("applied",
                      OrderedJson::parse(R"({"blocked":null,"changed":[)"
                                         R"({"path":"src/login.js","added":1,"removed":1},)"
                                         R"({"path":"config.js","added":1,"removed":0},)"
                                         R"({"path":"src/session.js","added":1,"removed":0}],)"
                                         R"("test":{"code":0,"ok":true,"output":"2 tests passed\n","ran":true}})")));
  EXPECT_EQ(project.read("config.js"), "const password = \"hunter2hunter2\";\nconst retries = 3;\n");
  EXPECT_EQ(project.read("build.out"), "built\n");

  // Read: the files as they are now, with the test output sent back.
  got = runJob("read", {{"test_output", "2 tests passed\n"}}, "files");
  EXPECT_EQ(got, body("files",
                      OrderedJson::parse(
                          R"({"files":{"config.js":"const password = \"[hidden-3]\";\nconst retries = 3;\n",)"
                          R"("src/login.js":)" +
                          OrderedJson(newLogin).dump() +
                          R"(,"src/session.js":"export const session = {};\n"},"test_output":"2 tests passed\n"})")));

  // A cancel with nothing running still answers.
  got = runJob("cancel", nullptr, "cancelled");
  EXPECT_EQ(got, body("cancelled", OrderedJson::object()));

  // Undo: both files back, the new one gone.
  got = runJob("undo", nullptr, "undone");
  EXPECT_EQ(got, body("undone", {{"removed", 1}, {"restored", 2}}));
  EXPECT_EQ(project.read("src/login.js"), login);
  EXPECT_EQ(project.read("config.js"), "const password = \"hunter2hunter2\";\n");
  EXPECT_FALSE(fs::exists(project / "src/session.js"));

  // Only the expected events arrived, and the refused command is in the activity log.
  EXPECT_EQ(svc.requests("/v1/agent/event").size(), 7u);
  std::string log = test::readFile(app.dir() / "halvergan.log");
  EXPECT_THAT(log, ::testing::HasSubstr("task 7: read 3 files (3 listed, 1 secret files skipped)"));
  EXPECT_THAT(log, ::testing::HasSubstr("task 7: danger wall refused \"rm -rf dist\" (Refused: deletes files)"));
}

}  // namespace
}  // namespace hv
