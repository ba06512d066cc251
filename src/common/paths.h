#pragma once
// Paths travel through the program as UTF-8 text. On Windows a std::filesystem::path made
// from a plain std::string would read it in the ANSI code page, so every conversion goes
// through these two functions.
#include <filesystem>
#include <string>
#include <string_view>

namespace hv {

namespace fs = std::filesystem;

inline fs::path u8path(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string pathText(const fs::path& p) {
  auto s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace hv
