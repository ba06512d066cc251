#pragma once
// A reference service on 127.0.0.1 with this computer linked to it, the application
// directory and the token key in a temporary folder, and a client that does not really
// wait between event attempts.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "ref_service.h"
#include "service/api.h"
#include "support/temp_dir.h"

namespace hv::test {

class LinkedService {
 public:
  explicit LinkedService(ref::Options options = {})
      : dataHome_("XDG_DATA_HOME", pathText(sandbox_.tmp().path() / "data")), svc(std::move(options)) {
    started = svc.start();
    token = svc.addDevice("test-pc");
    transport.sleep = [](std::chrono::milliseconds) {};
    transport.headerLimit = std::chrono::milliseconds(5'000);
    transport.exchangeLimit = std::chrono::milliseconds(10'000);
  }

  // A linked configuration, saved.
  Config linkedConfig(std::vector<std::string> folders = {}) {
    Config cfg;
    cfg.Server = svc.url();
    (void)cfg.SetToken(token);
    cfg.DeviceID = 1;
    cfg.Name = "test-pc";
    cfg.Account = "dev@example.test";
    cfg.Folders = std::move(folders);
    (void)cfg.Save();
    return cfg;
  }

  API client() const { return NewAPI(svc.url(), token, "", transport); }

 private:
  AppDirSandbox sandbox_;
  ScopedEnv dataHome_;

 public:
  ref::RefService svc;
  bool started = false;
  std::string token;
  Transport transport;
};

// Lines written through a worker's log.
class LogLines {
 public:
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace hv::test
