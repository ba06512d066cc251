#include "context/read_text.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "common/text.h"

namespace hv {

std::optional<std::string> readText(const fs::path& file, int64_t limit) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(file, ec);
  if (ec || st.type() != fs::file_type::regular) return std::nullopt;
  uintmax_t size = fs::file_size(file, ec);
  if (ec || limit < 0 || size > static_cast<uintmax_t>(limit)) return std::nullopt;

  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Read to the end, not just the size seen above: the file may have changed since. The
  // limit still holds for what is read.
  std::string content;
  content.resize(static_cast<size_t>(size) + 1);
  size_t used = 0;
  for (;;) {
    in.read(content.data() + used, static_cast<std::streamsize>(content.size() - used));
    used += static_cast<size_t>(in.gcount());
    if (in.bad()) return std::nullopt;
    if (static_cast<uintmax_t>(used) > static_cast<uintmax_t>(limit)) return std::nullopt;
    if (in.eof()) break;
    content.resize(std::min(content.size() * 2, static_cast<size_t>(limit) + 1));
  }
  content.resize(used);

  if (!isValidUtf8(content)) return std::nullopt;
  if (std::memchr(content.data(), '\0', std::min(content.size(), kBinaryProbeBytes)) != nullptr) return std::nullopt;
  return content;
}

}  // namespace hv
