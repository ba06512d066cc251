/*
 * Tests of StopSource, StopToken and StopCallback. A registered callback runs at most once, on the
 * thread that calls request_stop, and callbacks run in the order they were registered. A callback
 * destroyed before the stop never runs. Destroying a callback while another thread is running it
 * blocks until that run returns, and a callback may destroy itself from inside its own run.
 */
#include "common/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hv {
namespace {

TEST(Stop, CallbacksRunOnceInOrderAndNotAfterTheirEnd) {
  StopSource source;
  StopToken token = source.get_token();
  std::vector<std::string> ran;
  StopCallback first(token, [&] { ran.push_back("first"); });
  std::optional<StopCallback> ended(std::in_place, token, [&] { ran.push_back("ended"); });
  StopCallback second(token, [&] { ran.push_back("second"); });
  // Destroying "ended" before the stop unregisters it, so "ended" never reaches ran.
  ended.reset();

  EXPECT_FALSE(token.stop_requested());
  EXPECT_TRUE(source.request_stop());
  // Only the first request_stop returns true; the second finds the stop already made.
  EXPECT_FALSE(source.request_stop());
  EXPECT_TRUE(token.stop_requested());
  // A callback registered after the stop runs at once inside its constructor, which is why "late"
  // is already in ran when it is checked.
  StopCallback late(token, [&] { ran.push_back("late"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "late"}));

  // A default-constructed token has no source, so stop_possible is false and a callback on it
  // never runs.
  StopToken never;
  EXPECT_FALSE(never.stop_possible());
  StopCallback unused(never, [&] { ran.push_back("never"); });
  EXPECT_FALSE(never.stop_requested());
  EXPECT_EQ(ran.size(), 3u);
}

TEST(Stop, TheEndWaitsForARunOnAnotherThread) {
  StopSource source;
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, mayLeave = false;
  std::atomic<bool> left{false};
  // The callback signals that it has entered, then holds the asking thread inside it until
  // mayLeave is set.
  auto cb = std::make_unique<StopCallback>(source.get_token(), [&] {
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return mayLeave; });
    left = true;
  });
  std::thread asker([&] { source.request_stop(); });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return entered; });
  }
  std::thread ender([&] {
    // reset must block until the callback on the asker thread returns; left being true right after
    // it proves that it waited.
    cb.reset();
    EXPECT_TRUE(left);
  });
  // The pause gives ender time to return early if destruction did not wait; left must still be
  // false.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(left);
  {
    std::lock_guard lock(mu);
    mayLeave = true;
  }
  cv.notify_all();
  ender.join();
  asker.join();
}

// The owner ends its callback while the asking thread may still be running it: the race
// that hung with the standard library's callback on Windows.
TEST(Stop, EndingWhileTheCallbackRunsNeverHangs) {
  // Repeating the round many times makes it likely that some scope ends while the asker is inside
  // the callback; every round must still count exactly one run.
  for (int i = 0; i < 500; ++i) {
    StopSource source;
    std::atomic<int> runs{0};
    std::thread asker;
    {
      StopCallback cb(source.get_token(), [&] { runs.fetch_add(1); });
      asker = std::thread([&] { source.request_stop(); });
      while (!source.stop_requested()) std::this_thread::yield();
    }
    asker.join();
    ASSERT_EQ(runs.load(), 1) << "round " << i;
  }
}

TEST(Stop, ACallbackMayEndItself) {
  StopSource source;
  std::optional<StopCallback> cb;
  bool ran = false;
  cb.emplace(source.get_token(), [&] {
    ran = true;
    // Resetting the optional here destroys the StopCallback that is running, so that destruction
    // must not wait for its own run.
    cb.reset();
  });
  EXPECT_TRUE(source.request_stop());
  EXPECT_TRUE(ran);
  EXPECT_FALSE(cb.has_value());
}

}  // namespace
}  // namespace hv
