#pragma once
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/result.h"

namespace hv::platform {

enum class EntryKind { file, directory, symlink, other, unknown };

struct DirEntry {
  std::string name;  // UTF-8, no folder part
  EntryKind kind;
};

// The entries of one directory (without "." and ".."), in the order the system gives them,
// each with the type the directory listing itself records. Only where the listing does
// not say is the entry's own status read (links not followed); when that fails too the
// kind is `unknown`. Symbolic links and mount points/junctions are `symlink`.
Result<std::vector<DirEntry>> listDirectory(const fs::path& dir);

}  // namespace hv::platform
