/*
 * Holds the shared state of a stop request and the order of its callbacks. request_stop marks the
 * state stopped and runs the waiting callbacks one at a time, in registration order, on the asking
 * thread with the mutex released. A callback's destructor either unregisters it before it runs, or
 * waits while another thread is running it.
 */
#include "common/stop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace hv {

namespace detail {

struct StopState {
  std::atomic<bool> stopped{false};
  std::mutex mu;
  std::condition_variable ran;
  std::vector<StopCallback*> waiting;  // in the order they were made
  const StopCallback* running = nullptr;
  std::thread::id asker;
};

}  // namespace detail

bool StopToken::stop_requested() const { return state_ && state_->stopped; }

StopSource::StopSource() : state_(std::make_shared<detail::StopState>()) {}

bool StopSource::stop_requested() const { return state_->stopped; }

bool StopSource::request_stop() {
  std::unique_lock lock(state_->mu);
  if (state_->stopped) return false;
  state_->stopped = true;
  state_->asker = std::this_thread::get_id();
  // Each callback leaves the list before it runs. With the lock dropped, its own destructor and
  // other destructors no longer find it, and can remove callbacks not yet run.
  while (!state_->waiting.empty()) {
    StopCallback* cb = state_->waiting.front();
    state_->waiting.erase(state_->waiting.begin());
    state_->running = cb;
    // The callback may end itself, so what it holds is taken before it runs.
    std::function<void()> fn = cb->fn_;
    lock.unlock();
    fn();
    lock.lock();
    state_->running = nullptr;
    // Wakes any destructor waiting for the callback that just finished.
    state_->ran.notify_all();
  }
  return true;
}

StopCallback::StopCallback(const StopToken& token, std::function<void()> fn)
    : state_(token.state_), fn_(std::move(fn)) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->stopped) {
      state_->waiting.push_back(this);
      return;
    }
  }
  // When stop was already requested, fn runs at once on the constructing thread and is never
  // registered.
  fn_();
}

StopCallback::~StopCallback() {
  if (!state_) return;
  std::unique_lock lock(state_->mu);
  if (auto it = std::ranges::find(state_->waiting, this); it != state_->waiting.end()) {
    state_->waiting.erase(it);
    return;
  }
  // On the asking thread the callback has either finished or is running further up this same
  // stack, where waiting would never end.
  if (state_->asker == std::this_thread::get_id()) return;
  // Returns at once when this callback is not the one running, for example when it already ran.
  state_->ran.wait(lock, [&] { return state_->running != this; });
}

}  // namespace hv
