// The JSON routes of the panel, behind the guard of handler.cpp.
#include <httplib.h>

#include <algorithm>
#include <sstream>

#include "log/activity_log.h"
#include "common/build_info.h"
#include "config/config.h"
#include "config/folders.h"
#include "config/startup.h"
#include "panel/dashboard.h"
#include "panel/handler.h"
#include "panel/pick_folder.h"
#include "panel/replies.h"
#include "wall/trim.h"

namespace hv {

namespace {

constexpr size_t kFoldersBodyLimit = 4096;
constexpr size_t kStartupBodyLimit = 256;

// The JSON object at the start of the body's first limit bytes; what follows it is not
// looked at. Nothing when those bytes do not begin with a whole object.
std::optional<json::Json> leadingObject(std::string_view body, size_t limit) {
  std::istringstream in(std::string(body.substr(0, limit)));
  json::Json value;
  try {
    in >> value;
  } catch (const json::Json::exception&) {
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  return value;
}

json::Json listOrNull(const std::vector<std::string>& list) {
  return list.empty() ? json::Json(nullptr) : json::Json(list);
}

const json::Json kOk = {{"ok", true}};

}  // namespace

void PanelHandler::state(httplib::Response& res) {
  auto cfg = loadConfig();
  if (!cfg) return errorReply(res, cfg.error().message());
  // Recovering the token reads the key file: done before the shared lock is taken.
  const bool linked = !cfg->GetToken().empty();
  json::Json o = {
      {"linked", linked},
      {"account", cfg->Account},
      {"name", cfg->Name},
      {"folders", listOrNull(cfg->Folders)},
      {"paused", cfg->Paused},
      {"version", build::kVersion},
      {"dashboard", dashboardURL(cfg->Server)},
  };
  std::lock_guard lock(state_.mu);
  o["connected"] = state_.Connected;
  o["error"] = state_.PairErr;
  if (state_.Pairing) o["pairing"] = {{"code", state_.Pairing->Code}, {"url", state_.Pairing->URL}};
  o["log"] = ring().list();
  jsonReply(res, 200, o);
}

void PanelHandler::link(httplib::Response& res) {
  auto cfg = loadConfig();
  if (!cfg) return errorReply(res, cfg.error().message());
  state_.set([](AppState& s) { s.PairErr.clear(); });
  spawn([self = shared_from_this(), cfg = std::move(*cfg)] { self->runLink(cfg); });
  jsonReply(res, 200, kOk);
}

void PanelHandler::runLink(Config cfg) {
  LinkOptions options = hooks_.link;
  // Only what linking sets goes into the file as it is by then: the user may have changed
  // folders or the pause switch while confirming in the browser.
  options.save = [](const Config& linked) -> Status {
    auto saved = updateConfig([&](Config& now) {
      now.Token = linked.Token;
      now.TokenEnc = linked.TokenEnc;
      now.DeviceID = linked.DeviceID;
      now.Name = linked.Name;
      now.Account = linked.Account;
      return ok();
    });
    if (!saved) return std::unexpected(saved.error());
    return ok();
  };
  auto show = [this](const std::string& code, const std::string& url) {
    state_.set([&](AppState& s) { s.Pairing = PairingCode{code, url}; });
    openBrowser(url);
  };
  Status result = hv::link(cfg, "desktop", show, options);
  state_.set([&](AppState& s) {
    s.Pairing.reset();
    if (!result) s.PairErr = result.error().message();
    s.recon = true;
  });
}

void PanelHandler::unlink(httplib::Response& res) {
  auto saved = updateConfig([](Config& c) {
    c.Token.clear();
    c.TokenEnc.clear();
    c.DeviceID = 0;
    c.Account.clear();
    return ok();
  });
  if (!saved) return errorReply(res, saved.error().message());
  state_.set([](AppState& s) { s.recon = true; });
  jsonReply(res, 200, kOk);
}

void PanelHandler::folders(std::string_view body, httplib::Response& res) {
  auto request = leadingObject(body, kFoldersBodyLimit);
  std::string action, path;
  if (!request || !json::Reader(*request).get("action", action).get("path", path).ok()) {
    return errorReply(res, "bad request");
  }

  if (action == "pick") {
    // The dialog waits for the user: no configuration is loaded or held meanwhile.
    auto chosen = hooks_.pickFolder ? hooks_.pickFolder() : pickFolder();
    if (!chosen || chosen->empty()) return errorReply(res, "No folder chosen.");
    path = *chosen;
    action = "add";
  }

  Result<Config> saved = fail("unknown action");
  if (action == "add") {
    std::string given(wall::trimSpace(path));
    // An empty path would otherwise mean the panel's own working folder.
    if (given.empty()) return errorReply(res, "No folder chosen.");
    auto abs = absoluteFolder(given);
    if (!abs) return errorReply(res, "That folder doesn't exist.");
    if (auto s = checkFolder(*abs); !s) return errorReply(res, s.error().message());
    saved = updateConfig([&](Config& c) {
      if (std::find(c.Folders.begin(), c.Folders.end(), *abs) == c.Folders.end()) c.Folders.push_back(*abs);
      return ok();
    });
  } else if (action == "remove") {
    saved = updateConfig([&](Config& c) {
      std::erase(c.Folders, path);
      return ok();
    });
  } else {
    return errorReply(res, "unknown action");
  }
  // A change that did not reach the file is not applied either: the list the worker
  // checks jobs against stays the one the user sees.
  if (!saved) return errorReply(res, saved.error().message());
  applyFolders(saved->Folders);
  jsonReply(res, 200, {{"folders", listOrNull(saved->Folders)}, {"ok", true}});
}

void PanelHandler::applyFolders(const std::vector<std::string>& folders) {
  std::shared_ptr<Worker> worker;
  {
    std::lock_guard lock(state_.mu);
    worker = state_.Worker;
    if (worker) worker->setFolders(folders);
  }
  if (!worker) return;
  // Announced to the service on a task of its own; its outcome is not used, the agent's
  // next greeting repeats the list anyway.
  spawn([api = worker->api, folders] { (void)api.Hello(folders); });
}

void PanelHandler::pause(httplib::Response& res) {
  bool loaded = false, paused = false;
  auto saved = updateConfig([&](Config& c) {
    loaded = true;
    c.Paused = !c.Paused;
    paused = c.Paused;
    return ok();
  });
  if (!loaded) return errorReply(res, saved.error().message());
  // A pause that could not be stored still stops the work under way (the safe side); a
  // resume that could not be stored is not carried out.
  if (saved || paused) {
    {
      std::lock_guard lock(state_.mu);
      if (state_.Worker) {
        std::lock_guard workerLock(state_.Worker->mu);
        state_.Worker->paused = paused;
        state_.Worker->cfg.Paused = paused;
      }
    }
    logf(paused ? "paused by you" : "resumed by you");
  }
  if (!saved) return errorReply(res, saved.error().message());
  jsonReply(res, 200, {{"paused", paused}});
}

void PanelHandler::open(httplib::Response& res) {
  auto cfg = loadConfig();
  if (!cfg) return errorReply(res, cfg.error().message());
  openBrowser(dashboardURL(cfg->Server));
  jsonReply(res, 200, kOk);
}

void PanelHandler::startup(std::string_view body, httplib::Response& res) {
  bool on = false;
  if (auto request = leadingObject(body, kStartupBodyLimit)) {
    bool given = false;
    if (json::Reader(*request).get("on", given).ok()) on = given;
  }
  Status s = hooks_.setStartup ? hooks_.setStartup(on) : setStartup(on);
  if (!s) return errorReply(res, s.error().message());
  jsonReply(res, 200, kOk);
}

}  // namespace hv
