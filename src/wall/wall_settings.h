#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hv {

// The Danger wall's protection settings. They are never stored on the computer: the
// service sends them with every greeting and the worker turns them into this record.
struct WallSettings {
  std::string Level = "ask_risky";  // "ask_every": even test and build commands need approval
  bool BlockDelete = true;          // an edit that would empty a file is held back
  bool BlockDatabase = true;        // database commands need approval
  bool BlockDeploy = true;          // deploying and publishing commands need approval
  bool BlockInstall = true;         // package installs need approval
  std::vector<std::string> NeverRead;        // glob patterns of files that are never read
  std::vector<std::string> AllowedCommands;  // commands the user lets run without asking
  int64_t MaxFileBytes = 2'097'152;          // size limit for files that jobs read

  bool operator==(const WallSettings&) const = default;
};

inline WallSettings defaultWall() { return WallSettings{}; }

}  // namespace hv
