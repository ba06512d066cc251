#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace hv {

// The configuration record, stored as config.json in the application directory.
struct Config {
  std::string Server;
  std::string Token;     // an unprotected token from older files; never written non-empty
  std::string TokenEnc;  // the protected token, base64
  int64_t DeviceID = 0;
  std::string Name;
  std::string Account;
  std::vector<std::string> Folders;
  bool Paused = false;

  // The access token in clear; empty when not linked or when it cannot be recovered.
  std::string GetToken() const;
  // Stores the token protected (empty clears it); on failure the record is unchanged.
  Status SetToken(const std::string& token);
  // Writes config.json through config.json.tmp and a rename.
  Status Save() const;

  bool operator==(const Config&) const = default;
};

// HALVERGAN_SERVER when set and not empty, else the built-in service address.
std::string defaultServer();

// A fresh record from config.json (defaults when the file is missing).
Result<Config> loadConfig();

// Load, change and save as one unit within this process, so that two editors never
// overwrite each other's change. change may fail; then nothing is saved. Returns the
// record as changed (and saved).
Result<Config> updateConfig(const std::function<Status(Config&)>& change);

// The JSON text of a record exactly as config.json holds it, and the reverse.
std::string encodeConfig(const Config& cfg);
Status decodeConfig(std::string_view text, Config& cfg);

}  // namespace hv
