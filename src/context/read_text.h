#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/paths.h"

namespace hv {

// Bytes at the start of a file in which a NUL byte marks it as binary.
inline constexpr size_t kBinaryProbeBytes = 8000;

// The whole content of a regular file (a link is not followed) of at most `limit` bytes
// that is valid UTF-8 with no NUL byte in its first 8,000 bytes; nullopt otherwise.
std::optional<std::string> readText(const fs::path& file, int64_t limit);

}  // namespace hv
