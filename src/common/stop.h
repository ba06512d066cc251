#pragma once
// A request to stop, shared by every copy of its token, with callbacks run by the thread
// that asks.
//
// The program uses these instead of std::stop_source and std::stop_callback. The end of a
// std::stop_callback whose callback runs on another thread waits on a semaphore, and the
// Windows build's standard library (GCC 12 for MinGW, which has no futex) implements that
// wait with a condition variable that it notifies without holding the mutex: the wake-up
// can fall between the waiter's last look and its wait, and the waiter then sleeps for
// ever. A test that stopped the panel while its callback still ran hung that way, once in
// some thirty runs under Wine. Here every wait is a std::condition_variable notified under
// its mutex.
#include <functional>
#include <memory>

namespace hv {

namespace detail {
struct StopState;
}

// A view of a stop request. A default-made token never stops.
class StopToken {
 public:
  StopToken() = default;
  bool stop_requested() const;
  bool stop_possible() const { return state_ != nullptr; }

 private:
  friend class StopSource;
  friend class StopCallback;
  explicit StopToken(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::StopState> state_;
};

class StopSource {
 public:
  StopSource();
  // Runs every registered callback on this thread, the first time only; true then.
  bool request_stop();
  bool stop_requested() const;
  StopToken get_token() const { return StopToken(state_); }

 private:
  std::shared_ptr<detail::StopState> state_;
};

// Runs fn once when stop is requested, at once (on this thread) when it already was. Its
// end waits for a run in progress on another thread, so fn may use what the owner holds;
// fn may end its own callback.
class StopCallback {
 public:
  StopCallback(const StopToken& token, std::function<void()> fn);
  ~StopCallback();
  StopCallback(const StopCallback&) = delete;
  StopCallback& operator=(const StopCallback&) = delete;

 private:
  friend class StopSource;
  std::shared_ptr<detail::StopState> state_;
  std::function<void()> fn_;
};

}  // namespace hv
