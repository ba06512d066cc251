/*
 * Checks the undo command against a local reference service. SetUp starts the service and saves a
 * configuration pointing at it with a device token. It then arms a fault that answers 200 with {}
 * on every task path indefinitely, so the tests judge only which request was sent. The proxy
 * variables are unset for each test so requests go straight to the local service.
 */
#include <gtest/gtest.h>

#include "app/cli.h"
#include "config/config.h"
#include "ref_service.h"
#include "support/temp_dir.h"
#include "run_cli.h"

namespace hv {
namespace {

using test::Outcome;
using test::run;

class CliUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc.start());
    Config cfg;
    cfg.Server = svc.url();
    ASSERT_TRUE(cfg.SetToken(svc.addDevice("pc")));
    ASSERT_TRUE(cfg.Save());
    // Every task exists here: what counts is the request.
    svc.failNext(ref::Fault::reply(200, "{}").on("/v1/agent/task/").repeat(-1));
  }
  // Each request to a task path as "METHOD target body", in the order the service recorded them.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& r : svc.requests("/v1/agent/task/")) out.push_back(r.method + " " + r.target + " " + r.body);
    return out;
  }

  test::AppDirSandbox sandbox;
  test::ScopedEnv noHttpProxy{"HTTP_PROXY", std::nullopt}, noHttpProxyLower{"http_proxy", std::nullopt};
  ref::RefService svc;
};

// The number is read after leading spaces or tabs, as an optional sign and digits, and reading
// stops at the first other character. Leading zeros are dropped ("007" sends 7), and the value
// must fit a signed 64-bit number, so one past the largest is refused. Refused input sends no
// request.
TEST_F(CliUndo, ReadsTheNumberAtTheStart) {
  const std::string done = "Undo requested. Files are put back by the Halvergan agent on this computer.\n";
  struct Case {
    std::string arg;
    std::string task;  // "" = not a number
  } cases[] = {
      {"42", "42"},   {"42abc", "42"}, {" \t+7 days", "7"}, {"-3", "-3"}, {"007", "7"},
      {"9223372036854775807", "9223372036854775807"},      {"-9223372036854775808", "-9223372036854775808"},
      {"abc", ""},    {"", ""},        {"+", ""},          {"- 3", ""},  {"+-3", ""},
      {"9223372036854775808", ""},    {"x42", ""},
  };
  for (const auto& c : cases) {
    svc.clearRequests();
    Outcome r = run({"undo", c.arg, "ignored"});
    if (c.task.empty()) {
      EXPECT_EQ(r.status, 1) << c.arg;
      EXPECT_EQ(r.err, "Error: that is not a task number\n") << c.arg;
      EXPECT_TRUE(sent().empty()) << c.arg;
    } else {
      EXPECT_EQ(r.status, 0) << c.arg << r.err;
      EXPECT_EQ(r.out, done) << c.arg;
      EXPECT_EQ(sent(), std::vector<std::string>{"POST /v1/agent/task/" + c.task + "/undo {}"}) << c.arg;
    }
  }
}

TEST_F(CliUndo, ErrorsBeforeAndFromTheService) {
  Outcome r = run({"UNDO"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: give the task number, for example: halvergan undo 42\n");

  // Dropping the catch-all reply lets this one-shot 404 answer, and the service's error field
  // becomes the printed message.
  svc.clearFaults();
  svc.failNext(ref::Fault::reply(404, R"({"error":"no such task"})").on("/v1/agent/task/"));
  r = run({"undo", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: no such task\n");

  // Not linked: the request goes without a token and the service refuses it.
  Config cfg = *loadConfig();
  // An empty token still sends the request, without an Authorization header, and the refusal is
  // shown as not linked.
  ASSERT_TRUE(cfg.SetToken(""));
  ASSERT_TRUE(cfg.Save());
  svc.clearRequests();
  r = run({"undo", "42"});
  EXPECT_EQ(r.err, "Error: this computer is not linked to an account\n");
  auto reqs = svc.requests("/v1/agent/task/");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), "");

  test::writeFile(sandbox.dir() / "config.json", "{nope");
  svc.clearRequests();
  r = run({"undo", "abc"});  // the configuration is read before the number
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err, "Error: that is not a task number\n");
  // A missing number is reported even with a broken configuration, so that check comes before the
  // configuration is read. Neither run reaches the service.
  EXPECT_EQ(run({"undo"}).err, "Error: give the task number, for example: halvergan undo 42\n");
  EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
}  // namespace hv
