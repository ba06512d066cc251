#include "jobs/atomic_write.h"

#include <random>
#include <string>

#include "platform/fs.h"

namespace hv {

namespace {

uint32_t randomNumber() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<uint32_t>(rng());
}

fs::path besidePath(const fs::path& path, std::string_view suffix) {
  return u8path(pathText(path) + std::string(suffix));
}

// The new file beside path, with a name not in use.
Result<fs::path> writeTemporary(const fs::path& path, std::string_view bytes) {
  fs::path dir = path.parent_path();
  for (int attempt = 0; attempt < 10000; ++attempt) {
    fs::path temp = dir / u8path(".halvergan-" + std::to_string(randomNumber()));
    auto made = platform::writeNewFile(temp, bytes);
    if (!made) return std::unexpected(made.error());
    if (*made) return temp;
  }
  return fail("could not find a free temporary name in " + pathText(dir));
}

}  // namespace

FileMoves systemFileMoves() {
  FileMoves m;
  m.link = [](const fs::path& existing, const fs::path& link) { return platform::linkFile(existing, link); };
  m.rename = [](const fs::path& from, const fs::path& to) { return platform::replaceFile(from, to); };
  return m;
}

Status atomicWrite(const fs::path& path, std::string_view bytes) { return atomicWrite(path, bytes, systemFileMoves()); }

Status atomicWrite(const fs::path& path, std::string_view bytes, const FileMoves& moves) {
  std::error_code ec;
  fs::file_status own = fs::symlink_status(path, ec);
  bool exists = !ec && fs::exists(own);
  if (exists && own.type() == fs::file_type::directory) return fail(pathText(path) + " is a folder, not a file");
  if (exists && own.type() != fs::file_type::regular) return fail(pathText(path) + " is not a regular file");

  fs::perms mode = static_cast<fs::perms>(0644);
  if (exists) {
    fs::file_status st = fs::status(path, ec);
    if (!ec) mode = st.permissions() & fs::perms::all;
  }

  auto temp = writeTemporary(path, bytes);
  if (!temp) return std::unexpected(temp.error());
  fs::permissions(*temp, mode, fs::perm_options::replace, ec);

  fs::path old = besidePath(path, ".halvergan-old");
  (void)platform::removeFile(old);

  // Set the old file aside. A second link to it keeps the path filled all the time; where
  // the file system has no links it is moved aside instead, and put back if need be.
  if (exists && !moves.link(path, old)) {
    if (auto moved = moves.rename(path, old); !moved) {
      (void)platform::removeFile(*temp);
      return moved;
    }
  }

  // The rename flushes the folder; when only that fails, the new file is in place.
  if (auto replaced = moves.rename(*temp, path); !replaced) {
    if (exists && !fs::exists(fs::symlink_status(path, ec))) {
      (void)moves.rename(old, path);
    } else {
      (void)platform::removeFile(old);
    }
    (void)platform::removeFile(*temp);
    return replaced;
  }
  (void)platform::removeFile(old);
  return ok();
}

}  // namespace hv
