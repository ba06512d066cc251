#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/paths.h"
#include "wall/wall_settings.h"

namespace hv {

// Most files a project listing holds.
inline constexpr size_t kMaxTreeFiles = 5000;

// Tells whether a relative path ("/" separators) names a secret file.
using SecretTest = std::function<bool(std::string_view rel)>;

struct ProjectFiles {
  std::vector<std::string> files;  // relative paths with "/", ascending byte order
  int64_t secrets = 0;             // secret files met, also beyond the listing cap
};

// True for the directory names every scan leaves out, compared exactly.
bool alwaysSkippedDir(std::string_view name);

// Lists the files under root depth-first in name order, leaving out symbolic links, the
// always-skipped directories and those named (by name or relative path, any letter case)
// in `skip`, and secret files (counted). Keeps the first 5000 files met. Only directory
// listings are read. Unreadable entries are passed over.
ProjectFiles walkProject(const fs::path& root, const std::vector<std::string>& skip, const SecretTest& isSecret);
// The same with the path guard's IsSecret and the settings' NeverRead.
ProjectFiles walkProject(const fs::path& root, const std::vector<std::string>& skip, const WallSettings& ws);

}  // namespace hv
