#pragma once
// Stand-ins for the Danger wall in scan tests: a small, fixed notion of secret files and
// of redaction, enough to see that the scan asks and obeys.
#include <string>
#include <string_view>

#include "context/gather.h"

namespace hv::test {

inline bool standInSecret(std::string_view rel) {
  size_t slash = rel.rfind('/');
  std::string_view last = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  return last == ".env" || last == "id_rsa" || rel.starts_with("private/");
}

// Hides every occurrence of "s3cr3t-value" behind a numbered marker.
inline std::string standInRedact(std::string_view text, MarkerMap& markers) {
  static constexpr std::string_view kSecret = "s3cr3t-value";
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(kSecret, pos)) != std::string_view::npos; pos = hit + kSecret.size()) {
    std::string marker = "[hidden-" + std::to_string(markers.size() + 1) + "]";
    markers[marker] = std::string(kSecret);
    out.append(text.substr(pos, hit - pos)).append(marker);
  }
  out.append(text.substr(pos));
  return out;
}

inline ScanWall standInWall(int64_t maxFileBytes = 2097152) {
  ScanWall w;
  w.isSecret = standInSecret;
  w.safePath = [](const fs::path& root, std::string_view rel) -> std::optional<fs::path> {
    if (standInSecret(rel) || rel.starts_with("refused/")) return std::nullopt;
    return root / u8path(rel);
  };
  w.redact = standInRedact;
  w.maxFileBytes = maxFileBytes;
  return w;
}

}  // namespace hv::test
