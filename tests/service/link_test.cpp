/*
 * Tests link(), the device-linking flow. It starts a pairing, shows the code and page URL through
 * a callback, then polls /v1/pair/poll at least 2 s apart until the device is linked, refused or
 * expired, or the deadline passes. On success it saves the configuration with the token stored
 * encrypted. The Link fixture builds a reference service from options and points cfg at it, and
 * its fake clock provides both now and sleep, so waits are recorded rather than slept. The file
 * also covers host-name shortening and which addresses openBrowser hands to the system opener.
 */
#include "service/link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "log/activity_log.h"
#include "config/app_dir.h"
#include "platform/system.h"
#include "service_fixture.h"
#include "support/fake_browser.h"
#include "support/fake_clock.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using Waits = std::vector<std::chrono::milliseconds>;

bool onLinux() { return std::string(platform::osName()) == "linux"; }

// A reference service made with options, and a configuration that points at it.
class Link : public ::testing::Test {
 protected:
  // Must run before run(), because it sets cfg.Server to the new service's URL; the folders and
  // paused flag let the tests check that linking keeps them.
  void start(ref::Options opts) {
    svc = std::make_unique<ref::RefService>(std::move(opts));
    ASSERT_TRUE(svc->start());
    cfg.Server = svc->url();
    cfg.Folders = {"/work/a"};
    cfg.Paused = true;
  }
  // now and sleep both come from the fake clock, so deadlines advance only through recorded waits.
  LinkOptions options() const {
    LinkOptions o;
    o.now = clock.nowFn();
    o.sleep = clock.sleepFn();
    return o;
  }
  // Runs link, remembering what was shown.
  Status run(const std::string& kind = "cli") {
    return link(
        cfg, kind,
        [this](const std::string& code, const std::string& url) {
          shown.emplace_back(code, url);
          if (onShow) onShow(code);
        },
        options());
  }
  size_t polls() const { return svc->requests("/v1/pair/poll").size(); }

  test::AppDirSandbox sandbox;
  test::NoProxyEnv noProxy;
  test::FakeClock clock;
  std::unique_ptr<ref::RefService> svc;
  Config cfg;
  std::vector<std::pair<std::string, std::string>> shown;
  std::function<void(const std::string& userCode)> onShow;  // the user acting on the page
};

// After linking, GetToken returns the pairing token while cfg.Token stays empty. The saved file
// holds "token_enc" and contains neither a "token" key nor the token text, and the activity log's
// last line names the account.
TEST_F(Link, ConfirmedLinkStoresTheProtectedToken) {
  start({.autoConfirm = true, .account = "ann@example.test", .interval = 0});
  ring().clear();
  ASSERT_TRUE(run());
  ASSERT_EQ(shown.size(), 1u);
  auto pairing = svc->pairings().at(0);
  EXPECT_EQ(shown[0].first, pairing.userCode);
  EXPECT_EQ(shown[0].second, svc->url() + "/pair?code=" + pairing.userCode);
  EXPECT_EQ(pairing.name, hostName());
  EXPECT_EQ(pairing.os, platform::osDisplayName());
  EXPECT_EQ(pairing.kind, "cli");
  EXPECT_EQ(clock.waits(), (Waits{2s}));  // Interval 0: the step is 2 seconds
  EXPECT_EQ(polls(), 1u);

  EXPECT_EQ(cfg.GetToken(), pairing.token);
  EXPECT_EQ(cfg.Token, "");
  EXPECT_EQ(cfg.DeviceID, pairing.deviceID);
  EXPECT_EQ(cfg.Name, hostName());
  EXPECT_EQ(cfg.Account, "ann@example.test");
  auto saved = loadConfig();
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, cfg);
  EXPECT_EQ(saved->Folders, (std::vector<std::string>{"/work/a"}));
  EXPECT_TRUE(saved->Paused);
  std::string file = test::readFile(cfgPath());
  EXPECT_NE(file.find("\"token_enc\""), std::string::npos);
  EXPECT_EQ(file.find("\"token\""), std::string::npos);
  EXPECT_EQ(file.find(pairing.token), std::string::npos);
  auto lines = ring().list();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("linked to ann@example.test"), std::string::npos);
}

// The wait between polls is the larger of the service's interval and 2 s, so 5 gives 5 s and -3
// gives 2 s. Two "not yet" answers, the second of which is "Linked" in capitals, and then the
// auto-confirmed answer make three polls and three waits.
TEST_F(Link, AsksEveryIntervalButNotFasterThanTwoSeconds) {
  struct Case {
    int64_t interval;
    std::chrono::milliseconds step;
  } cases[] = {{0, 2s}, {1, 2s}, {2, 2s}, {5, 5s}, {-3, 2s}};
  for (const auto& c : cases) {
    clock = test::FakeClock();
    start({.autoConfirm = true, .interval = c.interval, .expiresIn = 20});
    // Two answers that mean "not yet" (status words are compared exactly), then linked.
    svc->failNext(ref::Fault::reply(200, R"({"status":"pending"})").on("/v1/pair/poll"));
    svc->failNext(ref::Fault::reply(200, R"({"status":"Linked","token":"t"})").on("/v1/pair/poll"));
    ASSERT_TRUE(run()) << c.interval;
    EXPECT_EQ(cfg.GetToken(), svc->pairings().at(0).token);
    EXPECT_EQ(clock.waits(), (Waits{c.step, c.step, c.step})) << c.interval;
  }
}

// The deadline is checked before each wait, so a failing poll keeps going until expiresIn runs
// out. With expiresIn 10 and interval 2 there are waits at t=0, 2, 4, 6 and 8, giving five polls.
// With interval 4 polls land at 4, 8 and 12, which is three; with interval 5 there are two. An
// expiresIn of 0 or below stops before any poll.
TEST_F(Link, EndsOnRefusalExpiryAndDeadline) {
  struct Case {
    std::string name;
    ref::Options opts;
    std::vector<ref::Fault> faults;  // on /v1/pair/poll
    std::string error;
    size_t polls;
  } cases[] = {
      {"refused in the browser", {.interval = 3}, {}, "the link was refused in the browser", 1},
      {"expired", {.interval = 2}, {ref::Fault::reply(200, R"({"status":"expired"})")}, "the code expired, try again", 1},
      {"ExpiresIn 0", {.interval = 2, .expiresIn = 0}, {}, "the code expired, try again", 0},
      {"ExpiresIn negative", {.interval = 2, .expiresIn = -5}, {}, "the code expired, try again", 0},
      {"polls fail until the deadline", {.interval = 2, .expiresIn = 10}, {ref::Fault::reply(500).repeat(-1)},
       "the code expired, try again", 5},
      {"polls answered 401", {.interval = 4, .expiresIn = 10}, {ref::Fault::reply(401).repeat(-1)},
       "the code expired, try again", 3},
      {"polls answered with no JSON", {.interval = 5, .expiresIn = 10}, {ref::Fault::notJson().repeat(-1)},
       "the code expired, try again", 2},
      {"linked without a token", {.interval = 2}, {ref::Fault::reply(200, R"({"status":"linked","account":"a"})")},
       "the service confirmed the link but sent no token", 1},
  };
  for (const auto& c : cases) {
    clock = test::FakeClock();
    shown.clear();
    start(c.opts);
    for (const auto& f : c.faults) svc->failNext(f.on("/v1/pair/poll"));
    onShow = nullptr;
    // The refusal is made as the code is shown, as a user would do on the page.
    if (c.name == "refused in the browser") onShow = [this](const std::string& code) { svc->refuse(code); };
    Status s = run();
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().message(), c.error) << c.name;
    EXPECT_EQ(shown.size(), 1u) << c.name;  // the code is shown in every case
    EXPECT_EQ(polls(), c.polls) << c.name;
    EXPECT_EQ(clock.waits().size(), c.polls) << c.name;  // the deadline is looked at before each wait
    EXPECT_FALSE(fs::exists(cfgPath())) << c.name;       // nothing stored
  }
}

// Start failures come back as "could not reach Halvergan: " followed by the service's error text
// or the transport error. No code is shown in either case.
TEST_F(Link, StartFailures) {
  start({});
  svc->failNext(ref::Fault::reply(503, R"({"error":"Linking is paused for maintenance"})"));
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "could not reach Halvergan: Linking is paused for maintenance");
  EXPECT_TRUE(shown.empty());

  std::string url = svc->url();
  svc->stop();
  s = run();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("could not reach Halvergan: POST " + url + "/v1/pair/start: "))
      << s.error().message();
  EXPECT_TRUE(shown.empty());
}

// Linking again replaces the stored token with the second pairing's token.
TEST_F(Link, DesktopKindAndRelinking) {
  start({.autoConfirm = true, .interval = 2});
  ASSERT_TRUE(run("desktop"));
  EXPECT_EQ(svc->pairings().at(0).kind, "desktop");
  std::string first = cfg.GetToken();
  ASSERT_TRUE(run("desktop"));
  EXPECT_NE(cfg.GetToken(), first);
  EXPECT_EQ(cfg.GetToken(), svc->pairings().at(1).token);
}

TEST_F(Link, SaveFailureIsReported) {
  start({.autoConfirm = true, .interval = 2});
  // The application directory cannot be made: a file stands where it should be.
  test::writeFile(appDir(), "not a directory");
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().message().empty());
}

// shortHostName keeps the text before the first dot and turns an empty name into "My computer";
// hostName() is expected to be non-empty and dotless.
TEST(HostName, ShortNameOfTheComputer) {
  EXPECT_EQ(shortHostName("WORKSTATION.corp.example"), "WORKSTATION");
  EXPECT_EQ(shortHostName("laptop"), "laptop");
  EXPECT_EQ(shortHostName("Mixed-Case.local"), "Mixed-Case");
  EXPECT_EQ(shortHostName(""), "My computer");
  EXPECT_FALSE(hostName().empty());
  EXPECT_EQ(hostName().find('.'), std::string::npos);
}

// openBrowser passes only addresses that browserAddressAllowed accepts, which is four of these
// nine. opened(4) waits for those four, and opened(5, 0ms) then confirms that no fifth arrived.
TEST(OpenBrowser, HandsOnlyAllowedAddressesToXdgOpen) {
  if (!onLinux()) GTEST_SKIP() << "xdg-open is the Linux opener";
  test::FakeBrowser browser;
  for (std::string address : {"http://127.0.0.1/x", "file:///etc/passwd", "HTTPS://example.test",
                              "http://localhost.example.com", "http://example.com/?x=.localhost:1",
                              "http://127.0.0.1:5000/x", "http://localhost/x", "https://example.test/a b",
                              "http://dev.localhost:3000/"}) {
    openBrowser(address);
  }
  auto opened = browser.opened(4);
  std::sort(opened.begin(), opened.end());  // the openers run side by side
  EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:5000/x", "http://dev.localhost:3000/",
                                              "http://localhost/x", "https://example.test/a b"}));
  std::this_thread::sleep_for(100ms);  // nothing else arrives late
  EXPECT_EQ(browser.opened(5, 0ms).size(), 4u);
}

// On Linux, with PATH pointing nowhere, xdg-open cannot be found, and openBrowser is expected to
// return without failing the test.
TEST(OpenBrowser, MissingOpenerIsIgnored) {
  if (!onLinux()) GTEST_SKIP() << "rundll32 comes from the system directory, not from PATH";
  test::ScopedEnv path("PATH", "/nonexistent");
  openBrowser("https://example.test");  // returns quietly
  SUCCEED();
}

}  // namespace
}  // namespace hv
