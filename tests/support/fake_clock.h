/*
 * Stands in for steady_clock and sleep in tests: nowFn and sleepFn share one state, so time
 * advances only by the durations passed to sleep, and waits lists them in order. The functions
 * hold that state by shared pointer and stay valid after the FakeClock is gone.
 */
#pragma once
// A clock that only moves when something sleeps on it; every wait is remembered.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace hv::test {

class FakeClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  std::function<TimePoint()> nowFn() const {
    return [s = state_] {
      std::lock_guard lock(s->mu);
      return s->now;
    };
  }
  std::function<void(std::chrono::milliseconds)> sleepFn() const {
    return [s = state_](std::chrono::milliseconds d) {
      std::lock_guard lock(s->mu);
      s->now += d;
      s->waits.push_back(d);
    };
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(state_->mu);
    return state_->waits;
  }

 private:
  struct State {
    std::mutex mu;
    TimePoint now{std::chrono::hours(1000)};
    std::vector<std::chrono::milliseconds> waits;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace hv::test
