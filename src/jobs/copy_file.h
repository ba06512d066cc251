#pragma once
#include <cstdint>
#include <string_view>

#include "common/paths.h"
#include "common/result.h"

namespace hv {

// Copies the bytes (not the mode or times) of from into to, made owner-only (0600) or
// emptied, creating to's parent folders (0700). A failed copy leaves what was copied.
Status copyFile(const fs::path& from, const fs::path& to);

// Where the checkpoint keeps its copy of a plan path (relative, "/" separators).
fs::path checkpointCopyPath(int64_t task, std::string_view rel);

}  // namespace hv
