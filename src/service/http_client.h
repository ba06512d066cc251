#pragma once
// The HTTP transport under API, on libcurl. libcurl's rules: an easy handle is used by one
// thread at a time, and a connection cache must not be shared between threads that run
// at once. So each exchange borrows a (multi, easy) pair from a small pool; the pair's
// multi handle keeps its connections alive for the next exchange that borrows it.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "service/api.h"
#include "service/proxy.h"

namespace hv {

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
};

struct HttpReply {
  long status = 0;
  std::string statusLine;  // "502 Bad Gateway": code and reason phrase as received
  std::string body;        // at most Transport::maxBody bytes
};

class HttpClient {
 public:
  HttpClient(Transport transport, ProxyChoice proxy);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request. Failing to send it or to receive the reply's headers (name
  // resolution, connection, TLS, a time limit) is an error; once the headers are in,
  // a failure while reading the body only ends the body.
  Result<HttpReply> send(const HttpRequest& request);

 private:
  struct Handle;
  std::unique_ptr<Handle> borrow();
  void giveBack(std::unique_ptr<Handle> handle);

  const Transport transport_;
  const ProxyChoice proxy_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Handle>> idle_;
};

}  // namespace hv
