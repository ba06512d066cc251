// The panel server's end: bounded, whenever it is asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "panel/server.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<PanelServer> helloServer() {
  auto server = newPanelServer();
  server->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  return server;
}

TEST(PanelServerEnd, AnEndAskedBeforeServingIsKept) {
  auto server = helloServer();
  ASSERT_GT(server->bindLoopback(), 0);
  server->end();
  EXPECT_TRUE(server->serve());
}

TEST(PanelServerEnd, EndsWheneverItIsAskedFromAnotherThread) {
  // From before the loop runs to well after it settled.
  for (auto delay : {0us, 50us, 200us, 1000us, 5000us, 20000us}) {
    for (int round = 0; round < 5; ++round) {
      auto server = helloServer();
      ASSERT_GT(server->bindLoopback(), 0);
      bool ended = false;
      std::thread serving([&] { ended = server->serve(); });
      std::this_thread::sleep_for(delay);
      server->end();
      serving.join();
      EXPECT_TRUE(ended) << delay.count() << " us";
    }
  }
}

TEST(PanelServerEnd, AnIdleKeptAliveConnectionDoesNotHoldItUp) {
  auto server = helloServer();
  const int port = server->bindLoopback();
  ASSERT_GT(port, 0);
  std::thread serving([&] { server->serve(); });
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  auto reply = client.Get("/");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "hello");

  // The connection stays open, idle, for the server's 10 s keep-alive limit.
  auto start = std::chrono::steady_clock::now();
  server->end();
  serving.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  server.reset();  // the connection's thread keeps what it needs alive
  client.stop();
}

}  // namespace
}  // namespace hv
