#include <gtest/gtest.h>

#include <thread>

#include "jobs/cancellation.h"
#include "jobs/duration_text.h"
#include "jobs/limited_buffer.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(DurationText, WritesMinutesAndSecondsLikeTheServiceExpects) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string text;
  };
  const Case cases[] = {
      {600s, "10m0s"},     {900s, "15m0s"},         {0s, "0s"},           {1s, "1s"},
      {1500ms, "1.5s"},    {300ms, "300ms"},         {3723s, "1h2m3s"},    {90min, "1h30m0s"},
      {1ns, "1ns"},        {1500ns, "1.5\xC2\xB5s"}, {2us, "2\xC2\xB5s"}, {61001ms, "1m1.001s"},
      {-2500ms, "-2.5s"},  {12345678ns, "12.345678ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(durationText(c.d), c.text) << c.d.count();
}

TEST(LimitedBuffer, KeepsTheFirstMaxBytesAndReportsEveryWriteWhole) {
  limitedBuffer b(10);
  EXPECT_EQ(b.write("hello"), 5u);
  EXPECT_EQ(b.write("world!!"), 7u);
  EXPECT_EQ(b.write("more"), 4u);
  EXPECT_EQ(b.write(""), 0u);
  EXPECT_EQ(b.str(), "helloworld");
}

TEST(Cancellation, RunsReactionsOnceWhileRegistered) {
  Cancellation c;
  int first = 0, dropped = 0;
  auto keep = c.onCancel([&] { ++first; });
  { auto gone = c.onCancel([&] { ++dropped; }); }
  EXPECT_FALSE(c.cancelled());
  c.cancel();
  c.cancel();
  EXPECT_TRUE(c.cancelled());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  auto after = c.onCancel([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(Cancellation, DroppingARegistrationWaitsForItsRunningReaction) {
  Cancellation c;
  std::atomic<bool> entered{false}, finished{false};
  auto reg = std::make_unique<Cancellation::Registration>(c.onCancel([&] {
    entered = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  }));
  std::thread t([&] { c.cancel(); });
  while (!entered) std::this_thread::yield();
  reg.reset();
  EXPECT_TRUE(finished);
  t.join();
}

}  // namespace
}  // namespace hv
