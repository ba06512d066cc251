#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "agent/job_queue.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(JobQueue, HoldsSixtyFourInOrderThenMakesThePusherWait) {
  JobQueue q;
  for (int64_t i = 1; i <= 64; ++i) ASSERT_TRUE(q.push(Job{i, 0, "read", ""}));
  std::atomic<bool> pushed{false};
  std::thread pusher([&] {
    EXPECT_TRUE(q.push(Job{65, 0, "read", ""}));
    pushed = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(pushed);
  EXPECT_EQ(q.size(), 64u);
  EXPECT_EQ(q.pop()->ID, 1);
  pusher.join();
  EXPECT_TRUE(pushed);
  for (int64_t i = 2; i <= 65; ++i) EXPECT_EQ(q.pop()->ID, i);
}

TEST(JobQueue, StopDropsTheJobsAndWakesBothSides) {
  JobQueue q;
  auto popper = std::async(std::launch::async, [&] { return q.pop(); });
  std::this_thread::sleep_for(50ms);
  q.stop();
  EXPECT_FALSE(popper.get());

  JobQueue full;
  for (int64_t i = 0; i < 64; ++i) full.push(Job{i, 0, "read", ""});
  auto pusher = std::async(std::launch::async, [&] { return full.push(Job{99, 0, "read", ""}); });
  std::this_thread::sleep_for(50ms);
  full.stop();
  EXPECT_FALSE(pusher.get());
  EXPECT_EQ(full.size(), 0u);
  EXPECT_FALSE(full.pop());

  JobQueue waiting;
  for (int64_t i = 0; i < 64; ++i) waiting.push(Job{i, 0, "read", ""});
  StopSource stop;
  auto stopped = std::async(std::launch::async, [&] { return waiting.push(Job{99, 0, "read", ""}, stop.get_token()); });
  std::this_thread::sleep_for(50ms);
  stop.request_stop();
  EXPECT_FALSE(stopped.get());
  EXPECT_EQ(waiting.size(), 64u);
}

}  // namespace
}  // namespace hv
