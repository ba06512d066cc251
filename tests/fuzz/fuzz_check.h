#pragma once
// What every fuzz target shares: the input as text, and a property check that stops the
// run with the case it broke (libFuzzer keeps the input that led there).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace hv::fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text up to the first line end; rest is left with what follows it.
inline std::string_view firstLine(std::string_view& rest) {
  size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

[[noreturn]] inline void broken(const char* property, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %s\n%.*s\n", property, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool holds, const char* property, std::string_view detail = {}) {
  if (!holds) broken(property, detail);
}

}  // namespace hv::fuzz
