/*
 * Runs the agent command through the CLI entry, test::run, and checks the exit status, stderr,
 * saved configuration and log: an unlinked computer (the word matched in any case, as RUN shows),
 * a revoked token wiped from the file while name and device stay, and a configuration that fails
 * to parse.
 */
#include <gtest/gtest.h>

#include "app/cli.h"
#include "log/activity_log.h"
#include "config/app_dir.h"
#include "jobs/linked_service.h"
#include "run_cli.h"

namespace hv {
namespace {

using test::Outcome;
using test::run;

TEST(CliAgent, NotLinkedEndsWithoutARequest) {
  test::LinkedService linked;
  // Points the command at the reference service so any request would show in its log.
  test::ScopedEnv server("HALVERGAN_SERVER", linked.svc.url());
  for (const char* word : {"agent", "RUN"}) {
    auto o = run({word});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: this computer is not linked yet. Run: halvergan link\n");
    EXPECT_EQ(o.out, "");
  }
  EXPECT_TRUE(linked.svc.requests().empty());
}

TEST(CliAgent, RemovedFromTheAccount) {
  test::LinkedService linked;
  linked.linkedConfig();
  linked.svc.revokeTokens();
  ring().clear();
  auto o = run({"agent"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: this computer is not linked to an account\n");
  auto cfg = loadConfig();
  ASSERT_TRUE(cfg);
  EXPECT_TRUE(cfg->TokenEnc.empty());
  EXPECT_EQ(cfg->Name, "test-pc");
  EXPECT_EQ(cfg->DeviceID, 1);
  bool logged = false;
  // Log lines carry a prefix, so only the ending is matched.
  for (auto& line : ring().list()) logged = logged || line.ends_with("this computer was removed from the account");
  EXPECT_TRUE(logged);
}

TEST(CliAgent, UnreadableConfigurationEndsWithTheLoadersError) {
  test::AppDirSandbox sandbox;
  test::writeFile(cfgPath(), "{");
  auto o = run({"agent"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("Error: ")) << o.err;
}

}  // namespace
}  // namespace hv
