/*
 * A pre-routing handler catches CONNECT before any route and answers 403. Every other GET or POST
 * goes to one forwarding lambda that opens a new client to the target's origin for each request.
 * The server runs on its own thread, and the constructor returns only once it is listening, so
 * url() is usable at once. Both paths record the request line under a mutex, and seen() returns a
 * copy.
 */
#pragma once
// A tiny HTTP proxy on 127.0.0.1 for tests: forwards absolute-form requests to their
// target and refuses CONNECT; remembers the request line of everything it saw.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv::test {

class LoopbackProxy {
 public:
  LoopbackProxy() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Returning Unhandled lets ordinary requests fall through to the GET and POST routes.
      if (req.method != "CONNECT") return httplib::Server::HandlerResponse::Unhandled;
      remember(req);
      res.status = 403;  // no tunnels: the test only needs to see that it was asked
      return httplib::Server::HandlerResponse::Handled;
    });
    auto forward = [this](const httplib::Request& req, httplib::Response& res) {
      remember(req);
      // req.target is "http://host:port/path?query".
      const std::string& t = req.target;
      size_t hostStart = t.find("://");
      size_t pathStart = hostStart == std::string::npos ? std::string::npos : t.find('/', hostStart + 3);
      if (pathStart == std::string::npos) {
        res.status = 400;
        return;
      }
      httplib::Client upstream(t.substr(0, pathStart));
      httplib::Headers headers;
      for (const auto& [k, v] : req.headers) {
        // Host, Proxy-Connection and both Content headers are dropped; Post receives the content
        // type as an argument, and the client sets the length for the body it sends.
        if (k != "Host" && k != "Proxy-Connection" && k != "Content-Length" && k != "Content-Type") headers.emplace(k, v);
      }
      // Any method other than POST is forwarded as a GET.
      auto reply = req.method == "POST"
                       ? upstream.Post(t.substr(pathStart), headers, req.body, req.get_header_value("Content-Type"))
                       : upstream.Get(t.substr(pathStart), headers);
      // An unreachable upstream becomes 502, so the client still receives an answer.
      if (!reply) {
        res.status = 502;
        return;
      }
      res.status = reply->status;
      res.set_content(reply->body, reply->get_header_value("Content-Type"));
    };
    server_.Get(".*", forward);
    server_.Post(".*", forward);
    // Binding before the thread starts fixes the port, so it is known once the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() must come first, because listen_after_bind blocks the thread until the server stops;
  // joining first would hang.
  ~LoopbackProxy() {
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void remember(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    seen_.push_back(req.method + " " + req.target);
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Mutable, so the const seen() can lock it.
  mutable std::mutex mu_;
  std::vector<std::string> seen_;
};

}  // namespace hv::test
