#pragma once
// What the agent's tests share: a linked reference service, a clock that moves only when
// told, recorded pauses that return at once, and threads that are joined at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include "common/stop.h"
#include <thread>
#include <vector>

#include "agent/agent.h"
#include "log/activity_log.h"
#include "jobs/linked_service.h"

namespace hv::test {

using namespace std::chrono_literals;

// Threads that the agent starts, joined when this goes (or on join()).
class Threads {
 public:
  ~Threads() { join(); }
  std::function<void(std::function<void()>)> spawner() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mu_);
      threads_.emplace_back(std::move(task));
    };
  }
  void join() {
    for (;;) {
      std::vector<std::thread> batch;
      {
        std::lock_guard lock(mu_);
        batch.swap(threads_);
      }
      if (batch.empty()) return;
      for (auto& t : batch) t.join();
    }
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

// Waits (really, briefly) until pred holds; false after timeout.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

inline ref::Options quickService(std::chrono::seconds maxWait = 1s) {
  ref::Options o;
  o.maxWait = maxWait;
  return o;
}

class AgentTest : public ::testing::Test {
 protected:
  explicit AgentTest(ref::Options options = quickService()) : linked(std::move(options)) {}

  void SetUp() override {
    ASSERT_TRUE(linked.started);
    ring().clear();
    hooks.transport = linked.transport;
    hooks.spawn = threads.spawner();
    hooks.stop = stopper.get_token();
    hooks.now = [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clockMs.load())); };
    hooks.sleep = [this](std::chrono::milliseconds d) {
      std::function<void(size_t)> then;
      size_t n;
      {
        std::lock_guard lock(mu);
        pauses.push_back(d);
        n = pauses.size();
        then = afterPause;
      }
      clockMs += d.count();
      if (then) then(n);
    };
  }
  void TearDown() override {
    stopper.request_stop();
    if (runner.joinable()) runner.join();
    threads.join();
  }

  std::vector<std::chrono::milliseconds> pausesSoFar() {
    std::lock_guard lock(mu);
    return pauses;
  }
  // Stops the agent after its nth pause.
  void stopAfterPauses(size_t n) {
    std::lock_guard lock(mu);
    afterPause = [this, n](size_t count) {
      if (count >= n) stopper.request_stop();
    };
  }
  // The activity log's messages, without their "HH:MM:SS  " stamps.
  static std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (auto& line : ring().list()) out.push_back(line.substr(10));
    return out;
  }
  static size_t loggedCount(std::string_view prefix) {
    size_t n = 0;
    for (auto& m : logged()) n += m.starts_with(prefix) ? 1 : 0;
    return n;
  }
  size_t polls() { return linked.svc.requests("/v1/agent/next").size(); }

  LinkedService linked;
  Threads threads;
  StopSource stopper;
  std::atomic<int64_t> clockMs{1'000'000};
  std::mutex mu;
  std::vector<std::chrono::milliseconds> pauses;
  std::function<void(size_t)> afterPause;
  AgentHooks hooks;
  std::thread runner;  // an agent running beside the test
};

inline std::vector<std::chrono::milliseconds> seconds(std::initializer_list<int> s) {
  std::vector<std::chrono::milliseconds> out;
  for (int v : s) out.push_back(std::chrono::seconds(v));
  return out;
}

}  // namespace hv::test
