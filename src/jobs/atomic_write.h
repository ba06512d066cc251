#pragma once
#include <functional>
#include <string_view>

#include "common/paths.h"
#include "common/result.h"

namespace hv {

// Replaces the file at path with bytes so that the path always holds either the old or
// the new content: the bytes go to a new ".halvergan-<number>" file beside it, which is
// given the old file's permission bits (0644 for a new file) and renamed over the path.
// The old file is set aside as path + ".halvergan-old" until the new one is in place and
// put back if that fails. A folder or any other entry that is not a regular file at path
// is never displaced: that is an error.
Status atomicWrite(const fs::path& path, std::string_view bytes);

// The link and rename steps of atomicWrite, replaceable so that tests can make them fail.
struct FileMoves {
  std::function<Status(const fs::path& existing, const fs::path& link)> link;  // a second name
  std::function<Status(const fs::path& from, const fs::path& to)> rename;      // replaces to
};
FileMoves systemFileMoves();
Status atomicWrite(const fs::path& path, std::string_view bytes, const FileMoves& moves);

}  // namespace hv
