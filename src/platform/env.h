#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"

namespace hv::platform {

// The value of an environment variable as UTF-8; nullopt when it is not set.
std::optional<std::string> getEnv(const std::string& name);
// Sets (or with nullopt removes) a variable of this process. Used by tests and the runner.
void setEnv(const std::string& name, const std::optional<std::string>& value);

// This process's environment, in order, as "NAME=value" entries (UTF-8).
std::vector<std::string> environmentList();

// The folder under which the application directory "Halvergan" lies: on Windows %APPDATA%,
// else %USERPROFILE%\AppData\Roaming; on Linux $APPDATA, $XDG_CONFIG_HOME, $HOME/.config.
// Empty when none is known (the directory is then relative to the working directory).
fs::path appDataBase();

// The user's home directory: %USERPROFILE% on Windows, $HOME elsewhere. Empty when unknown.
fs::path homeDir();

}  // namespace hv::platform
