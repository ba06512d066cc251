#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/paths.h"
#include "context/walk_project.h"
#include "wall/redaction.h"
#include "wall/wall_settings.h"

namespace hv {

// Limits of the files chosen for a task's context.
inline constexpr size_t kMaxChosenFiles = 40;
inline constexpr int64_t kChosenBytesStop = 350000;
inline constexpr int64_t kMaxChosenFileBytes = 120000;
inline constexpr int64_t kMaxRulesBytes = 64000;

// A project's context, the data of the "context" event.
struct Gathered {
  std::vector<std::string> Tree;             // listed files, ascending byte order
  std::map<std::string, std::string> Files;  // chosen path to its redacted text
  std::string Rules;
  int64_t SkippedSecrets = 0;
};

// {"tree", "files", "rules", "skipped_secrets"} in that order; tree is null when empty.
json::OrderedJson toJson(const Gathered& g);

// What the scan takes from the Danger wall and the protection settings: scanWall() gives
// the real guard, redaction and limit; tests may give stand-ins.
struct ScanWall {
  SecretTest isSecret;  // is this relative path a secret file
  // The absolute path for a relative one, or nullopt when the path guard refuses it.
  std::function<std::optional<fs::path>(const fs::path& root, std::string_view rel)> safePath;
  // The text with its secrets replaced by markers; adds a pair to `markers` for each.
  std::function<std::string(std::string_view text, MarkerMap& markers)> redact;
  int64_t maxFileBytes = 0;  // the settings' size limit for files read
};

// IsSecret and SafePath with the settings' NeverRead, Redact, and MaxFileBytes.
ScanWall scanWall(const WallSettings& ws);

struct GatherResult {
  Gathered gathered;
  std::map<std::string, MarkerMap> markers;  // chosen path to its marker map
};

// Scans the project and picks the files that the task text most likely concerns. Never
// fails: whatever cannot be read is left out.
GatherResult gather(const fs::path& root, std::string_view task, const std::vector<std::string>& skip,
                    std::string_view rules, const ScanWall& wall);
GatherResult gather(const fs::path& root, std::string_view task, const std::vector<std::string>& skip,
                    std::string_view rules, const WallSettings& ws);

// The score of one listed path for the task's words (0 when it is no candidate).
int scorePath(std::string_view path, const std::vector<std::string>& taskWords);

}  // namespace hv
