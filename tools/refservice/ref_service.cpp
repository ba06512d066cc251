// The reference service's life cycle and the dispatch of its requests.
#include "ref_service.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>

#include "replies.h"
#include "task_planner.h"

namespace hv::ref {

RefService::RefService(Options options)
    : options_(std::move(options)), planner_(std::make_shared<TaskPlanner>()), rng_(std::random_device{}()) {}

RefService::~RefService() { stop(); }

bool RefService::start() {
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }
  server_ = std::make_unique<httplib::Server>();
  // Long polls and stalls each hold a thread.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000);
  // A reader may stall for seconds on a loaded machine: like common servers, wait a
  // minute before cutting a reply, not the library's 5 s.
  server_->set_write_timeout(std::chrono::seconds(60));
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  // httplib listens with a backlog of 5: a burst of new connections would lose SYNs and
  // wait a second for the retry. Listening again on the bound socket raises it (Windows
  // keeps its own value and ignores the second call).
  auto listenSocket = std::make_shared<socket_t>(INVALID_SOCKET);
  server_->set_socket_options([listenSocket](socket_t sock) {
    httplib::default_socket_options(sock);
    *listenSocket = sock;
  });
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    server_.reset();
    port_ = 0;
    return false;
  }
  if (*listenSocket != INVALID_SOCKET) ::listen(*listenSocket, 128);
  // Shared with the thread, which outlives this call.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    server_->listen_after_bind();
    *ended = true;
  });
  // A stop() before the listening loop runs would be missed and stop() would then wait
  // for ever: return only once the loop runs (or has given up).
  while (!server_->is_running() && !*ended) std::this_thread::yield();
  return true;
}

void RefService::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string RefService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string RefService::randomHex(size_t bytes) {
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<unsigned>(rng_() & 0xff);
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

void RefService::handle(const httplib::Request& req, httplib::Response& res) {
  Request r;
  r.method = req.method;
  r.target = req.target;
  r.path = req.path;
  for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
  r.body = req.body;
  r.remotePort = req.remote_port;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(r));
  }
  if (applyFault(req, res)) return;
  route(req, res);
}

bool RefService::authorised(const httplib::Request& req, Device& device) {
  std::string auth = req.get_header_value("Authorization");
  if (!auth.starts_with("Bearer ")) return false;
  std::lock_guard lock(mu_);
  auto it = tokens_.find(auth.substr(7));
  if (it == tokens_.end()) return false;
  device = it->second;
  return true;
}

void RefService::route(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  const bool post = req.method == "POST";
  Json body;
  if (post && path.starts_with("/v1/")) {
    body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return sendError(res, 400, "the request body is not a JSON object");
  }

  if (post && path == "/v1/pair/start") return pairStart(body, res);
  if (post && path == "/v1/pair/poll") return pairPoll(body, res);
  if (!post && path == "/pair") return pairPage(req, res);
  if (post && path == "/pair/confirm") return pairAnswer(req, res, true);
  if (post && path == "/pair/refuse") return pairAnswer(req, res, false);

  if (path.starts_with("/v1/agent/")) {
    Device device;
    if (!authorised(req, device)) return sendError(res, 401, "this computer is not linked");
    if (post && path == "/v1/agent/hello") return hello(device, res);
    if (!post && path == "/v1/agent/next") return next(req, res);
    if (post && path == "/v1/agent/event") return event(body, res);
    if (post && path == "/v1/agent/task") return createTask(body, res);
    if (path.starts_with("/v1/agent/task/")) return taskRequest(req, path.substr(15), res);
  }
  if (path.starts_with("/tasks/")) return taskPage(req, path.substr(7), res);
  sendError(res, 404, "no such request: " + req.method + " " + path);
}

}  // namespace hv::ref
