// The panel's request guard and routes, fed raw request bytes through the HTTP server as
// the panel mounts it. Every request the handler sees is checked against the guard: only
// a request with the panel's own Host and the key gets past it, only such a request
// reaches the world outside (the folder dialog, the browser, start at sign-in), and the key
// goes out only to whoever showed it.
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "agent/app_state.h"
#include "fuzz_check.h"
#include "panel/handler.h"
#include "panel/server.h"
#include "platform/links.h"

using namespace hv;
using hv::fuzz::check;

namespace {

namespace stdfs = std::filesystem;

constexpr int kPort = 8123;
const std::string kKey = "00112233445566778899aabbccddeeff0011223344556677";

// The request bytes to read, and the replies written.
class BytesStream : public httplib::Stream {
 public:
  explicit BytesStream(std::string_view in) : in_(in) {}
  bool is_readable() const override { return pos_ < in_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size = std::min(size, in_.size() - pos_);
    std::memcpy(ptr, in_.data() + pos_, size);
    pos_ += size;
    return static_cast<ssize_t>(size);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 50000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = kPort;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  bool done() const { return pos_ >= in_.size(); }

  std::string out;

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

// The server with its connection loop left out: one request at a time from the bytes.
class BytesServer : public httplib::Server {
 public:
  bool serveOne(BytesStream& stream) {
    bool closed = false;
    return process_request(stream, false, closed, nullptr);
  }
};

// What the guard let through during the current request.
struct Outside {
  int calls = 0;
};

struct Panel {
  std::string base;
  Outside outside;
  BytesServer server;
  std::shared_ptr<PanelHandler> handler;

  Panel() {
    std::string pattern = (stdfs::temp_directory_path() / "hv-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    base = *platform::resolveLinks(pattern);
    stdfs::create_directories(base + "/project");
    setenv("APPDATA", base.c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    for (const char* name : {"HALVERGAN_SERVER", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                             "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }

    PanelHooks hooks;
    hooks.pickFolder = [this]() -> Result<std::string> {
      ++outside.calls;
      return base + "/project";
    };
    hooks.openBrowser = [this](const std::string&) { ++outside.calls; };
    hooks.setStartup = [this](bool) -> Status {
      ++outside.calls;
      return ok();
    };
    hooks.spawn = [this](std::function<void()>) { ++outside.calls; };  // linking and announcing stay undone
    handler = panelHandler(std::make_shared<AppState>(), kPort, kKey, hooks);
    mountPanel(server, [this](const httplib::Request& req, std::string_view body, httplib::Response& res) {
      outside.calls = 0;
      handler->serve(req, body, res);
      checkGuard(req, res);
    });
  }
  ~Panel() { stdfs::remove_all(base); }

  void checkGuard(const httplib::Request& req, const httplib::Response& res) const {
    const std::string host = req.get_header_value("Host");
    const bool hostOk = req.get_header_value_count("Host") == 1 &&
                        (host == "127.0.0.1:" + std::to_string(kPort) || host == "localhost:" + std::to_string(kPort));
    auto cookie = requestCookie(req, "csk");
    const bool cookieOk = cookie && *cookie == kKey;
    const bool headerOk = req.get_header_value("X-Key") == kKey;
    const bool keyInQuery = req.path == "/" && req.has_param("k") && req.get_param_value("k") == kKey;
    const bool passed = hostOk && cookieOk && (req.method != "POST" || headerOk);

    // The page answers any method to whoever holds the cookie or brings the key.
    const bool pageOk = req.path == "/" && hostOk && (cookieOk || keyInQuery);

    const std::string what = req.method + " " + req.path;
    if (res.status < 400) check(passed || pageOk, "only the guard's own pass", what);
    if (outside.calls > 0) check(passed && req.path != "/", "only a passed request acts", what);
    const bool keyOut = res.body.find(kKey) != std::string::npos || res.get_header_value("Set-Cookie").find(kKey) != std::string::npos;
    if (keyOut) check(hostOk && (cookieOk || keyInQuery), "the key goes only to whoever showed it", what);
    check(res.get_header_value("X-Frame-Options") == "DENY", "every reply has the security headers", what);
  }
};

Panel& panel() {
  static Panel p;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Panel& p = panel();
  BytesStream stream(hv::fuzz::asText(data, size));
  // Requests on one connection, as a browser that keeps it open sends them.
  for (int i = 0; i < 4 && !stream.done(); ++i) {
    if (!p.server.serveOne(stream)) break;
  }
  if (!stream.out.empty()) {
    const std::string_view head = std::string_view(stream.out).substr(0, stream.out.find("\r\n\r\n"));
    check(head.find("\r\nX-Frame-Options: DENY") != std::string_view::npos, "the server's own replies are guarded too",
          head);
  }
  return 0;
}
