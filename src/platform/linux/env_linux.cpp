/*
 * Linux environment access through getenv, setenv and the environ array, with the application-data
 * and home folder lookups built on it.
 */
#include <cstdlib>

#include "platform/env.h"

extern char** environ;

namespace hv::platform {

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  // The overwrite flag 1 replaces an existing value.
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::vector<std::string> environmentList() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

fs::path appDataBase() {
  // An empty variable counts as unset. With neither set and HOME=/home/u, the result is
  // /home/u/.config.
  for (const char* var : {"APPDATA", "XDG_CONFIG_HOME"}) {
    auto v = getEnv(var);
    if (v && !v->empty()) return u8path(*v);
  }
  auto home = getEnv("HOME");
  if (home && !home->empty()) return u8path(*home) / ".config";
  return {};
}

}  // namespace hv::platform

namespace hv::platform {

fs::path homeDir() {
  auto home = getEnv("HOME");
  if (home && !home->empty()) return u8path(*home);
  return {};
}

}  // namespace hv::platform
