#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace hv {

inline constexpr char kPathSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// The path cleaned by its text alone: "/" becomes separator, repeated separators, "."
// elements and ".." elements with something before them to remove go, and so does a
// trailing separator. With "\\" as separator a drive ("C:") or share ("\\host\share") at
// the front is kept as the volume. An empty result is ".".
std::string cleanLexical(std::string_view path, char separator = kPathSeparator);

}  // namespace hv
