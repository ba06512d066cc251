#pragma once
// A running panel handler on 127.0.0.1 (a real HTTP server on a free port) with its own
// application directory, its outside world recorded, and a client that sends exactly the
// requests a test describes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/app_state.h"
#include "common/json.h"
#include "config/config.h"
#include "panel/handler.h"
#include "panel/server.h"
#include "platform/net.h"
#include "support/temp_dir.h"

namespace hv::test {

// Runs server (already bound to port) on a thread of its own and stops it again, leaving
// the port closed. It is stopped only once it has settled into serving: under Wine,
// closing the listening socket just as the server thread first reaches it can leave that
// thread waiting for good.
inline void serveThenStop(httplib::Server& server, int port) {
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  EXPECT_TRUE(platform::loopbackPortOpen(port, std::chrono::seconds(5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.stop();
  serving.join();
}

// Runs the tasks a handler starts on threads that the test joins.
class TaskJoiner {
 public:
  ~TaskJoiner() { joinAll(); }
  std::function<void(std::function<void()>)> spawnFn() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mu_);
      threads_.emplace_back(std::move(task));
    };
  }
  void joinAll() {
    for (;;) {
      std::vector<std::thread> taken;
      {
        std::lock_guard lock(mu_);
        taken.swap(threads_);
      }
      if (taken.empty()) return;
      for (auto& t : taken) t.join();
    }
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

// A sleep that returns only when the test lets one more wait end (or after a real
// safety limit, so that a broken test ends instead of hanging), and a clock that moves
// by what was slept.
class StepGate {
 public:
  std::function<void(std::chrono::milliseconds)> sleepFn() {
    return [this](std::chrono::milliseconds d) {
      std::unique_lock lock(mu_);
      size_t mine = ++asked_;
      cv_.notify_all();
      cv_.wait_for(lock, std::chrono::seconds(20), [&] { return allowed_ >= mine || open_; });
      now_ += d;
    };
  }
  std::function<std::chrono::steady_clock::time_point()> nowFn() {
    return [this] {
      std::lock_guard lock(mu_);
      return now_;
    };
  }
  // Waits until a sleep is waiting (true) or the limit passes.
  bool waitForSleeper(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return asked_ > allowed_; });
  }
  void allowOne() {
    std::lock_guard lock(mu_);
    ++allowed_;
    cv_.notify_all();
  }
  void openForGood() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Back to holding every sleep from now on.
  void close() {
    std::lock_guard lock(mu_);
    open_ = false;
    allowed_ = asked_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t asked_ = 0, allowed_ = 0;
  bool open_ = false;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

struct Reply {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  json::Json json() const { return json::Json::parse(body, nullptr, false); }
};

// One request: method, path (with any query), headers exactly as given (a Host among
// them replaces the client's own), body.
struct Ask {
  std::string method = "GET";
  std::string path = "/";
  httplib::Headers headers;
  std::string body;
};

inline const std::string kTestKey = "00112233445566778899aabbccddeeff0011223344556677";

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override { startServer(); }
  void TearDown() override {
    gate.openForGood();
    server->end();
    if (serving.joinable()) serving.join();
    tasks.joinAll();
  }

  void startServer() {
    server = newPanelServer();
    port = server->bindLoopback();
    ASSERT_GT(port, 0);
    handler = panelHandler(state, port, kTestKey, hooks());
    mountPanel(*server, handler);
    serving = std::thread([this] { server->serve(); });
  }

  PanelHooks hooks() {
    PanelHooks h;
    h.pickFolder = [this]() -> Result<std::string> {
      std::lock_guard lock(mu);
      ++picks;
      return picked;
    };
    h.openBrowser = [this](const std::string& address) {
      std::lock_guard lock(mu);
      opened.push_back(address);
    };
    h.setStartup = [this](bool on) -> Status {
      std::lock_guard lock(mu);
      startupCalls.push_back(on);
      return startupResult;
    };
    h.link.sleep = gate.sleepFn();
    h.link.now = gate.nowFn();
    h.spawn = tasks.spawnFn();
    return h;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  Reply send(Ask ask) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(20));
    httplib::Request req;
    req.method = ask.method;
    req.path = ask.path;
    req.headers = std::move(ask.headers);
    req.body = std::move(ask.body);
    if (!req.body.empty() && !req.has_header("Content-Type")) req.set_header("Content-Type", "application/json");
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    Reply reply;
    if (!client.send(req, res, error)) {
      ADD_FAILURE() << ask.method << " " << ask.path << ": " << httplib::to_string(error);
      return reply;
    }
    reply.status = res.status;
    reply.body = res.body;
    reply.headers = res.headers;
    return reply;
  }

  // A request the page would make: the key cookie, and for a POST the X-Key header.
  Reply page(const std::string& method, const std::string& path, const std::string& body = "") {
    httplib::Headers h{{"Cookie", "csk=" + kTestKey}};
    if (method == "POST") h.emplace("X-Key", kTestKey);
    return send({method, path, h, body});
  }
  Reply post(const std::string& path, const std::string& body = "{}") { return page("POST", path, body); }
  json::Json stateNow() {
    Reply r = page("GET", "/api/state");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }

  Config storedConfig() {
    auto cfg = loadConfig();
    EXPECT_TRUE(cfg) << cfg.error().message();
    return cfg ? *cfg : Config{};
  }
  void storeConfig(const std::function<void(Config&)>& change) {
    Config cfg = storedConfig();
    change(cfg);
    ASSERT_TRUE(cfg.Save());
  }
  // From now on saving the configuration fails (its temporary file cannot be made);
  // loading still works.
  void breakSaving() { fs::create_directories(sandbox.dir() / "config.json.tmp"); }

  std::vector<std::string> openedNow() {
    std::lock_guard lock(mu);
    return opened;
  }

  AppDirSandbox sandbox;
  // No proxy from the environment of whoever runs the tests.
  ScopedEnv proxy1{"HTTPS_PROXY", std::nullopt}, proxy2{"https_proxy", std::nullopt};
  ScopedEnv proxy3{"HTTP_PROXY", std::nullopt}, proxy4{"http_proxy", std::nullopt};
  ScopedEnv proxy5{"ALL_PROXY", std::nullopt}, proxy6{"all_proxy", std::nullopt};
  StepGate gate;
  TaskJoiner tasks;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<PanelServer> server;
  std::shared_ptr<PanelHandler> handler;
  std::thread serving;
  int port = 0;

  std::mutex mu;  // guards what the hooks record
  Result<std::string> picked = std::string();
  int picks = 0;
  std::vector<std::string> opened;
  std::vector<bool> startupCalls;
  Status startupResult = ok();
};

}  // namespace hv::test
