/*
 * Loads, encodes, decodes and saves the configuration kept in config.json. Two process-wide locks
 * order access: the config lock covers one load or one save, and the edit lock covers
 * updateConfig's whole load-change-save, so concurrent updates do not overwrite each other. Saving
 * writes a temporary file and then replaces the real one.
 */
#include "config/config.h"

#include <mutex>

#include "common/build_info.h"
#include "common/json.h"
#include "config/app_dir.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace hv {

namespace {

// Serialises loading and saving within the process. Never taken while another lock is held.
std::mutex& configLock() {
  static std::mutex mu;
  return mu;
}

// Serialises whole load-change-save units (taken before, never inside, the config lock).
std::mutex& editLock() {
  static std::mutex mu;
  return mu;
}

Result<Config> loadLocked() {
  Config cfg;
  cfg.Server = defaultServer();
  fs::path path = cfgPath();
  std::error_code ec;
  // A missing file gives the defaults. If the existence check itself fails, reading goes ahead, so
  // the error reported is the read's.
  if (!fs::exists(path, ec) && !ec) return cfg;
  // A file that is there but cannot be read is an error with the system's reason.
  auto text = platform::readFileBytes(path);
  if (!text) return std::unexpected(text.error());
  if (auto s = decodeConfig(*text, cfg); !s) return std::unexpected(s.error());
  // A file without a server, or with an empty one, falls back to the default.
  if (cfg.Server.empty()) cfg.Server = defaultServer();
  return cfg;
}

}  // namespace

std::string defaultServer() {
  auto env = platform::getEnv("HALVERGAN_SERVER");
  if (env && !env->empty()) return *env;
  return build::kDefaultServer;
}

std::string encodeConfig(const Config& cfg) {
  json::OrderedJson o = json::OrderedJson::object();
  o["server"] = cfg.Server;
  // Empty token fields are left out. Empty folders are written as null, which reads back as absent
  // and leaves the list empty.
  if (!cfg.Token.empty()) o["token"] = cfg.Token;
  if (!cfg.TokenEnc.empty()) o["token_enc"] = cfg.TokenEnc;
  o["device_id"] = cfg.DeviceID;
  o["name"] = cfg.Name;
  o["account"] = cfg.Account;
  o["folders"] = cfg.Folders.empty() ? json::OrderedJson(nullptr) : json::OrderedJson(cfg.Folders);
  o["paused"] = cfg.Paused;
  return json::indented(o, 2);
}

Status decodeConfig(std::string_view text, Config& cfg) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  // Reading stops at the first bad field; fields read before it stay set in cfg.
  return json::Reader(*value)
      .get("server", cfg.Server)
      .get("token", cfg.Token)
      .get("token_enc", cfg.TokenEnc)
      .get("device_id", cfg.DeviceID)
      .get("name", cfg.Name)
      .get("account", cfg.Account)
      .get("folders", cfg.Folders)
      .get("paused", cfg.Paused)
      .status();
}

Result<Config> loadConfig() {
  std::lock_guard lock(configLock());
  return loadLocked();
}

Status Config::Save() const {
  std::lock_guard lock(configLock());
  fs::path dir = appDir();
  if (auto s = platform::makeDirsPrivate(dir); !s) return s;
  fs::path tmp = dir / "config.json.tmp";
  Status saved = platform::writeFilePrivate(tmp, encodeConfig(*this));
  // The file is replaced only after the temporary file is written in full, so a failed write
  // leaves the old config. The leftover temporary file is removed, and a failure to remove it is
  // ignored.
  if (saved) saved = platform::replaceFile(tmp, cfgPath());
  if (!saved) (void)platform::removeFile(tmp);
  return saved;
}

Result<Config> updateConfig(const std::function<Status(Config&)>& change) {
  std::lock_guard edit(editLock());
  // The config lock is taken inside the edit lock here, the one order the two locks allow.
  auto cfg = loadConfig();
  if (!cfg) return cfg;
  // A failing change ends the update with nothing saved.
  if (auto s = change(*cfg); !s) return std::unexpected(s.error());
  if (auto s = cfg->Save(); !s) return std::unexpected(s.error());
  return cfg;
}

}  // namespace hv
