#include <gtest/gtest.h>

#include <sstream>

#include "app/cli.h"
#include "common/activity_log.h"
#include "config/app_dir.h"
#include "jobs/linked_service.h"

namespace hv {
namespace {

struct Outcome {
  int status;
  std::string out, err;
};

Outcome run(std::vector<std::string> args) {
  std::istringstream in;
  std::ostringstream out, err;
  int status = runMain(args, {in, out, err});
  return {status, out.str(), err.str()};
}

TEST(CliAgent, NotLinkedEndsWithoutARequest) {
  test::LinkedService linked;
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
