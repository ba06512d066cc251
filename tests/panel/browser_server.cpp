// The real panel for the browser test: panelHandler on a loopback server, linking against
// an in-process reference service, in a throw-away application directory and home.
//
// Standard output, one JSON object a line:
//   {"event":"ready","port":P,"key":K,"home":DIR,"service":URL}
//   {"event":"request","method":M,"path":P,"status":S,"contentType":T,"body":B,"xkey":bool}
//   {"event":"held","path":P}         a request waits for release
//   {"event":"opened","url":U}        the panel asked for the browser
//   {"event":"done","id":N}           a command was carried out
// Standard input, one JSON command a line ({"id":N,"cmd":...}); the program ends when its
// input does:
//   config  {linked,name,account,folders,paused}   writes config.json
//   state   {connected,error,pairing:{code,url}|null}
//   log     {lines:[...]}                         the activity lines (each gets its time)
//   hold    {path}   the next request to path waits until release
//   release {path}
//   garbage {on}     state reads answer 200 with a body that is not JSON
//   rawconfig {text} writes config.json as it is given (a broken file makes routes fail)
//   pick    {result} what the folder dialog gives next
#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "agent/app_state.h"
#include "log/activity_log.h"
#include "common/json.h"
#include "config/app_dir.h"
#include "config/config.h"
#include "panel/handler.h"
#include "panel/panel_info.h"
#include "panel/server.h"
#include "platform/env.h"
#include "ref_service.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using Json = json::Json;

std::mutex outMu;

void emit(const Json& event) {
  std::lock_guard lock(outMu);
  std::cout << json::compact(event) << std::endl;
}

class Holds {
 public:
  void hold(const std::string& path) {
    std::lock_guard lock(mu_);
    held_.insert(path);
  }
  void release(const std::string& path) {
    std::lock_guard lock(mu_);
    held_.erase(path);
    waiting_.erase(path);
    cv_.notify_all();
  }
  // Holds the request while its path is held; a hold catches one request.
  void pass(const std::string& path) {
    std::unique_lock lock(mu_);
    if (!held_.contains(path) || waiting_.contains(path)) return;
    waiting_.insert(path);
    emit({{"event", "held"}, {"path", path}});
    cv_.wait(lock, [&] { return !held_.contains(path); });
  }
  void releaseAll() {
    std::lock_guard lock(mu_);
    held_.clear();
    waiting_.clear();
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> held_, waiting_;
};

Status writeConfig(const Json& c, ref::RefService& svc) {
  auto saved = updateConfig([&](Config& cfg) -> Status {
    cfg.Name = c.value("name", "");
    cfg.Account = c.value("account", "");
    cfg.Paused = c.value("paused", false);
    cfg.Folders.clear();
    if (c.contains("folders") && c["folders"].is_array()) {
      for (const auto& f : c["folders"]) cfg.Folders.push_back(f.get<std::string>());
    }
    cfg.DeviceID = 0;
    return cfg.SetToken(c.value("linked", false) ? svc.addDevice(cfg.Name) : "");
  });
  if (!saved) return std::unexpected(saved.error());
  return ok();
}

int run() {
  test::TempDir tmp;
  fs::create_directories(tmp.path() / "home");
  test::ScopedEnv appdata("APPDATA", pathText(tmp.path() / "app"));
  test::ScopedEnv data("XDG_DATA_HOME", pathText(tmp.path() / "data"));
  test::ScopedEnv home("HOME", pathText(tmp.path() / "home"));
  test::ScopedEnv userProfile("USERPROFILE", pathText(tmp.path() / "home"));
  for (const char* proxy : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) platform::setEnv(proxy, std::nullopt);

  ref::RefService svc(ref::Options{.account = "ann@example.test", .interval = 1});
  if (!svc.start()) return 1;
  test::ScopedEnv server("HALVERGAN_SERVER", svc.url());

  auto state = std::make_shared<AppState>();
  std::mutex mu;
  Result<std::string> picked = std::string();
  bool garbage = false;
  Holds holds;

  PanelHooks hooks;
  hooks.pickFolder = [&]() -> Result<std::string> {
    std::lock_guard lock(mu);
    return picked;
  };
  hooks.openBrowser = [](const std::string& url) { emit({{"event", "opened"}, {"url", url}}); };
  hooks.setStartup = [](bool) { return ok(); };
  // The user confirms in seconds; the test need not wait the service's interval.
  hooks.link.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };

  auto httpServer = newPanelServer();
  int port = httpServer->bindLoopback();
  if (port <= 0) return 1;
  auto key = randHex(24);
  if (!key) return 1;
  auto handler = panelHandler(state, port, *key, hooks);
  mountPanel(*httpServer, [&](const httplib::Request& req, std::string_view body, httplib::Response& res) {
    holds.pass(req.path);
    bool fake;
    {
      std::lock_guard lock(mu);
      fake = garbage && req.path == "/api/state";
    }
    if (fake) {
      res.status = 200;
      res.set_content("<html>not json</html>", "application/json");
    } else {
      handler->serve(req, body, res);
    }
    emit({{"event", "request"},
          {"method", req.method},
          {"path", req.path},
          {"status", res.status},
          {"contentType", req.get_header_value("Content-Type")},
          {"body", json::text(body)},
          {"xkey", req.get_header_value("X-Key") == *key}});
  });
  std::thread serving([&] { httpServer->serve(); });

  emit({{"event", "ready"},
        {"port", port},
        {"key", *key},
        {"home", pathText(tmp.path() / "home")},
        {"service", svc.url()}});

  std::string line;
  while (std::getline(std::cin, line)) {
    Json c = Json::parse(line, nullptr, false);
    if (!c.is_object()) continue;
    const std::string cmd = c.value("cmd", "");
    if (cmd == "config") {
      if (auto s = writeConfig(c, svc); !s) std::cerr << "config: " << s.error().message() << "\n";
    } else if (cmd == "state") {
      state->set([&](AppState& s) {
        s.Connected = c.value("connected", false);
        s.PairErr = c.value("error", "");
        if (c.contains("pairing") && c["pairing"].is_object()) {
          s.Pairing = PairingCode{c["pairing"].value("code", ""), c["pairing"].value("url", "")};
        } else {
          s.Pairing.reset();
        }
      });
    } else if (cmd == "log") {
      ring().clear();
      for (const auto& l : c["lines"]) ring().add(l.get<std::string>());
    } else if (cmd == "hold") {
      holds.hold(c.value("path", ""));
    } else if (cmd == "release") {
      holds.release(c.value("path", ""));
    } else if (cmd == "garbage") {
      std::lock_guard lock(mu);
      garbage = c.value("on", false);
    } else if (cmd == "rawconfig") {
      test::writeFile(cfgPath(), c.value("text", ""));
    } else if (cmd == "pick") {
      std::lock_guard lock(mu);
      picked = c.value("result", "");
    }
    emit({{"event", "done"}, {"id", c.value("id", 0)}});
  }
  holds.releaseAll();
  httpServer->end();
  serving.join();
  // Linking tasks may still be waiting for the service: the process just ends.
  std::error_code ec;
  fs::remove_all(tmp.path(), ec);
  std::cout.flush();
  std::_Exit(0);
}

}  // namespace
}  // namespace hv

int main() { return hv::run(); }
