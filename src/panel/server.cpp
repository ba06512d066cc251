#include "panel/server.h"

#include <httplib.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "panel/handler.h"
#include "panel/replies.h"

namespace hv {

namespace {

using namespace std::chrono_literals;

constexpr auto kReadLimit = 10s;

// One thread per connection instead of a fixed pool. shutdown() waits for the threads
// still serving, so nothing outlives the server.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(state_->mu);
      ++state_->running;
    }
    std::thread([state = state_, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(state->mu);
      --state->running;
      state->done.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(state_->mu);
    state_->done.wait(lock, [&] { return state_->running == 0; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable done;
    size_t running = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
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

std::unique_ptr<httplib::Server> newPanelServer() {
  auto server = std::make_unique<httplib::Server>();
  server->new_task_queue = [] { return new ThreadPerConnection; };
  server->set_read_timeout(kReadLimit);
  // The header limit is the only limit: a new connection may take as long for its first
  // request, a reply is never cut for a slow reader, and a kept-alive connection serves
  // any number of requests.
  server->set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(kReadLimit).count());
  server->set_write_timeout(std::chrono::hours(24));
  server->set_keep_alive_max_count(std::numeric_limits<size_t>::max());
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
