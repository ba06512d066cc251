#include <gtest/gtest.h>

#include <condition_variable>

#include "agent/agent_fixture.h"
#include "config/app_dir.h"

namespace hv {
namespace {

using json::Json;
using test::seconds;
using namespace std::chrono_literals;

// A gate that a job waits at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mu_);
    waiting_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  bool reached() {
    std::lock_guard lock(mu_);
    return waiting_;
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool waiting_ = false, open_ = false;
};

class PollLoop : public test::AgentTest {
 protected:
  explicit PollLoop(ref::Options o = test::quickService()) : AgentTest(std::move(o)) {}

  void SetUp() override {
    AgentTest::SetUp();
    worker = std::make_shared<Worker>(linked.linkedConfig({"/work/a"}), linked.client(),
                                      [](std::string_view line) { logf(line); });
    // Task jobs: "long" ones wait at the gate; each records that it ran.
    worker->runJob = [this](Worker&, const Job& job) -> Status {
      {
        std::lock_guard lock(mu);
        ran.push_back(job.ID);
      }
      if (job.Payload == R"({"long":true})") gate.wait();
      return ok();
    };
  }
  void TearDown() override {
    gate.open();
    AgentTest::TearDown();
  }

  void startLoop(AppState* state = nullptr) {
    runner = std::thread([this, state] { result = pollLoop(linked.client(), worker, state, hooks); });
  }
  void stopLoop() {
    stopper.request_stop();
    runner.join();
  }
  std::vector<int64_t> ranSoFar() {
    std::lock_guard lock(mu);
    return ran;
  }
  int64_t longJob(const std::string& kind = "context") { return linked.svc.queueJob(kind, Json{{"long", true}}, 1); }

  std::shared_ptr<Worker> worker;
  Gate gate;
  std::vector<int64_t> ran;
  Status result = ok();
};

TEST_F(PollLoop, AsksWithALongPollOfTwentyFiveSeconds) {
  startLoop();
  ASSERT_TRUE(test::eventually([&] { return polls() >= 1; }));
  stopLoop();
  for (auto& r : linked.svc.requests("/v1/agent/next")) EXPECT_EQ(r.target, "/v1/agent/next?wait=25");
}

TEST_F(PollLoop, FailedPollsBackOffAndRecover) {
  linked.svc.failNext(ref::Fault::reply(500).on("/v1/agent/next").repeat(33));
  AppState state;
  state.Connected = true;
  bool connectedWhileFailing = true;
  {
    std::lock_guard lock(mu);
    afterPause = [&](size_t n) {
      if (n == 1) {
        std::lock_guard l(state.mu);
        connectedWhileFailing = state.Connected;
      }
    };
  }
  startLoop(&state);
  ASSERT_TRUE(test::eventually([&] { return polls() >= 35; }));
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(state.mu);
    return state.Connected;
  }));
  stopLoop();
  EXPECT_TRUE(result);
  EXPECT_FALSE(connectedWhileFailing);
  std::vector<std::chrono::milliseconds> want;
  for (int n = 1; n <= 33; ++n) want.push_back(std::chrono::seconds(2 * std::min(n, 30)));
  EXPECT_EQ(pausesSoFar(), want);
  EXPECT_TRUE(logged().empty());  // nothing is logged for failed polls
}

TEST_F(PollLoop, UnauthorisedPollEndsTheLoop) {
  linked.svc.revokeTokens();
  AppState state;
  startLoop(&state);
  runner.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(errNotLinked()));
  EXPECT_TRUE(pausesSoFar().empty());
}

TEST_F(PollLoop, ControlJobsOvertakeQueuedOnes) {
  int64_t context = longJob("context");
  int64_t cancel = linked.svc.queueJob("cancel", nullptr, 1);
  int64_t apply = linked.svc.queueJob("apply", Json{{"folder", "/work/a"}}, 1);
  startLoop();
  // The cancel is answered while the context job holds the consumer (the gate opens only
  // below); the consumer's thread may start that job after the cancel's own thread is done.
  ASSERT_TRUE(linked.svc.waitForEvent(cancel, "cancelled", 10s));
  ASSERT_TRUE(test::eventually([&] { return gate.reached(); }));
  EXPECT_EQ(ranSoFar(), std::vector<int64_t>{context});
  gate.open();
  ASSERT_TRUE(test::eventually([&] { return ranSoFar().size() == 2; }));
  EXPECT_EQ(ranSoFar(), (std::vector<int64_t>{context, apply}));
  stopLoop();
}

TEST_F(PollLoop, FullQueueStopsPollingUntilThereIsRoom) {
  // One reply: a long job and 70 ordinary ones (queued at the service in one go, so that
  // no poll takes only part of them). The consumer holds the long job, 64 wait in the
  // queue and the loop holds the other 6.
  longJob();
  std::vector<int64_t> ids;
  for (int i = 0; i < 70; ++i) ids.push_back(linked.svc.queueJob("read", nullptr, 2));
  startLoop();
  ASSERT_TRUE(test::eventually([&] { return gate.reached(); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(polls(), 1u);  // no poll while there is no room

  gate.open();
  ASSERT_TRUE(test::eventually([&] { return ranSoFar().size() == 71; }));
  auto order = ranSoFar();
  EXPECT_EQ(std::vector<int64_t>(order.begin() + 1, order.end()), ids);
  ASSERT_TRUE(test::eventually([&] { return polls() > 1; }));
  stopLoop();
}

TEST_F(PollLoop, ReconnectionDropsQueuedJobsUnreported) {
  AppState state;
  longJob();
  std::vector<int64_t> dropped;
  for (int i = 0; i < 3; ++i) dropped.push_back(linked.svc.queueJob("apply", nullptr, 1));
  startLoop(&state);
  ASSERT_TRUE(test::eventually([&] { return gate.reached(); }));
  state.set([](AppState& s) { s.recon = true; });
  runner.join();  // ends at its next turn, the long job still running
  EXPECT_TRUE(result);
  gate.open();
  threads.join();
  EXPECT_EQ(ranSoFar().size(), 1u);
  for (int64_t id : dropped) EXPECT_TRUE(linked.svc.events(id).empty());
}

TEST_F(PollLoop, PauseAndResumeThroughControlJobsAndGreetings) {
  startLoop();
  auto runAndWait = [&](const std::string& kind) {
    int64_t id = linked.svc.queueJob(kind, nullptr, 3);
    return id;
  };
  runAndWait("pause");
  ASSERT_TRUE(test::eventually([&] { return worker->isPaused(); }));
  int64_t refused = runAndWait("context");
  auto ev = linked.svc.waitForEvent(refused, "error", 10s);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->data["message"], "Halvergan is paused on this computer. Resume it and try again.");

  runAndWait("resume");
  ASSERT_TRUE(test::eventually([&] { return !worker->isPaused(); }));
  int64_t accepted = runAndWait("context");
  ASSERT_TRUE(test::eventually([&] { return ranSoFar() == std::vector<int64_t>{accepted}; }));

  // The service's own flag arrives with a greeting: a settings job greets again.
  linked.svc.setPaused(true);
  runAndWait("settings");
  ASSERT_TRUE(test::eventually([&] { return worker->isPaused(); }));
  linked.svc.setPaused(false);
  runAndWait("settings");
  ASSERT_TRUE(test::eventually([&] { return !worker->isPaused(); }));
  stopLoop();
}

class SettingsRefresh : public PollLoop {
 protected:
  SettingsRefresh() : PollLoop(test::quickService(0s)) {}
};

TEST_F(SettingsRefresh, EveryFiveMinutesWithTheFoldersReloaded) {
  // Each look at the clock is 100 s after the one before. The loop looks once at its
  // start and once after each poll, so the refresh comes after polls 4 and 8 (at 300 s
  // exactly it is not due yet).
  std::atomic<int> looks{0};
  hooks.now = [&] {
    int n = looks++;
    if (n == 2) {  // another process allows a folder
      (void)updateConfig([](Config& c) {
        c.Folders = {"/work/a", "/work/b"};
        return ok();
      });
    }
    if (n == 6) test::writeFile(cfgPath(), "{broken");
    if (n >= 9) stopper.request_stop();
    return std::chrono::steady_clock::time_point(std::chrono::seconds(100 * n));
  };
  linked.svc.setSettings(Json{{"wall_install", false}});
  worker->setFolders({"/work/a"});
  startLoop();
  runner.join();

  std::string pattern;
  std::vector<Json> greeted;
  for (auto& r : linked.svc.requests()) {
    if (r.path == "/v1/agent/next") pattern += "n";
    if (r.path == "/v1/agent/hello") {
      pattern += "H";
      greeted.push_back(r.json()["folders"]);
    }
  }
  EXPECT_EQ(pattern, "nnnnHnnnnHn");
  ASSERT_EQ(greeted.size(), 2u);
  EXPECT_EQ(greeted[0], Json::array({"/work/a", "/work/b"}));
  EXPECT_EQ(greeted[1], Json::array({"/work/a", "/work/b"}));  // a failed load keeps the list
  EXPECT_EQ(worker->folders(), (std::vector<std::string>{"/work/a", "/work/b"}));
  EXPECT_FALSE(worker->settings().ws.BlockInstall);
}

}  // namespace
}  // namespace hv
