/*
 * Tests the link command, which starts a pairing with the service and prints a code and a page to
 * open. It then opens the page in a browser and polls until the pairing is confirmed or expires.
 * The CliLink fixture skips off Linux because the browser is a fake xdg-open, and clears the HTTP
 * proxy variables so requests reach the local reference service. start() brings that service up
 * with the given options and points HALVERGAN_SERVER at it. The first test calls cliLink directly
 * with a fake clock; the others go through the full CLI.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/cli.h"
#include "app/cli_link.h"
#include "log/activity_log.h"
#include "config/app_dir.h"
#include "config/config.h"
#include "platform/system.h"
#include "ref_service.h"
#include "support/fake_browser.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "run_cli.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

bool onLinux() { return std::string(platform::osName()) == "linux"; }

class CliLink : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onLinux()) GTEST_SKIP() << "uses a fake xdg-open";
    ring().clear();
    setupLog();
  }
  void TearDown() override { closeLogFile(); }

  void start(ref::Options opts) {
    svc = std::make_unique<ref::RefService>(std::move(opts));
    ASSERT_TRUE(svc->start());
    server = std::make_unique<test::ScopedEnv>("HALVERGAN_SERVER", svc->url());
  }
  // Expected stdout up to the Waiting line, built from the pairing's user code.
  std::string codeShown(const std::string& code) const {
    return "\nTo link this computer, open:\n\n  " + svc->url() + "/pair?code=" + code +
           "\n\nand check that it shows this code:  " + code + "\n\nWaiting...\n";
  }

  test::AppDirSandbox sandbox;
  test::ScopedEnv noHttpProxy{"HTTP_PROXY", std::nullopt}, noHttpProxyLower{"http_proxy", std::nullopt};
  test::FakeBrowser browser;
  std::unique_ptr<ref::RefService> svc;
  std::unique_ptr<test::ScopedEnv> server;
};

TEST_F(CliLink, PrintsTheCodeOpensThePageAndConfirms) {
  // autoConfirm lets the service confirm the pairing without a person, and the fake clock supplies
  // now and sleep so the polling interval costs no real time.
  start({.autoConfirm = true, .account = "ann@example.test", .interval = 3});
  test::FakeClock clock;
  LinkOptions opts;
  opts.now = clock.nowFn();
  opts.sleep = clock.sleepFn();
  std::istringstream in;
  std::ostringstream out, err;
  ASSERT_TRUE(cliLink({in, out, err}, opts));
  auto pairing = svc->pairings().at(0);
  EXPECT_EQ(out.str(), codeShown(pairing.userCode) + "Linked to ann@example.test as \"" + hostName() +
                           "\".\nNext: halvergan allow /path/to/your/project\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(pairing.kind, "cli");
  EXPECT_EQ(browser.opened(1), std::vector<std::string>{svc->url() + "/pair?code=" + pairing.userCode});
  auto cfg = loadConfig();
  ASSERT_TRUE(cfg);
  // The token loads back intact, while the file holds only the token_enc key and no plain token
  // key.
  EXPECT_EQ(cfg->GetToken(), pairing.token);
  EXPECT_EQ(cfg->Server, svc->url());
  std::string file = test::readFile(cfgPath());
  EXPECT_NE(file.find("\"token_enc\""), std::string::npos);
  EXPECT_EQ(file.find("\"token\""), std::string::npos);
}

TEST_F(CliLink, CommandWordsEndWithTheExpiryError) {
  // ExpiresIn 0 asks no question at all, so the real command runs without waiting.
  start({.interval = 5, .expiresIn = 0});
  size_t n = 0;
  // Both words and extra arguments behave the same; each run makes a new pairing, read back in
  // order through n.
  for (std::vector<std::string> args : {std::vector<std::string>{"link"}, {"LOGIN"}, {"link", "now"}}) {
    auto o = test::run(args);
    EXPECT_EQ(o.status, 1);
    auto pairing = svc->pairings().at(n++);
    EXPECT_EQ(o.out, codeShown(pairing.userCode));
    EXPECT_EQ(o.err, "Error: the code expired, try again\n");
    EXPECT_EQ(browser.opened(n).back(), svc->url() + "/pair?code=" + pairing.userCode);
  }
  // None of the three runs polled, and none left a configuration file behind.
  EXPECT_EQ(svc->requests("/v1/pair/poll").size(), 0u);
  EXPECT_FALSE(fs::exists(cfgPath()));
  // The log's last line carries a prefix before the error text, so the match starts at error:.
  EXPECT_EQ(ring().list().back().substr(ring().list().back().find("error:")), "error: the code expired, try again");
}

TEST_F(CliLink, UnreachableServiceAndBadConfiguration) {
  start({});
  // A 500 on the first request ends link before any code is printed.
  svc->failNext(ref::Fault::reply(500));
  auto o = test::run({"link"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Error: could not reach Halvergan: 500 Internal Server Error\n");

  fs::create_directories(appDir());
  test::writeFile(cfgPath(), "{not json");
  o = test::run({"link"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("Error: ")) << o.err;
  EXPECT_EQ(svc->requests("/v1/pair/start").size(), 1u);  // the second run never reached the service
}

}  // namespace
}  // namespace hv
