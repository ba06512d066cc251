/*
 * Tests the status command in plain and --json form against a reference service. link() writes a
 * linked configuration with a fresh device token, name Work PC and the given folders, pointing at
 * the service unless another server is given. Plain status on a linked computer sends one greeting
 * and prints the connection result. --json only reads local files and probes the panel port,
 * sending nothing to the service.
 */
#include <gtest/gtest.h>

#include "app/cli.h"
#include "log/activity_log.h"
#include "common/json.h"
#include "config/config.h"
#include "panel/panel_info.h"
#include "ref_service.h"
#include "support/temp_dir.h"
#include "run_cli.h"

namespace hv {
namespace {

using json::Json;

using test::Outcome;
using test::run;

class CliStatus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(svc.start()); }

  void link(std::vector<std::string> folders, std::string server = "") {
    Config cfg;
    cfg.Server = server.empty() ? svc.url() : server;
    ASSERT_TRUE(cfg.SetToken(svc.addDevice("pc")));
    cfg.Name = "Work PC";
    cfg.Account = "ann@example.test";
    cfg.Folders = std::move(folders);
    ASSERT_TRUE(cfg.Save());
  }
  std::string tasksDir() const { return pathText(sandbox.dir() / "tasks"); }

  test::AppDirSandbox sandbox;
  test::ScopedEnv noHttpProxy{"HTTP_PROXY", std::nullopt}, noHttpProxyLower{"http_proxy", std::nullopt};
  ref::RefService svc;
};

TEST_F(CliStatus, NotLinked) {
  Outcome r = run({"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Not linked. Run: halvergan link\n");
  r = run({"status", "--json"});
  EXPECT_EQ(r.status, 0);
  // Even unlinked, the JSON lists every key, with folders as null.
  EXPECT_EQ(r.out, R"({"account":"","app_running":false,"folders":null,"linked":false,"name":"","paused":false,)"
                   R"("tasks_dir":)" + Json(tasksDir()).dump() + R"(,"version":"1.0.0"})" "\n");
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(CliStatus, LinkedShowsTheConnection) {
  svc.setLatestVersion("1.2.0");
  link({"/w/shop", "/w/blog"});
  std::string head = "Linked to ann@example.test as \"Work PC\"\nServer: " + svc.url() + "\nPaused: false\nFolders:\n";
  Outcome r = run({"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head + "  /w/shop\n  /w/blog\nConnection: OK. Latest version: 1.2.0\n");
  auto hello = svc.requests("/v1/agent/hello");
  ASSERT_EQ(hello.size(), 1u);
  // The greeting reports the stored folders in order and the version.
  EXPECT_EQ(hello[0].body, R"({"folders":["/w/shop","/w/blog"],"version":"1.0.0"})");

  // Anything but --json right after the word is the plain status.
  for (std::vector<std::string> args : {std::vector<std::string>{"status", "--JSON"}, {"STATUS", "x", "--json"}}) {
    EXPECT_EQ(run(args).out, head + "  /w/shop\n  /w/blog\nConnection: OK. Latest version: 1.2.0\n");
  }

  // With no folders the heading stays but no entry lines follow.
  link({});
  r = run({"status"});
  EXPECT_EQ(r.out, head + "Connection: OK. Latest version: 1.2.0\n");
  svc.revokeTokens();
  r = run({"status"});
  EXPECT_EQ(r.status, 0);
  // A revoked token is a connection problem, not a failed command: the status stays 0.
  EXPECT_EQ(r.out, head + "Connection: problem: this computer is not linked to an account\n");
}

TEST_F(CliStatus, AnUnreachableServiceIsReportedNotFailed) {
  // Keeps the port, then stops the service so that address refuses connections.
  int port = svc.port();
  svc.stop();
  link({"/w/shop"}, "http://127.0.0.1:" + std::to_string(port));
  Outcome r = run({"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  /w/shop\nConnection: problem: "), std::string::npos) << r.out;
  // Some reason text must follow problem: plus its space (9 characters).
  EXPECT_GT(r.out.size(), r.out.find("problem: ") + 9);
}

TEST_F(CliStatus, JsonWithoutAnyRequest) {
  link({"/w/a<b>&c", "C:\\Work"});
  Config cfg = *loadConfig();
  cfg.Name = "<PC & co>";
  cfg.Paused = true;
  ASSERT_TRUE(cfg.Save());
  svc.clearRequests();
  std::string want = R"({"account":"ann@example.test","app_running":false,)"
                     R"("folders":["/w/a\u003cb\u003e\u0026c","C:\\Work"],"linked":true,"name":"\u003cPC \u0026 co\u003e",)"
                     R"("paused":true,"tasks_dir":)" + Json(tasksDir()).dump() + R"(,"version":"1.0.0"})" "\n";
  EXPECT_EQ(run({"status", "--json", "extra"}).out, want);

  // A panel that listens counts; a stale file, port 0 or a broken file do not.
  ASSERT_TRUE(writePanelInfo({svc.port(), "k", 1}));
  auto running = [] {
    auto r = run({"status", "--json"});
    return Json::parse(r.out)["app_running"];
  };
  EXPECT_EQ(running(), true);
  EXPECT_TRUE(svc.requests().empty());  // the port is probed, nothing is asked
  svc.stop();
  EXPECT_EQ(running(), false);
  ASSERT_TRUE(writePanelInfo({0, "k", 1}));
  EXPECT_EQ(running(), false);
  test::writeFile(sandbox.dir() / "panel.json", "not json");
  EXPECT_EQ(running(), false);
}

TEST_F(CliStatus, ABrokenConfigurationIsTheError) {
  fs::create_directories(sandbox.dir());
  test::writeFile(sandbox.dir() / "config.json", "{nope");
  for (std::vector<std::string> args : {std::vector<std::string>{"status"}, {"status", "--json"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  }
}

}  // namespace
}  // namespace hv
