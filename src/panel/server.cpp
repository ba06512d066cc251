#include "panel/server.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "panel/handler.h"
#include "panel/replies.h"
#include "platform/net.h"

namespace hv {

using namespace std::chrono_literals;

namespace {

constexpr auto kReadLimit = 10s;
// How long the end waits for connections still being served.
constexpr auto kEndWait = 2s;

}  // namespace

struct PanelServer::Ending {
  httplib::Server* server = nullptr;
  std::weak_ptr<PanelServer> owner;
  std::atomic<bool> asked{false};
  std::atomic<bool> closed{false};

  std::mutex mu;
  std::condition_variable done;
  size_t serving = 0;

  // On the listening loop's thread only, where closing the socket cannot strand a wait.
  void closeIfAsked() {
    if (asked && !closed.exchange(true)) server->stop();
  }
};

namespace {

// One thread per connection instead of a fixed pool. Each thread holds the server alive
// while it serves, so the end need not wait for it.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(std::shared_ptr<PanelServer::Ending> ending) : ending_(std::move(ending)) {}

  void enqueue(std::function<void()> fn) override {
    ending_->closeIfAsked();
    {
      std::lock_guard lock(ending_->mu);
      ++ending_->serving;
    }
    std::thread([ending = ending_, keep = ending_->owner.lock(), fn = std::move(fn)]() mutable {
      fn();
      fn = nullptr;
      {
        std::lock_guard lock(ending->mu);
        --ending->serving;
      }
      ending->done.notify_all();
      keep.reset();
    }).detach();
  }

  void on_idle() override { ending_->closeIfAsked(); }

  void shutdown() override {
    std::unique_lock lock(ending_->mu);
    ending_->done.wait_for(lock, kEndWait, [&] { return ending_->serving == 0; });
  }

 private:
  std::shared_ptr<PanelServer::Ending> ending_;
};

// Paths longer than any route are answered without the server's own routing, which
// matches paths with a recursive regular expression.
constexpr size_t kLongestRoutedPath = 255;

// Requests whose body is read (and dropped past its beginning) before they are answered.
bool readsBody(const httplib::Request& req) {
  const std::string& m = req.method;
  return (m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE") && req.path.size() <= kLongestRoutedPath;
}

}  // namespace

PanelServer::PanelServer() : ending_(std::make_shared<Ending>()) {
  ending_->server = this;
  new_task_queue = [ending = ending_] { return new ThreadPerConnection(ending); };
  set_read_timeout(kReadLimit);
  // The header limit is the only limit: a new connection may take as long for its first
  // request, a reply is never cut for a slow reader, and a kept-alive connection serves
  // any number of requests.
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(kReadLimit).count());
  set_write_timeout(std::chrono::hours(24));
  set_keep_alive_max_count(std::numeric_limits<size_t>::max());
}

int PanelServer::bindLoopback() {
  port_ = bind_to_any_port("127.0.0.1");
  return port_;
}

bool PanelServer::serve() {
  bool closedByUs = listen_after_bind();
  return closedByUs && ending_->closed;
}

void PanelServer::end() {
  ending_->asked = true;
  // Wakes the loop if it waits for a connection; queued until it runs if it does not yet.
  if (port_ > 0) (void)platform::loopbackPortOpen(port_, 1s);
}

bool PanelServer::serveUntil(const StopToken& stop) {
  StopCallback onStop(stop, [this] { end(); });
  return serve();
}

std::shared_ptr<PanelServer> newPanelServer() {
  std::shared_ptr<PanelServer> server(new PanelServer);
  server->ending_->owner = server;
  return server;
}

void mountPanel(httplib::Server& server, PanelServe serve) {
  auto shared = std::make_shared<PanelServe>(std::move(serve));

  // Every other request is answered here, before the server would read a body.
  server.set_pre_routing_handler([shared](const httplib::Request& req, httplib::Response& res) {
    if (readsBody(req)) return httplib::Server::HandlerResponse::Unhandled;
    (*shared)(req, {}, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  // Requests that may carry a body: its beginning is kept, the rest read and dropped, so
  // that a connection kept alive stays in step.
  auto withBody = [shared](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
    std::string body;
    reader([&](const char* data, size_t n) {
      if (body.size() < kPanelBodyKept) body.append(data, std::min(n, kPanelBodyKept - body.size()));
      return true;
    });
    (*shared)(req, body, res);
  };
  auto empty = [shared](const httplib::Request& req, httplib::Response& res) { (*shared)(req, {}, res); };
  // Any path, line ends included (a path may carry encoded ones).
  const std::string anyPath = R"([\s\S]*)";
  server.Post(anyPath, withBody);
  server.Put(anyPath, withBody);
  server.Patch(anyPath, withBody);
  server.Delete(anyPath, withBody);
  server.Post(anyPath, empty);
  server.Put(anyPath, empty);
  server.Patch(anyPath, empty);
  server.Delete(anyPath, empty);

  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) { setSecurityHeaders(res); });
}

void mountPanel(httplib::Server& server, std::shared_ptr<PanelHandler> handler) {
  mountPanel(server, [handler](const httplib::Request& req, std::string_view body, httplib::Response& res) {
    handler->serve(req, body, res);
  });
}

}  // namespace hv
