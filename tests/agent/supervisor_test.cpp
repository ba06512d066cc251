/*
 * Tests the agent's long-running supervisor loop, runAgentForever, against the fixture's linked
 * reference service. Each test sets up the service: stopped, failing replies, revoked tokens, a
 * pause flag or proxy settings. It then reads back the pauses the loop asked for, the log lines
 * and the saved configuration. The loop runs either alone (null state), where some endings return
 * an error, or with a shared AppState, where it keeps waiting and publishes Connected and Worker
 * under state.mu. Runs on a separate thread are ended through stopper and must be joined before
 * the local state they capture goes out of scope.
 */
#include <gtest/gtest.h>

#include "agent/agent_fixture.h"
#include "config/app_dir.h"
#include "platform/sandbox.h"

namespace hv {
namespace {

using json::Json;
using test::seconds;
using namespace std::chrono_literals;

class Supervisor : public test::AgentTest {};

// Reads Connected under state.mu because in the threaded tests the supervisor writes it from the
// runner thread.
bool connected(AppState& state) {
  std::lock_guard lock(state.mu);
  return state.Connected;
}

// With the service stopped, each failed attempt doubles the pause from 2 s up to a 60 s cap: 2, 4,
// 8, 16, 32, then 64 clipped to 60 and held there.
TEST_F(Supervisor, ServiceDownBacksOffUpToAMinute) {
  linked.linkedConfig();
  linked.svc.stop();
  AppState shared;
  // Runs the same scenario twice, alone and with shared state, to show both modes follow one
  // back-off schedule.
  for (AppState* state : {static_cast<AppState*>(nullptr), &shared}) {
    SCOPED_TRACE(state ? "with shared state" : "alone");
    // The log ring, recorded pauses and stop source carry over from the previous pass, so each is
    // reset; a token already asked to stop would end the second pass at once.
    ring().clear();
    {
      std::lock_guard lock(mu);
      pauses.clear();
    }
    stopper = StopSource();
    hooks.stop = stopper.get_token();
    stopAfterPauses(8);
    // Connected starts true so the check below shows the supervisor clears it when the service
    // cannot be reached.
    if (state) state->Connected = true;
    EXPECT_TRUE(runAgentForever(state, hooks));
    EXPECT_EQ(pausesSoFar(), seconds({2, 4, 8, 16, 32, 60, 60, 60}));
    EXPECT_EQ(loggedCount("cannot reach Halvergan, retrying: "), 8u);
    if (state) {
      EXPECT_FALSE(connected(*state));
    }
  }
}

// Five greetings are expected: two refused, one accepted, and two more refused after the later
// fault is armed. This gives pauses 2, 4 and then 2, 4 again: the schedule starts over after a
// connection ends instead of going on to 8.
TEST_F(Supervisor, GreetingPauseStartsOverWhenAConnectionEnds) {
  linked.linkedConfig();
  linked.svc.failNext(ref::Fault::reply(500).on("/v1/agent/hello").repeat(2));
  linked.svc.failNext(ref::Fault::reply(401).on("/v1/agent/next"));
  int workers = 0;
  hooks.onWorker = [&](Worker&) {
    // The second pair of greeting failures is armed only from the fourth worker callback, so it
    // hits greetings made after the first connection.
    if (++workers == 4) linked.svc.failNext(ref::Fault::reply(502).on("/v1/agent/hello").repeat(2));
  };
  stopAfterPauses(4);
  AppState state;
  EXPECT_TRUE(runAgentForever(&state, hooks));
  EXPECT_EQ(pausesSoFar(), seconds({2, 4, 2, 4}));
  EXPECT_EQ(linked.svc.requests("/v1/agent/hello").size(), 5u);
  EXPECT_EQ(loggedCount("connected as test-pc"), 1u);
}

// Alone, a revoked token ends the loop at once with errNotLinked and no pause, and only the token
// is wiped from the saved configuration.
TEST_F(Supervisor, RemovedFromTheAccountAlone) {
  linked.linkedConfig({"/work/a"});
  linked.svc.revokeTokens();
  auto result = runAgentForever(nullptr, hooks);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(errNotLinked()));
  EXPECT_EQ(loggedCount("this computer was removed from the account"), 1u);
  EXPECT_TRUE(pausesSoFar().empty());

  auto cfg = loadConfig();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->GetToken(), "");
  EXPECT_EQ(cfg->DeviceID, 1);
  EXPECT_EQ(cfg->Name, "test-pc");
  EXPECT_EQ(cfg->Account, "dev@example.test");
  EXPECT_EQ(cfg->Folders, std::vector<std::string>{"/work/a"});
  auto text = test::readFile(cfgPath());
  // The saved text must not contain the word token at all, not merely an empty value.
  EXPECT_EQ(text.find("token"), std::string::npos) << text;
}

// With shared state the same revocation turns into not-linked waiting: fixed 3 s pauses and no
// second greeting.
TEST_F(Supervisor, RemovedFromTheAccountWithSharedStateWaitsAsNotLinked) {
  linked.linkedConfig();
  linked.svc.revokeTokens();
  stopAfterPauses(2);
  AppState state;
  state.Connected = true;
  EXPECT_TRUE(runAgentForever(&state, hooks));
  EXPECT_EQ(pausesSoFar(), seconds({3, 3}));
  EXPECT_FALSE(connected(state));
  EXPECT_EQ(linked.svc.requests("/v1/agent/hello").size(), 1u);  // the token is gone
}

// With nothing linked, the loop returns the link hint before contacting the service.
TEST_F(Supervisor, NotLinkedAloneEndsWithoutARequest) {
  auto result = runAgentForever(nullptr, hooks);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "this computer is not linked yet. Run: halvergan link");
  EXPECT_TRUE(linked.svc.requests().empty());
}

// Only the first log line is checked: ABI 6 is reported as the sandbox in use, and ABI 0 is
// reported with its reason.
TEST_F(Supervisor, SaysAtStartWhetherCommandsRunInsideTheKernelSandbox) {
  // Clears the simulated support on scope exit so later tests see the real kernel again.
  struct Restore {
    ~Restore() { platform::simulateSandboxSupport(std::nullopt); }
  } restore;
  const std::pair<platform::SandboxSupport, std::string> cases[] = {
      {{6, ""}, "commands run inside the kernel sandbox (Landlock ABI 6)"},
      {{0, "this kernel has no Landlock"}, "commands run without the kernel sandbox: this kernel has no Landlock"},
  };
  for (const auto& [support, want] : cases) {
    platform::simulateSandboxSupport(support);
    ring().clear();
    EXPECT_FALSE(runAgentForever(nullptr, hooks));  // not linked: ends at once
    EXPECT_EQ(logged(), std::vector<std::string>{want});
  }
}

// Not linked with shared state, the loop pauses 3 s at a time and rereads the configuration; a
// link written after the second pause is picked up and connected with one greeting.
TEST_F(Supervisor, NotLinkedWithSharedStateNoticesALinkMadeElsewhere) {
  AppState state;
  std::shared_ptr<Worker> seen;
  {
    std::lock_guard lock(mu);
    // afterPause is set under mu, the lock that guards the pause records the runner thread fills.
    afterPause = [this](size_t n) {
      if (n == 2) linked.linkedConfig();  // linked by another process
    };
  }
  runner = std::thread([&] { EXPECT_TRUE(runAgentForever(&state, hooks)); });
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(state.mu);
    return state.Connected && state.Worker != nullptr;
  }));
  EXPECT_EQ(pausesSoFar(), seconds({3, 3}));
  // Stopping and joining here keeps the thread from outliving state and seen.
  stopper.request_stop();
  runner.join();
  EXPECT_EQ(linked.svc.requests("/v1/agent/hello").size(), 1u);
}

// The token is cleared in the file and recon is raised so the running loop reconnects, finds no
// token and drops to not-linked waiting; stopAfterPauses(1) ends it at that first 3 s pause.
TEST_F(Supervisor, UnlinkFromThePanelLeadsToNotLinked) {
  linked.linkedConfig();
  AppState state;
  stopAfterPauses(1);
  runner = std::thread([&] { EXPECT_TRUE(runAgentForever(&state, hooks)); });
  ASSERT_TRUE(test::eventually([&] { return connected(state); }));
  ASSERT_TRUE(updateConfig([](Config& c) { return c.SetToken(""); }));
  state.set([](AppState& s) { s.recon = true; });
  runner.join();  // stopped at the first not-linked pause
  EXPECT_EQ(pausesSoFar(), seconds({3}));
  EXPECT_FALSE(connected(state));
}

// The worker follows the service flag, the file ends true if either flag was true, and paused is
// logged only when the service pauses a file that said false.
TEST_F(Supervisor, GreetingPauseAgainstTheStoredFlag) {
  struct Case {
    bool service, stored;
    bool wantWorker, wantFile, wantLogged;
  };
  for (Case c : {Case{true, false, true, true, true}, Case{false, true, false, true, false},
                 Case{true, true, true, true, false}, Case{false, false, false, false, false}}) {
    SCOPED_TRACE(testing::Message() << "service " << c.service << " stored " << c.stored);
    ring().clear();
    Config cfg = linked.linkedConfig();
    cfg.Paused = c.stored;
    ASSERT_TRUE(cfg.Save());
    linked.svc.setPaused(c.service);
    AppState state;
    // A fresh stop source for each case, since the previous one was already asked to stop.
    stopper = StopSource();
    hooks.stop = stopper.get_token();
    runner = std::thread([&] { EXPECT_TRUE(runAgentForever(&state, hooks)); });
    ASSERT_TRUE(test::eventually([&] { return connected(state); }));
    std::shared_ptr<Worker> w;
    state.set([&](AppState& s) { w = s.Worker; });
    EXPECT_EQ(w->isPaused(), c.wantWorker);
    EXPECT_EQ(loadConfig()->Paused, c.wantFile);
    EXPECT_EQ(loggedCount("paused"), c.wantLogged ? 1u : 0u);
    stopper.request_stop();
    runner.join();
    // Waits for the threads the connection started before the next case reuses the configuration.
    threads.join();
  }
}

// A greeting name that differs from the file is saved and copied into the worker's configuration.
TEST_F(Supervisor, NameFromTheGreetingIsStoredOnlyWhenItDiffers) {
  Config cfg = linked.linkedConfig();
  cfg.Name = "old-name";
  ASSERT_TRUE(cfg.Save());
  AppState state;
  runner = std::thread([&] { EXPECT_TRUE(runAgentForever(&state, hooks)); });
  ASSERT_TRUE(test::eventually([&] { return connected(state); }));
  EXPECT_EQ(loadConfig()->Name, "test-pc");
  EXPECT_EQ(loggedCount("connected as test-pc"), 1u);
  std::shared_ptr<Worker> w;
  state.set([&](AppState& s) { w = s.Worker; });
  {
    std::lock_guard lock(w->mu);
    EXPECT_EQ(w->cfg.Name, "test-pc");
  }
  stopper.request_stop();
  runner.join();
  threads.join();

  // Same name: the file is not written.
  auto before = fs::last_write_time(cfgPath()) - 1h;
  // Moving the file time an hour back lets any rewrite show even with coarse file timestamps.
  fs::last_write_time(cfgPath(), before);
  stopper = StopSource();
  hooks.stop = stopper.get_token();
  runner = std::thread([&] { EXPECT_TRUE(runAgentForever(&state, hooks)); });
  // The second connected line comes after the greeting has been handled, so the file check below
  // is not early.
  ASSERT_TRUE(test::eventually([&] { return loggedCount("connected as") == 2; }));
  EXPECT_EQ(fs::last_write_time(cfgPath()), before);
  stopper.request_stop();
  runner.join();  // before state goes
}

// customProxy returns a URL only when proxy_mode is exactly custom, case included. A non-string
// URL is dumped as JSON text (8080 gives "8080"), and a null or absent URL gives an empty string.
TEST(CustomProxy, FromTheGreetingSettings) {
  struct Case {
    const char* settings;
    const char* want;
  };
  const Case cases[] = {
      {R"({"proxy_mode":"custom","proxy_url":"http://proxy.test:3128"})", "http://proxy.test:3128"},
      {R"({"proxy_mode":"custom","proxy_url":8080})", "8080"},
      {R"({"proxy_mode":"custom","proxy_url":{"host":"p"}})", R"({"host":"p"})"},
      {R"({"proxy_mode":"custom","proxy_url":null})", ""},
      {R"({"proxy_mode":"custom"})", ""},
      {R"({"proxy_mode":"system","proxy_url":"http://proxy.test:3128"})", ""},
      {R"({"proxy_mode":"Custom","proxy_url":"http://proxy.test:3128"})", ""},
      {R"({"proxy_url":"http://proxy.test:3128"})", ""},
      {R"({})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(customProxy(Json::parse(c.settings)), c.want) << c.settings;
}

// The greeting goes straight to the service, while the long poll that follows travels through the
// proxy named in the greeting settings.
TEST_F(Supervisor, CustomProxyCarriesTheConnection) {
  ref::RefService proxy;  // stands in for a proxy: records what reaches it
  ASSERT_TRUE(proxy.start());
  linked.svc.setSettings(Json{{"proxy_mode", "custom"}, {"proxy_url", proxy.url()}});
  linked.linkedConfig();
  AppState state;
  runner = std::thread([&] { EXPECT_TRUE(runAgentForever(&state, hooks)); });
  ASSERT_TRUE(test::eventually([&] { return !proxy.requests().empty(); }));
  stopper.request_stop();
  runner.join();
  threads.join();
  EXPECT_EQ(linked.svc.requests("/v1/agent/hello").size(), 1u);  // the greeting goes direct
  EXPECT_TRUE(linked.svc.requests("/v1/agent/next").empty());
  auto via = proxy.requests();
  ASSERT_FALSE(via.empty());
  // find rather than equality leaves room for a scheme and host ahead of the path in a proxied
  // target.
  EXPECT_NE(via[0].target.find("/v1/agent/next?wait=25"), std::string::npos) << via[0].target;
}

}  // namespace
}  // namespace hv
